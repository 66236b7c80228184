/*
 * Drives the main window through checks, exports and history views, and judges it by the rows,
 * dialogs, files and stored records that come out. Most tests feed the window a scripted engine
 * through its check task factory; a few let the real engine run on small generated documents. The
 * script is shared between the test and the run, so a test can hold a run open, look at the window
 * in the middle of it, and then release or cancel it. File dialogs are replaced by answers kept in
 * the fixture, which must be set before the click that asks for them. Waiting goes through
 * qWaitFor, which keeps the event loop turning so that the window can react while the test waits.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/app/user_paths.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/layout_backend.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/reading/word_utils.h"
#include "engine/results/models.h"
#include "support/docx_builder.h"
#include "support/private_mounts.h"
#include "support/ui/ui_test_support.h"
#include "support/generated_docs.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/pages/document_check_complete_page.h"
#include "ui_qt/pages/document_check_page.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/pages/rule_settings_page.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/services/stored_time.h"
#include "ui_qt/services/check_service.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/tasks/check_task.h"
#include "ui_qt/widgets/result_table.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace tessaly;
using namespace tessaly::main_window;
namespace cs = tessaly::check_service;
namespace fs = std::filesystem;
using models::CheckResult;
using models::FindingDetail;
using models::SourceAnchor;

namespace {

// Decodes the literal as UTF-8, so Chinese titles and labels compare character by character with
// the QString texts of the window.
QString text_of(const char* utf8) { return QString::fromUtf8(utf8); }

// The text goes into the XML unescaped, so it must hold no "&" or "<". The preserve attribute
// keeps blanks at its ends.
std::string para(const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; }

// A failing result on the first paragraph; offsets that do not fit its text leave the comment out.
CheckResult failing(const std::string& item, long long start, long long end) {
  // The fixture's document reads "甲乙甲丙". Offsets 2 to 3 cut out the second "甲" and agree with the
  // excerpt; offsets 0 to 2 cut out "甲乙", which does not, and as "甲" occurs twice the excerpt
  // alone cannot settle the place.
  FindingDetail finding({.actual = "不符合",
                         .anchor = SourceAnchor({.kind = "body", .part_name = "word/document.xml", .paragraph_index = 1,
                                                 .text_start = start, .text_end = end}),
                         .excerpt = "甲"});
  // The item name doubles as the rule key, so results with different names belong to different
  // rules. The category is joined to it in the rows: "丙项" is shown as "测试·丙项".
  return CheckResult::for_rule({.rule_key = item, .category = "测试", .item = item, .requirement = "要求",
                                .checked_count = 1, .structured_details = {finding}});
}
// Differs from failing() only in carrying no finding: one place was checked and nothing was found
// there, which the page counts as passed.
CheckResult passing(const std::string& item) {
  return CheckResult::for_rule({.rule_key = item, .category = "测试", .item = item, .requirement = "要求", .checked_count = 1});
}

// What the scripted engine does in one run; the test releases it or lets it fail.
struct Script {
  // A plain vector that the run reads without a lock, so a test changes it only before a run
  // starts or after it has ended.
  std::vector<CheckResult> results;   // what the run returns
  std::vector<CheckResult> streamed;  // what it reports while it runs; empty: the results
  // True lets a run end by itself. A test that needs to act during a run sets it to false before
  // the start, not after, or the run may already be over.
  std::atomic<bool> release{true};
  // Looked at only after the release loop, so a run that is to fail still reports its results
  // first and can be held open like any other.
  std::atomic<bool> fail{false};
  // Counts the tasks the window asked for, not the runs that ended. A refused start must leave it
  // unchanged.
  std::atomic<int> builds{0};
};

// Plays a run from the script. check() blocks until it is released while the test goes on, so it
// runs on another thread than the test; that is why the flags it polls are atomic.
class ScriptedRunner : public cs::CheckRunner {
 public:
  // Holds a shared reference to the script, so the script lives as long as a runner still reads
  // it.
  ScriptedRunner(std::shared_ptr<Script> script, cs::CheckerCallbacks callbacks)
      : script_(std::move(script)), callbacks_(std::move(callbacks)) {}
  // Reports first, waits second, fails or returns last. A held run has therefore already sent its
  // rows, and a test can wait for them before it sets release.
  std::vector<CheckResult> check() override {
    // With nothing in streamed the final results are reported as they are. Filling both with
    // different lists shows whether the window replaces the streamed rows at the end.
    for (const CheckResult& result : script_->streamed.empty() ? script_->results : script_->streamed) {
      callbacks_.result_callback(result);
    }
    // Looks at the flag every 5 ms. What the cancel callback returns is not used, so a cancelled
    // run leaves this loop only by an exception out of the callback; without the call a held run
    // could not be cancelled at all.
    while (!script_->release) {
      if (callbacks_.cancel_callback) callbacks_.cancel_callback();
      QThread::msleep(5);
    }
    // The tests do not compare this text; they ask only that the window ends with some error text
    // and its failure dialog.
    if (script_->fail) throw std::runtime_error("engine broke");
    return script_->results;
  }

 private:
  std::shared_ptr<Script> script_;
  cs::CheckerCallbacks callbacks_;
};

// Gives each test its own temporary folder, settings, document, script and window. The window
// holds a raw pointer to the settings, and its file hooks write into the lists below, so it has to
// go before them; TearDown sees to that.
class MainWindowCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These variables belong to the whole process and must be set before a window is made, since
    // the user folders follow from them. Each test points them into its own temporary folder, so
    // no test meets the history or rules of another.
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "VLM_DOCUMENTS_DIR"}) {
      qputenv(name, QByteArray::fromStdString((temp_ / name).string()));
    }
    // An INI file inside the temporary folder keeps the window's stored state out of the real
    // user's settings. Windows made one after another in the same test share it.
    settings_ = std::make_unique<QSettings>(QString::fromStdString((temp_ / "window_state.ini").string()),
                                            QSettings::IniFormat);
    // Four characters with "甲" at offsets 0 and 2. The offsets given to failing() are chosen
    // against this text.
    document_ = tessaly::testing::DocxBuilder().body(para("甲乙甲丙")).write(temp_ / "标书.docx");
  }
  void TearDown() override {
    // A test that stopped at a failed assertion may leave its run held open. Such a run would wait
    // for release without end, so it is let go here before the window is destroyed.
    if (window_ && window_->check_task.is_running()) {
      script_->release = true;
      // EXPECT rather than ASSERT: if the wait times out the function still goes on to destroy the
      // window.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->check_task.is_running(); }, 5000));
    }
    // Done here and not left to the destructors: the string lists are declared after the window
    // and would be destroyed before it, while its hooks still refer to them.
    window_.reset();
  }

  // `locate_pages`: the real engine's runs put their findings on pages, as the program's do.
  MainWindow& make_window(bool scripted = true, bool locate_pages = false) {
    // The options must be complete before the window is constructed, as they are moved into it;
    // the file hooks are members of the window and are set afterwards. A second call builds the
    // new window before the old one is destroyed, unless the caller resets window_ first.
    MainWindowOptions options;
    // Passed as a raw pointer: the fixture keeps ownership, and settings_ has to outlive the
    // window.
    options.window_settings = settings_.get();
    if (scripted) {
      // The lambdas capture this copy of the pointer and not the fixture, so the factory and its
      // runners depend on nothing but the script.
      auto script = script_;
      options.check_task_factory = [script](const fs::path& path, const json::Value& rules, QObject* parent) {
        // Counted before the task exists, so the count shows that a start got past the window's
        // own refusals, whatever the run then does.
        ++script->builds;
        // The path and the rules are ignored here: a scripted run returns the same results for any
        // document. Whatever the window refuses on account of them it refuses before this point.
        cs::CheckerFactory factory{.build = [script](const std::string&, const json::Value&,
                                                     const cs::CheckerCallbacks& callbacks) {
          return std::make_unique<ScriptedRunner>(script, callbacks);
        }};
        return new check_task::CheckTask(path, rules, factory, true, parent);
      };
    } else {
      // The engine of the program itself. Locating pages is off unless a test asks for it, so an
      // ordinary end-to-end test does not turn on the layout step.
      options.check_task_factory = [locate_pages](const fs::path& path, const json::Value& rules, QObject* parent) {
        return new check_task::CheckTask(path, rules, cs::default_checker_factory(), locate_pages, parent);
      };
    }
    window_ = std::make_unique<MainWindow>(std::move(options));
    // The tests measure panel widths and look for cut-off labels, which depend on the fonts and
    // margins of the style sheet.
    window_->setStyleSheet(theme::application_stylesheet());
    // Needed for visible_dialog(): isVisible() is false for any child widget of a window that is
    // not shown.
    window_->show();
    // Takes the place of the save dialog. The answer is read when the window asks, so a test can
    // change save_answer between two clicks; an empty one means that the user closed the dialog.
    window_->file_questions.save_file = [this](QWidget*, const QString& title, const QString& suggested, const QString&) {
      asked_titles << title;
      suggestions << suggested;
      return save_answer;
    };
    // The same for the folder dialog. Both hooks add to asked_titles, so an empty list proves that
    // the user was asked for no place at all.
    window_->file_questions.folder = [this](QWidget*, const QString& title, const QString&) {
      asked_titles << title;
      return folder_answer;
    };
    return *window_;
  }

  // A new rule set enables no check, and the window refuses to start with one. A test that wants a
  // run has to call this, directly or through run_to_completion().
  void enable_a_check(MainWindow& window) { window.rule_controller().set_field("forbidden_objects_enabled", true); }

  // Takes the user's way: choose a document, wait until it has been read, press the start button.
  // It returns right after the click, so a run may still be going on.
  void start(MainWindow& window, const fs::path& document) {
    // The chooser stays installed in the page after this call returns, so it holds its own copy of
    // the path.
    window.document_check_page->set_document_chooser([document](QWidget*) { return std::optional<fs::path>(document); });
    window.document_check_page->choose_document();
    // The document is read while the event loop turns. The click waits for the end of that, so
    // that it meets a page that has its document.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.document_check_page->is_reading_document(); }, 5000));
    window.document_check_page->start_button()->click();
  }

  // Enables a check, starts the fixture's document and waits for the end. It can be called again
  // on the same window, as each call counts with a spy of its own. The script's release must be
  // true, or the wait ends in a failure after 10 seconds.
  void run_to_completion(MainWindow& window) {
    enable_a_check(window);
    // Connected before the start: a scripted run can end very quickly, and a spy made later would
    // miss the signal.
    QSignalSpy finished(&window, &MainWindow::check_workflow_finished);
    start(window, document_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
  }

  // Looks for a shown dialog by its exact title and returns null if there is none, which tests use
  // to assert that nothing was said. Hidden dialogs that still exist as children are passed over.
  // Warnings shown as a QMessageBox are not found here; they are reached through last_warning.
  dialogs::UnifiedDialog* visible_dialog(const char* title) {
    for (auto* dialog : window_->findChildren<dialogs::UnifiedDialog*>()) {
      if (dialog->isVisible() && dialog->windowTitle() == text_of(title)) return dialog;
    }
    return nullptr;
  }
  // Answers a dialog as the user would. A missing dialog and a missing button both fail the test,
  // each with the text that was looked for.
  void click_action(const char* title, const char* action) {
    dialogs::UnifiedDialog* dialog = visible_dialog(title);
    ASSERT_NE(dialog, nullptr) << title;
    for (QPushButton* button : dialog->action_buttons()) {
      if (button->text() == text_of(action)) {
        button->click();
        // Leaves at once, since the click may close the dialog and with it the buttons this loop
        // walks over.
        return;
      }
    }
    ADD_FAILURE() << action;
  }
  // Reads the store again at every call, so the result is what has been recorded by now. The
  // newest record comes first.
  std::vector<check_history_store::CheckHistoryRecord> records() { return window_->history_store().list(); }
  // Clicks an export button and waits until the export's task has ended.
  void click_export(QPushButton* button) {
    button->click();
    wait_for_export();
  }
  // Returns at once if no export is running, so it also serves for a click that ends in a closed
  // save dialog.
  void wait_for_export() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->export_task.is_running(); }, 30000));
    // One more turn of the event loop, so that what is still queued at the task's end is done
    // before the test looks for notices and button texts.
    QApplication::processEvents();
  }

  // Declared first and so destroyed last: the settings, the document and the exported files all
  // lie in it.
  tessaly::testing::TempDir temp_;
  std::unique_ptr<QSettings> settings_;
  fs::path document_;
  // Shared with the task factory and every runner made from it. Changing it between two runs
  // changes what the next run of the same window returns.
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  std::unique_ptr<MainWindow> window_;
  QStringList asked_titles;
  // The file names the window proposed, oldest first. Reading the last one tells how a report
  // would be named without writing it.
  QStringList suggestions;
  // Empty at first, so a test that forgets to set it behaves like a user who closes the save
  // dialog.
  QString save_answer;
  QString folder_answer;
};

// Sorted, because the order of the rows is not what the callers test. The sort goes by UTF-8
// bytes, which is code point order: "丁", "丙", "乙", "甲". Expected lists must be written in that
// order.
std::vector<std::string> items_of(const std::vector<json::Value>& rows) {
  std::vector<std::string> items;
  for (const json::Value& row : rows) items.push_back(row.value("检查项", std::string()));
  std::sort(items.begin(), items.end());
  return items;
}

// Binary mode keeps line ends as they are, so two results can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every path below the folder, sorted because the iterator promises no order. Comparing two
// listings finds files that came or went, but not changed contents.
std::vector<fs::path> listing(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

// Only the last extension is dropped: "投标 文件.v2.docx" keeps its blank and its ".v2". Single-digit
// months, days, hours and minutes are filled up with a zero, so 5 March 9:07 becomes "0305_0907".
TEST(CheckReportName, FromTheDocumentAndTheTime) {
  const QDateTime when(QDate(2026, 3, 5), QTime(9, 7));
  EXPECT_EQ(build_default_check_report_filename(fs::path("/x/投标 文件.v2.docx"), when),
            text_of("20260305_0907_投标 文件.v2_格式规范检查结果.xlsx"));
  // Without a document the word "文档" takes the place of its name.
  EXPECT_EQ(build_default_check_report_filename(std::nullopt, when), text_of("20260305_0907_文档_格式规范检查结果.xlsx"));
}

// A free name comes back unchanged. With "a.xlsx" and "a_1.xlsx" both there, the first free number
// is 2.
TEST(UntakenPath, AddsANumberBeforeTheExtension) {
  tessaly::testing::TempDir folder;
  EXPECT_EQ(untaken_path(folder.path(), "a.xlsx"), folder / "a.xlsx");
  std::ofstream(folder / "a.xlsx") << "x";
  std::ofstream(folder / "a_1.xlsx") << "x";
  EXPECT_EQ(untaken_path(folder.path(), "a.xlsx"), folder / "a_2.xlsx");
}

// The cases combine up to three faults, so that the reason shown also proves the order of the
// window's tests: with all three the document is named, and with the last two the rules are.
TEST_F(MainWindowCheckTest, RefusedStartsKeepTheReasonAndTellTheUser) {
  MainWindow& window = make_window();
  const fs::path broken = temp_ / "坏.docx";
  std::ofstream(broken) << "not a zip";
  window.document_check_page->set_document(document_);
  struct Case {
    const char* name;
    fs::path document;
    const char* scope_start;  // the first page of the line-count scope; its last page is 2
    bool enable;
    const char* reason;  // the whole reason, or its start when it ends with "："
  };
  // In order: the document, then the rule set, then the enabled checks.
  const std::vector<Case> cases = {
      {"broken document, broken rules, no check", broken, "9", false, "Word文件无效或已损坏："},
      {"broken document", broken, "1", true, "Word文件无效或已损坏："},
      {"broken rules, no check", document_, "9", false, "检查规则无效：每页行数起始页不能大于结束页。"},
      {"broken rules", document_, "9", true, "检查规则无效：每页行数起始页不能大于结束页。"},
      {"no check", document_, "1", false, "当前规则没有启用任何检查项。"},
  };
  // The page holds a good document throughout, and its rows must be the same after each refusal.
  const std::size_t rows_before = window.document_check_page->all_rows().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is shared by all cases, so each one sets all three fields again. A start page of
    // "9" against the end page "2" makes the range invalid; "1" makes it valid.
    window.rule_controller().set_field("page_line_scope_start", std::string(c.scope_start));
    window.rule_controller().set_field("page_line_scope_end", std::string("2"));
    window.rule_controller().set_field("forbidden_objects_enabled", c.enable);
    // Called directly and not through the page, so the broken document can be tried while the page
    // keeps the good one.
    window.start_real_check(c.document);
    const QString reason = text_of(c.reason);
    // A reason ending in the full-width colon is only a beginning: the detail that follows it
    // comes from the reader and is not compared, but the length test below demands that there is
    // one.
    if (reason.endsWith(text_of("："))) {
      EXPECT_TRUE(window.last_check_error.startsWith(reason)) << window.last_check_error.toStdString();
      EXPECT_GT(window.last_check_error.size(), reason.size());
    } else {
      EXPECT_EQ(window.last_check_error, reason);
    }
    // The notice shows the kept reason as plain text; nothing starts and the page stays as it was.
    dialogs::UnifiedDialog* notice = visible_dialog("无法开始检查");
    ASSERT_NE(notice, nullptr);
    auto* message = notice->findChild<QLabel*>(QStringLiteral("unifiedDialogMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), window.last_check_error);
    // With plain text a reason holding markup characters is shown as it is and not rendered.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(tessaly::testing::clipped_labels(notice), std::vector<std::string>{});
    // The count is never reset between the cases, so zero here means that none of them so far has
    // made a task.
    EXPECT_EQ(script_->builds, 0);
    EXPECT_FALSE(window.check_task);
    EXPECT_EQ(window.document_check_page->start_button()->text(), text_of("开始检查"));
    EXPECT_EQ(window.document_check_page->all_rows().size(), rows_before);
    if (QString::fromUtf8(c.name) == text_of("broken rules")) {
      tessaly::testing::save_screenshot_over(window_.get(), notice, QStringLiteral("refused_rules"));
    }
    // Closes the notice, or the next case would find this one still open and read its text.
    click_action("无法开始检查", "知道了");
  }
}

// A rule set that enables no check has one way forward, the rule page: the refusal offers it.
TEST_F(MainWindowCheckTest, ARuleSetWithoutChecksOffersTheRulePage) {
  MainWindow& window = make_window();
  window.document_check_page->set_document(document_);
  // Starts from the check page, so that the change to the rule page at the end can only come from
  // the button.
  window.show_page("check");
  window.start_real_check(document_);
  ASSERT_EQ(window.last_check_error, text_of("当前规则没有启用任何检查项。"));
  dialogs::UnifiedDialog* notice = visible_dialog("无法开始检查");
  ASSERT_NE(notice, nullptr);
  std::vector<QString> actions;
  for (QPushButton* button : notice->action_buttons()) actions.push_back(button->text());
  // Compares the order as well as the texts. The second button is the default one.
  EXPECT_EQ(actions, (std::vector<QString>{text_of("知道了"), text_of("前往规则设置")}));
  EXPECT_EQ(notice->default_button()->text(), text_of("前往规则设置"));
  EXPECT_EQ(tessaly::testing::clipped_labels(notice), std::vector<std::string>{});
  for (const QSize size : {QSize(680, 560), QSize(1920, 1080)}) {
    window.resize(size);
    tessaly::testing::save_screenshot_over(&window, notice,
                                           QStringLiteral("no_check_enabled_%1x%2").arg(size.width()).arg(size.height()));
  }
  click_action("无法开始检查", "前往规则设置");
  // The one click has to do both: close the notice and change the page.
  EXPECT_EQ(visible_dialog("无法开始检查"), nullptr);
  EXPECT_EQ(window.page_stack->currentWidget(), window.rule_page);
  EXPECT_EQ(script_->builds, 0);
}

// Opening a file or folder the desktop has no program for, or one that is gone, tells the user
// and names the place; an opened one says nothing.
TEST_F(MainWindowCheckTest, AnUnopenedFileOrFolderIsToldWithItsPlace) {
  MainWindow& window = make_window();
  // Never created, so the path is well formed but leads nowhere.
  const fs::path gone = temp_ / "不在了.docx";
  struct Case {
    const char* name;
    fs::path target;
    bool desktop_opens;
    const char* title;  // empty: no notice
    const char* reason;
  };
  // In the last case the desktop would say yes. The notice can therefore only come from the
  // window's own look at the path, and its reason differs from that of a missing program.
  const std::vector<Case> cases = {
      {"opened", document_, true, "", ""},
      {"no program for the file", document_, false, "无法打开文件", "系统没有可打开此文件的程序，请手动打开："},
      {"no program for the folder", temp_.path(), false, "无法打开文件夹", "系统没有可打开文件夹的程序，请在文件管理器中打开："},
      {"gone", gone, true, "无法打开文件", "该位置已不存在，可能已被移动或删除："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> asked;
    // Records the request instead of starting a program. It refers to variables of this pass of
    // the loop, and the next pass replaces it.
    window.file_questions.open_document = [&](const fs::path& path) {
      asked.push_back(path);
      return c.desktop_opens;
    };
    window.open_on_desktop(c.target);
    QApplication::processEvents();
    // An empty title marks the case without a notice: the target must have been asked for exactly
    // once, and no file notice may be open.
    if (std::string(c.title).empty()) {
      EXPECT_EQ(asked, std::vector<fs::path>{c.target});
      EXPECT_EQ(visible_dialog("无法打开文件"), nullptr);
      continue;
    }
    dialogs::UnifiedDialog* notice = visible_dialog(c.title);
    ASSERT_NE(notice, nullptr);
    // The notice may hold several message labels under the same object name, so the reason may be
    // in any one of them.
    QStringList texts;
    for (QLabel* label : notice->findChildren<QLabel*>(QStringLiteral("unifiedDialogMessage"))) texts << label->text();
    EXPECT_TRUE(texts.contains(text_of(c.reason))) << texts.join(u'|').toStdString();
    auto* place = notice->findChild<QLabel*>(QStringLiteral("unopenedPlace"));
    ASSERT_NE(place, nullptr);
    // The path has a label of its own and is shown in full, so the user can find the place by
    // hand.
    EXPECT_EQ(place->text(), QString::fromStdString(c.target.string()));
    if (std::string(c.name) == "no program for the file") {
      tessaly::testing::save_screenshot_over(&window, notice, QStringLiteral("unopened_file"));
    }
    click_action(c.title, "知道了");
  }
  // The hook refers to variables of the loop that no longer exist, so it is taken out before
  // anything else can call it.
  window.file_questions.open_document = nullptr;
}

TEST_F(MainWindowCheckTest, ARunStreamsItsRowsRecordsItselfOnceAndFillsTheCompletionView) {
  // The run reports three results as it goes and returns its own final list.
  script_->streamed = {passing("甲项"), passing("乙项"), failing("丙项", 2, 3)};
  // Differs from the streamed list on purpose: "乙项" is dropped and "丁项" is new, so rows left over
  // from the stream would show.
  script_->results = {passing("甲项"), failing("丙项", 2, 3), failing("丁项", 2, 3)};
  // Holds the run open, so that the streamed rows can be seen before the final ones replace them.
  script_->release = false;
  MainWindow& window = make_window();
  enable_a_check(window);
  QSignalSpy finished(&window, &MainWindow::check_workflow_finished);
  start(window, document_);
  ASSERT_TRUE(window.check_task.is_running());
  EXPECT_EQ(window.page_stack->currentWidget(), window.document_check_page);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.document_check_page->all_rows().size() == 3; }, 5000));
  EXPECT_EQ(items_of(window.document_check_page->all_rows()), (std::vector<std::string>{"测试·丙项", "测试·乙项", "测试·甲项"}));
  window.start_real_check(document_);  // ignored while the run goes on
  // The second start must not reach the factory, so the one task made at the beginning stays the
  // only one.
  EXPECT_EQ(script_->builds, 1);
  script_->release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
  EXPECT_TRUE(window.last_check_outcome.has_value());
  // The final rows replace the streamed ones.
  EXPECT_EQ(items_of(window.document_check_page->all_rows()), (std::vector<std::string>{"测试·丁项", "测试·丙项", "测试·甲项"}));
  const auto stored = records();
  // One record for one run: neither the streamed results nor the ignored second start adds
  // another.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].check_type(), "规则检查");
  // Counted from the final list, where "丙项" and "丁项" fail and "甲项" passes. Counting the streamed
  // list would give 1.
  EXPECT_EQ(stored[0].nonconforming_count(), 2);
  EXPECT_EQ(stored[0].raw_results().size(), 3u);
  EXPECT_EQ(stored[0].document_name(), "标书.docx");
  EXPECT_EQ(stored[0].rule_id(), window.rule_controller().rule_id());
  // Nothing here asks the history page to refresh, so the window has to bring it up to date itself
  // when a run ends.
  EXPECT_EQ(window.history_page->all_records().size(), 1u);
  const auto& summary = window.check_complete_page->summary();
  EXPECT_EQ(summary.at(text_of("检查项总数")), text_of("3"));
  EXPECT_EQ(summary.at(text_of("不符合项")), text_of("2"));
  EXPECT_EQ(window.check_complete_page->file_title_label()->text(), text_of("标书.docx"));
}

TEST_F(MainWindowCheckTest, CancelledRunLeavesNothingToExport) {
  script_->results = {passing("甲项")};
  // Never set to true in this test, so the run can end only through the cancel.
  script_->release = false;
  MainWindow& window = make_window();
  enable_a_check(window);
  QSignalSpy cancelled(&window, &MainWindow::check_workflow_cancelled);
  start(window, document_);
  window.request_progress_cancellation();
  click_action("确认取消检查？", "继续检查");
  // The answer "继续检查" must leave the run alone. As release is false it cannot have ended by itself
  // either.
  EXPECT_TRUE(window.check_task.is_running());
  window.request_progress_cancellation();
  window.request_progress_cancellation();  // one question at a time
  click_action("确认取消检查？", "确认取消");
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled.count() == 1; }, 5000));
  // Without an outcome there is nothing an export could write, although the page still shows rows.
  EXPECT_FALSE(window.last_check_outcome.has_value());
  EXPECT_TRUE(records().empty());
  // The rows of the cancelled run stay on show, and its exports say why they write nothing.
  save_answer = QString::fromStdString((temp_ / "out.xlsx").string());
  for (QPushButton* button :
       {window.document_check_page->export_button(), window.document_check_page->export_marked_copy_button()}) {
    // The buttons may come back only some time after the cancelled signal, and a click on a
    // disabled button does nothing, so the test waits for them first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 10000));
    // A plain click, as no export task is expected to start.
    button->click();
    dialogs::UnifiedDialog* notice = visible_dialog("暂无可导出的结果");
    ASSERT_NE(notice, nullptr);
    const auto labels = notice->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
      return label->text().startsWith(text_of("本次检查未完成"));
    }));
    if (button == window.document_check_page->export_button())
      tessaly::testing::save_screenshot_over(&window, notice, QStringLiteral("export_after_cancel"));
    click_action("暂无可导出的结果", "知道了");
  }
  // A place to save to was ready in save_answer. The empty list proves that the refusal comes
  // before the dialog and not from its answer.
  EXPECT_TRUE(asked_titles.isEmpty());
  EXPECT_FALSE(fs::exists(temp_ / "out.xlsx"));
}

// Before any check the exports say what to do first.
TEST_F(MainWindowCheckTest, AnExportBeforeAnyCheckSaysWhatComesFirst) {
  // Goes through the button of the completion page, which has to give the same kind of answer as
  // those of the check page.
  MainWindow& window = make_window();
  window.check_complete_page->export_button()->click();
  dialogs::UnifiedDialog* notice = visible_dialog("暂无可导出的结果");
  ASSERT_NE(notice, nullptr);
  const auto labels = notice->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
    return label->text() == text_of("请先选择文档并完成检查，再导出检查结果。");
  }));
  click_action("暂无可导出的结果", "知道了");
  EXPECT_TRUE(asked_titles.isEmpty());
}

TEST_F(MainWindowCheckTest, ACancelQuestionStaysUntilTheUserAnswersAfterTheRunEnds) {
  script_->results = {failing("丙项", 2, 3)};
  // Keeps the run alive until the question is open. Only then is it released, so that it ends
  // behind the dialog.
  script_->release = false;
  MainWindow& window = make_window();
  enable_a_check(window);
  QSignalSpy finished(&window, &MainWindow::check_workflow_finished);
  start(window, document_);
  window.document_check_page->start_button()->click();  // "取消检查"
  ASSERT_NE(visible_dialog("确认取消检查？"), nullptr);
  script_->release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
  // The run that ended keeps its results; only the user's answer closes the question, and a
  // confirm then says that nothing was left to cancel.
  QTest::qWait(50);
  // The 50 ms before this line give a delayed closing of the question the time to happen. It must
  // still be open.
  ASSERT_NE(visible_dialog("确认取消检查？"), nullptr);
  EXPECT_TRUE(window.last_check_outcome.has_value());
  click_action("确认取消检查？", "确认取消");
  EXPECT_EQ(visible_dialog("确认取消检查？"), nullptr);
  ASSERT_NE(visible_dialog("检查已结束"), nullptr);
  tessaly::testing::save_screenshot_over(&window, visible_dialog("检查已结束"), QStringLiteral("check_cancel_after_the_end"));
  click_action("检查已结束", "知道了");
  EXPECT_FALSE(window.active_dialog.is_visible());
  // The late confirmation changes nothing: the page still tells of a completed check, and the
  // record stays.
  EXPECT_EQ(window.document_check_page->progress_message_label()->text(), text_of("检查完成"));
  EXPECT_NE(window.document_check_page->card_texts().check_time, text_of("尚未检查"));
  EXPECT_EQ(records().size(), 1u);
  // With no run left the cancel action asks nothing.
  window.request_progress_cancellation();
  EXPECT_EQ(visible_dialog("确认取消检查？"), nullptr);
}

TEST_F(MainWindowCheckTest, AConfirmedCancelShowsTheStoppingStateAtOnce) {
  script_->results = {passing("甲项")};
  // The run cannot finish by itself, so the state between the answer and the end can be looked at.
  script_->release = false;
  MainWindow& window = make_window();
  enable_a_check(window);
  QSignalSpy cancelled(&window, &MainWindow::check_workflow_cancelled);
  start(window, document_);
  window.document_check_page->start_button()->click();
  // The test turns no event loop between this answer and the next three checks, so they see what
  // the answer itself has set on the page.
  click_action("确认取消检查？", "确认取消");
  // Before the run has stopped.
  EXPECT_EQ(window.document_check_page->progress_message_label()->text(), text_of("正在取消检查，请稍候…"));
  EXPECT_EQ(window.document_check_page->start_button()->text(), text_of("正在取消…"));
  EXPECT_FALSE(window.document_check_page->start_button()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled.count() == 1; }, 10000));
  EXPECT_EQ(window.document_check_page->progress_message_label()->text(), text_of("检查已取消"));
  EXPECT_EQ(window.document_check_page->start_button()->text(), text_of("开始检查"));
}

TEST_F(MainWindowCheckTest, AnExportRunsAsATaskThatTheUserCanCancel) {
  script_->results = {failing("丙项", 2, 3)};
  MainWindow& window = make_window();
  run_to_completion(window);
  QPushButton* marked = window.document_check_page->export_marked_copy_button();
  // The button changes its text while it exports. The old one is kept to check that it comes back.
  const QString label = marked->text();
  save_answer = QString::fromStdString((temp_ / "取消的副本.docx").string());
  // Not click_export(), which would wait for the end: the next checks need the export to be still
  // running.
  marked->click();
  ASSERT_TRUE(window.export_task.is_running());
  // While it runs its button cancels it and the other actions wait.
  EXPECT_EQ(marked->text(), text_of("取消导出"));
  EXPECT_FALSE(window.document_check_page->export_button()->isEnabled());
  EXPECT_FALSE(window.document_check_page->start_button()->isEnabled());
  EXPECT_EQ(window.document_check_page->progress_message_label()->text(), text_of("正在导出问题标注副本…"));
  // The same button again. Its second click cancels the export and does not start another.
  marked->click();
  EXPECT_EQ(window.document_check_page->progress_message_label()->text(), text_of("正在取消导出，请稍候…"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.export_task.is_running(); }, 30000));
  QApplication::processEvents();
  // A cancelled export leaves no file under the chosen name and shows no notice of success.
  EXPECT_FALSE(fs::exists(temp_ / "取消的副本.docx"));
  EXPECT_EQ(visible_dialog("导出成功"), nullptr);
  EXPECT_EQ(marked->text(), label);
  EXPECT_TRUE(marked->isEnabled());
  EXPECT_TRUE(window.document_check_page->start_button()->isEnabled());
  // The message shown before the export returns, so the page again tells of the check and not of
  // the export.
  EXPECT_EQ(window.document_check_page->progress_message_label()->text(), text_of("检查完成"));
  // The report suggested for saving lies in a real folder (the documents folder or the last one used).
  save_answer = QString::fromStdString((temp_ / "报告.xlsx").string());
  click_export(window.document_check_page->export_button());
  EXPECT_TRUE(QFileInfo(suggestions.last()).isAbsolute());
  // With an empty answer the next click only asks. That is enough, as the test wants the
  // suggestion and no file.
  save_answer.clear();
  window.document_check_page->export_button()->click();
  // The last report went into the temporary folder, so the next suggestion must lie there too.
  EXPECT_EQ(QFileInfo(suggestions.last()).absolutePath(), QString::fromStdString(temp_.path().string()));
}

TEST_F(MainWindowCheckTest, EveryRowOfAPageAndThePagerAreReachableAtTheDefaultSize) {
  // Twelve results fill the first page of ten rows and leave two for a second one, so the pager
  // has something to do.
  for (int i = 0; i < 12; ++i) script_->results.push_back(failing("项" + std::to_string(i), 2, 3));
  MainWindow& window = make_window();
  // Lifts the window's own minimum, so that the size set next is the one the test really gets.
  window.setMinimumSize(0, 0);
  window.resize(1180, 760);
  run_to_completion(window);
  QApplication::processEvents();
  auto* table = window.document_check_page->result_table();
  ASSERT_EQ(table->rowCount(), 10);
  // The pager stands inside the window, above the bottom bar.
  QWidget* bar = window.document_check_page->paging()->pagination_bar();
  // The bar's place is relative to its parent. Mapping its corner into window coordinates makes it
  // comparable with the window's rectangle.
  const QRect pager(bar->mapTo(&window, QPoint(0, 0)), bar->size());
  EXPECT_TRUE(window.rect().contains(pager)) << pager.y() << "+" << pager.height();
  // Each row can be brought into view inside the table.
  for (int row = 0; row < table->rowCount(); ++row) {
    // Scrolls first and lets the events run, since the row's rectangle is only meaningful at the
    // final scroll position. visualRect() is in viewport coordinates, and the whole cell must lie
    // inside.
    table->scrollTo(table->model()->index(row, 0));
    QApplication::processEvents();
    const QRect shown = table->visualRect(table->model()->index(row, 0));
    EXPECT_TRUE(table->viewport()->rect().contains(shown)) << row;
  }
  table->scrollToTop();
  // The page itself needs no scrolling at this size.
  auto* page_scroll = window.document_check_page->findChild<QScrollArea*>();
  ASSERT_NE(page_scroll, nullptr);
  // A maximum of 0 means that the scroll bar has no way to go: only the table scrolls, not the
  // page around it.
  EXPECT_EQ(page_scroll->verticalScrollBar()->maximum(), 0);
  tessaly::testing::save_screenshot(&window, QStringLiteral("check_page_1180x760_with_results"));
}

TEST_F(MainWindowCheckTest, FailedRunShowsTheFailureDialogAndKeepsTheText) {
  // With release left at true the run throws at once, without being held open.
  script_->fail = true;
  MainWindow& window = make_window();
  enable_a_check(window);
  QSignalSpy failed(&window, &MainWindow::check_workflow_failed);
  start(window, document_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 5000));
  EXPECT_FALSE(window.last_check_error.isEmpty());
  EXPECT_NE(visible_dialog("检查失败"), nullptr);
  EXPECT_TRUE(window.active_dialog);
  // A run that failed leaves no trace in the history, just like a cancelled one.
  EXPECT_TRUE(records().empty());
}

TEST_F(MainWindowCheckTest, ExportsTheReportAndTheMarkedCopy) {
  // Offsets that fit the text, so that the marked copy can place its comment and is reported as
  // complete.
  script_->results = {failing("丙项", 2, 3)};
  MainWindow& window = make_window();
  run_to_completion(window);
  // The report.
  save_answer = QString::fromStdString((temp_ / "报告.xlsx").string());
  click_export(window.document_check_page->export_button());
  EXPECT_TRUE(fs::exists(temp_ / "报告.xlsx"));
  // Only the end is compared, because the name begins with the date and time of the export.
  EXPECT_TRUE(suggestions.last().endsWith(text_of("_标书_格式规范检查结果.xlsx")));
  // The notice says where the report is and opens its folder.
  {
    dialogs::UnifiedDialog* notice = visible_dialog("导出成功");
    ASSERT_NE(notice, nullptr);
    auto* place = notice->findChild<QLabel*>(QStringLiteral("exportSavedPlace"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->text(), text_of("已保存到：") + QString::fromStdString((temp_ / "报告.xlsx").string()));
    for (const QSize size : {QSize(680, 560), QSize(1920, 1080)}) {
      window.resize(size);
      tessaly::testing::save_screenshot_over(&window, notice,
                                             QStringLiteral("export_saved_%1x%2").arg(size.width()).arg(size.height()));
    }
    std::vector<fs::path> opened;
    window.file_questions.open_document = [&](const fs::path& path) {
      opened.push_back(path);
      // Says that the folder was opened, so no second notice about an unopened place follows.
      return true;
    };
    click_action("导出成功", "打开所在文件夹");
    // The folder that holds the report is asked for, not the report itself.
    EXPECT_EQ(opened, std::vector<fs::path>{temp_.path()});
    EXPECT_EQ(visible_dialog("导出成功"), nullptr);
    // The hook refers to a list that ends with this block.
    window.file_questions.open_document = nullptr;
  }
  // A chosen ".txt" name gets ".docx".
  save_answer = QString::fromStdString((temp_ / "副本.txt").string());
  click_export(window.document_check_page->export_marked_copy_button());
  EXPECT_TRUE(fs::exists(temp_ / "副本.docx"));
  // The extension is exchanged and not added, and nothing is written under the name that was
  // typed.
  EXPECT_FALSE(fs::exists(temp_ / "副本.txt"));
  EXPECT_NE(visible_dialog("导出成功"), nullptr);
  // A failing export warns and restores its button.
  const QString label = window.document_check_page->export_button()->text();
  // The folder in this path was never made, so the report cannot be created there.
  save_answer = QString::fromStdString((temp_ / "无此目录" / "报告.xlsx").string());
  click_export(window.document_check_page->export_button());
  // A failed export is told in a message box and not in one of the dialogs that visible_dialog()
  // finds.
  ASSERT_TRUE(window.last_warning);
  EXPECT_EQ(window.last_warning->windowTitle(), text_of("导出失败"));
  EXPECT_TRUE(window.last_warning->text().startsWith(text_of("未能生成检查报告。\n\n")));
  EXPECT_EQ(window.document_check_page->export_button()->text(), label);
  EXPECT_TRUE(window.document_check_page->export_button()->isEnabled());
  window.last_warning->close();
  // A cancelled dialog writes nothing.
  save_answer.clear();
  // The closed warning may be gone or may still exist after the next click. Keeping its address
  // allows both and still finds a new one.
  QMessageBox* previous = window.last_warning.data();
  click_export(window.document_check_page->export_button());
  // No new warning (the closed one has gone).
  EXPECT_TRUE(window.last_warning.isNull() || window.last_warning.data() == previous);
}

TEST_F(MainWindowCheckTest, AFailingMarkedCopyWarnsRestoresItsButtonAndWritesNothing) {
  script_->results = {failing("丙项", 2, 3)};
  MainWindow& window = make_window();
  run_to_completion(window);
  // An ordinary file used as if it were a folder. Creating anything below it fails whatever rights
  // the test has, unlike a folder that is merely write-protected.
  const fs::path blocker = temp_ / "占位文件";
  std::ofstream(blocker) << "x";
  struct Case {
    const char* name;
    fs::path target;
  };
  // In the first case the chosen target is the checked document itself, which an export must not
  // overwrite.
  const std::vector<Case> cases = {
      {"the document itself", document_},
      {"a folder that cannot be made", blocker / "副本.docx"},
  };
  const std::string document_bytes = bytes_of(document_);
  QPushButton* button = window.document_check_page->export_marked_copy_button();
  const QString label = button->text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken again for each case. The same listing afterwards shows that no copy and no temporary
    // file was left behind.
    const std::vector<fs::path> before = listing(temp_.path());
    save_answer = QString::fromStdString(c.target.string());
    click_export(button);
    ASSERT_TRUE(window.last_warning);
    EXPECT_EQ(window.last_warning->windowTitle(), text_of("导出失败"));
    EXPECT_TRUE(window.last_warning->text().startsWith(text_of("未能生成问题标注副本。\n\n")));
    // There must be more than the fixed opening, so the user also gets a reason.
    EXPECT_GT(window.last_warning->text().size(), text_of("未能生成问题标注副本。\n\n").size());
    EXPECT_EQ(button->text(), label);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(visible_dialog("导出成功"), nullptr);
    EXPECT_EQ(visible_dialog("导出完成"), nullptr);
    EXPECT_EQ(listing(temp_.path()), before);
    // The listing compares names only, so the document's contents are compared on their own.
    EXPECT_EQ(bytes_of(document_), document_bytes);
    window.last_warning->close();
  }
}

TEST_F(MainWindowCheckTest, AMarkedCopyWithSkippedCommentsIsReportedAsPartial) {
  // Offsets 0 to 2 cover "甲乙" while the excerpt is "甲", so the finding cannot be placed and its
  // comment is left out.
  script_->results = {failing("丙项", 0, 2)};
  MainWindow& window = make_window();
  run_to_completion(window);
  save_answer = QString::fromStdString((temp_ / "副本.docx").string());
  click_export(window.document_check_page->export_marked_copy_button());
  // The title tells the two outcomes apart: "导出完成" when comments were skipped, "导出成功" when all
  // were placed.
  dialogs::UnifiedDialog* notice = visible_dialog("导出完成");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(fs::exists(temp_ / "副本.docx"));
  auto* warning = notice->findChild<QFrame*>(QStringLiteral("unifiedNoticeWarning"));
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->findChild<QLabel*>(QStringLiteral("unifiedNoticeTitleWarning"))->text(), text_of("部分问题未能标注"));
  // How many findings and of which item: "甲" stands twice in the paragraph, where the offsets
  // do not fit.
  EXPECT_EQ(warning->findChild<QLabel*>(QStringLiteral("unifiedNoticeText"))->text(),
            text_of("文件已生成，但有1处问题未能在 Word 中定位（丙项1处），请结合检查结果和 Excel 复核。"));
  // Every line of the notice shows: the panel keeps its width and grows only where the text needs it.
  EXPECT_EQ(notice->panel()->width(), 480);
  EXPECT_GE(notice->panel()->height(), 300);
  EXPECT_EQ(tessaly::testing::clipped_labels(notice), std::vector<std::string>{});
  tessaly::testing::save_screenshot_over(window_.get(), notice, QStringLiteral("export_partial"));
  click_action("导出完成", "知道了");
  // Without skipped comments the copy is reported complete, in its own size.
  script_->results = {failing("丙项", 2, 3)};
  run_to_completion(window);
  save_answer = QString::fromStdString((temp_ / "完整副本.docx").string());
  click_export(window.document_check_page->export_marked_copy_button());
  notice = visible_dialog("导出成功");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->panel()->width(), 480);
  EXPECT_GE(notice->panel()->height(), 240);
  EXPECT_EQ(tessaly::testing::clipped_labels(notice), std::vector<std::string>{});
  tessaly::testing::save_screenshot_over(window_.get(), notice, QStringLiteral("export_complete"));
}

TEST_F(MainWindowCheckTest, HistoryViewAndExports) {
  script_->results = {failing("丙项", 2, 3)};
  MainWindow& window = make_window();
  // Two runs of the same document give two check records, which the export of several records
  // needs later on.
  run_to_completion(window);
  run_to_completion(window);
  auto& store = window.history_store();
  // Written straight into the store. This record has no rule number, and the next two are of other
  // kinds than a check; none of the three may be exported as a report.
  store.save({.document_path = document_, .rule_id = std::nullopt, .rule_name = "无编号"});
  store.save({.document_path = document_, .rule_id = 1, .rule_name = "整理", .check_type = "文档整理"});
  store.save({.document_path = document_, .rule_id = 1, .rule_name = "相似", .check_type = "相似性检查"});
  // Records saved behind the window's back appear only after the page has read the store again.
  window.history_page->refresh_from_store();
  std::vector<history_page::HistoryDisplayRecord> all = window.history_page->all_records();
  ASSERT_EQ(all.size(), 5u);
  std::vector<history_page::HistoryDisplayRecord> checks, others;
  for (const auto& record : all) {
    (record.type == text_of("规则检查") && record.can_export ? checks : others).push_back(record);
  }
  ASSERT_EQ(checks.size(), 2u);
  ASSERT_EQ(others.size(), 3u);
  // Only clean-up, similarity and rule-less records: nothing is asked or written.
  std::vector<history_page::HistoryDisplayRecord> none = others;
  // Sets the flag that normally keeps these records out, so the window's own test of each record
  // has to refuse them.
  for (auto& r : none) r.can_export = true;
  asked_titles.clear();
  // Exactly one check record: a save dialog.
  const fs::path one = temp_ / "一份.xlsx";
  save_answer = QString::fromStdString(one.string());
  // Several: one report each into the folder, never over a taken name.
  const fs::path folder = temp_ / "批量";
  fs::create_directories(folder);
  folder_answer = QString::fromStdString(folder.string());
  // The name a report of this document gets by default. A file of that name is put into the folder
  // beforehand, so that an export must look for another one.
  const QString taken = build_default_check_report_filename(document_);
  std::ofstream(folder / taken.toStdString()) << "keep";
  window.export_history_records(none);
  EXPECT_TRUE(asked_titles.isEmpty());
  // One record leads to a save dialog with its own title, and the report is written under the name
  // the user gave.
  window.export_history_records({checks[0]});
  wait_for_export();
  EXPECT_EQ(asked_titles, QStringList{text_of("导出检查报告")});
  EXPECT_TRUE(fs::exists(one));
  EXPECT_FALSE(window.last_warning);  // a history export that succeeds shows no notice
  EXPECT_EQ(visible_dialog("导出成功"), nullptr);
  // Several records lead to the folder question instead, and the names are made by the window.
  window.export_history_records(checks);
  wait_for_export();
  std::size_t reports = 0;
  for (const auto& entry : fs::directory_iterator(folder)) reports += entry.path().extension() == ".xlsx";
  // The file put there beforehand and one new report for each of the two records.
  EXPECT_EQ(reports, 3u);
  std::ifstream kept(folder / taken.toStdString());
  std::string content((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(content, "keep");
  // A record gone by the time it is read shows nothing; one chosen after it is shown.
  window.show_page("history");
  history_page::HistoryDisplayRecord gone = checks[1];
  // A number that no record in this test's store has, as if the record had been deleted after the
  // page listed it.
  gone.history_id = 999999;
  window.view_history_record(gone);
  // Records are opened while the event loop turns, so the test waits for the end before it looks
  // at the page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  EXPECT_EQ(window.page_stack->currentWidget(), window.history_page);
  // Viewing a check record puts its rows on the check page and its exports then export it; of two
  // choices in a row only the later one is shown.
  window.view_history_record(gone);
  window.view_history_record(checks[1]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  EXPECT_EQ(window.page_stack->currentWidget(), window.document_check_page);
  // The run had a single finding, so its stored record gives a single row.
  EXPECT_EQ(window.document_check_page->all_rows().size(), 1u);
  save_answer = QString::fromStdString((temp_ / "记录.xlsx").string());
  // The page's own buttons now export the record on show. Both files are made from what the
  // history kept of that run.
  click_export(window.document_check_page->export_button());
  EXPECT_TRUE(fs::exists(temp_ / "记录.xlsx"));
  save_answer = QString::fromStdString((temp_ / "记录副本.docx").string());
  click_export(window.document_check_page->export_marked_copy_button());
  EXPECT_TRUE(fs::exists(temp_ / "记录副本.docx"));
  // Opening a clean-up record's document goes only to an existing .docx.
  std::vector<fs::path> opened;
  window.file_questions.open_document = [&](const fs::path& path) {
    opened.push_back(path);
    return true;
  };
  for (const auto& record : others) window.open_history_document(record);
  // All three records name the same existing document, so each of them asks for it once.
  EXPECT_EQ(opened.size(), 3u);
  fs::remove(document_);
  for (const auto& record : others) window.open_history_document(record);
  // With the document gone the count stays at 3: none of the records leads to another request.
  EXPECT_EQ(opened.size(), 3u);
}

// A history export to a name the report may not take (a folder, a link, a folder that cannot be
// made) warns as the check page's export does, and leaves what stands there alone.
TEST_F(MainWindowCheckTest, AHistoryExportToARefusedNameWarns) {
  script_->results = {failing("丙项", 2, 3)};
  MainWindow& window = make_window();
  run_to_completion(window);
  window.history_page->refresh_from_store();
  const std::vector<history_page::HistoryDisplayRecord> all = window.history_page->all_records();
  ASSERT_EQ(all.size(), 1u);
  // Makes sure that the cases below fail because of the chosen name and not because the record may
  // not be exported.
  ASSERT_TRUE(all[0].can_export);
  const fs::path folder = temp_ / "同名文件夹.xlsx";
  fs::create_directories(folder);
  const fs::path linked = temp_ / "留着.txt";
  std::ofstream(linked) << "keep";
  // A report written through this link would replace the text file behind it.
  fs::create_symlink(linked, temp_ / "链接.xlsx");
  const fs::path blocker = temp_ / "占位文件";
  std::ofstream(blocker) << "x";
  struct Case {
    const char* name;
    fs::path target;
    const char* says;
  };
  // The empty text in the last case is contained in any message, so for that case it is the length
  // test that demands a reason.
  const Case cases[] = {
      {"a folder at the name", folder, "保存位置已被文件夹或其他非普通文件占用"},
      {"a link at the name", temp_ / "链接.xlsx", "保存位置是一个符号链接"},
      {"a folder that cannot be made", blocker / "报告.xlsx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save_answer = QString::fromStdString(c.target.string());
    window.export_history_records(all);
    wait_for_export();
    ASSERT_TRUE(window.last_warning);
    EXPECT_EQ(window.last_warning->windowTitle(), text_of("导出失败"));
    EXPECT_TRUE(window.last_warning->text().startsWith(text_of("未能生成检查报告。\n\n")));
    EXPECT_TRUE(window.last_warning->text().contains(text_of(c.says))) << window.last_warning->text().toStdString();
    EXPECT_GT(window.last_warning->text().size(), text_of("未能生成检查报告。\n\n").size());
    if (c.target == folder)
      tessaly::testing::save_screenshot_over(&window, window.last_warning.data(), QStringLiteral("history_export_refused"));
    window.last_warning->close();
    // Lets the closed warning be cleared away before the next case asserts on last_warning again.
    QApplication::processEvents();
  }
  EXPECT_TRUE(fs::is_directory(folder));
  // The refusal leaves the folder empty: no report was put inside it in place of the name that was
  // taken.
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::is_symlink(temp_ / "链接.xlsx"));
  EXPECT_EQ(bytes_of(linked), "keep");
}

// After checking A and then B, the record of A viewed from the history shows A's rows under A's
// card and A's check time, and its report is named after A; checking again brings B's card back.
TEST_F(MainWindowCheckTest, AHistoryViewAfterTwoChecksShowsTheRecordsOwnCard) {
  MainWindow& window = make_window();
  enable_a_check(window);
  const fs::path first = tessaly::testing::DocxBuilder().body(para("甲文档")).write(temp_ / "甲标书.docx");
  // A longer text than the first one, so that the figures on the two cards need not agree by
  // chance.
  const fs::path second = tessaly::testing::DocxBuilder().body(para("乙文档的内容较长")).write(temp_ / "乙标书.docx");
  for (const auto& [path, item] : {std::pair{first, "甲项"}, std::pair{second, "乙项"}}) {
    // The range is empty on purpose. This test never makes a marked copy, so the place of the
    // finding does not matter.
    script_->results = {failing(item, 1, 1)};
    QSignalSpy finished(&window, &MainWindow::check_workflow_finished);
    start(window, path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
  }
  // A copy, not a reference: the card is about to change, and these texts are compared with it at
  // the end.
  const auto card_of_second = window.document_check_page->card_texts();
  ASSERT_EQ(card_of_second.name, text_of("乙标书.docx"));

  const auto stored = records();
  ASSERT_EQ(stored.size(), 2u);
  const auto& record_of_first = stored[1];  // newest first
  ASSERT_EQ(record_of_first.document_name(), "甲标书.docx");
  // The row to open is found by its record number. If none matches, the assertion after the loop
  // stops the test before an empty row is opened.
  history_page::HistoryDisplayRecord shown;
  for (const auto& row : window.history_page->all_records())
    if (row.history_id == record_of_first.history_id()) shown = row;
  ASSERT_EQ(shown.history_id, record_of_first.history_id());
  window.show_page("history");
  window.view_history_record(shown);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  ASSERT_EQ(window.page_stack->currentWidget(), window.document_check_page);
  const auto& card = window.document_check_page->card_texts();
  EXPECT_EQ(card.name, text_of("甲标书.docx"));
  // The time comes from the record and goes through the same formatting as the display, so the
  // time of the later check would be noticed.
  EXPECT_EQ(card.check_time, tessaly::stored_time::display_time(record_of_first.created_at()));
  // Dashes instead of figures. Without them the pages, words and size of the second document would
  // stand beside the name of the first.
  EXPECT_EQ(card.pages, text_of("—"));
  EXPECT_EQ(card.words, text_of("—"));
  EXPECT_EQ(card.size, text_of("—"));
  EXPECT_EQ(window.document_check_page->file_name_label()->text(), text_of("甲标书.docx"));
  ASSERT_EQ(window.document_check_page->all_rows().size(), 1u);
  // Searched for and not compared, as the row puts the category before the item name.
  EXPECT_NE(window.document_check_page->all_rows()[0].value("检查项", std::string()).find("甲项"), std::string::npos);
  tessaly::testing::save_screenshot(&window, QStringLiteral("history_view_own_card"));
  // Its report is named after its own document.
  save_answer.clear();
  suggestions.clear();
  window.document_check_page->export_button()->click();
  ASSERT_EQ(suggestions.size(), 1);
  EXPECT_TRUE(suggestions.front().contains(text_of("_甲标书_"))) << suggestions.front().toStdString();

  // A new check is of the selected document: its card comes back.
  script_->results = {failing("乙项", 1, 1)};
  QSignalSpy finished(&window, &MainWindow::check_workflow_finished);
  window.document_check_page->start_button()->click();
  // Checked straight after the click, while the new run need not have ended: the card must change
  // at the start of a check and not with its results.
  EXPECT_EQ(window.document_check_page->card_texts().name, text_of("乙标书.docx"));
  EXPECT_EQ(window.document_check_page->card_texts().words, card_of_second.words);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
  // The page count is compared only after the run has ended, unlike the name and the word count.
  EXPECT_EQ(window.document_check_page->card_texts().pages, card_of_second.pages);
  EXPECT_FALSE(window.document_check_page->showing_stored_card());
}

TEST_F(MainWindowCheckTest, ARealCheckOfADocumentEndToEndAndBothExports) {
  // The real engine, with locating pages left off.
  MainWindow& window = make_window(false);
  run_to_completion(window);
  // If the run failed, the window's own error text is printed, which is the quickest way to the
  // cause.
  ASSERT_TRUE(window.last_check_outcome.has_value()) << window.last_check_error.toStdString();
  // Asks only that there are rows. Whether the check passes on this document is not this test's
  // matter.
  EXPECT_FALSE(window.document_check_page->all_rows().empty());
  EXPECT_EQ(records().size(), 1u);
  save_answer = QString::fromStdString((temp_ / "真实.xlsx").string());
  click_export(window.document_check_page->export_button());
  EXPECT_TRUE(fs::exists(temp_ / "真实.xlsx"));
  save_answer = QString::fromStdString((temp_ / "真实副本.docx").string());
  click_export(window.document_check_page->export_marked_copy_button());
  EXPECT_TRUE(fs::exists(temp_ / "真实副本.docx"));
}

namespace {

// The texts of a workbook's shared strings (where its banner lines are).
std::string shared_strings_of(const fs::path& workbook) {
  // A workbook is a zip archive, and this part of it holds its texts. The result is raw XML, good
  // for finding a piece of text but not for comparing the whole.
  return zip_archive::ZipReader(workbook).read("xl/sharedStrings.xml");
}

}  // namespace

// One count per thing: the check page's rows, the report's statistics line and the history's
// cards tell the same figures; a clean-up's changes are no check findings, and the history counts
// the reports exported.
TEST_F(MainWindowCheckTest, TheWindowTheReportAndTheHistoryTellOneCount) {
  // Two failing and three passing results: the figures 5, 3 and 2 differ from each other, so a
  // mix-up between them would show.
  script_->results = {failing("甲项", 2, 3), failing("乙项", 2, 3), passing("丙项"), passing("丁项"), passing("戊项")};
  MainWindow& window = make_window();
  run_to_completion(window);
  const std::vector<json::Value> rows = window.document_check_page->all_rows();
  const document_check_complete_page::CheckSummary shown = document_check_complete_page::summarize_rows(rows);
  ASSERT_EQ(shown.total, 5);
  ASSERT_EQ(shown.passed, 3);
  ASSERT_EQ(shown.failed, 2);
  const fs::path report = temp_ / "报告.xlsx";
  save_answer = QString::fromStdString(report.string());
  click_export(window.document_check_page->export_button());
  ASSERT_TRUE(fs::exists(report));
  // Closes the first notice, so that the click after the second report finds the new one.
  click_action("导出成功", "知道了");
  EXPECT_NE(shared_strings_of(report).find("检查完成：5项；符合3项；不符合2项；需人工复核0项；检查未完成0项"),
            std::string::npos);

  // A clean-up that changed 140 places beside the check's two findings.
  window.history_store().save(
      {.document_path = document_, .rule_name = "文档整理", .check_type = "文档整理", .nonconforming_count = 140});
  window.history_page->refresh_from_store();
  // Refers to the labels themselves, so the test can watch their texts change without asking for
  // them again.
  const auto& cards = window.history_page->summary_values();
  EXPECT_EQ(cards[0]->text(), QStringLiteral("2"));
  EXPECT_EQ(cards[2]->text(), QStringLiteral("2"));
  EXPECT_EQ(cards[3]->text(), QStringLiteral("1"));
  // The next report counts at once.
  save_answer = QString::fromStdString((temp_ / "报告二.xlsx").string());
  click_export(window.document_check_page->export_button());
  // The page is not refreshed by the test. The card has to go from 1 to 2 by itself, and may do so
  // a little after the export's end.
  EXPECT_TRUE(QTest::qWaitFor([&] { return cards[3]->text() == QStringLiteral("2"); }, 5000)) << cards[3]->text().toStdString();
  click_action("导出成功", "知道了");
  window.show_page("history");
  for (const QSize size : {QSize(680, 560), QSize(1920, 1080)}) {
    window.resize(size);
    tessaly::testing::save_screenshot(&window, QStringLiteral("history_counts_%1x%2").arg(size.width()).arg(size.height()));
  }
}

namespace {

// The texts of the visible kit dialogs of the window with this title: their messages and notices.
std::vector<std::string> dialog_texts(QWidget* window, const char* title) {
  // One entry for each matching dialog, so a size of 1 shows that the notice came once and not
  // twice. visible_dialog() stops at the first and could not tell.
  std::vector<std::string> texts;
  for (auto* dialog : window->findChildren<dialogs::UnifiedDialog*>()) {
    if (!dialog->isVisible() || dialog->windowTitle() != text_of(title)) continue;
    std::string text;
    for (QLabel* label : dialog->findChildren<QLabel*>()) text += label->text().toStdString() + "\n";
    texts.push_back(text);
  }
  return texts;
}

// Takes only labels that lie directly in the bar, whatever else in the window shows similar words.
std::string bottom_bar_text(QWidget* window) {
  std::string text;
  for (QLabel* label : window->findChildren<QLabel*>())
    if (label->parentWidget() && label->parentWidget()->objectName() == QStringLiteral("bottomBar"))
      text += label->text().toStdString() + "\n";
  return text;
}

// Compares bytes, which is sound for UTF-8, as one character's bytes are never found across two
// others. An empty part is found in any text.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The page-layout backend of the test, put back when it ends.
struct BackendForTest {
  // The default backend is one for the whole process. The destructor takes it out even when a
  // failed assertion leaves the test early, so the next test does not inherit it.
  explicit BackendForTest(std::shared_ptr<layout::LayoutBackend> backend) { layout::set_default_backend(std::move(backend)); }
  ~BackendForTest() { layout::set_default_backend(nullptr); }
};

}  // namespace

// Without the layout program a check completes, but its progress row and the document's card say
// that its findings have no pages and why, and the bottom bar does not call the engine ready.
TEST_F(MainWindowCheckTest, WithoutTheLayoutProgramTheCheckSaysItsFindingsHaveNoPages) {
  // The path leads into a folder that does not exist, so the outcome is the same on a machine that
  // has LibreOffice installed.
  const BackendForTest missing(std::make_shared<layout::LibreOfficeBackend>(
      layout::LibreOfficeSettings{.soffice = temp_ / "未安装" / "soffice"}));
  // The second argument turns on locating pages; without it the missing program would not be
  // noticed by this run.
  MainWindow& window = make_window(false, true);
  window.rule_controller().set_field("page_count_enabled", true);
  window.rule_controller().set_field("page_count_value", "120");
  run_to_completion(window);
  // The missing program must not make the check fail: there is an outcome, only without pages.
  ASSERT_TRUE(window.last_check_outcome.has_value()) << window.last_check_error.toStdString();
  document_check_page::DocumentCheckPage& page = *window.document_check_page;
  EXPECT_EQ(page.page_problem(), text_of("未安装 LibreOffice"));
  EXPECT_EQ(page.progress_message(), text_of("检查完成，但未能定位页码（未安装 LibreOffice）"));
  EXPECT_TRUE(page.page_problem_label()->isVisible());
  EXPECT_TRUE(page.page_problem_label()->text().contains(text_of("未安装 LibreOffice")));
  EXPECT_TRUE(contains(bottom_bar_text(&window), "未安装 LibreOffice"));
  EXPECT_FALSE(contains(bottom_bar_text(&window), "就绪"));
  tessaly::testing::save_screenshot(&window, QStringLiteral("check_without_layout_program"));
  // The narrow window leaves the long message the least room, so this is where cut-off labels
  // would show.
  window.resize(680, 560);
  QApplication::processEvents();
  EXPECT_TRUE(tessaly::testing::clipped_labels(&window).empty());
  tessaly::testing::save_screenshot(&window, QStringLiteral("check_without_layout_program_680x560"));
  // Another document, or the next run, starts without the old problem.
  page.begin_check();
  // begin_check() was called on the page alone, without a task, so only the page's own state is
  // tested here.
  EXPECT_TRUE(page.page_problem().isEmpty());
  EXPECT_FALSE(page.page_problem_label()->isVisible());
  // Ends the state begun just before, as no run will come to end it.
  page.cancel_check();
}

// A document refused for its size (too many paragraphs, one paragraph of too many lines) is told
// by its reason (the limit included), not as one that could not be read.
TEST_F(MainWindowCheckTest, ADocumentRefusedForItsParagraphsIsToldWhy) {
  const std::string many = tessaly::testing::body_of_too_many_paragraphs();
  const std::string lines = tessaly::testing::body_of_a_too_long_paragraph();
  struct Case {
    const char* name;
    std::string body;
    // Expected in the dialog beside the reason. For the lines it is built from the engine's own
    // constant and follows it if that changes.
    std::string limit;
    QString screenshot;
  };
  const Case cases[] = {
      {"too many paragraphs", many, "上限50000段", QStringLiteral("check_refused_for_its_paragraphs")},
      {"one paragraph of too many lines", lines, "上限" + std::to_string(word_utils::MAX_CHECK_PARAGRAPH_LINES) + "行",
       QStringLiteral("check_refused_for_a_long_paragraph")},
  };
  // These refusals come out of the engine's reading of the document, which a scripted run would
  // never do.
  MainWindow& window = make_window(false);
  enable_a_check(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes over the same file, so the window meets the same path with other contents.
    const fs::path long_document = tessaly::testing::DocxBuilder().body(c.body).write(temp_ / "长文档.docx");
    QSignalSpy failed(&window, &MainWindow::check_workflow_failed);
    start(window, long_document);
    // The documents are large, so the time allowed is far longer than for the small ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 60000));
    const std::vector<std::string> texts = dialog_texts(&window, "检查失败");
    ASSERT_EQ(texts.size(), 1u);
    // Asks the engine for its refusal of the same file and demands that very message. The pointer
    // must not be null, which holds as both bodies are beyond a limit.
    EXPECT_TRUE(contains(texts[0], word_utils::check_workload_refusal(long_document)->message)) << texts[0];
    EXPECT_TRUE(contains(texts[0], c.limit)) << texts[0];
    EXPECT_FALSE(contains(texts[0], "无法读取文档内容")) << texts[0];
    tessaly::testing::save_screenshot_over(&window, visible_dialog("检查失败"), c.screenshot);
    click_action("检查失败", "确定");
    // The next case counts the dialogs of this title, so this one has to be gone first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible_dialog("检查失败") == nullptr; }, 3000));
  }
}

// A history that cannot be written lets every run go on, and says once, with the reason, that
// runs are not being recorded: a read-only disk under an existing database, a read-only disk
// before there is one (told at the start), a full disk.
TEST_F(MainWindowCheckTest, RunsThatCannotBeRecordedAreToldOnceWithTheReason) {
  // The cases mount disks and make folders read-only, so the body goes on only inside private
  // mounts. Elsewhere the helper decides the result and nothing below runs.
  if (!tessaly::testing::in_private_mounts()) return tessaly::testing::expect_passes_in_private_mounts();
  struct Case {
    const char* name;
    // Prepares the history's folder before a window is made, since the store is opened along with
    // the window.
    std::function<void(const fs::path& folder)> make;
    const char* reason;
    bool told_at_start;
  };
  const std::vector<Case> cases = {
      {"a read-only disk under the database",
       [](const fs::path& folder) {
         // A temporary that is destroyed at the end of the line: it creates the database and
         // closes it again while the folder can still be written.
         check_history_store::CheckHistoryStore{folder / std::string(check_history_store::HISTORY_DB_NAME)};
         tessaly::testing::make_read_only(folder);
       },
       "磁盘为只读", false},
      {"a read-only disk before any database",
       [](const fs::path& folder) {
         // Only the folder, no database. The store cannot create one later, so this case is told
         // at the start and not after a run.
         fs::create_directories(folder);
         tessaly::testing::make_read_only(folder);
       },
       "磁盘为只读", true},
      {"a full disk",
       [](const fs::path& folder) {
         tessaly::testing::mount_small_disk(folder, 256);
         // The database is created before the disk is filled. The other way round there would be
         // no room for it, and the failure would come at the start.
         check_history_store::CheckHistoryStore{folder / std::string(check_history_store::HISTORY_DB_NAME)};
         tessaly::testing::fill_disk(folder);
       },
       "磁盘空间不足", false},
  };
  script_->results = {failing("丙项", 2, 3)};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, as the folder of the case before is read-only or full.
    const fs::path root = temp_ / ("用户" + std::to_string(++n));
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "VLM_DOCUMENTS_DIR"})
      qputenv(name, QByteArray::fromStdString((root / name).string()));
    // Asked for after the variables have changed, so it is the folder the next window will use.
    const fs::path folder = check_history_store::default_history_path().parent_path();
    c.make(folder);
    // Destroys the old window first. make_window() alone would build the new one while the old one
    // still lived.
    window_.reset();
    MainWindow& window = make_window();
    QApplication::processEvents();
    // The rule set the last window used is in another user's folders: that is told first, and
    // the history's notice follows its answer.
    if (n > 1) {
      // The windows share the settings file, so from the second case on the new window finds a
      // rule set remembered from the case before.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_texts(&window, "检查规则").empty(); }, 3000));
      EXPECT_TRUE(dialog_texts(&window, "检查记录").empty());
      click_action("检查规则", "确定");
    }
    if (c.told_at_start) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_texts(&window, "检查记录").empty(); }, 3000))
          << window.history_store().startup_notice() << " / " << window.rule_startup_notice().toStdString();
      const std::vector<std::string> told = dialog_texts(&window, "检查记录");
      ASSERT_EQ(told.size(), 1u);
      EXPECT_TRUE(contains(told[0], c.reason)) << told[0];
      EXPECT_TRUE(contains(told[0], "不会记入历史记录")) << told[0];
      click_action("检查记录", "确定");
    }
    // The run is expected to reach its normal end: a history that fails must not hold up a check.
    run_to_completion(window);
    ASSERT_TRUE(window.last_check_outcome.has_value());
    EXPECT_FALSE(window.last_history_error.isEmpty());
    EXPECT_TRUE(contains(bottom_bar_text(&window), "运行结果未记录")) << bottom_bar_text(&window);
    // In the case told at the start the user already knows, and no second notice is expected after
    // the run.
    if (!c.told_at_start) {
      const std::vector<std::string> told = dialog_texts(&window, "检查记录");
      ASSERT_EQ(told.size(), 1u);
      EXPECT_TRUE(contains(told[0], std::string("本次运行结果未能记入历史记录：")));
      EXPECT_TRUE(contains(told[0], c.reason)) << told[0];
      tessaly::testing::save_screenshot_over(&window, visible_dialog("检查记录"),
                                             QStringLiteral("history_not_recorded_%1").arg(n));
      click_action("检查记录", "确定");
    }
    // Once: the next run that cannot be recorded either is not told again.
    QSignalSpy finished(&window, &MainWindow::check_workflow_finished);
    // The document is still selected, so the button alone starts the second run.
    window.document_check_page->start_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_TRUE(dialog_texts(&window, "检查记录").empty());
    // The window keeps this flag for its lifetime so far, which is why the second failure is
    // silent.
    EXPECT_TRUE(window.history_write_failure_told);
  }
}

// An export to a full disk says in Chinese what was not written and why; the writer's own words
// stay in the log.
TEST_F(MainWindowCheckTest, ExportsToAFullDiskSayWhatWasNotWrittenAndWhy) {
  if (!tessaly::testing::in_private_mounts()) return tessaly::testing::expect_passes_in_private_mounts();
  script_->results = {failing("丙项", 2, 3)};
  MainWindow& window = make_window();
  // Done before the disk is mounted, so the check and its record succeed and only the exports meet
  // the full disk.
  run_to_completion(window);
  const fs::path full = temp_ / "满盘";
  tessaly::testing::mount_small_disk(full, 64);
  tessaly::testing::fill_disk(full);
  struct Case {
    const char* name;
    QPushButton* button;
    fs::path target;
    const char* lead;
  };
  const std::vector<Case> cases = {
      {"the report", window.document_check_page->export_button(), full / "报告.xlsx", "未能生成检查报告。"},
      {"the marked copy", window.document_check_page->export_marked_copy_button(), full / "副本.docx",
       "未能生成问题标注副本。"},
  };
  const fs::path log = user_paths::build_user_data_paths().logs() / "application.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save_answer = QString::fromStdString(c.target.string());
    click_export(c.button);
    ASSERT_TRUE(window.last_warning);
    // Copied before the warning is closed, as the box may be gone afterwards.
    const std::string text = window.last_warning->text().toStdString();
    EXPECT_TRUE(contains(text, c.lead)) << text;
    EXPECT_TRUE(contains(text, "磁盘空间不足")) << text;
    // The message must name the file, so the user knows which export it speaks of.
    EXPECT_TRUE(contains(text, c.target.filename().string())) << text;
    // Words to be expected in the messages of the system or the writer. None of them may come
    // through to the user.
    for (const char* english : {"Cannot", "No space", "Seek", "error"}) EXPECT_FALSE(contains(text, english)) << text;
    EXPECT_FALSE(fs::exists(c.target));
    window.last_warning->close();
  }
  // The failure has to be found in the application's log by its operation name, since the message
  // box leaves the technical words out.
  EXPECT_TRUE(contains(bytes_of(log), "\"operation\": \"export_failed\"")) << bytes_of(log);
  // Nothing half-written is left on the disk.
  for (const auto& entry : fs::directory_iterator(full))
    EXPECT_TRUE(entry.path().filename().string().starts_with("filler")) << entry.path();
}

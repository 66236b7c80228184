/*
 * Drives the main window's document clean-up workflow from start to result, refusal, cancel,
 * failure, exit and reopening from the history. The fixture gives the window a task factory whose
 * action handler and page pass can block on atomic flags in a shared Script. A test waits until
 * the run reports that it is held, acts on the window in that state, then releases the run and
 * waits for the window's signal through a QSignalSpy. Waits go through QTest::qWaitFor, which
 * keeps the event loop turning so that results from the task can arrive. The last two tests leave
 * the factory unset and run real clean-up actions on small generated documents.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/cleanup/cleanup_actions.h"
#include "engine/cleanup/cleanup_service.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "support/ui/window_dialogs.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/pages/document_cleanup_complete_page.h"
#include "ui_qt/pages/document_cleanup_page.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/tasks/cleanup_task.h"

using namespace tessaly;
using namespace tessaly::main_window;
namespace ca = tessaly::cleanup_actions;
namespace cs = tessaly::cleanup_service;
namespace fs = std::filesystem;

namespace {

QString text_of(const char* utf8) { return QString::fromUtf8(utf8); }

// The text goes into the XML unescaped, so it must not contain characters such as & or <.
// xml:space="preserve" keeps spaces at its edges.
std::string para(const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; }

std::string app_part(const std::string& inner) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)" +
         inner + "</Properties>";
}

// What the scripted action does in one run: it holds until released, then copies its input.
struct Script {
  // Starts as true, so the handler runs straight through unless a test clears it before starting.
  // The test thread writes it while the handler polls it, hence the atomic.
  std::atomic<bool> release{true};
  // True while the handler waits. With release already set it goes up and down again at once, so
  // waiting for it is dependable only when release was cleared first.
  std::atomic<bool> holding{false};
  // Counts tasks built by the factory, not runs that ended. A start that is refused or ignored
  // leaves it unchanged.
  std::atomic<int> builds{0};
  // With hold_pages the page pass waits for release_pages and then leaves the outcome as it is.
  std::atomic<bool> hold_pages{false};
  // Starts as false, so setting hold_pages alone is enough to stop the run at the page pass.
  std::atomic<bool> release_pages{false};
  // The page pass sets this and does not clear it again. A test that holds more than one run has
  // to reset it first, or its wait passes on the earlier run's value.
  std::atomic<bool> pages_holding{false};
};

// The lambda keeps its own share of the Script, so the flags stay valid for as long as a handler
// may still poll them. It ignores the automation argument and does not look for a cancel: only
// release lets it go on.
ca::ActionHandler scripted_handler(std::shared_ptr<Script> script) {
  return [script](const fs::path& in, const fs::path& out, const json::Value&, ca::CleanupAutomation*) {
    script->holding = true;
    while (!script->release) QThread::msleep(5);
    script->holding = false;
    // Without copy options copy_file throws if the target exists. The content stays the same, yet
    // the effect below reports a change, which is what makes changed_action_count 1 in the stored
    // record.
    fs::copy_file(in, out);
    return ca::ActionEffect({.changed = true});
  };
}

// Holds what one test needs for a window of its own: temporary folders, settings, a source
// document and the script. Tests may change script_ before calling make_window, because it exists
// from construction on.
class MainWindowCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any window is made, so that the history a window writes lands below the
    // temporary folder and each test begins with no records.
    tessaly::testing::use_user_folders_below(temp_.path());
    settings_ = std::make_unique<QSettings>(QString::fromStdString((temp_ / "window_state.ini").string()),
                                            QSettings::IniFormat);
    // The empty paragraph between the two texts is what "remove_empty_paragraphs" has to find in
    // the real run. The Pages entry gives the document card its " · 3 页".
    document_ = tessaly::testing::DocxBuilder()
                    .body(para("第一段") + "<w:p/>" + para("第二段"))
                    .raw("docProps/app.xml", app_part("<Pages>3</Pages>"))
                    .write(temp_ / "标书.docx");
  }
  void TearDown() override {
    // Both holds are opened before the wait below. A test that stopped at a failed ASSERT may have
    // left the run blocked, and the wait would then use up its 30 seconds.
    script_->release = true;
    script_->release_pages = true;
    if (window_) {
      // A task the window has let go no longer shows in cleanup_task but is still counted as
      // stopping, so both must be clear before the window is destroyed.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return !window_->cleanup_task.is_running() && window_->stopping_cleanup_task_count() == 0; }, 30000));
    }
    window_.reset();
  }

  // The reference is valid until window_ is reset or this is called again. With scripted false no
  // factory is set and the window builds its task itself.
  MainWindow& make_window(bool scripted = true) {
    MainWindowOptions options;
    options.window_settings = settings_.get();
    if (scripted) {
      // Local copies let the factory capture the script and the log path by value instead of
      // reaching through the fixture.
      auto script = script_;
      const fs::path log = temp_ / "logs" / "cleanup.log";
      options.cleanup_task_factory = [script, log](const cs::CleanupRequest& request, QObject* parent) {
        ++script->builds;
        std::map<std::string, ca::ActionHandler, std::less<>> overrides{{"clear_comments", scripted_handler(script)}};
        return new cleanup_task::CleanupTask(
            request,
            [log, overrides] {
              // The service is made inside a callable that owns copies of the path and the
              // overrides, so it can be called after the factory has returned.
              return std::make_unique<cs::CleanupService>(
                  cs::CleanupServiceOptions{.log_path = log, .action_overrides = overrides});
            },
            parent,
            [script](const cs::CleanupOutcome& outcome, const fs::path& source) {
              // The flag is read when the pass runs, not when the task is built. Without it the
              // default pass does the real page lookup, and pages_holding is never set.
              if (!script->hold_pages) return cleanup_task::default_page_pass()(outcome, source);
              script->pages_holding = true;
              while (!script->release_pages) QThread::msleep(5);
              return outcome;
            });
      };
    }
    window_ = std::make_unique<MainWindow>(std::move(options));
    window_->setStyleSheet(theme::application_stylesheet());
    window_->show();
    // Takes the place of opening files for real: the paths are noted in the order asked for, and
    // true reports success to the window.
    window_->file_questions.open_document = [this](const fs::path& path) {
      opened.push_back(path);
      return true;
    };
    return *window_;
  }

  // The output goes beside the source under a name not taken yet, unless one is given.
  void start(MainWindow& window, const fs::path& source, std::vector<std::string> actions = {"clear_comments"},
             std::optional<fs::path> output = std::nullopt) {
    window.show_page("cleanup");
    // The counter rises on every call without a given output, even if the window then ignores or
    // refuses the start. Two starts for 标书.docx ask for 标书_已整理_1.docx and 标书_已整理_2.docx. The
    // cancel test searches for the middle part of this name.
    if (!output) output = temp_ / (source.stem().string() + "_已整理_" + std::to_string(++outputs_) + ".docx");
    window.start_real_cleanup(source, *output, actions);
  }

  dialogs::UnifiedDialog* visible_dialog(const char* title) { return tessaly::testing::visible_dialog(window_.get(), title); }
  // A missing dialog or button is reported with both names, but the test goes on.
  void click_action(const char* title, const char* action) {
    EXPECT_TRUE(tessaly::testing::click_dialog_action(window_.get(), title, action)) << title << " / " << action;
  }
  // Compares the whole label and does not ask whether the button is visible. A button whose label
  // depends on the state must be looked up by its present label; null means there is none.
  QPushButton* view_button(const char* text) {
    for (auto* button : window_->cleanup_complete_page->findChildren<QPushButton*>())
      if (button->text() == text_of(text)) return button;
    return nullptr;
  }
  // Needs the exact text of one label, and hidden labels count too.
  bool view_shows(const QString& text) {
    const auto labels = window_->cleanup_complete_page->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* label) { return label->text() == text; });
  }
  // Reads the store itself on each call, so it does not depend on what the history page has
  // loaded.
  std::vector<check_history_store::CheckHistoryRecord> records() { return window_->history_store().list(); }

  // Members are destroyed in reverse order. The folder therefore outlives the settings, which
  // write their file into it, and the settings outlive the window, which holds only a plain
  // pointer to them.
  tessaly::testing::TempDir temp_;
  std::unique_ptr<QSettings> settings_;
  fs::path document_;
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  std::unique_ptr<MainWindow> window_;
  std::vector<fs::path> opened;
  int outputs_ = 0;
};

}  // namespace

// Both documents run in the same window, so the second round also shows that a new run can start
// once the earlier one has stopped.
TEST_F(MainWindowCleanupTest, TheProgressViewBeginsWithTheDocumentCard) {
  MainWindow& window = make_window();
  // Built without docProps/app.xml, so there is no page count to read and the card must say so.
  const fs::path unpaged = tessaly::testing::DocxBuilder().body(para("无页数")).write(temp_ / "无页数.docx");
  struct Case {
    fs::path source;
    const char* pages;
  };
  for (const Case& c : {Case{document_, " · 3 页"}, Case{unpaged, " · 页数未记录"}}) {
    SCOPED_TRACE(c.pages);
    // The round before left this true; without clearing it the run could be over before the
    // progress view is checked.
    script_->release = false;
    QSignalSpy finished(&window, &MainWindow::cleanup_workflow_finished);
    start(window, c.source);
    ASSERT_TRUE(window.cleanup_task.is_running());
    EXPECT_EQ(window.page_stack->currentWidget(), window.document_cleanup_page);
    EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("progress"));
    EXPECT_EQ(window.cleanup_complete_page->workflow_state(), QStringLiteral("progress"));
    EXPECT_TRUE(view_shows(QString::fromStdString(check_service::read_document_info(c.source).size_text()) + text_of(c.pages)));
    // While it runs, the sidebar's "文档整理" leads back to the progress view; a second start is ignored.
    window.show_page("history");
    window.show_page("cleanup");
    EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("progress"));
    start(window, c.source);
    // Each round calls start twice but builds one task: the count is 1 after the first document
    // and 2 after the second.
    EXPECT_EQ(script_->builds, c.source == document_ ? 1 : 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script_->holding.load(); }, 10000));
    if (c.source == document_) tessaly::testing::save_screenshot(&window, QStringLiteral("cleanup_progress"));
    script_->release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000)) << window.last_cleanup_error.toStdString();
    // The task runs until its stopped, which comes after its ending: a start before it is ignored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.cleanup_task.is_running(); }, 10000));
  }
}

TEST_F(MainWindowCleanupTest, ACompletedCleanUpIsRecordedAndItsOutputOpened) {
  MainWindow& window = make_window();
  // Nothing completed yet: the open actions do nothing.
  ASSERT_NE(view_button("打开整理后文档"), nullptr);
  view_button("打开整理后文档")->click();
  EXPECT_TRUE(opened.empty());
  QSignalSpy finished(&window, &MainWindow::cleanup_workflow_finished);
  start(window, document_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000)) << window.last_cleanup_error.toStdString();
  // The pointer form of any_cast gives null instead of throwing when no outcome is held. The
  // pointer leads into the window's own member, so it is good only while that outcome stays in
  // place.
  const auto* outcome = std::any_cast<cs::CleanupOutcome>(&window.last_cleanup_outcome);
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("result"));
  EXPECT_EQ(window.page_stack->currentWidget(), window.document_cleanup_page);
  const auto stored = records();
  ASSERT_EQ(stored.size(), 1u);
  // Refers into stored, which is why the list is kept in a variable.
  const auto& record = stored[0];
  EXPECT_EQ(record.check_type(), "文档整理");
  EXPECT_EQ(record.rule_name(), "文档整理");
  // A clean-up belongs to no rule set: the id is empty although the rule name is filled in.
  EXPECT_FALSE(record.rule_id());
  EXPECT_EQ(record.document_name(), "标书.docx");
  EXPECT_EQ(record.document_path(), outcome->source.path.string());
  EXPECT_TRUE(record.ui_rows().empty());
  EXPECT_EQ(record.nonconforming_count(), outcome->fixed_problem_count());
  ASSERT_EQ(record.raw_results().size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.raw_results()[0].items()) keys.push_back(key);
  // Comparing vectors checks the order as well. These keys are not in alphabetical order, so the
  // record must keep them in the order they were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"output_path", "source_path", "changed_action_count"}));
  EXPECT_EQ(record.raw_results()[0]["output_path"], outcome->output.path.string());
  EXPECT_EQ(record.raw_results()[0]["changed_action_count"], 1);
  // The page is not refreshed by the test, so it must have taken up the new record when the run
  // finished.
  EXPECT_EQ(window.history_page->all_records().size(), 1u);
  tessaly::testing::save_screenshot(&window, QStringLiteral("cleanup_result"));

  view_button("打开整理后文档")->click();
  view_button("打开所在文件夹")->click();
  // The list holds exactly the file and then its folder, which also confirms that the click before
  // the run added nothing.
  EXPECT_EQ(opened, (std::vector<fs::path>{outcome->output.path, outcome->output.path.parent_path()}));
}

TEST_F(MainWindowCleanupTest, AnUnreadableCardIsRefusedWithItsMessage) {
  MainWindow& window = make_window();
  const fs::path broken = temp_ / "坏.docx";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the window reads the file.
  std::ofstream(broken) << "not a zip";
  struct Case {
    fs::path source;
    const char* message_prefix;
  };
  // The second message is matched up to its colon only, as the detail after it is not part of the
  // expectation.
  for (const Case& c : {Case{temp_ / "无此文件.docx", "请选择可读取的 DOCX 文件。"}, Case{broken, "Word文件无效或已损坏："}}) {
    SCOPED_TRACE(c.message_prefix);
    start(window, c.source);
    // Stays 0 in both rounds: the document is refused before the factory is asked for a task.
    EXPECT_EQ(script_->builds, 0);
    EXPECT_FALSE(window.cleanup_task);
    EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("selection"));
    EXPECT_TRUE(window.last_cleanup_error.startsWith(text_of(c.message_prefix))) << window.last_cleanup_error.toStdString();
    auto* dialog = qobject_cast<document_cleanup_page::CleanupUnavailableDialog*>(visible_dialog("文档整理"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->message_text(), window.last_cleanup_error);
    if (c.source == broken) tessaly::testing::save_screenshot_over(&window, dialog, QStringLiteral("cleanup_refused"));
    // Closed before the next round, because both refusals use the same title and the old dialog
    // could be found in place of the new one.
    click_action("文档整理", "知道了");
  }
}

TEST_F(MainWindowCleanupTest, CancelAsksFirstAndShowsTheCancellingState) {
  script_->release = false;
  MainWindow& window = make_window();
  QSignalSpy cancelled(&window, &MainWindow::cleanup_workflow_cancelled);
  start(window, document_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return script_->holding.load(); }, 10000));
  ASSERT_NE(view_button("取消整理"), nullptr);
  view_button("取消整理")->click();
  // Declining the question must leave the run as it was; the checks below look for a closed dialog
  // and a running task.
  click_action("确认取消整理？", "继续整理");
  EXPECT_FALSE(window.active_dialog);
  EXPECT_TRUE(window.cleanup_task.is_running());
  window.request_cleanup_cancellation();
  window.request_cleanup_cancellation();  // one question at a time
  const auto dialogs = window.findChildren<dialogs::CleanupCancelDialog*>();
  // Only visible dialogs are counted, since the one answered earlier may still exist as a hidden
  // child of the window.
  EXPECT_EQ(std::count_if(dialogs.begin(), dialogs.end(), [](QWidget* dialog) { return dialog->isVisible(); }), 1);
  click_action("确认取消整理？", "确认取消");
  // The scripted handler takes no notice of a cancel, so the run stays in this state until release
  // is set and the texts can be checked without haste.
  EXPECT_TRUE(view_shows(text_of("正在取消整理，请等待当前 Word 操作结束…")));
  ASSERT_NE(view_button("正在取消…"), nullptr);
  EXPECT_FALSE(view_button("正在取消…")->isEnabled());
  tessaly::testing::save_screenshot(&window, QStringLiteral("cleanup_cancelling"));
  script_->release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled.count() == 1; }, 30000));
  // Let go at once: the page is back at its selection and the sidebar no longer leads to progress.
  EXPECT_FALSE(window.cleanup_task);
  EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("selection"));
  window.show_page("cleanup");
  EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("selection"));
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(window.last_cleanup_outcome.has_value());
  // The user is told that it stopped and that nothing was written.
  dialogs::UnifiedDialog* notice = visible_dialog("整理已取消");
  ASSERT_NE(notice, nullptr);
  tessaly::testing::save_screenshot_over(&window, notice, QStringLiteral("cleanup_cancelled_notice"));
  click_action("整理已取消", "知道了");
  // start() puts its outputs directly in this folder, so looking at the top level is enough.
  for (const auto& entry : fs::directory_iterator(temp_.path())) {
    EXPECT_EQ(entry.path().filename().string().find("_已整理_"), std::string::npos) << entry.path();
  }
}

// A cancel that reaches the run while the pages of its changes are looked up comes too late: the
// output is published. The run then ends as the completed run it is, and says so.
TEST_F(MainWindowCleanupTest, ACancelAtThePageStageEndsWithTheResultAndSaysItFinished) {
  struct Case {
    const char* name;
    bool answer;  // confirm the question before the run ends (else it is left open until then)
  };
  for (const Case& c : {Case{"confirmed during the page stage", true}, Case{"question left open", false}}) {
    SCOPED_TRACE(c.name);
    // Set afresh in each round, since the round before left release_pages and pages_holding true.
    script_->hold_pages = true;
    script_->release_pages = false;
    script_->pages_holding = false;
    MainWindow& window = make_window();
    QSignalSpy finished(&window, &MainWindow::cleanup_workflow_finished);
    QSignalSpy cancelled(&window, &MainWindow::cleanup_workflow_cancelled);
    start(window, document_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script_->pages_holding.load(); }, 20000));
    // The flag is set by the page pass itself, while the percentage has to reach the view through
    // the event loop. Seeing the flag does not yet mean that the view has moved to 95.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.cleanup_complete_page->progress_percent() == 95; }, 5000));
    ASSERT_NE(view_button("取消整理"), nullptr);
    view_button("取消整理")->click();
    // The output is already saved: the question says so, not that the run is unfinished.
    dialogs::UnifiedDialog* question = visible_dialog("确认取消整理？");
    ASSERT_NE(question, nullptr);
    const auto texts = question->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* label) {
      return label->text().startsWith(text_of("整理后的文档已经保存"));
    }));
    EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](QLabel* label) {
      return label->text().contains(text_of("整理尚未完成"));
    }));
    if (c.answer) {
      tessaly::testing::save_screenshot_over(&window, question, QStringLiteral("cleanup_cancel_question_output_saved"));
      click_action("确认取消整理？", "确认取消");
      EXPECT_TRUE(view_shows(text_of("正在取消整理，请等待当前 Word 操作结束…")));
    }
    script_->release_pages = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000)) << window.last_cleanup_error.toStdString();
    EXPECT_EQ(cancelled.count(), 0);
    // Only the user's answer closes the question: left open, it is still there after the end,
    // and its confirm is answered with the result.
    QTest::qWait(50);
    // In the first round the question was answered and must be gone; in the second nobody answered
    // it, so it must still be visible.
    EXPECT_EQ(visible_dialog("确认取消整理？") != nullptr, !c.answer);
    if (!c.answer) click_action("确认取消整理？", "确认取消");
    EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("result"));
    const auto* outcome = std::any_cast<cs::CleanupOutcome>(&window.last_cleanup_outcome);
    ASSERT_NE(outcome, nullptr);
    EXPECT_TRUE(fs::exists(outcome->output.path));
    EXPECT_EQ(records().size(), 1u);
    // Expected in both rounds: after a confirm given during the run, and after one given when the
    // run had already ended.
    dialogs::UnifiedDialog* notice = visible_dialog("整理已完成");
    EXPECT_NE(notice, nullptr);
    if (notice) {
      tessaly::testing::save_screenshot_over(&window, notice, QStringLiteral("cleanup_cancel_too_late"));
      click_action("整理已完成", "知道了");
    }
    EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("result"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.cleanup_task.is_running(); }, 10000));
    // The window goes first because it uses the settings and the folders cleared next. Removing
    // the folders drops the stored record, so the second round again finds exactly one. The first
    // output stays, but the rising counter gives the next one another name.
    window_.reset();
    fs::remove_all(temp_ / "APPDATA");
    fs::remove_all(temp_ / "LOCALAPPDATA");
    settings_->clear();  // the next window starts afresh, without a remembered rule set
  }
}

TEST_F(MainWindowCleanupTest, AFailedCleanUpTellsTheUserAndKeepsTheText) {
  MainWindow& window = make_window();
  QSignalSpy failed(&window, &MainWindow::cleanup_workflow_failed);
  // The service refuses an output that is already there.
  std::ofstream(temp_ / "已存在.docx") << "keep";
  // The output is given explicitly here, since the name start() makes up would not be taken.
  start(window, document_, {"clear_comments"}, temp_ / "已存在.docx");
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 30000));
  EXPECT_FALSE(window.cleanup_task);
  EXPECT_FALSE(window.last_cleanup_error.isEmpty());
  // The signal's first argument carries the same text that the window keeps.
  EXPECT_EQ(failed.front().front().toString(), window.last_cleanup_error);
  EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("selection"));
  auto* dialog = qobject_cast<document_cleanup_page::CleanupUnavailableDialog*>(window.active_dialog.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->message_text(), text_of("文档整理未完成，请检查文件状态和保存位置后重试。"));
  tessaly::testing::save_screenshot_over(&window, dialog, QStringLiteral("cleanup_failed"));
  click_action("文档整理", "知道了");
  EXPECT_FALSE(window.active_dialog);
  EXPECT_TRUE(records().empty());
}

TEST_F(MainWindowCleanupTest, AnExitWaitsForATaskLetGoThatStillRuns) {
  script_->release = false;
  MainWindow& window = make_window();
  start(window, document_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return script_->holding.load(); }, 10000));
  // The task reports its ending while its thread still works (it may still be removing files).
  auto* task = qobject_cast<cleanup_task::CleanupTask*>(window.cleanup_task.task.data());
  ASSERT_NE(task, nullptr);
  // Emitted by the test while the handler is still held, so the window hears the ending although
  // the thread has not finished. The window must then move the task from cleanup_task to the
  // stopping ones, without waiting for it.
  Q_EMIT task->cancelled();
  EXPECT_FALSE(window.cleanup_task);
  EXPECT_EQ(window.stopping_cleanup_task_count(), 1u);
  QSignalSpy accepted(&window, &MainWindow::application_exit_accepted);
  window.request_application_exit();
  // The exit is remembered but not yet accepted: one stopping task is left, and its handler cannot
  // end before release is set.
  EXPECT_TRUE(window.exit_pending());
  EXPECT_EQ(accepted.count(), 0);
  // Nothing is asked (the notice that the run was cancelled is no question).
  EXPECT_EQ(window.findChildren<dialogs::ExitCancelDialog*>().size(), 0u);
  EXPECT_EQ(visible_dialog("确认取消整理？"), nullptr);
  EXPECT_TRUE(window.isVisible());
  // Lets the handler finish. Once the stopping count falls to 0 the pending exit goes through by
  // itself, with no second request.
  script_->release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, 30000));
  EXPECT_EQ(window.stopping_cleanup_task_count(), 0u);
  EXPECT_FALSE(window.isVisible());
  // What the let-go task did later reaches no handler.
  EXPECT_TRUE(records().empty());
}

TEST_F(MainWindowCleanupTest, ARealCleanUpIsRecordedAndOpenedAgainFromTheHistory) {
  MainWindow& window = make_window(false);
  QSignalSpy finished(&window, &MainWindow::cleanup_workflow_finished);
  window.show_page("cleanup");
  window.document_cleanup_page->set_document(document_);
  start(window, document_, {"remove_empty_paragraphs"});
  // Allows far more time than the scripted runs, as the real action and the real page pass do
  // their work here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 120000)) << window.last_cleanup_error.toStdString();
  const auto* outcome = std::any_cast<cs::CleanupOutcome>(&window.last_cleanup_outcome);
  ASSERT_NE(outcome, nullptr);
  EXPECT_TRUE(fs::is_regular_file(outcome->output.path));
  const auto stored = records();
  ASSERT_EQ(stored.size(), 1u);
  // One action was asked for, and it finds the empty paragraph that SetUp put into the document.
  EXPECT_EQ(stored[0].raw_results()[0]["changed_action_count"], 1);
  window.history_page->refresh_from_store();
  const auto shown = window.history_page->all_records();
  ASSERT_EQ(shown.size(), 1u);
  window.view_history_record(shown[0]);
  // Opening a record goes on after view_history_record returns, so the list of opened paths is
  // read only once this flag has dropped.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  // The history entry leads to the cleaned output, not to the source document.
  EXPECT_EQ(opened, std::vector<fs::path>{outcome->output.path});
}

// A table before a tracked insertion and a comment on later pages: the change list shows the page
// each stands on (as the layout gives it) and the paragraph number the check gives.
TEST_F(MainWindowCleanupTest, ARealCleanUpShowsThePagesOfARevisionAndAComment) {
  std::string rows;
  for (const char* cell : {"甲", "乙", "丙"}) rows += "<w:tr><w:tc>" + para(cell) + "</w:tc></w:tr>";
  // The two pageBreakBefore paragraphs start pages 2 and 3. The id 7 has to agree in the range
  // marks, the reference and the comments part, as it is what ties the comment to its place in the
  // text.
  const fs::path source =
      tessaly::testing::DocxBuilder()
          .body(para("第一页") + "<w:tbl>" + rows + "</w:tbl>" +
                "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>第二页</w:t></w:r>"
                "<w:ins w:id=\"1\" w:author=\"甲\"><w:r><w:t>新增内容</w:t></w:r></w:ins></w:p>" +
                "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:commentRangeStart w:id=\"7\"/><w:r><w:t>第三页</w:t></w:r>"
                "<w:commentRangeEnd w:id=\"7\"/><w:r><w:commentReference w:id=\"7\"/></w:r></w:p>")
          .related("rIdC", "comments", "word/comments.xml",
                   "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                   "<w:comment w:id=\"7\" w:author=\"乙\"><w:p><w:r><w:t>意见</w:t></w:r></w:p></w:comment></w:comments>")
          .write(temp_ / "修订与批注.docx");
  MainWindow& window = make_window(false);
  window.resize(1180, 760);
  QSignalSpy finished(&window, &MainWindow::cleanup_workflow_finished);
  window.show_page("cleanup");
  window.document_cleanup_page->set_document(source);
  start(window, source, {"accept_revisions", "clear_comments"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 120000)) << window.last_cleanup_error.toStdString();
  auto* page = window.cleanup_complete_page;
  auto* table = page->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 2);
  QStringList places;
  for (int row = 0; row < table->rowCount(); ++row) {
    // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not to
    // the table. Selecting a row this way fills the detail labels.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 1)).center());
    // Looked up again after each click, so the values belong to the row just selected. The third
    // one holds the place, and the size check below guards that index.
    const auto values = page->findChildren<QLabel*>(QStringLiteral("cleanupDetailValue"));
    ASSERT_GE(values.size(), 3);
    places << values[2]->text();
  }
  // The revision stands in the second body paragraph: "第一页" is the first, and the three paragraphs
  // in the table cells are not counted, or the number would be 5. The comment is named by its id
  // instead of a paragraph number.
  EXPECT_EQ(places, (QStringList{text_of("第2页 · 正文第2段"), text_of("第3页 · 批注ID 7")}));
  tessaly::testing::save_screenshot(&window, QStringLiteral("cleanup_revision_comment_pages"));
}

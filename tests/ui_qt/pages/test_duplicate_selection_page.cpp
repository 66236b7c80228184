/*
 * Drives the duplicate check pages through real widgets: files go in, buttons are clicked, and the
 * tests read back labels, enabled flags, layout and the log of callbacks. The selection page holds
 * the document list, the template and an error line, and moves between selection, progress and
 * result states once a progress view and a result view are attached to it. The fixtures write
 * small DOCX files and record what the page reports, so no real dialog opens. The progress view is
 * also tested alone on a fake clock. The last test feeds two documents through the real service
 * and shows its result.
 */
#include "ui_qt/pages/duplicate_selection_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "engine/base/errors.h"
#include "engine/similarity/duplicate_service.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/duplicate_progress_page.h"
#include "ui_qt/pages/duplicate_result_page.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using duplicate_progress_page::DuplicateProgressPage;
using duplicate_result_page::DuplicateResultPage;
using duplicate_selection_page::DuplicateSelectionPage;
using testing::darkest_ink;

// These three texts are compared for equality with the error line, so a change of wording in the
// page has to be made here too.
const QString REPEATED = QStringLiteral("该文件已经在待比对列表中。");
const QString CLASH = QStringLiteral("公共模板不能与待比对文件重复。");
const QString NOT_DOCX = QStringLiteral("当前仅支持选择存在的DOCX文件。");

// Real .docx files in a temporary folder.
struct Files {
  testing::TempDir dir;
  fs::path make(const std::string& name) const {
    // Each file gets the same body text. The page still accepts several of them together, so a
    // repeat is judged by path and not by content.
    return testing::DocxBuilder().body(testing::paragraph("投标文件正文内容，用于相似度检查。")).write(dir / name);
  }
};

struct Page {
  // The log and the two copies below are declared before the page because its callbacks write into
  // them. They are then built first and destroyed last.
  std::vector<std::string> calls;
  std::vector<fs::path> started;
  std::optional<fs::path> started_template;
  DuplicateSelectionPage page{[this](const std::vector<fs::path>& documents, const std::optional<fs::path>& t) {
                                calls.push_back("start");
                                started = documents;
                                started_template = t;
                              },
                              nullptr,
                              {.on_cancel = [this] { calls.push_back("cancel"); },
                               .on_recheck = [this] { calls.push_back("recheck"); },
                               .on_change_files = [this] { calls.push_back("change"); },
                               .on_export_marked_copy = [this] { calls.push_back("export"); }}};
  // Both views are children of the page, so Qt deletes them with it and nothing here may delete
  // them. They are declared after the page because they need it as parent.
  DuplicateProgressPage* progress = new DuplicateProgressPage({}, &page, true);
  DuplicateResultPage* result = new DuplicateResultPage({}, {}, {}, &page, true);

  // With attach false the views still exist as children but the page is not told about them, which
  // is the case StatesNeedAttachedViews needs.
  explicit Page(bool attach = true) {
    if (attach) page.attach_workflow_pages(progress, result);
    page.resize(1200, 900);
    // The page must be shown, since isVisible() is false for every child of a hidden window and
    // the visibility checks would mean nothing.
    page.show();
  }
  // A hidden label counts as no error, even if it still holds an old text.
  QString error() const { return page.error_label->isVisible() ? page.error_label->text() : QString(); }
};

TEST(DuplicateSelectionPage, StartNeedsTwoToFiveDocuments) {
  Files files;
  Page p;
  EXPECT_FALSE(p.page.start_button->isEnabled());
  EXPECT_EQ(p.page.card_title->text(), QStringLiteral("已选择 0 / 5 份文档"));
  EXPECT_TRUE(p.page.empty_label->isVisible());
  testing::save_screenshot(&p.page, QStringLiteral("selection_empty"));
  ASSERT_TRUE(p.page.add_document(files.make("一.docx")));
  EXPECT_FALSE(p.page.start_button->isEnabled());
  // One document is too few, so the button is disabled and Qt turns the click into nothing. The
  // log must stay empty.
  QTest::mouseClick(p.page.start_button, Qt::LeftButton);
  EXPECT_TRUE(p.calls.empty());
  // The second file has its extension in capitals, which is accepted, and reaching two documents
  // enables the start button.
  ASSERT_TRUE(p.page.add_document(files.make("二.DOCX")));
  EXPECT_TRUE(p.page.start_button->isEnabled());
  for (const char* name : {"三.docx", "四.docx", "五.docx"}) ASSERT_TRUE(p.page.add_document(files.make(name)));
  // The sixth file is valid in itself and is refused only for the limit. The five already chosen
  // stay in place.
  EXPECT_FALSE(p.page.add_document(files.make("六.docx")));
  EXPECT_EQ(p.error(), QStringLiteral("每次最多选择5份待比对文件。"));
  EXPECT_EQ(p.page.selected_paths().size(), 5u);
  EXPECT_EQ(p.page.card_title->text(), QStringLiteral("已选择 5 / 5 份文档"));
  EXPECT_FALSE(p.page.empty_label->isVisible());
  ASSERT_EQ(p.page.remove_buttons.size(), 5u);
  QTest::mouseClick(p.page.start_button, Qt::LeftButton);
  EXPECT_EQ(p.calls, std::vector<std::string>{"start"});
  // The callback receives the same paths in the same order as the list shows. Without a template
  // it gets nullopt, not an empty path.
  EXPECT_EQ(p.started, p.page.selected_paths());
  EXPECT_EQ(p.started_template, std::nullopt);
  testing::save_screenshot(&p.page, QStringLiteral("selection_five_files"));
  // "移除" takes the row away and leaves the error line as it was.
  QTest::mouseClick(p.page.remove_buttons[0], Qt::LeftButton);
  EXPECT_EQ(p.page.selected_paths().size(), 4u);
  // Removing row 0 moves the second file to the front, and the others keep their order.
  EXPECT_EQ(p.page.selected_paths()[0].filename(), fs::path("二.DOCX"));
  EXPECT_EQ(p.error(), QStringLiteral("每次最多选择5份待比对文件。"));
}

TEST(DuplicateSelectionPage, RefusalsInOrder) {
  Files files;
  Page p;
  const fs::path a = files.make("a.docx");
  const fs::path t = files.make("模板.docx");
  // The folder must exist for "sub/../a.docx" to resolve. It also serves below as a path that
  // exists but is not a file.
  fs::create_directory(files.dir / "sub");
  fs::create_symlink(a, files.dir / "link.docx");
  ASSERT_TRUE(p.page.add_document(a));
  struct Case {
    fs::path path;
    QString error;
  };
  // The first three cases are one file under three spellings: its plain path, a detour through
  // "sub" and a symbolic link. All count as repeated, so paths are compared after they are
  // resolved. A missing file and a folder share the other message.
  for (const Case& c : {Case{a, REPEATED}, Case{files.dir / "sub" / ".." / "a.docx", REPEATED},
                        Case{files.dir / "link.docx", REPEATED}, Case{files.dir / "missing.docx", NOT_DOCX},
                        Case{files.dir / "sub", NOT_DOCX}}) {
    EXPECT_FALSE(p.page.add_document(c.path)) << c.path;
    EXPECT_EQ(p.error(), c.error) << c.path;
  }
  // Template and document clash both ways; a refused template keeps the one before.
  EXPECT_FALSE(p.page.set_template(files.dir / "link.docx"));
  EXPECT_EQ(p.error(), CLASH);
  EXPECT_FALSE(p.page.set_template(files.dir / "nothing.docx"));
  EXPECT_EQ(p.error(), QStringLiteral("公共模板必须是存在的DOCX文件。"));
  ASSERT_TRUE(p.page.set_template(t));
  // An accepted file or template clears the error left by an earlier refusal.
  EXPECT_EQ(p.error(), QString());
  EXPECT_EQ(p.page.template_value->text(), QStringLiteral("模板.docx"));
  EXPECT_TRUE(p.page.clear_template_button->isVisible());
  EXPECT_FALSE(p.page.add_document(t));
  EXPECT_EQ(p.error(), CLASH);
  EXPECT_FALSE(p.page.set_template(a));
  // The page keeps the resolved path, so the expected value goes through canonical() as well. A
  // plain comparison could fail where the temporary folder is itself reached through a link.
  EXPECT_EQ(p.page.template_path(), fs::canonical(t));
  testing::save_screenshot(&p.page, QStringLiteral("selection_refusal"));
  QTest::mouseClick(p.page.clear_template_button, Qt::LeftButton);
  EXPECT_EQ(p.page.template_path(), std::nullopt);
  EXPECT_EQ(p.page.template_value->text(), QStringLiteral("如招标文件、采购文件等"));
  EXPECT_FALSE(p.page.clear_template_button->isVisible());
}

TEST(DuplicateSelectionPage, HomeFolderIsExpanded) {
  const char* home = std::getenv("HOME");
  if (!home || !fs::is_directory(home)) GTEST_SKIP() << "no home folder";
  // The file has to lie in the real home folder, because the point is that the page expands "~" to
  // it.
  const fs::path in_home = fs::path(home) / ".tessaly_selection_test.docx";
  testing::DocxBuilder().write(in_home);
  Page p;
  EXPECT_TRUE(p.page.add_document("~/.tessaly_selection_test.docx"));
  // Adding the full path is refused as a repeat, which shows that the "~" form was stored as this
  // same file. A failing EXPECT does not leave the test, so the removal below still runs; an
  // ASSERT here could leave the file behind.
  EXPECT_FALSE(p.page.add_document(in_home));
  EXPECT_EQ(p.error(), REPEATED);
  fs::remove(in_home);
}

TEST(DuplicateSelectionPage, SetDocumentsStopsAtTheFirstRefusal) {
  Files files;
  Page p;
  const fs::path a = files.make("a.docx");
  const fs::path b = files.make("b.docx");
  // The middle path was never created. The file before it stays in the list, the one after it is
  // not tried, and the call returns false.
  EXPECT_FALSE(p.page.set_documents({a, files.dir / "broken.txt", b}));
  EXPECT_EQ(p.page.selected_paths(), std::vector<fs::path>{fs::canonical(a)});
  EXPECT_EQ(p.error(), NOT_DOCX);
  // The new list replaces the old one. File a is still held from the call before, so it would be
  // refused as a repeat if the list were not emptied first. The given order b, a is kept.
  EXPECT_TRUE(p.page.set_documents({b, a}));
  EXPECT_EQ(p.page.selected_paths(), (std::vector<fs::path>{fs::canonical(b), fs::canonical(a)}));
  // An empty list is a valid request that clears the selection.
  EXPECT_TRUE(p.page.set_documents({}));
  EXPECT_TRUE(p.page.selected_paths().empty());
}

TEST(DuplicateSelectionPage, DialogsValidateEachChosenFile) {
  Files files;
  Page p;
  const fs::path good = files.make("good.docx");
  // This file exists and has the right extension, so only a look at its content can refuse it. The
  // stream written below is a temporary, closed at the end of its statement, so the text is on
  // disk before the page reads it.
  const fs::path broken = files.dir / "broken.docx";
  { std::ofstream(broken) << "not a zip"; }
  const fs::path good_template = files.make("tpl.docx");
  QStringList chosen;
  QString chosen_template;
  // The two hooks stand in for the file dialogs. They capture by reference, so assigning chosen or
  // chosen_template decides what the next click returns.
  p.page.choose_documents = [&](QWidget*) { return chosen; };
  p.page.choose_template = [&](QWidget*) { return chosen_template; };

  chosen = {QString::fromStdString(broken.string())};
  QTest::mouseClick(p.page.add_files_button, Qt::LeftButton);
  // Only the start of the message is compared; the reason after the colon is left open.
  EXPECT_TRUE(p.error().startsWith(QStringLiteral("broken.docx不是有效DOCX文件："))) << p.error().toStdString();
  EXPECT_TRUE(p.page.selected_paths().empty());

  // A bad file does not stop the ones after it here, unlike in set_documents. The broken file is
  // refused, the good one is added, and its success leaves the error line empty.
  chosen = {QString::fromStdString(broken.string()), QString::fromStdString(good.string())};
  QTest::mouseClick(p.page.add_files_button, Qt::LeftButton);
  EXPECT_EQ(p.error(), QString());
  EXPECT_EQ(p.page.selected_paths(), std::vector<fs::path>{fs::canonical(good)});

  chosen_template = QString::fromStdString(broken.string());
  QTest::mouseClick(p.page.add_template_button, Qt::LeftButton);
  EXPECT_TRUE(p.error().startsWith(QStringLiteral("公共模板不是有效DOCX文件："))) << p.error().toStdString();
  EXPECT_EQ(p.page.template_path(), std::nullopt);
  chosen_template = QString();  // cancelled
  QTest::mouseClick(p.page.add_template_button, Qt::LeftButton);
  // An empty choice changes nothing, so the error from the broken template is still showing.
  EXPECT_FALSE(p.error().isEmpty());
  chosen_template = QString::fromStdString(good_template.string());
  QTest::mouseClick(p.page.add_template_button, Qt::LeftButton);
  EXPECT_EQ(p.page.template_path(), fs::canonical(good_template));
  EXPECT_EQ(p.error(), QString());
}

TEST(DuplicateSelectionPage, WorkflowStates) {
  Files files;
  Page p;
  const fs::path a = files.make("第一份投标文件.docx");
  ASSERT_TRUE(p.page.set_documents({a, files.make("b.docx"), files.make("c.docx")}));
  ASSERT_TRUE(p.page.set_template(files.make("招标文件.docx")));
  DuplicateSelectionPage& page = p.page;
  const int own_height = QWIDGETSIZE_MAX;  // the result view's own maximum when it was attached

  // One row holds everything the page must show in one state. The rows below are filled by
  // position, so a new field must be added at the same place in each of them.
  struct Row {
    QString state;
    QString first_text;
    bool first_shown, template_shown, template_enabled;
    QString start_text;
    bool start_enabled, export_shown, export_enabled, expand_shown, editor_shown, remove_enabled;
    Qt::ScrollBarPolicy scroll;
    bool progress_shown;
    int result_height;
  };
  // In selection the result view is capped at 420 pixels, and the other two states give it back
  // its own maximum. During progress the only action left among those checked is cancel.
  const std::vector<Row> rows = {
      {"selection", "添加文件", true, true, true, "开始检查", true, true, false, false, true, true, Qt::ScrollBarAsNeeded,
       false, 420},
      {"progress", "添加文件", false, false, false, "取消检查", true, false, false, false, false, false,
       Qt::ScrollBarAsNeeded, true, own_height},
      {"result", "更换文件", true, false, false, "重新检查", true, true, true, true, false, false, Qt::ScrollBarAsNeeded,
       true, own_height},
  };
  // The states run one after another on the same page, so each row also proves that the settings
  // of the state before were undone, such as the height cap after selection.
  for (const Row& row : rows) {
    if (row.state == "selection") page.show_selection_state();
    if (row.state == "progress") page.show_progress_state();
    if (row.state == "result") page.show_result_state();
    SCOPED_TRACE(row.state.toStdString());
    EXPECT_EQ(page.workflow_state(), row.state);
    EXPECT_EQ(page.add_files_button->text(), row.first_text);
    EXPECT_EQ(page.add_files_button->isVisible(), row.first_shown);
    EXPECT_EQ(page.add_template_button->isVisible(), row.template_shown);
    EXPECT_EQ(page.add_template_button->isEnabled(), row.template_enabled);
    EXPECT_EQ(page.start_button->text(), row.start_text);
    EXPECT_EQ(page.start_button->isEnabled(), row.start_enabled);
    EXPECT_EQ(page.export_button->isVisible(), row.export_shown);
    EXPECT_EQ(page.export_button->isEnabled(), row.export_enabled);
    EXPECT_EQ(page.expand_button->isVisible(), row.expand_shown);
    EXPECT_EQ(page.file_editor->isVisible(), row.editor_shown);
    EXPECT_EQ(page.clear_template_button->isEnabled(), row.remove_enabled);
    // The remove buttons follow the same rule as the clear template button: usable in selection
    // and locked once a run starts.
    for (QPushButton* remove : page.remove_buttons) EXPECT_EQ(remove->isEnabled(), row.remove_enabled);
    EXPECT_EQ(page.scroll_area->verticalScrollBarPolicy(), row.scroll);
    EXPECT_EQ(p.progress->isVisible(), row.progress_shown);
    EXPECT_TRUE(p.result->isVisible());
    EXPECT_EQ(p.result->maximumHeight(), row.result_height);
    if (row.state == "selection") {
      EXPECT_EQ(page.hint_label->text(), QStringLiteral("至少2份，最多5份；自动形成全部两两组合"));
      EXPECT_EQ(p.result->empty_label->text(), QStringLiteral("尚未开始检查，完成后在此显示两两对比结果"));
    } else {
      EXPECT_EQ(page.card_title->text(), QStringLiteral("已选 3 份文件"));
      // Outside selection the hint becomes a summary: the first file name, the number of files if
      // there are several, and the template name.
      EXPECT_EQ(page.hint_label->text(), QStringLiteral("第一份投标文件.docx 等3份\u3000·\u3000公共模板：招标文件.docx"));
    }
    if (row.state == "progress") {
      EXPECT_EQ(p.result->empty_label->text(), QStringLiteral("正在检查，完成后在此显示两两对比结果"));
    }
    // One button does three jobs. Clicking it once in each state must log start, cancel and
    // recheck in that order, which is checked after the loop.
    QTest::mouseClick(page.start_button, Qt::LeftButton);
    testing::save_screenshot(&page, QStringLiteral("state_") + row.state);
  }
  EXPECT_EQ(p.calls, (std::vector<std::string>{"start", "cancel", "recheck"}));
  // In the result state the first button changes files, export exports, "展开" shows the editor.
  QTest::mouseClick(page.add_files_button, Qt::LeftButton);
  QTest::mouseClick(page.export_button, Qt::LeftButton);
  EXPECT_EQ(p.calls.back(), "export");
  // The first three entries came from the loop, so the click on the first button lands at index 3
  // and the export after it.
  EXPECT_EQ(p.calls[3], "change");
  QTest::mouseClick(page.expand_button, Qt::LeftButton);
  EXPECT_TRUE(page.file_editor->isVisible());
  EXPECT_EQ(page.expand_button->text(), QStringLiteral("展开"));
  // Showing the result state again folds the editor that the expand button had opened.
  page.show_result_state();
  EXPECT_FALSE(page.file_editor->isVisible());
  // A state change leaves the list, the template and the error line alone.
  page.show_error_message(QStringLiteral("重复性辅助筛查未完成，请检查DOCX文件后重试。"));
  page.show_selection_state();
  EXPECT_EQ(page.selected_paths().size(), 3u);
  EXPECT_TRUE(page.template_path().has_value());
  EXPECT_EQ(p.error(), QStringLiteral("重复性辅助筛查未完成，请检查DOCX文件后重试。"));
}

// A control the user cannot use looks unavailable (pale ink) and says why; the same control
// enabled draws in its full colour.
TEST(DuplicateSelectionPage, DisabledControlsLookDisabledAndSayWhy) {
  // The style sheet belongs to the whole application, so the old one is kept and put back at the
  // end for the tests that follow.
  const QString previous_sheet = qApp->styleSheet();
  qApp->setStyleSheet(theme::application_stylesheet());
  Files files;
  Page p;
  DuplicateSelectionPage& page = p.page;
  ASSERT_TRUE(page.set_documents({files.make("a.docx"), files.make("b.docx")}));
  ASSERT_TRUE(page.set_template(files.make("招标文件.docx")));
  struct Control {
    const char* name;
    // The button is looked up at each use, so the table holds no widget pointer across a change of
    // state.
    std::function<QPushButton*()> button;
  };
  // The loops below pick entries 1 and 2 by index, so the order here matters.
  const std::vector<Control> controls = {
      {"export", [&] { return page.export_button; }},
      {"clear template", [&] { return page.clear_template_button; }},
      {"remove", [&] { return page.remove_buttons.front(); }},
  };
  // Selection: the list can be edited, the export waits for a result.
  page.show_selection_state();
  ASSERT_FALSE(page.export_button->isEnabled());
  // A higher value means paler ink. Disabled controls must stay above 140 and enabled ones below
  // 120, or below 80 for the export button, so a look in between fails both ways.
  EXPECT_GT(darkest_ink(page.export_button), 140);
  EXPECT_TRUE(page.export_button->toolTip().contains(QStringLiteral("完成相似度检查后可导出")));
  for (const Control& control : {controls[1], controls[2]}) {
    SCOPED_TRACE(control.name);
    ASSERT_TRUE(control.button()->isEnabled());
    EXPECT_LT(darkest_ink(control.button()), 120);
    EXPECT_TRUE(control.button()->toolTip().isEmpty());
  }
  testing::save_screenshot(&page, QStringLiteral("disabled_look_selection"));
  // Result: the export acts, the list stays as it was run (the editor shown with "展开").
  page.show_result_state();
  QTest::mouseClick(page.expand_button, Qt::LeftButton);
  ASSERT_TRUE(page.file_editor->isVisible());
  ASSERT_TRUE(page.export_button->isEnabled());
  EXPECT_LT(darkest_ink(page.export_button), 80);
  EXPECT_TRUE(page.export_button->toolTip().isEmpty());
  for (const Control& control : {controls[1], controls[2]}) {
    SCOPED_TRACE(control.name);
    ASSERT_FALSE(control.button()->isEnabled());
    EXPECT_GT(darkest_ink(control.button()), 140);
    EXPECT_TRUE(control.button()->toolTip().contains(QStringLiteral("更换文件")));
    // Clicking the locked controls must have no effect; the template and both documents are
    // checked after the loop.
    QTest::mouseClick(control.button(), Qt::LeftButton);
  }
  EXPECT_TRUE(page.template_path().has_value());
  EXPECT_EQ(page.selected_paths().size(), 2u);
  page.resize(680, 560);
  testing::save_screenshot(&page, QStringLiteral("disabled_look_result_680x560"));
  page.resize(1920, 1080);
  testing::save_screenshot(&page, QStringLiteral("disabled_look_result_1920x1080"));
  qApp->setStyleSheet(previous_sheet);
}

TEST(DuplicateSelectionPage, CancelWorksWithFewerThanTwoDocumentsAndSummaryTexts) {
  Files files;
  Page p;
  // With no files the start button would be disabled in selection, but here it means cancel and
  // must work whatever the count.
  p.page.show_progress_state();
  EXPECT_EQ(p.page.hint_label->text(), QStringLiteral("尚未选择\u3000·\u3000公共模板：未选择"));
  EXPECT_TRUE(p.page.start_button->isEnabled());
  QTest::mouseClick(p.page.start_button, Qt::LeftButton);
  EXPECT_EQ(p.calls, std::vector<std::string>{"cancel"});
  p.page.show_selection_state();
  ASSERT_TRUE(p.page.add_document(files.make("唯一.docx")));
  p.page.show_progress_state();
  // A single file is named without the count that follows the first name when there are more.
  EXPECT_EQ(p.page.hint_label->text(), QStringLiteral("唯一.docx\u3000·\u3000公共模板：未选择"));
}

TEST(DuplicateSelectionPage, StatesNeedAttachedViews) {
  Page p(false);
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { p.page.show_progress_state(); }, "相似度检查进度页尚未挂接。"},
      {[&] { p.page.show_result_state(); }, "相似度检查结果页尚未挂接。"},
  };
  for (const auto& [show, message] : cases) {
    try {
      show();
      // Reaching this line means that nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error for " << message;
    } catch (const errors::RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // Both calls failed before changing anything, so the page still reports the selection state.
  EXPECT_EQ(p.page.workflow_state(), QStringLiteral("selection"));
  // A missing callback makes its button do nothing.
  DuplicateSelectionPage bare;
  bare.attach_workflow_pages(new DuplicateProgressPage({}, &bare), new DuplicateResultPage({}, {}, {}, &bare));
  bare.show_result_state();
  for (QPushButton* button : {bare.export_button, bare.start_button, bare.add_files_button}) {
    // click() on a disabled button does nothing, so without this check the test could pass without
    // ever reaching the missing callbacks.
    ASSERT_TRUE(button->isEnabled());
    button->click();
  }
  EXPECT_EQ(bare.workflow_state(), QStringLiteral("result"));
}

TEST(DuplicateSelectionPage, HeaderBreakpoint) {
  Page p;
  // The two widths lie on either side of the limit: 959 puts the strip in row 1 across both
  // columns, 960 puts it in row 0, column 1.
  for (const int width : {959, 960}) {
    p.page.resize(width, 700);
    // Gives the event loop a turn so that the resize has reached the layout before positions are
    // read.
    QTest::qWait(1);
    const int index = p.page.header_grid->indexOf(p.page.action_strip);
    // getItemPosition writes nothing for an unknown index, so the -1 values would match neither
    // layout.
    int row = -1, column = -1, row_span = 0, column_span = 0;
    p.page.header_grid->getItemPosition(index, &row, &column, &row_span, &column_span);
    const bool narrow = width < 960;
    EXPECT_EQ(row, narrow ? 1 : 0) << width;
    EXPECT_EQ(column, narrow ? 0 : 1) << width;
    EXPECT_EQ(column_span, narrow ? 2 : 1) << width;
    // Below the titles the strip takes the whole row (its buttons wrap there), starting at the left.
    EXPECT_EQ(p.page.header_grid->itemAt(index)->alignment() & Qt::AlignHorizontal_Mask,
              narrow ? Qt::Alignment() : Qt::Alignment(Qt::AlignRight))
        << width;
    if (narrow) {
      EXPECT_EQ(p.page.add_files_button->x(), 0) << width;
    }
    EXPECT_EQ(p.page.action_strip->parentWidget(), p.page.header);
    testing::save_screenshot(&p.page, QStringLiteral("header_%1").arg(width));
  }
}

// The default of 3 pairs fits three documents, 3 * 2 / 2. A run with two documents has to pass 1.
duplicate_service::DuplicateProgressEvent progress_event(int percent, long long completed, long long total = 3) {
  return duplicate_service::DuplicateProgressEvent(
      {.percent = percent, .phase = "compare", .total_pairs = total, .completed_pairs = completed});
}

TEST(DuplicateProgressPage, ElapsedTexts) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // Minutes are not carried into hours: 6000 seconds is 100 minutes and reads "100:00". 75 seconds
  // is one minute and 15 seconds.
  for (const Case& c : {Case{0, "00:00"}, Case{75, "01:15"}, Case{125, "02:05"}, Case{6000, "100:00"}}) {
    EXPECT_EQ(duplicate_progress_page::elapsed_text(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
  }
}

TEST(DuplicateProgressPage, StatusLineFollowsTheRunAndFreezesAtTheEnd) {
  // The view reads this variable as its clock, in milliseconds, so the test moves time by adding
  // to it and does not have to wait.
  std::int64_t now_ms = 5'000;
  DuplicateProgressPage view({}, nullptr, true);
  view.set_clock([&] { return now_ms; });
  EXPECT_EQ(view.status_label->text(), QStringLiteral("● 正在检查 · 0份文件 · 0组组合 · 用时00:00"));
  view.tick();
  EXPECT_EQ(view.elapsed(), QStringLiteral("00:00"));  // the clock has never started
  view.set_context({QStringLiteral("a.docx"), QStringLiteral("b.docx"), QStringLiteral("c.docx")}, 3, QString());
  view.begin();
  EXPECT_TRUE(view.timer->isActive());
  EXPECT_EQ(view.timer->interval(), 1000);
  EXPECT_EQ(view.percent_label->text(), QStringLiteral("0%"));
  // 125,400 ms is 125 whole seconds, so the line shows 02:05. The text changes only when tick()
  // reads the clock.
  now_ms += 125'400;
  view.tick();
  EXPECT_EQ(view.status_label->text(), QStringLiteral("● 正在检查 · 3份文件 · 3组组合 · 用时02:05"));
  view.update_progress(progress_event(60, 2));
  EXPECT_EQ(view.progress_bar->value(), 60);
  EXPECT_EQ(view.percent_label->text(), QStringLiteral("60%"));
  view.resize(800, 80);
  testing::save_screenshot(&view, QStringLiteral("progress_running"));
  // Reaching 100 percent stops the timer and fixes the elapsed time.
  view.update_progress(progress_event(100, 3));
  EXPECT_FALSE(view.timer->isActive());
  EXPECT_EQ(view.status_label->text(), QStringLiteral("● 检查完成 · 3份文件 · 3组组合 · 用时02:05"));
  now_ms += 60'000;
  // The wait is longer than the 1000 ms interval, so a timer still running would fire at least
  // once and move the time on to 03:05.
  QTest::qWait(1100);  // no tick arrives any more
  EXPECT_EQ(view.elapsed(), QStringLiteral("02:05"));
  testing::save_screenshot(&view, QStringLiteral("progress_complete"));
  // The next run starts afresh.
  view.begin();
  // begin() resets the time and the bar but keeps the file and pair counts from set_context.
  EXPECT_EQ(view.status_label->text(), QStringLiteral("● 正在检查 · 3份文件 · 3组组合 · 用时00:00"));
  EXPECT_EQ(view.progress_bar->value(), 0);
  // A stored run shown again reads as finished, with its own counts and time.
  view.show_finished(2, 1, 75);
  EXPECT_FALSE(view.timer->isActive());
  EXPECT_EQ(view.status_label->text(), QStringLiteral("● 检查完成 · 2份文件 · 1组组合 · 用时01:15"));
  EXPECT_EQ(view.progress_bar->value(), 100);
  EXPECT_EQ(view.percent_label->text(), QStringLiteral("100%"));
}

// The three states with a real result, as the user sees the page.
TEST(DuplicateSelectionPage, RealRunScreens) {
  Files files;
  // The documents share their first paragraph and differ in the second, so the comparison has both
  // a match and a difference to work on.
  const auto write = [&](const std::string& name, const std::string& own) {
    return testing::DocxBuilder()
        .body(testing::paragraph("本工程采用分段流水施工，确保各工序衔接顺畅，施工质量满足设计与规范要求。") +
              testing::paragraph(own))
        .write(files.dir / name);
  };
  const fs::path a = write("技术标A.docx", "甲方案独立编写的内容，介绍人员组织与机械设备配置情况。");
  const fs::path b = write("技术标B.docx", "乙方案独立编写的内容，介绍安全文明施工与环境保护措施。");
  qApp->setStyleSheet(theme::application_stylesheet());
  Page p;
  ASSERT_TRUE(p.page.set_documents({a, b}));
  p.progress->set_context({"技术标A.docx", "技术标B.docx"}, 1, QString());
  p.progress->begin();
  p.page.show_progress_state();
  p.progress->update_progress(progress_event(40, 0, 1));
  testing::save_screenshot(&p.page, QStringLiteral("real_progress"));
  // The run finishes before the next line. The progress events around it are made by hand, as
  // nothing here connects the service to the view.
  const auto run = duplicate_service::DuplicateService().run(duplicate_service::DuplicateRequest({.document_paths = {a, b}, .template_path = std::nullopt}));
  p.progress->update_progress(progress_event(100, 1, 1));
  p.result->set_result(run);
  p.page.show_result_state();
  QTest::qWait(20);
  // Two documents form exactly one pair, so the result has one row.
  EXPECT_EQ(p.result->pair_rows().size(), 1u);
  // The short wait lets the layout settle first. The page must open at its top and not scroll down
  // to the new result.
  EXPECT_EQ(p.page.scroll_area->verticalScrollBar()->value(), 0);
  testing::save_screenshot(&p.page, QStringLiteral("real_result"));
  qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace tessaly

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app_logging.h"
#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/results/models.h"
#include "engine/rules/rule_parser.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/pages/document_check_page.h"
#include "ui_qt/services/check_service.h"
#include "ui_qt/widgets/result_table.h"

// Records are built with designated initializers; omitted members take their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
namespace cs = check_service;
using document_check_page::CardTexts;
using document_check_page::DocumentCheckCallbacks;
using document_check_page::DocumentCheckPage;
using json::Value;
using models::CheckResult;
using models::FindingDetail;
using models::SourceAnchor;
using testing::DocxBuilder;
using testing::TempDir;
using testing::darkest_ink;

QString qs(const char* s) { return QString::fromUtf8(s); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

Value row(int n, const char* result, const char* item = nullptr) {
  const std::string name = item ? item : "检查项" + std::to_string(n);
  Value r{{"序号", std::to_string(n)}, {"检查项", name},         {"规则要求", "按规则检查"},
          {"检查结果", result},        {"发现位置", "第1页"},    {"不符合数量", "1"},
          {"文字摘录", "摘录" + std::to_string(n)}, {"实际情况", "实际" + std::to_string(n)}};
  r["_details"] = Value::array();
  return r;
}

// n rows; every row whose 1-based number is in `failing` does not comply, the others pass.
std::vector<Value> rows_of(int n, const std::vector<int>& failing = {}) {
  std::vector<Value> rows;
  for (int i = 1; i <= n; ++i) {
    const bool fails = std::find(failing.begin(), failing.end(), i) != failing.end();
    rows.push_back(row(i, fails ? "不符合" : "通过"));
  }
  return rows;
}

// A failing result of one check item; results of the same item and requirement share a row.
CheckResult failing_result(const std::string& item, int paragraph) {
  FindingDetail finding({.actual = "黑体",
                         .anchor = SourceAnchor({.kind = "body", .part_name = "word/document.xml",
                                                 .paragraph_index = paragraph}),
                         .excerpt = "第" + std::to_string(paragraph) + "段的文字"});
  return CheckResult::for_rule({.rule_key = "font_enabled",
                                .category = "正文格式",
                                .item = item,
                                .requirement = "要求：字体应为宋体",
                                .checked_count = 1,
                                .structured_details = {finding}});
}

fs::path write_docx(const fs::path& path, const std::string& text, const std::string& app_xml = "") {
  DocxBuilder builder;
  builder.body(testing::paragraph(text));
  if (!app_xml.empty()) builder.part("docProps/app.xml", app_xml);
  return builder.write(path);
}

// What the user sees once the pending layout requests have run.
void save_screenshot(QWidget* widget, const QString& name) {
  QApplication::processEvents();
  testing::save_screenshot(widget, name);
}

QString meta(const char* size, const char* pages, const char* words, const char* time) {
  return qs("文件大小：") + qs(size) + qs("     |     页数：") + qs(pages) + qs("     |     字数：") + qs(words) +
         qs("     |     检查时间：") + qs(time);
}

class DocumentCheckPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    icons::set_resource_directory(testing::source_resource_directory());
    qApp->setStyleSheet(theme::application_stylesheet());
  }

  DocumentCheckPage& make_page(QSettings* settings = nullptr, int width = 932, int height = 670) {
    DocumentCheckCallbacks callbacks{
        .on_start_check = [this](const fs::path& path) { started.push_back(path); },
        .on_cancel_check = [this] { ++cancel_requests; },
        .on_export = [this] { ++export_requests; },
        .on_export_marked_copy = [this] { ++marked_copy_requests; },
    };
    page_ = std::make_unique<DocumentCheckPage>(std::move(callbacks), settings);
    page_->resize(width, height);
    page_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    return *page_;
  }

  fs::path document(const std::string& name = "标书.docx") { return write_docx(temp_ / name, "投标文件正文"); }

  // The detail panel's "检查项" value.
  QString detail_item() const { return page_->detail_panel()->value_text("检查项"); }
  QString selected_item() const {
    const int r = page_->result_table()->currentRow();
    if (r < 0) return {};
    const std::size_t index = static_cast<std::size_t>((page_->paging()->current_page() - 1) * 10 + r);
    return qs(result_table::row_text(page_->rows().at(index), "检查项"));
  }

  TempDir temp_;
  std::unique_ptr<DocumentCheckPage> page_;
  std::vector<fs::path> started;
  int cancel_requests = 0;
  int export_requests = 0;
  int marked_copy_requests = 0;
};

struct ButtonState {
  const char* choose_text;
  bool choose_enabled;
  const char* start_text;
  bool start_enabled;
  bool exports_enabled;
};

void expect_buttons(const DocumentCheckPage& page, const ButtonState& state) {
  EXPECT_EQ(page.choose_button()->text(), qs(state.choose_text));
  EXPECT_EQ(page.choose_button()->isEnabled(), state.choose_enabled);
  EXPECT_EQ(page.start_button()->text(), qs(state.start_text));
  EXPECT_EQ(page.start_button()->isEnabled(), state.start_enabled);
  EXPECT_EQ(page.export_button()->isEnabled(), state.exports_enabled);
  EXPECT_EQ(page.export_marked_copy_button()->isEnabled(), state.exports_enabled);
}

}  // namespace

TEST(DocumentCheckPageValues, ThousandsRowFilterAndWidthTable) {
  const std::pair<std::int64_t, const char*> grouped[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {38562, "38,562"}, {1234567, "1,234,567"}, {-1234, "-1,234"}};
  for (const auto& [value, text] : grouped) EXPECT_EQ(document_check_page::group_thousands(value), text) << value;

  const std::pair<const char*, bool> results[] = {{"不符合", true},     {"需人工确认", true}, {"需人工复核", true},
                                                  {"通过", false},      {"检查未完成", false}, {"", false}};
  for (const auto& [result, passes] : results)
    EXPECT_EQ(document_check_page::is_noncompliant_row(row(1, result)), passes) << result;

  using document_check_page::ResponsiveMetrics;
  const std::pair<int, ResponsiveMetrics> widths[] = {
      {1400, {28, 20, 34, 24, 14, 124, 130, 122, 164}}, {1050, {28, 20, 34, 24, 14, 124, 130, 122, 164}},
      {1049, {16, 14, 16, 18, 8, 106, 112, 106, 156}},  {740, {16, 14, 16, 18, 8, 106, 112, 106, 156}},
      {739, {10, 10, 10, 12, 6, 96, 102, 98, 144}},     {500, {10, 10, 10, 12, 6, 96, 102, 98, 144}},
      {499, {10, 10, 10, 12, 6, 112, 118, 110, 156}},   {0, {10, 10, 10, 12, 6, 112, 118, 110, 156}},
  };
  for (const auto& [width, metrics] : widths) EXPECT_EQ(document_check_page::responsive_metrics(width), metrics) << width;
}

TEST_F(DocumentCheckPageTest, ANewPageShowsNoDocumentAndNoRows) {
  DocumentCheckPage& page = make_page();
  save_screenshot(&page, QStringLiteral("new_page"));
  EXPECT_EQ(page.card_texts(), (CardTexts{qs("尚未选择Word文档"), qs("DOCX"), qs("—"), qs("—"), qs("—"), qs("—")}));
  EXPECT_EQ(page.file_name_label()->text(), qs("尚未选择Word文档"));
  EXPECT_EQ(page.file_type_badge()->text(), qs("DOCX"));
  EXPECT_EQ(page.file_meta_label()->text(), meta("—", "—", "—", "—"));
  EXPECT_EQ(page.active_rule_label()->text(), qs("当前规则：未命名规则"));
  EXPECT_EQ(page.progress_message_label()->text(), qs("等待开始检查"));
  EXPECT_EQ(page.progress_percent_label()->text(), qs("0%"));
  EXPECT_EQ(page.progress_bar()->value(), 0);
  EXPECT_FALSE(page.progress_bar()->isTextVisible());
  EXPECT_EQ(page.section_title()->text(), qs("检查结果列表  （共 0 条）"));
  EXPECT_EQ(page.paging()->total_label()->text(), qs("共 0 条"));
  EXPECT_EQ(page.result_table()->rowCount(), 0);
  EXPECT_EQ(detail_item(), qs("请选择检查结果"));
  EXPECT_EQ(page.filter_button()->text(), qs("仅看不符合项"));
  EXPECT_FALSE(page.selected_document_path().has_value());
  expect_buttons(page, {"选择文档", true, "开始检查", false, false});
  // Every label shows document and user text as plain text.
  for (QLabel* label : {page.file_name_label(), page.file_meta_label(), page.active_rule_label(),
                        page.progress_message_label(), page.section_title()})
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  for (const auto& [widget, name] : std::vector<std::pair<QWidget*, const char*>>{
           {page.canvas(), "checkCanvas"},          {page.document_card(), "checkCard"},
           {page.document_icon_box(), "documentIconBox"}, {page.result_splitter(), "checkResultSplitter"},
           {page.progress_bar(), "inlineCheckProgressBar"}, {page.filter_button(), "filterButton"},
           {page.start_button(), "primaryButton"},    {page.export_button(), "secondaryButton"}})
    EXPECT_EQ(widget->objectName(), qs(name));
  EXPECT_EQ(page.document_card()->height(), document_check_page::FILE_CARD_HEIGHT);
}

TEST_F(DocumentCheckPageTest, ButtonsFollowTheStateTable) {
  DocumentCheckPage& page = make_page();
  const fs::path path = document();
  expect_buttons(page, {"选择文档", true, "开始检查", false, false});

  page.set_document(path);
  expect_buttons(page, {"重新选择文档", true, "开始检查", true, false});
  page.set_check_results(rows_of(3, {2}));
  expect_buttons(page, {"重新选择文档", true, "开始检查", true, true});

  // The start button's icon follows what it does: the arrow to start, a stop to cancel.
  const auto icon_image = [](const QIcon& icon) {
    return icon.pixmap(17, 17).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const QImage play = icon_image(icons::icon(QStringLiteral("play"), QStringLiteral("#FFFFFF")));
  const QImage stop = icon_image(icons::icon(QStringLiteral("stop"), QStringLiteral("#FFFFFF")));
  ASSERT_NE(play, stop);
  EXPECT_EQ(icon_image(page.start_button()->icon()), play);
  page.begin_check();
  EXPECT_TRUE(page.is_running());
  expect_buttons(page, {"重新选择文档", false, "取消检查", true, false});
  EXPECT_EQ(icon_image(page.start_button()->icon()), stop);
  page.record_check_result(failing_result("正文字体", 1));
  expect_buttons(page, {"重新选择文档", false, "取消检查", true, false});

  page.finish_check(rows_of(2, {1}));
  EXPECT_FALSE(page.is_running());
  expect_buttons(page, {"重新选择文档", true, "开始检查", true, true});
  EXPECT_EQ(icon_image(page.start_button()->icon()), play);

  // After a run that gave no rows the exports stay off.
  page.begin_check();
  page.fail_check();
  expect_buttons(page, {"重新选择文档", true, "开始检查", true, false});
  page.begin_check();
  page.cancel_check();
  expect_buttons(page, {"重新选择文档", true, "开始检查", true, false});
}

// An export that cannot run looks unavailable (pale text and icon) and its tooltip says why,
// before a check and while one runs; once there are results it draws in full ink, without it.
TEST_F(DocumentCheckPageTest, DisabledExportsLookDisabledAndSayWhy) {
  DocumentCheckPage& page = make_page();
  struct Step {
    const char* name;
    std::function<void()> go;
    bool enabled;
    const char* why;
  };
  const std::vector<Step> steps = {
      {"no document", [] {}, false, "完成检查后可导出"},
      {"document chosen", [&] { page.set_document(document()); }, false, "完成检查后可导出"},
      {"running", [&] { page.begin_check(); }, false, "检查进行中，完成后可导出"},
      {"finished", [&] { page.finish_check(rows_of(3, {2})); }, true, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.go();
    QApplication::processEvents();
    for (QPushButton* button : {page.export_button(), page.export_marked_copy_button()}) {
      SCOPED_TRACE(button->text().toStdString());
      ASSERT_EQ(button->isEnabled(), step.enabled);
      if (step.enabled) {
        EXPECT_LT(darkest_ink(button), 80);
        EXPECT_TRUE(button->toolTip().isEmpty());
      } else {
        EXPECT_GT(darkest_ink(button), 140);
        EXPECT_TRUE(button->toolTip().contains(qs(step.why))) << button->toolTip().toStdString();
      }
    }
    if (std::string(step.name) == "no document") {
      EXPECT_TRUE(page.start_button()->toolTip().contains(qs("请先选择Word文档")));
      page.resize(680, 560);
      save_screenshot(&page, QStringLiteral("disabled_exports_680x560"));
      page.resize(1920, 1080);
      save_screenshot(&page, QStringLiteral("disabled_exports_1920x1080"));
      page.resize(932, 670);
    }
  }
  EXPECT_TRUE(page.choose_button()->isEnabled());
}

TEST_F(DocumentCheckPageTest, AfterARunWithoutADocumentTheStartStaysOff) {
  DocumentCheckPage& page = make_page();
  page.begin_check();
  page.finish_check(rows_of(1));
  expect_buttons(page, {"选择文档", true, "开始检查", false, true});
}

TEST_F(DocumentCheckPageTest, ButtonsReportThroughTheCallbacks) {
  DocumentCheckPage& page = make_page();
  // No document: starting does nothing.
  QTest::mouseClick(page.start_button(), Qt::LeftButton);
  page.start_button()->click();
  EXPECT_TRUE(started.empty());

  const fs::path path = document();
  page.set_document(path);
  page.start_button()->click();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], fs::canonical(path));
  // The page waits for the window: a refused start leaves it as it was.
  EXPECT_FALSE(page.is_running());
  EXPECT_EQ(page.start_button()->text(), qs("开始检查"));

  page.begin_check();
  page.start_button()->click();
  EXPECT_EQ(cancel_requests, 1);
  EXPECT_EQ(started.size(), 1u);
  // A cancel request changes nothing until the window says the run was cancelled.
  EXPECT_TRUE(page.is_running());
  EXPECT_EQ(page.start_button()->text(), qs("取消检查"));

  page.finish_check(rows_of(1));
  page.export_button()->click();
  page.export_marked_copy_button()->click();
  EXPECT_EQ(export_requests, 1);
  EXPECT_EQ(marked_copy_requests, 1);
}

TEST_F(DocumentCheckPageTest, ADocumentFillsTheCard) {
  DocumentCheckPage& page = make_page();
  // 38562 characters besides white space, and no stored page count.
  std::string text;
  for (int i = 0; i < 38562; ++i) text += (i % 100 == 99) ? "字 " : "字";
  const fs::path unread = write_docx(temp_ / "长文档.DOCX", text);
  const cs::DocumentInfo info = page.set_document(unread);
  EXPECT_EQ(info.word_count(), 38562);
  const CardTexts card = page.card_texts();
  EXPECT_EQ(card.name, qs("长文档.DOCX"));
  EXPECT_EQ(card.type, qs("DOCX"));
  EXPECT_EQ(card.pages, qs("未读取"));
  EXPECT_EQ(card.words, qs("38,562"));
  EXPECT_EQ(card.check_time, qs("尚未检查"));
  EXPECT_EQ(page.file_meta_label()->text(),
            meta(info.size_text().c_str(), "未读取", "38,562", "尚未检查"));
  EXPECT_EQ(page.file_name_label()->text(), qs("长文档.DOCX"));
  EXPECT_EQ(page.selected_document_path(), fs::canonical(unread));
  EXPECT_EQ(page.detail_panel()->preview_source(), fs::canonical(unread));
  save_screenshot(&page, QStringLiteral("document_chosen"));

  const fs::path paged = write_docx(temp_ / "<b>标书.docx", "正文",
                                    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                    "extended-properties\"><Pages>12</Pages></Properties>");
  page.set_document(paged);
  EXPECT_EQ(page.card_texts().pages, qs("12"));
  EXPECT_EQ(page.card_texts().words, qs("2"));
  // A name that looks like markup is shown as it is.
  EXPECT_EQ(page.file_name_label()->text(), qs("<b>标书.docx"));
  EXPECT_EQ(page.file_name_label()->textFormat(), Qt::PlainText);
}

TEST_F(DocumentCheckPageTest, TheSameDocumentKeepsItsRowsAnotherEmptiesThem) {
  DocumentCheckPage& page = make_page();
  const fs::path first = document("甲.docx");
  const fs::path second = document("乙.docx");
  page.set_document(first);
  page.begin_check();
  page.finish_check(rows_of(12, {3, 5}));
  page.toggle_noncompliant_filter();
  ASSERT_EQ(page.rows().size(), 2u);

  // The same document again (by another spelling of its path): rows kept, filter off, all shown.
  page.set_document(temp_ / "." / "甲.docx");
  EXPECT_FALSE(page.noncompliant_filter());
  EXPECT_EQ(page.all_rows().size(), 12u);
  EXPECT_EQ(page.rows().size(), 12u);
  EXPECT_EQ(page.section_title()->text(), qs("检查结果列表  （共 12 条）"));
  EXPECT_EQ(page.filter_button()->text(), qs("仅看不符合项"));
  EXPECT_TRUE(page.export_button()->isEnabled());
  EXPECT_EQ(page.card_texts().check_time, qs("尚未检查"));

  // The same document keeps what its check left on the progress row; another has not been
  // checked: no "检查完成 100%" over its empty table.
  EXPECT_EQ(page.progress_percent(), 100);
  page.set_document(second);
  EXPECT_EQ(page.progress_percent(), 0);
  EXPECT_EQ(page.progress_bar()->value(), 0);
  EXPECT_EQ(page.progress_percent_label()->text(), qs("0%"));
  EXPECT_EQ(page.progress_message_label()->text(), qs("等待开始检查"));
  EXPECT_TRUE(page.all_rows().empty());
  EXPECT_EQ(page.result_table()->rowCount(), 0);
  EXPECT_EQ(page.paging()->total_label()->text(), qs("共 0 条"));
  EXPECT_EQ(detail_item(), qs("请选择检查结果"));
  EXPECT_FALSE(page.export_button()->isEnabled());
  EXPECT_FALSE(page.export_marked_copy_button()->isEnabled());
  EXPECT_EQ(page.card_texts().name, qs("乙.docx"));
}

TEST_F(DocumentCheckPageTest, ARefusedDocumentLeavesThePageAsItWas) {
  DocumentCheckPage& page = make_page();
  const fs::path good = document();
  page.set_document(good);
  page.set_check_results(rows_of(4, {2}));
  const CardTexts card = page.card_texts();
  const std::vector<Value> rows = page.all_rows();

  testing::write_file(temp_ / "损坏.docx", "这不是压缩包");
  testing::write_file(temp_ / "说明.txt", "文本");
  struct Case {
    const char* name;
    fs::path path;
    const char* message_start;
  };
  const Case cases[] = {
      {"not a docx", temp_ / "说明.txt", "请选择可读取的 DOCX 文件。"},
      {"missing", temp_ / "不存在.docx", "请选择可读取的 DOCX 文件。"},
      {"no package", temp_ / "损坏.docx", "Word文件无效或已损坏："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      page.set_document(c.path);
      ADD_FAILURE() << "no error";
    } catch (const errors::ValueError& error) {
      EXPECT_TRUE(qs(error.what()).startsWith(qs(c.message_start))) << error.what();
    }
    // Through the choose button: the refusal is reported in a dialog.
    page.set_document_chooser([&](QWidget*) { return std::optional<fs::path>(c.path); });
    page.choose_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.is_reading_document(); }, 5000));
    dialogs::UnifiedDialog* dialog = page.document_error_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 2000));
    EXPECT_EQ(dialog->windowTitle(), qs("无法读取文档"));
    bool found = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
      found = found || (label->textFormat() == Qt::PlainText && label->text().startsWith(qs(c.message_start)));
    EXPECT_TRUE(found);
    if (c.path.extension() == ".docx" && fs::exists(c.path)) {
      QApplication::processEvents();
      testing::save_screenshot_over(&page, dialog, QStringLiteral("refused_document"));
    }
    dialog->action_buttons().back()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 2000));

    EXPECT_EQ(page.selected_document_path(), fs::canonical(good));
    EXPECT_EQ(page.card_texts(), card);
    EXPECT_EQ(page.all_rows(), rows);
    expect_buttons(page, {"重新选择文档", true, "开始检查", true, true});
  }
  // A cancelled choice changes nothing and opens nothing.
  page.set_document_chooser([](QWidget*) { return std::optional<fs::path>(); });
  page.choose_button()->click();
  EXPECT_FALSE(page.document_error_dialog() && page.document_error_dialog()->isVisible());
  EXPECT_EQ(page.card_texts(), card);

  // A good choice through the button selects it.
  const fs::path other = document("其他.docx");
  page.set_document_chooser([&](QWidget*) { return std::optional<fs::path>(other); });
  page.choose_button()->click();
  // The card is read off the GUI thread; until it is, the start button waits.
  EXPECT_TRUE(page.is_reading_document());
  EXPECT_FALSE(page.start_button()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.is_reading_document(); }, 5000));
  EXPECT_EQ(page.selected_document_path(), fs::canonical(other));
  EXPECT_TRUE(page.start_button()->isEnabled());

  // Cards of earlier choices are dropped: a refused document chosen just before a good one
  // opens no dialog, and a selection made while a card is read wins over it.
  const fs::path broken = temp_ / "坏.docx";
  std::ofstream(broken) << "not a package";
  struct Later {
    const char* name;
    std::function<void()> after_first_choice;
    fs::path selected;
  };
  const std::vector<Later> cases2 = {
      {"a later choice", [&] {
         page.set_document_chooser([&](QWidget*) { return std::optional<fs::path>(good); });
         page.choose_button()->click();
       }, good},
      {"a direct selection", [&] { page.set_document(good); }, good},
  };
  for (const Later& c : cases2) {
    SCOPED_TRACE(c.name);
    page.set_document(other);
    page.set_document_chooser([&](QWidget*) { return std::optional<fs::path>(broken); });
    page.choose_button()->click();
    c.after_first_choice();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.is_reading_document(); }, 5000));
    QTest::qWait(50);  // a stale card would have arrived by now
    EXPECT_FALSE(page.document_error_dialog() && page.document_error_dialog()->isVisible());
    EXPECT_EQ(page.selected_document_path(), fs::canonical(c.selected));
  }
}

TEST_F(DocumentCheckPageTest, ProgressIsClampedAndNeverEmpty) {
  DocumentCheckPage& page = make_page();
  page.set_active_rule_name(qs("招标规则"));
  page.begin_check();
  EXPECT_EQ(page.progress_message_label()->text(), qs("正在准备检查…"));
  EXPECT_EQ(page.progress_percent_label()->text(), qs("0%"));
  struct Case {
    int percent;
    const char* message;
    int shown;
    const char* shown_message;
  };
  const Case cases[] = {{150, "", 100, "正在检查"},
                        {-5, "正在读取文档", 0, "正在读取文档"},
                        {38, "<i>检查表格</i>", 38, "<i>检查表格</i>"}};
  for (const Case& c : cases) {
    page.update_check_progress(c.percent, qs(c.message));
    EXPECT_EQ(page.progress_percent(), c.shown);
    EXPECT_EQ(page.progress_bar()->value(), c.shown);
    EXPECT_EQ(page.progress_percent_label()->text(), QString::number(c.shown) + QLatin1Char('%'));
    EXPECT_EQ(page.progress_message_label()->text(), qs(c.shown_message));
  }
  EXPECT_EQ(page.active_rule_label()->text(), qs("当前规则：招标规则"));
}

TEST_F(DocumentCheckPageTest, RuleNamesAreStripped) {
  DocumentCheckPage& page = make_page();
  const std::pair<const char*, const char*> cases[] = {
      {"  暗标规则\u3000", "暗标规则"}, {"", "未命名规则"}, {" \t\u3000 ", "未命名规则"}, {"<b>规则</b>", "<b>规则</b>"}};
  for (const auto& [given, shown] : cases) {
    page.set_active_rule_name(qs(given));
    EXPECT_EQ(page.active_rule_name(), qs(shown));
    EXPECT_EQ(page.active_rule_label()->text(), qs("当前规则：") + qs(shown));
  }
}

TEST_F(DocumentCheckPageTest, LiveResultsRebuildTheRowsInGroups) {
  DocumentCheckPage& page = make_page();
  page.set_document(document());
  page.begin_check();
  const char* items[] = {"正文字体", "标题字体", "表格字体"};
  std::vector<std::size_t> row_counts;
  for (int i = 0; i < 12; ++i) {
    page.record_check_result(failing_result(items[i % 3], i + 1));
    page.flush_live_rows();
    row_counts.push_back(page.all_rows().size());
    EXPECT_FALSE(page.export_button()->isEnabled());
    if (i == 4) {
      // The user looks at the second row; further results keep the position.
      page.paging()->select_result_row(1);
      page.detail_panel()->next_button()->click();
    }
  }
  EXPECT_EQ(row_counts, (std::vector<std::size_t>{1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(page.live_result_count(), 12u);
  EXPECT_EQ(page.section_title()->text(), qs("检查结果列表  （共 3 条）"));
  EXPECT_EQ(page.result_table()->currentRow(), 1);
  EXPECT_EQ(page.paging()->findings().size(), 4u);
  // Shown again from its first finding.
  EXPECT_EQ(page.paging()->finding_index(), 0);
  EXPECT_EQ(page.detail_panel()->position_text(), qs("1/4"));
  EXPECT_EQ(page.card_texts().check_time, qs("检查中"));
  save_screenshot(&page, QStringLiteral("running_with_live_rows"));
}

TEST_F(DocumentCheckPageTest, LiveRowsAreBuiltOffTheGuiThreadAndCoverEveryResult) {
  DocumentCheckPage& page = make_page();
  page.set_document(document());
  page.begin_check();
  // A flood of results costs the GUI thread nothing but keeping them: the rows come later.
  for (int i = 0; i < 300; ++i) page.record_check_result(failing_result("正文字体", i + 1));
  EXPECT_TRUE(page.all_rows().empty());
  EXPECT_EQ(page.live_result_count(), 300u);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return page.all_rows().size() == 1 && result_table::row_text(page.all_rows()[0], "不符合数量") == "300";
      },
      5000));
  // A new run drops rows still being built for the old one.
  page.record_check_result(failing_result("标题字体", 1));
  page.begin_check();
  page.record_check_result(failing_result("表格字体", 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.all_rows().empty(); }, 5000));
  QTest::qWait(2 * document_check_page::LIVE_ROWS_INTERVAL_MS);
  ASSERT_EQ(page.all_rows().size(), 1u);
  EXPECT_TRUE(qs(result_table::row_text(page.all_rows()[0], "检查项")).endsWith(qs("表格字体")));
  // Final rows are not replaced by live rows that arrive late.
  page.record_check_result(failing_result("标题字体", 2));
  page.finish_check(rows_of(2, {1}));
  QTest::qWait(2 * document_check_page::LIVE_ROWS_INTERVAL_MS);
  EXPECT_EQ(page.all_rows(), rows_of(2, {1}));
}

TEST_F(DocumentCheckPageTest, CancelledAndFailedRunsKeepTheirRows) {
  struct Case {
    const char* name;
    int results;
    bool fail;
    const char* message;
    std::size_t rows;
  };
  const Case cases[] = {
      {"cancel before any result", 0, false, "检查已取消", 0},
      {"cancel after five", 5, false, "检查已取消", 1},
      {"fail after five", 5, true, "检查未完成", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentCheckPage& page = make_page();
    page.set_document(document());
    page.begin_check();
    for (int i = 0; i < c.results; ++i) page.record_check_result(failing_result("正文字体", i + 1));
    page.update_check_progress(40, qs("正在检查正文"));
    c.fail ? page.fail_check() : page.cancel_check();
    // The rows of the results received come after the run's end as well.
    page.flush_live_rows();
    EXPECT_FALSE(page.is_running());
    EXPECT_EQ(page.all_rows().size(), c.rows);
    EXPECT_EQ(page.result_table()->rowCount(), static_cast<int>(c.rows));
    EXPECT_EQ(page.export_button()->isEnabled(), c.rows > 0);
    EXPECT_EQ(page.export_marked_copy_button()->isEnabled(), c.rows > 0);
    EXPECT_EQ(page.progress_message_label()->text(), qs(c.message));
    // Bar and percent stay where the run left them.
    EXPECT_EQ(page.progress_bar()->value(), 40);
    EXPECT_EQ(page.progress_percent_label()->text(), qs("40%"));
    // The card tells that the rows on show are of an unfinished run.
    EXPECT_EQ(page.card_texts().check_time, qs(c.fail ? "未完成" : "已取消，未完成"));
    expect_buttons(page, {"重新选择文档", true, "开始检查", true, c.rows > 0});
    if (c.results == 0) {
      EXPECT_EQ(detail_item(), qs("请选择检查结果"));
    }
    if (c.results > 0 && !c.fail) save_screenshot(&page, QStringLiteral("cancelled_after_five"));
  }
}

// Once a run laid the pages out, the card gives that count, with the saved one beside it where
// they differ; a run that laid nothing out leaves the count read from the file.
TEST_F(DocumentCheckPageTest, TheCardShowsTheLaidOutCountOnceARunMadeIt) {
  DocumentCheckPage& page = make_page();
  page.set_document(write_docx(temp_ / "两种页数.docx", "正文",
                               "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "extended-properties\"><Pages>1</Pages></Properties>"));
  EXPECT_EQ(page.card_texts().pages, qs("1"));
  page.begin_check();
  page.finish_check(rows_of(2, {1}));
  EXPECT_EQ(page.card_texts().pages, qs("1"));
  page.begin_check();
  page.finish_check(rows_of(2, {1}), QString(), qs("46页（版面计算）/ 1页（文档记录，不可信）"));
  EXPECT_EQ(page.card_texts().pages, qs("46页（版面计算）/ 1页（文档记录，不可信）"));
  EXPECT_TRUE(page.file_meta_label()->text().contains(qs("页数：46页（版面计算）/ 1页（文档记录，不可信）")));
  for (const QSize size : {QSize(680, 560), QSize(1920, 1080)}) {
    page.resize(size);
    QApplication::processEvents();
    EXPECT_EQ(tessaly::testing::clipped_labels(page.file_meta_label()->parentWidget()), std::vector<std::string>{});
    save_screenshot(&page, QStringLiteral("document_laid_out_count_%1x%2").arg(size.width()).arg(size.height()));
  }
}

TEST_F(DocumentCheckPageTest, AFinishedRunShowsItsRowsAndTheTimeOfCompletion) {
  DocumentCheckPage& page = make_page();
  page.set_document(document());
  page.begin_check();
  page.record_check_result(failing_result("正文字体", 1));
  const std::vector<Value> final_rows = rows_of(3, {1});
  page.finish_check(final_rows);
  EXPECT_EQ(page.all_rows(), final_rows);
  EXPECT_EQ(page.progress_percent(), 100);
  EXPECT_EQ(page.progress_message_label()->text(), qs("检查完成"));
  static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
  EXPECT_TRUE(stamp.match(page.card_texts().check_time).hasMatch()) << page.card_texts().check_time.toStdString();
  EXPECT_TRUE(page.file_meta_label()->text().endsWith(page.card_texts().check_time));
  // The next run starts from "检查中"; cancelled, it is no run of the last completion's time.
  page.begin_check();
  EXPECT_EQ(page.card_texts().check_time, qs("检查中"));
  EXPECT_TRUE(page.all_rows().empty());
  page.cancel_check();
  EXPECT_EQ(page.card_texts().check_time, qs("已取消，未完成"));
  EXPECT_TRUE(page.file_meta_label()->text().endsWith(qs("检查时间：已取消，未完成")));
}

TEST_F(DocumentCheckPageTest, TheFilterShowsOnlyNonCompliantRows) {
  DocumentCheckPage& page = make_page();
  page.set_document(document());
  page.set_check_results(rows_of(5), false);
  const QString check_time = page.card_texts().check_time;

  // Only passes: nothing is left under the filter.
  page.filter_button()->click();
  EXPECT_TRUE(page.noncompliant_filter());
  EXPECT_EQ(page.result_table()->rowCount(), 0);
  EXPECT_EQ(page.section_title()->text(), qs("检查结果列表  （共 0 条）"));
  EXPECT_EQ(page.paging()->total_label()->text(), qs("共 0 条"));
  EXPECT_EQ(detail_item(), qs("请选择检查结果"));
  EXPECT_FALSE(page.export_button()->isEnabled());
  EXPECT_FALSE(page.export_marked_copy_button()->isEnabled());
  EXPECT_EQ(page.filter_button()->text(), qs("查看全部结果"));
  EXPECT_EQ(page.card_texts().check_time, check_time);
  save_screenshot(&page, QStringLiteral("filter_only_passes"));

  page.filter_button()->click();
  EXPECT_EQ(page.result_table()->rowCount(), 5);
  EXPECT_TRUE(page.export_button()->isEnabled());
  EXPECT_EQ(page.filter_button()->text(), qs("仅看不符合项"));
  EXPECT_EQ(page.card_texts().check_time, check_time);
}

TEST_F(DocumentCheckPageTest, TheFilterKeepsTheSelectedRowOrReturnsToTheFirstPage) {
  DocumentCheckPage& page = make_page();
  // 30 rows; 15 of them fail (every odd one).
  std::vector<int> failing;
  for (int i = 1; i <= 30; i += 2) failing.push_back(i);
  page.set_check_results(rows_of(30, failing));
  const QString check_time = page.card_texts().check_time;

  // Page 3 selects its first row, 检查项21, which fails: the filter shows it on its page 2.
  page.paging()->go_to_page(3);
  ASSERT_EQ(selected_item(), qs("检查项21"));
  page.toggle_noncompliant_filter();
  EXPECT_EQ(page.paging()->current_page(), 2);
  EXPECT_EQ(selected_item(), qs("检查项21"));
  EXPECT_EQ(detail_item(), qs("检查项21"));
  EXPECT_EQ(page.paging()->page_count(), 2);
  EXPECT_EQ(page.section_title()->text(), qs("检查结果列表  （共 15 条）"));

  // The selection follows its row, not its place: row 4 of the filter's page 2 is 检查项27,
  // which the whole list shows on page 3 (and the details are still its own).
  page.paging()->go_to_page(2);
  page.paging()->select_result_row(3);
  ASSERT_EQ(selected_item(), qs("检查项27"));
  page.toggle_noncompliant_filter();
  EXPECT_EQ(page.paging()->current_page(), 3);
  EXPECT_EQ(page.result_table()->currentRow(), 6);
  EXPECT_EQ(selected_item(), qs("检查项27"));
  EXPECT_EQ(detail_item(), qs("检查项27"));
  // Back under the filter it is still that row.
  page.toggle_noncompliant_filter();
  EXPECT_EQ(page.paging()->current_page(), 2);
  EXPECT_EQ(page.result_table()->currentRow(), 3);
  EXPECT_EQ(detail_item(), qs("检查项27"));

  // A passing row selected: the filter, which hides it, shows page 1 and selects its first row.
  page.toggle_noncompliant_filter();
  page.paging()->go_to_page(1);
  page.paging()->select_result_row(1);
  ASSERT_EQ(selected_item(), qs("检查项2"));
  page.toggle_noncompliant_filter();
  EXPECT_EQ(page.paging()->current_page(), 1);
  EXPECT_EQ(page.result_table()->currentRow(), 0);
  EXPECT_EQ(selected_item(), qs("检查项1"));
  EXPECT_EQ(detail_item(), qs("检查项1"));
  EXPECT_EQ(page.card_texts().check_time, check_time);
  save_screenshot(&page, QStringLiteral("filter_on"));
}

TEST_F(DocumentCheckPageTest, AStoredRunReadsNoThumbnailsOfTheSelectedDocument) {
  DocumentCheckPage& page = make_page();
  const fs::path path = document();
  page.set_document(path);
  page.set_check_results(rows_of(2, {1}));
  EXPECT_FALSE(page.detail_panel()->preview_source().has_value());
  EXPECT_EQ(page.card_texts().name, qs("标书.docx"));
  EXPECT_EQ(page.selected_document_path(), fs::canonical(path));
  // Choosing the same document again keeps the stored rows, still without thumbnails.
  page.set_document(path);
  EXPECT_EQ(page.all_rows().size(), 2u);
  EXPECT_FALSE(page.detail_panel()->preview_source().has_value());
  // A run of the selected document reads them again.
  page.begin_check();
  EXPECT_EQ(page.detail_panel()->preview_source(), fs::canonical(path));
}

TEST_F(DocumentCheckPageTest, TheHeaderFollowsThePageWidth) {
  struct Case {
    int width;
    bool below;
    bool stacked;
    int header_height;
    QMargins canvas;
    int action_spacing;
    int card_side_margin;
    int icon_box;
    const char* screenshot;
  };
  const Case cases[] = {
      {1200, false, false, 64, {28, 20, 34, 24}, 14, 12, 32, "width_1200"},
      {932, true, false, 122, {16, 14, 16, 18}, 8, 12, 32, nullptr},
      {700, true, false, 122, {10, 10, 10, 12}, 6, 8, 28, "width_700"},
      {480, true, true, 180, {10, 10, 10, 12}, 6, 8, 28, "width_480"},  // two buttons a row
  };
  DocumentCheckPage& page = make_page();
  page.set_document(document());
  page.set_check_results(rows_of(3, {1}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    page.resize(c.width, 900);
    QApplication::processEvents();
    EXPECT_EQ(page.actions_below_heading(), c.below);
    EXPECT_EQ(page.actions_stacked(), c.stacked);
    EXPECT_EQ(page.header()->height(), c.header_height);
    EXPECT_EQ(page.canvas()->layout()->contentsMargins(), c.canvas);
    EXPECT_EQ(page.document_card()->layout()->contentsMargins(),
              QMargins(c.card_side_margin, 6, c.card_side_margin, 6));
    EXPECT_EQ(page.document_icon_box()->size(), QSize(c.icon_box, c.icon_box));
    // Too narrow for the table and the details side by side: the details go under the table.
    EXPECT_EQ(page.result_splitter()->orientation(), c.width < 860 ? Qt::Vertical : Qt::Horizontal);

    const document_check_page::ResponsiveMetrics m = document_check_page::responsive_metrics(c.width);
    const std::pair<QPushButton*, int> buttons[] = {{page.choose_button(), m.choose_width},
                                                    {page.start_button(), m.start_width},
                                                    {page.export_button(), m.export_width},
                                                    {page.export_marked_copy_button(), m.marked_copy_width}};
    for (const auto& [button, table_width] : buttons) {
      const int fitted = button->fontMetrics().horizontalAdvance(button->text()) + 17 + 58;
      EXPECT_EQ(button->width(), std::max(table_width, fitted)) << button->text().toStdString();
    }
    // In a row the buttons share one top edge; stacked, two stand in a row and the exports below.
    const QPoint choose = page.choose_button()->pos();
    const QPoint start = page.start_button()->pos();
    if (c.stacked) {
      EXPECT_EQ(choose.y(), start.y());
      EXPECT_EQ(start.x() - choose.x(), page.choose_button()->width() + c.action_spacing);
      EXPECT_EQ(page.export_button()->pos().x(), choose.x());
      EXPECT_EQ(page.export_button()->pos().y() - choose.y(), page.choose_button()->height() + 8);
      EXPECT_EQ(page.export_marked_copy_button()->pos().y(), page.export_button()->pos().y());
    } else {
      EXPECT_EQ(choose.y(), start.y());
      EXPECT_EQ(start.x() - choose.x(), page.choose_button()->width() + c.action_spacing);
    }
    // Below the heading the actions start at its left edge; beside it they end at the right.
    const QRect actions = page.choose_button()->parentWidget()->geometry();
    if (c.below) EXPECT_EQ(actions.left(), 0);
    else EXPECT_EQ(actions.right(), page.header()->width() - 1);
    if (c.screenshot) save_screenshot(&page, QString::fromLatin1(c.screenshot));
  }
}

// A low page closes up so that its first view reaches the table: the subtitle goes, the buttons
// stand lower beside the title (each still as wide as its text and icon), and the card, the
// progress row and the result header take less height. At full height nothing of that changes.
TEST_F(DocumentCheckPageTest, ALowPageClosesUpAboveTheTable) {
  struct Case {
    QSize size;
    bool low;
    bool below;
  };
  const Case cases[] = {
      {{512, 470}, true, false},   // the window at its minimum
      {{731, 610}, true, false},
      {{512, 900}, false, true},
      {{1200, 900}, false, false},
  };
  DocumentCheckPage& page = make_page();
  page.set_document(document());
  page.set_check_results(rows_of(12, {1}));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
    page.resize(c.size);
    QApplication::processEvents();
    page.canvas()->layout()->activate();
    EXPECT_EQ(page.low_layout(), c.low);
    EXPECT_EQ(page.actions_below_heading(), c.below);
    QLabel* subtitle = nullptr;
    for (QLabel* label : page.header()->findChildren<QLabel*>())
      if (label->objectName() == QLatin1String("pageSubtitle")) subtitle = label;
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->isVisibleTo(&page), !c.low);
    EXPECT_EQ(page.document_card()->height() < document_check_page::FILE_CARD_HEIGHT, c.low);
    EXPECT_EQ(page.progress_bar()->parentWidget()->height(),
              c.low ? document_check_page::LOW_SUMMARY_HEIGHT : document_check_page::SUMMARY_CARD_HEIGHT);
    for (QPushButton* button : {page.choose_button(), page.start_button(), page.export_button(),
                                page.export_marked_copy_button()}) {
      // The whole text and the icon inside the button, the button inside the header.
      const int least = button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width() + 30;
      EXPECT_GE(button->width(), least) << button->text().toStdString();
      const QRect in_header(button->mapTo(page.header(), QPoint(0, 0)), button->size());
      EXPECT_TRUE(page.header()->rect().contains(in_header)) << button->text().toStdString();
    }
    // The card's lines stay whole.
    QLabel* meta = page.file_meta_label();
    const int meta_height = meta->wordWrap() ? meta->heightForWidth(meta->width()) : meta->sizeHint().height();
    EXPECT_LE(meta->mapTo(page.document_card(), QPoint(0, meta_height)).y(), page.document_card()->height());
    if (c.low) save_screenshot(&page, QStringLiteral("low_%1x%2").arg(c.size.width()).arg(c.size.height()));
  }
}

TEST_F(DocumentCheckPageTest, TheSplitterIsKeptInTheWindowStateFile) {
  const QString ini = QString::fromStdString((temp_ / "window_state.ini").string());
  QList<int> moved;
  {
    QSettings settings(ini, QSettings::IniFormat);
    DocumentCheckPage& page = make_page(&settings, 1200, 800);
    QSplitter* splitter = page.result_splitter();
    EXPECT_FALSE(splitter->childrenCollapsible());
    EXPECT_GE(splitter->minimumSizeHint().height(), document_check_page::RESULT_AREA_MIN_HEIGHT);
    // First start: 700 : 300.
    const QList<int> sizes = splitter->sizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_NEAR(sizes[0] * 3.0 / 7.0, sizes[1], 2.0);
    EXPECT_FALSE(settings.contains(QLatin1String(document_check_page::SPLITTER_SETTINGS_KEY)));

    // The user drags the handle 120 px to the left.
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint from = handle->rect().center();
    const QPoint to = from - QPoint(120, 0);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(handle->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
    moved = splitter->sizes();
    EXPECT_NEAR(moved[0], sizes[0] - 120, 2);
    EXPECT_TRUE(settings.contains(QLatin1String(document_check_page::SPLITTER_SETTINGS_KEY)));
    page_.reset();
  }
  {
    // The next start restores the moved position.
    QSettings settings(ini, QSettings::IniFormat);
    DocumentCheckPage& page = make_page(&settings, 1200, 800);
    EXPECT_EQ(page.result_splitter()->sizes(), moved);
    page_.reset();
  }
  {
    // A stored vertical state still gives a horizontal splitter; a value that cannot be restored
    // leaves the stretch factors.
    QSplitter vertical(Qt::Vertical);
    vertical.addWidget(new QWidget);
    vertical.addWidget(new QWidget);
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue(QLatin1String(document_check_page::SPLITTER_SETTINGS_KEY), vertical.saveState());
    DocumentCheckPage& page = make_page(&settings, 1200, 800);
    EXPECT_EQ(page.result_splitter()->orientation(), Qt::Horizontal);
    settings.setValue(QLatin1String(document_check_page::SPLITTER_SETTINGS_KEY), QByteArray("garbage"));
    DocumentCheckPage& garbled = make_page(&settings, 1200, 800);
    const QList<int> sizes = garbled.result_splitter()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_GT(sizes[0], sizes[1]);
    page_.reset();
  }
}

TEST_F(DocumentCheckPageTest, ARealCheckOfAFixtureFillsThePage) {
  std::string body;
  body += testing::paragraph("投标人：星河科技有限公司", "", "<w:rFonts w:ascii=\"黑体\" w:eastAsia=\"黑体\"/><w:sz w:val=\"32\"/>");
  body += testing::paragraph("联系电话：13812345678，邮箱 test@example.com。");
  body += testing::paragraph("本项目实施方案如下,共分三个阶段.", "", "<w:rFonts w:eastAsia=\"楷体\"/>");
  const fs::path path = DocxBuilder().body(body).write(temp_ / "实测标书.docx");
  app_logging::ApplicationLogger logger{temp_ / "logs" / "application.log"};

  std::vector<CheckResult> streamed;
  const cs::CheckRunResult run = cs::run_check(
      path, *rule_parser::DEFAULT_RULES,
      {.result_callback = [&](const CheckResult& result) { streamed.push_back(result); }, .logger = &logger});
  ASSERT_FALSE(run.ui_rows().empty());

  DocumentCheckPage& page = make_page(nullptr, 1200, 800);
  page.set_active_rule_name(qs("默认暗标规则"));
  page.set_document(path);
  page.begin_check();
  for (const CheckResult& result : streamed) page.record_check_result(result);
  page.flush_live_rows();
  EXPECT_EQ(page.all_rows(), cs::build_ui_rows(streamed));
  page.finish_check(run.ui_rows());
  EXPECT_EQ(page.all_rows(), run.ui_rows());
  EXPECT_EQ(page.section_title()->text(), qs("检查结果列表  （共 %1 条）").arg(run.ui_rows().size()));
  EXPECT_TRUE(page.export_button()->isEnabled());
  save_screenshot(&page, QStringLiteral("real_check_finished"));
  page.toggle_noncompliant_filter();
  save_screenshot(&page, QStringLiteral("real_check_noncompliant"));
}

}  // namespace tessaly

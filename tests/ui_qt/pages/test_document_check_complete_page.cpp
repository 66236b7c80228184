#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/document_check_complete_page.h"
#include "ui_qt/pages/document_check_progress_page.h"

using namespace tessaly;
using namespace tessaly::document_check_complete_page;

namespace {

QString text_of(const char* utf8) { return QString::fromUtf8(utf8); }

std::vector<json::Value> rows_with(const std::vector<const char*>& results) {
  std::vector<json::Value> rows;
  for (const char* result : results) rows.push_back(json::Value{{"检查结果", result}});
  return rows;
}

}  // namespace

TEST(CheckSummary, CountsRowsByTheirResult) {
  struct Case {
    std::vector<const char*> results;
    int total, passed, failed;
    const char* rate;
  };
  const std::vector<Case> cases = {
      {{"通过", "通过", "不符合", "需人工确认"}, 4, 2, 1, "50.0%"},
      {{}, 0, 0, 0, "100.0%"},
      {{"通过", "通过", "通过", "通过", "通过", "通过", "通过", "不符合", "检查未完成"}, 9, 7, 1, "77.8%"},
      {{"检查未完成"}, 1, 0, 0, "0.0%"},
  };
  for (const Case& c : cases) {
    const CheckSummary summary = summarize_rows(rows_with(c.results));
    EXPECT_EQ(summary.total, c.total);
    EXPECT_EQ(summary.passed, c.passed);
    EXPECT_EQ(summary.failed, c.failed);
    EXPECT_EQ(summary.rate, text_of(c.rate));
  }
}

TEST(DocumentCheckCompletePage, ShowsTheLastRunAndCallsItsActions) {
  int returned = 0, viewed = 0, exported = 0;
  DocumentCheckCompletePage page([&] { ++returned; }, [&] { ++viewed; }, [&] { ++exported; });
  qApp->setStyleSheet(theme::application_stylesheet());
  page.resize(1000, 700);
  EXPECT_EQ(page.summary().at(text_of("符合率")), text_of("100.0%"));
  EXPECT_EQ(page.duration_label()->text(), text_of("总耗时：--"));
  // Breadcrumb, banner and meta card stay in the fixed header; the body scrolls.
  auto* header = page.findChild<QWidget*>(QStringLiteral("fixedPageHeader"));
  ASSERT_NE(header, nullptr);
  EXPECT_NE(header->findChild<QWidget*>(QStringLiteral("completeMetaCard")), nullptr);
  EXPECT_EQ(header->findChild<QWidget*>(QStringLiteral("completeBodyCard")), nullptr);
  tessaly::testing::save_screenshot(&page, QStringLiteral("complete_initial"));

  page.set_check_result(rows_with({"通过", "通过", "不符合", "需人工确认"}), text_of("<b>标书</b>.docx"), QString(), 3.456);
  EXPECT_EQ(page.message_label()->text(), text_of("共检查 4 项，发现 1 处不符合"));
  EXPECT_EQ(page.duration_label()->text(), text_of("总耗时：3.46秒"));
  EXPECT_EQ(page.metric_label(text_of("符合项"))->text(), text_of("2"));
  EXPECT_EQ(page.metric_label(text_of("符合率"))->text(), text_of("50.0%"));
  EXPECT_EQ(page.file_title_label()->text(), text_of("<b>标书</b>.docx"));
  EXPECT_EQ(page.file_title_label()->textFormat(), Qt::PlainText);
  EXPECT_EQ(page.rule_title_label()->text(), text_of("未命名规则"));
  tessaly::testing::save_screenshot(&page, QStringLiteral("complete_filled"));
  // The metrics keep their colours: blue counts, green passes, red failures.
  const std::vector<std::pair<const char*, const char*>> colours = {
      {"检查项总数", "#1769e8"}, {"符合项", "#18aa64"}, {"不符合项", "#ef4e4e"}, {"符合率", "#1769e8"}};
  for (const auto& [key, colour] : colours) {
    EXPECT_EQ(page.metric_label(text_of(key))->palette().color(QPalette::WindowText).name(), QString::fromLatin1(colour))
        << key;
  }
  // The body and the tip scroll under the fixed header.
  auto* scroll = page.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
  tessaly::testing::save_screenshot(&page, QStringLiteral("complete_scrolled"));

  page.set_check_result({}, text_of("空.docx"), text_of("规则甲"), 0);
  EXPECT_EQ(page.message_label()->text(), text_of("共检查 0 项，发现 0 处不符合"));
  EXPECT_EQ(page.metric_label(text_of("符合率"))->text(), text_of("100.0%"));
  EXPECT_EQ(page.rule_title_label()->text(), text_of("规则甲"));

  page.view_button()->click();
  page.export_button()->click();
  page.return_button()->click();
  EXPECT_EQ((std::tuple{returned, viewed, exported}), (std::tuple{1, 1, 1}));
}

TEST(DocumentCheckProgressPage, CancelButtonCallsBack) {
  int cancels = 0;
  document_check_progress_page::DocumentCheckProgressPage page([&] { ++cancels; });
  qApp->setStyleSheet(theme::application_stylesheet());
  page.resize(1000, 700);
  page.cancel_button()->click();
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(page.cancel_button()->objectName(), QStringLiteral("cancelCheckButton"));
  EXPECT_EQ(page.cancel_button()->size(), QSize(105, 40));
  auto* header = page.findChild<QWidget*>(QStringLiteral("fixedPageHeader"));
  ASSERT_NE(header, nullptr);
  EXPECT_NE(header->findChild<QWidget*>(QStringLiteral("progressMetaCard")), nullptr);
  EXPECT_EQ(header->findChild<QWidget*>(QStringLiteral("progressStepsCard")), nullptr);
  tessaly::testing::save_screenshot(&page, QStringLiteral("progress_view"));
}

// The window on a real X server (Xvfb), where it has an active window and a focus widget as on
// the user's desktop: what the offscreen platform cannot show. A save on the rule page keeps the
// form where it stood.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "support/ui/window_dialogs.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/pages/rule_settings_page.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/widgets/rule_form.h"

using namespace tessaly;
using main_window::MainWindow;

namespace {

class WindowFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tessaly::testing::use_user_folders_below(temp_.path());
    settings_ = std::make_unique<QSettings>(QString::fromStdString((temp_ / "window_state.ini").string()),
                                            QSettings::IniFormat);
  }
  void TearDown() override { window_.reset(); }

  MainWindow& make_window() {
    main_window::MainWindowOptions options;
    options.window_settings = settings_.get();
    window_ = std::make_unique<MainWindow>(std::move(options));
    window_->setStyleSheet(theme::application_stylesheet());
    return *window_;
  }

  static void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QTest::qWait(5);
    }
  }

  tessaly::testing::TempDir temp_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace

namespace {

// What the rule form of a category shows: its columns and, per group card, its height and how
// many of its cells stand visible in it.
struct FormShape {
  int columns = 0;
  std::vector<int> card_heights;
  std::vector<int> visible_cells;
  bool operator==(const FormShape&) const = default;
};

// The heading category has its level cards instead of a panel: their sizes and cells.
FormShape heading_shape(rule_settings_page::RuleSettingsPage& page) {
  FormShape shape{0, {}, {}};
  for (int level = 1; level <= 6; ++level) {
    QWidget* row = page.heading_row(level);
    shape.card_heights.push_back(row->isVisible() ? row->height() : -1);
    int visible = 0;
    for (QWidget* child : row->findChildren<QWidget*>()) visible += child->isVisible() ? 1 : 0;
    shape.visible_cells.push_back(visible);
  }
  return shape;
}

FormShape form_shape(rule_form::RuleCategoryPanel* panel) {
  FormShape shape{panel->column_count(), {}, {}};
  for (auto* card : panel->group_cards()) {
    shape.card_heights.push_back(card->height());
    int visible = 0;
    for (QWidget* child : card->findChildren<QWidget*>())
      visible += child->isVisible() && child->property(rule_form::RULE_FIELD_NAME).isValid() ? 1 : 0;
    shape.visible_cells.push_back(visible);
  }
  return shape;
}

std::string describe(const FormShape& shape) {
  std::string text = std::to_string(shape.columns) + " columns; cards";
  for (std::size_t i = 0; i < shape.card_heights.size(); ++i)
    text += " " + std::to_string(shape.card_heights[i]) + "px/" + std::to_string(shape.visible_cells[i]);
  return text;
}

}  // namespace

// "保存修改" in the window keeps the chosen category's form as it was laid out and where it stood:
// the same columns, no card emptied or shrunk, the page not scrolled away (the save button that
// goes disabled under the focus handed the focus on, and the page scrolled to its next control).
TEST_F(WindowFocusTest, SavingChangesKeepsTheRuleFormWhereItStood) {
  MainWindow& window = make_window();
  window.setMinimumSize(680, 560);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const QSize size : {QSize(1180, 760), QSize(1920, 1080), QSize(680, 560)}) {
    window.resize(size);
    window.show_page("rules");
    rule_settings_page::RuleSettingsPage& page = *window.rule_page;
    for (const rule_settings_page::CategorySpec& spec : rule_settings_page::CATEGORY_SPECS) {
      const std::string category(spec.title);
      const std::string at = category + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height());
      SCOPED_TRACE(at);
      page.select_category(QString::fromStdString(category));
      settle();
      rule_form::RuleCategoryPanel* panel = page.category_panel(QString::fromStdString(category));
      const auto shape = [&] { return panel ? form_shape(panel) : heading_shape(page); };
      // A switch of the category itself is edited.
      const std::map<std::string, const char*> switches = {
          {"文字与段落", "body_bold_forbidden"}, {"标题与编号", "level1_enabled"}, {"表格与图形", "table_alignment_enabled"},
          {"内容与匿名", "sensitive_enabled"}, {"文件与提交", "no_hyperlinks_enabled"}, {"通用规则", "heading_numbering_hierarchy_enabled"}};
      const auto found = switches.find(category);
      const char* field = found == switches.end() ? "paper_enabled" : found->second;
      auto* page_scroll = page.findChild<QScrollArea*>(QStringLiteral("rulePageScroll"));
      for (int round = 0; round < 2; ++round) {
        const FormShape before = shape();
        const int scrolled = page_scroll ? page_scroll->verticalScrollBar()->value() : 0;
        auto* toggle = qobject_cast<QAbstractButton*>(page.bound_control(field));
        ASSERT_NE(toggle, nullptr) << field;
        toggle->click();
        settle();
        ASSERT_TRUE(page.controller().dirty());
        QTest::mouseClick(page.save_button(), Qt::LeftButton);
        settle();
        if (auto* naming = qobject_cast<dialogs::SaveRuleDialog*>(page.active_dialog())) {
          naming->name_edit()->setText(QStringLiteral("我的规则"));
          for (QPushButton* button : naming->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("保存") && button->isVisible()) button->click();
          settle();
        }
        ASSERT_FALSE(page.controller().dirty());
        // No event of the user's between the save and the look.
        QApplication::processEvents();
        const FormShape after = shape();
        EXPECT_EQ(after, before) << describe(before) << " -> " << describe(after);
        if (page_scroll) {
          EXPECT_EQ(page_scroll->verticalScrollBar()->value(), scrolled) << "the page jumped";
        }
        tessaly::testing::save_screenshot(&window, QStringLiteral("rules_after_save_%1_%2x%3_%4")
                                                       .arg(QString::fromStdString(category))
                                                       .arg(size.width())
                                                       .arg(size.height())
                                                       .arg(round));
      }
    }
  }
}

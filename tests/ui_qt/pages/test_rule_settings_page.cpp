/*
 * Drives the rule settings page through its real widgets and checks what the user sees against
 * what the controller and the rule library hold. The fixture puts a controller over a database in
 * a temporary folder and a page over that controller; helpers then click switches, pick combo
 * entries and answer dialogs. Changes made behind the page's back, by loading or setting a field
 * on the controller, show up after refresh_from_controller(), so the tests call the two in that
 * order. Widget changes, layout and dialogs depend on queued events, which is why settle() follows
 * almost each action. The first half covers layout and field placement, the second saving,
 * loading, clearing, inheritance between heading levels and closing with unsaved edits.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "engine/rules/rule_library.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/rule_settings_page.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/services/rule_field_schema.h"

namespace rsp = tessaly::rule_settings_page;
namespace rl = tessaly::rule_library;
using tessaly::json::Value;
using tessaly::rule_controller::RuleController;

namespace {

// The literals in these tests are UTF-8 Chinese text, so they are decoded explicitly before being
// compared with what a widget shows.
QString qs(const char* s) { return QString::fromUtf8(s); }

// Handling one event can post others, such as a layout request after a show or resize. Three
// passes let such follow-up events run before a test reads sizes or states.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Owns the controller and the page for one test. build() has to run before the helpers that reach
// into the page, unless the test fills both pointers itself, as the header and library failure
// tests do.
class RuleSettingsPageTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite: icons and style sheet are global to the application, and sizes
  // measured by the layout tests depend on the style.
  static void SetUpTestSuite() {
    tessaly::icons::set_resource_directory(tessaly::testing::source_resource_directory());
    qApp->setStyleSheet(tessaly::theme::application_stylesheet());
  }

  // A page over a fresh library in a temporary folder.
  void build(int width = 1240, int height = 860) {
    controller = std::make_unique<RuleController>(dir.path() / "rules.db");
    page = std::make_unique<rsp::RuleSettingsPage>(controller.get());
    page->resize(width, height);
    page->show();
    settle();
  }
  // A stored rule set made directly in the library with a few fields changed.
  std::int64_t store_rule(const std::string& name, const std::map<std::string, Value>& changes) {
    // Works on a copy of the defaults, so a test names just the fields that matter to it. The path
    // is the one build() uses, which is why a rule stored before or after build() can be loaded by
    // its id.
    Value rules = *tessaly::rule_parser::DEFAULT_RULES;
    for (const auto& [field, value] : changes) rules[field] = value;
    return rl::create_rule(name, rules, dir.path() / "rules.db").rule_id();
  }

  // Finds the widget bound to a field and casts it to the type the test needs. ASSERT macros work
  // only in functions returning void, so a missing or wrongly typed control is recorded with
  // EXPECT and comes back as null.
  template <typename T>
  T* control(const char* field) {
    auto* widget = qobject_cast<T*>(page->bound_control(field));
    EXPECT_NE(widget, nullptr) << field;
    return widget;
  }
  // Flips the switch rather than setting it, so two calls bring it back. It serves check boxes and
  // radio buttons alike through their common base. Qt's click() does nothing on a disabled button,
  // but it does work on one that stands in a hidden panel.
  void click_switch(const char* field) {
    auto* button = control<QAbstractButton>(field);
    button->click();
    settle();
  }
  // Sets the entry from code, which Qt allows on a disabled combo too. The match is on the whole
  // text. A failed ASSERT leaves this helper but not the calling test.
  void choose(const char* field, const char* text) {
    auto* combo = control<QComboBox>(field);
    const int index = combo->findText(qs(text));
    ASSERT_GE(index, 0) << text;
    combo->setCurrentIndex(index);
    settle();
  }
  // Clicks the button with this text in the page's open dialog.
  void click_in_dialog(const char* text) {
    tessaly::dialogs::UnifiedDialog* dialog = page->active_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    // Looks for a visible button with exactly this text and stops at the first one. Returning
    // right after the click matters, because the click may close the dialog or put another in its
    // place, and the list of its buttons is then out of date.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == qs(text) && button->isVisible()) {
        button->click();
        settle();
        return;
      }
    }
    FAIL() << "no button " << text;
  }
  // True when a visible dialog has a label with exactly this text, whether that is its title or
  // its message; the refused save test looks up both this way. Visibility is checked as well as
  // the pointer because active_dialog() can still return a dialog that has been closed.
  bool dialog_open(const char* title) const {
    tessaly::dialogs::UnifiedDialog* dialog = page->active_dialog();
    if (!dialog || !dialog->isVisible()) return false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (label->text() == qs(title)) return true;
    return false;
  }
  // Gives strings without the quotes that dump() would add, so they compare directly with combo
  // texts; other types come out as JSON, for example true or 12. at() throws when the field is
  // absent.
  QString value_text(const char* field) const {
    const Value& value = controller->rules().at(field);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
  }

  // Members are destroyed in reverse order: the page first, then the controller it points to, then
  // the folder holding the database. Keep this declaration order, as the page has just a raw
  // pointer.
  tessaly::testing::TempDir dir;
  std::unique_ptr<RuleController> controller;
  std::unique_ptr<rsp::RuleSettingsPage> page;
};

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(RuleSettingsPageTest, BindsEveryOfferedFieldOnceSplitBetweenHeadingCardsAndPanels) {
  build();
  std::set<std::string> seen;
  std::set<std::string> in_heading_cards;
  for (const auto& [field, widget] : page->bound_controls()) {
    // insert() reports false for a field already in the set, so a field bound to two widgets fails
    // here by name.
    EXPECT_TRUE(seen.insert(field).second) << field;
    if (page->heading_scroll()->isAncestorOf(widget)) in_heading_cards.insert(field);
    // Every switch the page offers is a check the summary counts.
    if (qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_TRUE(tessaly::rule_controller::is_check_switch(field)) << field;
    }
  }
  // The page offers every editable setting (and the location switch) except the two colour twins;
  // the heading cards hold the editable settings of the levels.
  std::set<std::string> offered{"location_enabled"};
  std::set<std::string> heading_keys;
  for (const auto& spec : tessaly::rule_field_schema::RULE_FIELD_SCHEMA) {
    if (!spec.user_editable) continue;
    if (spec.field_name == "body_color_black_enabled" || spec.field_name == "table_color_black_enabled") continue;
    offered.insert(spec.field_name);
    if (spec.field_name.starts_with("level")) heading_keys.insert(spec.field_name);
  }
  EXPECT_EQ(seen, offered);
  EXPECT_EQ(in_heading_cards, heading_keys);
  EXPECT_EQ(seen.count("location_enabled"), 1u);
  EXPECT_EQ(seen.count("body_color_black_enabled"), 0u);
  EXPECT_EQ(seen.count("table_color_black_enabled"), 0u);
  EXPECT_EQ(page->selected_category(), qs("标题与编号"));
  EXPECT_FALSE(page->more_headings_expanded());
  // isHidden() tells whether the container itself was hidden, whatever the state of its parents,
  // so this holds even if an ancestor is not on screen.
  EXPECT_TRUE(page->more_headings_container()->isHidden());
  EXPECT_EQ(page->more_headings_button()->text(), qs("展开3—6级标题设置"));
}

TEST_F(RuleSettingsPageTest, TextHygieneStandsUnderCommonRulesAndContentHoldsItsThreeSwitches) {
  build();
  const auto text_fields = rsp::category_field_names("文字与段落");
  for (std::string_view field : rsp::FULL_TEXT_STANDARD_RULE_FIELDS)
    EXPECT_EQ(std::count(text_fields.begin(), text_fields.end(), std::string(field)), 0) << field;
  auto* common = page->category_panel(qs("通用规则"));
  for (std::string_view field : rsp::COMMON_RULE_FIELDS)
    EXPECT_TRUE(common->isAncestorOf(page->bound_control(field))) << field;

  // Switches of "内容与匿名" in display order, with their groups.
  auto* content = page->category_panel(qs("内容与匿名"));
  // A vector keeps the order in which bound_controls() lists the fields, so the comparison below
  // checks the display order along with the names and groups.
  std::vector<std::pair<std::string, QString>> switches;
  for (const auto& [field, widget] : page->bound_controls())
    if (content->isAncestorOf(widget) && qobject_cast<QAbstractButton*>(widget))
      switches.emplace_back(field, rsp::rule_section_group("内容与匿名", field));
  const std::vector<std::pair<std::string, QString>> expected = {
      {"sensitive_enabled", qs("身份信息与联系方式")},
      {"project_residual_enabled", qs("工程名称与地名残留")},
      {"location_enabled", qs("工程名称与地名残留")},
  };
  EXPECT_EQ(switches, expected);
  EXPECT_EQ(content->group_card(qs("工程名称与地名残留"))->description_label()->text(),
            qs("开启后将非白名单工程名称和地名列为疑似项，供人工确认"));
}

// Each setting's group is one of its category's groups on the page (the heading levels have cards
// instead of groups).
TEST(RuleSettingsPageGroups, EverySettingStandsInAGroupOfItsCategory) {
  // Walks the settings table without creating a page. The category and group names in the table
  // must match those in RULE_SECTION_GROUPS, or a setting would have no group to stand in.
  for (const auto& row : tessaly::rule_settings::all()) {
    if (row.category == rsp::HEADING_CATEGORY) continue;
    const auto entry = std::find_if(std::begin(rsp::RULE_SECTION_GROUPS), std::end(rsp::RULE_SECTION_GROUPS),
                                    [&](const rsp::SectionGroups& groups) { return groups.category == row.category; });
    // Has to stop the test on failure, since the lines after it dereference the entry.
    ASSERT_NE(entry, std::end(rsp::RULE_SECTION_GROUPS)) << row.key;
    EXPECT_NE(std::find(entry->groups.begin(), entry->groups.end(), row.group), entry->groups.end()) << row.key;
    // Group names are string views, which need not end in a null character, so the length is
    // passed along with the data.
    EXPECT_EQ(rsp::rule_section_group(row.category, row.key), QString::fromUtf8(row.group.data(), row.group.size()));
  }
}

TEST_F(RuleSettingsPageTest, TableAndGraphicFieldsFollowGroupsSubgroupsAndPictureParagraphOrder) {
  const auto fields = rsp::category_field_names("表格与图形");
  // Position of a field in the category's list. A field that is not there gets the list's length,
  // which is larger than the position of each field that is.
  auto at = [&](const char* field) {
    return std::find(fields.begin(), fields.end(), std::string(field)) - fields.begin();
  };
  const char* picture_order[] = {"picture_paragraph_alignment_enabled", "picture_paragraph_first_indent_enabled",
                                 "picture_paragraph_left_indent_enabled", "picture_paragraph_right_indent_enabled"};
  for (std::size_t i = 1; i < std::size(picture_order); ++i)
    EXPECT_LT(at(picture_order[i - 1]), at(picture_order[i])) << picture_order[i];
  // groups in order, object formats before content formats
  EXPECT_LT(at("table_border_enabled"), at("table_font_enabled"));
  EXPECT_LT(at("table_first_indent_enabled"), at("picture_residual_enabled"));
  EXPECT_LT(at("picture_color_black_enabled"), at("picture_paragraph_alignment_enabled"));
  EXPECT_LT(at("picture_paragraph_right_indent_unit"), at("forbidden_objects_enabled"));
  EXPECT_LT(at("native_group_alignment_enabled"), at("textbox_font_enabled"));
}

// Traces one splitter through both modes. At 999 wide the left part is 180, at 1000 it becomes
// 210. Once it is moved to 170, growing to 1300 stays in the wide mode and keeps 170, while
// shrinking to 900 changes the mode and sets 180 again.
TEST_F(RuleSettingsPageTest, SplitterFollowsTheWidthModeOnlyWhenItChanges) {
  build(999);
  EXPECT_EQ(page->rule_splitter()->sizes().at(0), 180);
  page->resize(1000, 860);
  settle();
  EXPECT_EQ(page->rule_splitter()->sizes().at(0), 210);
  // Stands in for the user dragging the handle.
  page->rule_splitter()->setSizes({170, 800});
  settle();
  page->resize(1300, 860);
  settle();
  EXPECT_EQ(page->rule_splitter()->sizes().at(0), 170);
  page->resize(900, 860);
  settle();
  EXPECT_EQ(page->rule_splitter()->sizes().at(0), 180);
}

// The header's buttons stay inside it when the page is first laid out hidden and shown with
// other sizes (a scaled screen, another sheet) and when a stored rule brings "另存为新规则".
TEST_F(RuleSettingsPageTest, TheHeaderHoldsItsButtonsOnceShown) {
  controller = std::make_unique<RuleController>(dir.path() / "rules.db");
  page = std::make_unique<rsp::RuleSettingsPage>(controller.get());
  // Done by hand instead of through build(), because the order is the point: the page is sized and
  // settled while hidden, then gets a larger button font, and is shown only after that. Sizes
  // worked out before the show would no longer fit.
  page->resize(512, 560);
  settle();
  page->setStyleSheet(QStringLiteral("QPushButton { font-size: 19px; }"));
  page->show();
  settle();
  const auto expect_inside = [this](const char* when) {
    QWidget* header = page->load_button()->parentWidget();
    for (QPushButton* button : {page->load_button(), page->clear_button(), page->save_as_button(), page->save_button()}) {
      if (!button->isVisible()) continue;
      // Moves the button's rectangle into the header's coordinates, since its own position is
      // relative to its direct parent. Hidden buttons are skipped, as their geometry need not be
      // current.
      const QRect in_header(button->mapTo(header, QPoint(0, 0)), button->size());
      EXPECT_TRUE(header->rect().contains(in_header)) << when << ": " << button->text().toStdString();
    }
  };
  expect_inside("shown");
  controller->load(store_rule("甲规则", {}));
  page->refresh_from_controller();
  settle();
  // Without this the second check could pass simply because the button it was added for was
  // skipped as hidden.
  ASSERT_TRUE(page->save_as_button()->isVisible());
  expect_inside("stored");
}

TEST_F(RuleSettingsPageTest, PageMarginsNarrowBelow760) {
  build();
  // hosted without a layout, so that the page takes exactly the width it is given
  QWidget host;
  host.resize(1400, 900);
  // Giving a widget a new parent hides it, hence the second show() below. Inside a host without a
  // layout, resize() alone decides the page's width.
  page->setParent(&host);
  host.show();
  page->show();
  page->resize(759, 860);
  settle();
  // The limit lies between 759 and 760, so the test means nothing unless the page really took this
  // width.
  ASSERT_EQ(page->width(), 759);
  // The margins are those of the page's scrolling content.
  QLayout* content = page->findChild<QWidget*>(QStringLiteral("rulePageContent"))->layout();
  EXPECT_EQ(content->contentsMargins(), QMargins(12, 10, 12, 12));
  page->resize(760, 860);
  settle();
  EXPECT_EQ(content->contentsMargins(), QMargins(28, 20, 34, 24));
  // A QWidget deletes its children when it is destroyed. The page has to leave the host before the
  // host goes out of scope, or it would be deleted here and once more by the fixture's pointer.
  page->setParent(nullptr);  // the fixture owns it
}

TEST_F(RuleSettingsPageTest, HeadingCardColumnsRowsAndHeightsByWidth) {
  build();
  struct Case {
    int width, columns, rows, minimum_height;
  };
  // The widths sit on both sides of a change: 439 gives two columns in five rows, 440 gives three
  // in four, and 690 gives five in two. Fewer rows need less height, so the minimum falls from 306
  // to 210 to 160.
  for (const Case c : {Case{439, 2, 5, 306}, Case{440, 3, 4, 210}, Case{690, 5, 2, 160}, Case{439, 2, 5, 306}}) {
    QWidget host;
    host.resize(900, 500);
    // The row stands alone here, with a callback that ignores the controls it would bind, so its
    // width is free of the page's own layout.
    rsp::HeadingRuleRow row(1, [](const std::string&, QWidget*) {}, &host);
    host.show();
    row.resize(c.width, 400);
    settle();
    ASSERT_EQ(row.width(), c.width);
    EXPECT_EQ(row.column_count(), c.columns) << c.width;
    EXPECT_EQ(row.row_count(), c.rows) << c.width;
    EXPECT_EQ(row.minimum_card_height(), c.minimum_height) << c.width;
    EXPECT_GE(row.minimumSizeHint().height(), c.minimum_height) << c.width;
    // the rows' controls are never squeezed: the card is as tall as its content asks
    EXPECT_GE(row.minimumSizeHint().height(), row.layout()->sizeHint().height()) << c.width;
  }
}

TEST_F(RuleSettingsPageTest, DefaultSamplesOfLevelsFiveAndSixJoinOnlyTheirOwnCombo) {
  build();
  // Length of the pattern list shared by the levels. Level 4 has just these entries, while levels
  // 5 and 6 have one more each, their own default sample.
  const int base = static_cast<int>(std::size(tessaly::rule_form::NUMBER_PATTERN_ITEMS));
  EXPECT_EQ(control<QComboBox>("level4_pattern")->count(), base);
  auto* five = control<QComboBox>("level5_pattern");
  auto* six = control<QComboBox>("level6_pattern");
  EXPECT_EQ(five->count(), base + 1);
  EXPECT_EQ(six->count(), base + 1);
  EXPECT_EQ(five->currentText(), qs("1.1.1.1"));
  EXPECT_EQ(six->currentText(), qs("1.1.1.1.1"));
  // findText() gives -1 for a missing text: the sample of level 6 must not turn up in the list of
  // level 5.
  EXPECT_LT(five->findText(qs("1.1.1.1.1")), 0);
  page->refresh_from_controller();
  EXPECT_EQ(five->count(), base + 1);  // stays, not added again
}

TEST_F(RuleSettingsPageTest, PressOnADisabledCellControlEnablesTheLevelAndOpensTheList) {
  build();
  // Level 4 belongs to the collapsible cards, so they are opened and scrolled to first; the mouse
  // press needs a combo that is on screen.
  page->set_more_headings_expanded(true);
  settle();
  auto* font = control<QComboBox>("level4_font");
  ASSERT_FALSE(font->isEnabled());
  page->heading_scroll()->ensureWidgetVisible(font);
  settle();
  QTest::mouseClick(font, Qt::LeftButton, {}, font->rect().center());
  settle();
  // One press has to do everything: tick the level's box, store true in the controller, enable the
  // combo and open its list.
  EXPECT_TRUE(control<QCheckBox>("level4_enabled")->isChecked());
  EXPECT_TRUE(tessaly::rule_controller::is_exactly_true(controller->rules().at("level4_enabled")));
  EXPECT_TRUE(font->isEnabled());
  EXPECT_TRUE(font->view()->isVisible());
  // An open popup grabs mouse and keyboard input, so it is closed before the test goes on.
  font->hidePopup();
  EXPECT_EQ(page->heading_row(4)->state_badge()->text(), qs("已启用"));
}

TEST_F(RuleSettingsPageTest, ScreenshotsOfEveryCategory) {
  build();
  int index = 0;
  for (const rsp::CategorySpec& spec : rsp::CATEGORY_SPECS) {
    page->category_card(QString::fromUtf8(spec.title.data(), spec.title.size()))->click();
    settle();
    EXPECT_EQ(page->selected_category().toStdString(), spec.title);
    EXPECT_TRUE(page->category_card(page->selected_category())->is_selected());
    tessaly::testing::save_screenshot(page.get(), QStringLiteral("category_%1").arg(++index));
  }
  // The loop leaves the last category selected; the button for levels 3 to 6 belongs to the
  // heading category, so that one is selected again first.
  page->category_card(qs("标题与编号"))->click();
  page->more_headings_button()->click();
  settle();
  EXPECT_TRUE(page->more_headings_expanded());
  EXPECT_EQ(page->more_headings_button()->text(), qs("收起3—6级标题设置"));
  tessaly::testing::save_screenshot(page.get(), QStringLiteral("headings_expanded"));
  page->resize(740, 760);
  settle();
  tessaly::testing::save_screenshot(page.get(), QStringLiteral("narrow"));
}

// The page figures are laid out by this program, not by Word: their groups say so.
TEST_F(RuleSettingsPageTest, ThePageFigureGroupsSayWhatTheirCountComesFrom) {
  build();
  page->category_card(qs("页面与结构"))->click();
  settle();
  int told = 0;
  for (QLabel* label : page->findChildren<QLabel*>()) {
    // isVisibleTo() leaves out labels in the panels of the other categories, which are hidden, so
    // the count covers just the category chosen above.
    if (!label->isVisibleTo(page.get())) continue;
    EXPECT_FALSE(label->text().contains(qs("最终版面"))) << label->text().toStdString();
    if (label->text() == qs("按本软件排版计算，可能与 Word 略有差异")) ++told;
  }
  EXPECT_EQ(told, 2);
}

// ---------------------------------------------------------------------------------------------
// Behaviour

TEST_F(RuleSettingsPageTest, AnEditUndoneByHandMakesTheRuleCleanAgain) {
  const std::int64_t id = store_rule("样例规则", {});
  build();
  controller->load(id);
  page->refresh_from_controller();
  EXPECT_EQ(page->save_state_badge()->text(), qs("已保存"));
  EXPECT_TRUE(page->save_as_button()->isVisible());
  EXPECT_EQ(page->save_button()->text(), qs("保存修改"));
  auto* terms = control<QLineEdit>("custom_sensitive_terms");
  // The x is typed and taken back as real key presses, so the field passes through the page's
  // normal edit handling. Being clean again shows that dirtiness follows the difference from the
  // saved rule, not the mere fact that something was edited.
  terms->setFocus();
  QTest::keyClicks(terms, "x");
  settle();
  EXPECT_EQ(page->save_state_badge()->text(), qs("有未保存修改"));
  EXPECT_TRUE(page->save_button()->isEnabled());
  QTest::keyClick(terms, Qt::Key_Backspace);
  settle();
  EXPECT_EQ(page->save_state_badge()->text(), qs("已保存"));
  EXPECT_FALSE(page->save_button()->isEnabled());
  EXPECT_FALSE(controller->dirty());
}

TEST_F(RuleSettingsPageTest, ANewlyEnabledLevelInheritsFromTheNearestEnabledLevelOnce) {
  build();
  page->set_more_headings_expanded(true);
  click_switch("level1_enabled");
  choose("level1_font", "黑体");
  choose("level1_size_pt", "三号");
  choose("level1_alignment", "居中");
  choose("level1_bold", "必须加粗");
  // Read before the level is switched on. The pattern and the outline level are the level's own
  // and must survive the copying from level 1.
  const QString own_pattern = value_text("level2_pattern");
  const QString own_outline = value_text("level2_outline_level");
  click_switch("level2_enabled");
  EXPECT_EQ(value_text("level2_font"), qs("黑体"));
  EXPECT_EQ(control<QComboBox>("level2_font")->currentText(), qs("黑体"));
  EXPECT_EQ(control<QComboBox>("level2_size_pt")->currentText(), qs("三号"));
  EXPECT_EQ(value_text("level2_alignment"), qs("居中"));
  EXPECT_EQ(value_text("level2_bold"), qs("必须加粗"));
  // Checks the whole list of inherited suffixes on the stored values, so a suffix added to the
  // list but not copied is caught as well.
  for (std::string_view suffix : rsp::HEADING_INHERITED_SUFFIXES) {
    const std::string field(suffix);
    EXPECT_TRUE(tessaly::rule_controller::values_equal(controller->rules().at("level2_" + field),
                                                       controller->rules().at("level1_" + field)))
        << field;
  }
  EXPECT_EQ(value_text("level2_pattern"), own_pattern);
  EXPECT_EQ(value_text("level2_outline_level"), own_outline);

  // once per level: off and on again copies nothing new
  click_switch("level2_enabled");
  // Level 1 moves on to 楷体 while level 2 is off. Level 2 has already inherited, so switching it on
  // again keeps the 黑体 it copied the first time.
  choose("level1_font", "楷体");
  click_switch("level2_enabled");
  EXPECT_EQ(value_text("level2_font"), qs("黑体"));

  // no enabled source: nothing, and the level may still inherit later
  click_switch("level1_enabled");
  // Levels 1 and 2 are now both off, so level 3 finds no source: it keeps its default font and is
  // not entered in inherited_levels().
  click_switch("level2_enabled");
  click_switch("level3_enabled");
  EXPECT_TRUE(tessaly::rule_controller::values_equal(controller->rules().at("level3_font"),
                                                     tessaly::rule_parser::DEFAULT_RULES["level3_font"]));
  EXPECT_EQ(page->inherited_levels().count(3), 0u);
  // Level 1 comes back on, then level 3 goes off and on. Level 2 is nearer but disabled, so the
  // copy comes from level 1, which gives 楷体 and not the 黑体 of level 2.
  click_switch("level1_enabled");
  click_switch("level3_enabled");
  click_switch("level3_enabled");
  EXPECT_EQ(value_text("level3_font"), qs("楷体"));

  // a level not at its defaults is handled without copying, until a clear
  controller->set_field("level4_font", Value("仿宋"));
  page->refresh_from_controller();
  click_switch("level4_enabled");
  EXPECT_EQ(value_text("level4_font"), qs("仿宋"));
  EXPECT_EQ(page->inherited_levels().count(4), 1u);
}

TEST_F(RuleSettingsPageTest, ControllerRewritesOrientationAndRadioPairs) {
  build();
  page->select_category(qs("页面与结构"));
  // Starting point for the pair of rules that follow: switching the check on while both directions
  // are allowed moves the mode to 纵向, and choosing 纵横均可 again switches the check off and disables
  // the combo.
  ASSERT_EQ(control<QComboBox>("page_orientation_mode")->currentText(), qs("纵横均可"));
  click_switch("page_orientation_portrait_enabled");
  EXPECT_EQ(control<QComboBox>("page_orientation_mode")->currentText(), qs("纵向"));
  EXPECT_TRUE(control<QComboBox>("page_orientation_mode")->isEnabled());
  choose("page_orientation_mode", "纵横均可");
  EXPECT_FALSE(control<QCheckBox>("page_orientation_portrait_enabled")->isChecked());
  EXPECT_FALSE(control<QComboBox>("page_orientation_mode")->isEnabled());

  page->select_category(qs("表格与图形"));
  click_switch("picture_residual_enabled");
  EXPECT_TRUE(control<QRadioButton>("picture_residual_enabled")->isChecked());
  // The two picture options exclude each other. The stored value of the first is checked besides
  // its button, since the controller has to drop it too.
  click_switch("picture_review_enabled");
  EXPECT_FALSE(control<QRadioButton>("picture_residual_enabled")->isChecked());
  EXPECT_FALSE(tessaly::rule_controller::is_truthy(controller->rules().at("picture_residual_enabled")));
  EXPECT_TRUE(control<QCheckBox>("picture_color_black_enabled")->isEnabled());
  for (const char* field : {"picture_paragraph_alignment_enabled", "picture_paragraph_left_indent_enabled",
                            "picture_paragraph_right_indent_enabled", "picture_paragraph_first_indent_enabled"})
    EXPECT_TRUE(control<QCheckBox>(field)->isEnabled()) << field;
  // Choosing the second option frees the switches of the single checks, but the value beside each
  // stays disabled until its own switch is on.
  EXPECT_FALSE(control<QComboBox>("picture_paragraph_alignment")->isEnabled());
  EXPECT_FALSE(control<QLineEdit>("picture_paragraph_left_indent_value")->isEnabled());
}

TEST_F(RuleSettingsPageTest, TableLeftIndentNeedsLeftAlignment) {
  build();
  page->select_category(qs("表格与图形"));
  click_switch("table_alignment_enabled");
  choose("table_alignment", "居中");
  // The indent switch needs the alignment check to be on and set to 左对齐; the value field needs the
  // indent switch on top of that. Turning the alignment check off at the end disables both again.
  EXPECT_FALSE(control<QCheckBox>("table_left_indent_enabled")->isEnabled());
  choose("table_alignment", "左对齐");
  EXPECT_TRUE(control<QCheckBox>("table_left_indent_enabled")->isEnabled());
  EXPECT_FALSE(control<QLineEdit>("table_left_indent_value")->isEnabled());
  click_switch("table_left_indent_enabled");
  EXPECT_TRUE(control<QLineEdit>("table_left_indent_value")->isEnabled());
  click_switch("table_alignment_enabled");
  EXPECT_FALSE(control<QCheckBox>("table_left_indent_enabled")->isEnabled());
  EXPECT_FALSE(control<QLineEdit>("table_left_indent_value")->isEnabled());
}

TEST_F(RuleSettingsPageTest, RefusedSaveShowsTheFieldAndTheDialog) {
  build(1240, 640);
  // Starts from another category, so that the refused save has to change to the one holding the
  // missing field.
  page->select_category(qs("页面与结构"));
  click_switch("project_residual_enabled");
  page->save_button()->click();
  settle();
  EXPECT_EQ(page->selected_category(), qs("内容与匿名"));
  EXPECT_EQ(page->panel_stack()->currentWidget(), page->category_panel(qs("内容与匿名")));
  auto* name = control<QLineEdit>("current_project_name");
  // focusWidget() of the page names the child that last took focus inside it, so this works even
  // when the window is not the active one.
  EXPECT_EQ(page->focusWidget(), name);
  // A non-empty visible region means the field was also scrolled into view, which the low window
  // height makes worth checking.
  EXPECT_FALSE(name->visibleRegion().isEmpty());
  EXPECT_EQ(page->save_state_badge()->text(), qs("保存失败"));
  EXPECT_EQ(page->save_state_badge()->property("state").toString(), qs("保存失败"));
  EXPECT_TRUE(dialog_open("规则无法保存"));
  EXPECT_TRUE(dialog_open("启用其他工程名称残留检查后，必须填写本工程名称（白名单）。"));
  // A refused save must leave the edits pending and must not give the rule an id.
  EXPECT_TRUE(controller->dirty());
  EXPECT_FALSE(controller->rule_id().has_value());
  tessaly::testing::save_screenshot_over(page.get(), page->active_dialog(), QStringLiteral("save_refused"));
  click_in_dialog("我知道了");
  EXPECT_EQ(page->focusWidget(), name);
  // the next edit clears the override
  QTest::keyClicks(name, "abc");
  settle();
  EXPECT_EQ(page->save_state_badge()->text(), qs("有未保存修改"));
}

TEST_F(RuleSettingsPageTest, SavesAStoredRuleDirectlyAndANewOneThroughTheNamingDialog) {
  const std::int64_t id = store_rule("样例规则", {});
  build();
  controller->load(id);
  page->refresh_from_controller();
  page->select_category(qs("文件与提交"));
  click_switch("no_hyperlinks_enabled");
  page->save_button()->click();
  settle();
  // A rule that already has an id is saved without a question, so no dialog has been opened up to
  // here.
  EXPECT_EQ(page->active_dialog(), nullptr);
  EXPECT_FALSE(controller->dirty());
  EXPECT_EQ(page->save_state_badge()->text(), qs("已保存"));
  EXPECT_EQ(page->rule_name_label()->text(), qs("样例规则"));
  // Reads the rule from the library again rather than from the controller, which proves that the
  // change reached the database.
  EXPECT_TRUE(rl::get_rule(id, dir.path() / "rules.db").rules()->at("no_hyperlinks_enabled").get<bool>());
  EXPECT_NE(page->update_time_label()->text(), qs("更新时间：--"));

  // save as: a new rule named in the dialog becomes the current one
  click_switch("no_hyperlinks_enabled");
  page->save_as_button()->click();
  settle();
  auto* naming = qobject_cast<tessaly::dialogs::SaveRuleDialog*>(page->active_dialog());
  ASSERT_NE(naming, nullptr);
  naming->name_edit()->setText(qs("另一套规则"));
  click_in_dialog("保存");
  // Saving under another name moves the controller to a new id; the first rule keeps its own.
  EXPECT_NE(controller->rule_id(), id);
  EXPECT_EQ(page->rule_name_label()->text(), qs("另一套规则"));
  EXPECT_FALSE(controller->dirty());

  // a new rule: save opens the naming dialog; cancelling changes nothing
  page->clear_rules();
  settle();
  click_in_dialog("确认清空");
  click_switch("no_hyperlinks_enabled");
  page->save_button()->click();
  settle();
  ASSERT_NE(qobject_cast<tessaly::dialogs::SaveRuleDialog*>(page->active_dialog()), nullptr);
  tessaly::testing::save_screenshot_over(page.get(), page->active_dialog(), QStringLiteral("naming_dialog"));
  click_in_dialog("取消");
  // Cancelling the name must lose nothing: the edit is still pending, the rule still has no id,
  // and the same button can be pressed again.
  EXPECT_TRUE(controller->dirty());
  EXPECT_FALSE(controller->rule_id().has_value());
  page->save_button()->click();
  settle();
  qobject_cast<tessaly::dialogs::SaveRuleDialog*>(page->active_dialog())->name_edit()->setText(qs("新规则"));
  click_in_dialog("保存");
  EXPECT_TRUE(controller->rule_id().has_value());
  EXPECT_EQ(page->rule_name_label()->text(), qs("新规则"));
  EXPECT_EQ(page->save_button()->text(), qs("保存修改"));
  EXPECT_FALSE(page->save_button()->isEnabled());
}

TEST_F(RuleSettingsPageTest, ClearGivesTheDefaultsWithTheirDotsAndFigures) {
  const std::int64_t id = store_rule("样例规则", {{"paper_enabled", true}, {"level4_enabled", true}});
  build();
  controller->load(id);
  page->refresh_from_controller();
  page->set_more_headings_expanded(true);
  page->clear_rules();
  settle();
  EXPECT_TRUE(dialog_open("确认清空重新设置？"));
  click_in_dialog("确认清空");
  for (const rsp::CategorySpec& spec : rsp::CATEGORY_SPECS) {
    const QString title = QString::fromUtf8(spec.title.data(), spec.title.size());
    // The defaults alone leave these two categories configured. The stored rule also had 页面与结构 and
    // heading settings switched on, so their dots must go back.
    const bool configured = title == qs("文件与提交") || title == qs("内容与匿名");
    EXPECT_EQ(page->category_card(title)->is_configured(), configured) << spec.title;
    EXPECT_EQ(page->category_card(title)->status_dot()->toolTip(),
              configured ? qs("已设置检查规则") : qs("未设置检查规则"));
  }
  EXPECT_EQ(page->rule_name_label()->text(), qs("未命名规则"));
  EXPECT_EQ(page->save_state_badge()->text(), qs("未保存"));
  EXPECT_EQ(page->update_time_label()->text(), qs("更新时间：--"));
  EXPECT_EQ(page->metric_value(0)->text(), qs("2"));
  EXPECT_EQ(page->metric_value(1)->text(), qs("3"));
  EXPECT_EQ(page->metric_value(2)->text(), qs("3"));
  EXPECT_FALSE(page->save_button()->isEnabled());
  // With no stored rule behind the page there is nothing to save as a copy, so the button is
  // hidden and the save button waits for a first edit.
  EXPECT_TRUE(page->save_as_button()->isHidden());
  EXPECT_FALSE(page->more_headings_expanded());
  tessaly::testing::save_screenshot(page.get(), QStringLiteral("after_clear"));
}

TEST_F(RuleSettingsPageTest, LoadKeepsOrOpensTheLowerHeadingCards) {
  const std::int64_t upper = store_rule("一二级", {{"level1_enabled", true}, {"level2_enabled", true}});
  const std::int64_t lower = store_rule("四级", {{"level4_enabled", true}});
  build();
  // Loads a rule through the dialog as a user would. The ASSERT and FAIL macros leave just this
  // lambda.
  auto load = [&](std::int64_t id) {
    page->load_rule();
    settle();
    ASSERT_TRUE(dialog_open("加载规则"));
    tessaly::dialogs::UnifiedDialog* dialog = page->active_dialog();
    // the cards follow the library's order; pick the one whose name matches
    const QString name = QString::fromStdString(rl::get_rule(id, dir.path() / "rules.db").rule_name());
    // The cards' buttons share the text 加载, so the right one is found through its parent: the card
    // that also has a label with the rule's name.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() != qs("加载")) continue;
      QWidget* card = button->parentWidget();
      for (QLabel* label : card->findChildren<QLabel*>())
        if (label->text() == name) {
          button->click();
          settle();
          return;
        }
    }
    FAIL() << "no card for " << name.toStdString();
  };
  load(lower);
  EXPECT_EQ(controller->rule_id(), lower);
  EXPECT_TRUE(page->more_headings_expanded());
  EXPECT_TRUE(control<QCheckBox>("level4_enabled")->isChecked());
  // Closed by hand, the lower cards stay closed when a rule with just levels 1 and 2 is loaded.
  // Enabling level 5 then opens them, and saving leaves them open.
  page->set_more_headings_expanded(false);
  load(upper);
  EXPECT_FALSE(page->more_headings_expanded());
  click_switch("level5_enabled");
  EXPECT_TRUE(page->more_headings_expanded());
  page->save_button()->click();
  settle();
  EXPECT_FALSE(controller->dirty());
  EXPECT_TRUE(page->more_headings_expanded());
  // The current rule is still the upper one, so this loads the lower one, whose level 4 keeps the
  // cards open.
  load(upper == controller->rule_id() ? lower : upper);
  EXPECT_TRUE(page->more_headings_expanded());
}

TEST_F(RuleSettingsPageTest, DiscardingThenClosingTheLoadDialogKeepsTheEdits) {
  store_rule("样例规则", {});
  build();
  click_switch("level1_enabled");
  ASSERT_TRUE(controller->dirty());
  page->load_button()->click();
  settle();
  EXPECT_TRUE(dialog_open("规则尚未保存"));
  click_in_dialog("放弃修改");
  EXPECT_TRUE(dialog_open("加载规则"));
  tessaly::testing::save_screenshot_over(page.get(), page->active_dialog(), QStringLiteral("load_dialog"));
  // Agreeing to discard only leads on to the list of rules. The edits are given up when a rule is
  // really loaded, so closing the list instead keeps them all.
  page->active_dialog()->reject();
  settle();
  EXPECT_TRUE(controller->dirty());
  EXPECT_TRUE(control<QCheckBox>("level1_enabled")->isChecked());
  EXPECT_EQ(page->save_state_badge()->text(), qs("有未保存修改"));

  // cancelling the question drops the load
  page->load_button()->click();
  settle();
  click_in_dialog("取消");
  // The dialog object is still there after it closes, so the test asks for its visibility and not
  // for null.
  EXPECT_EQ(page->active_dialog()->isVisible(), false);
  EXPECT_TRUE(controller->dirty());
}

TEST_F(RuleSettingsPageTest, ALibraryFailureWhileLoadingLeavesThePageAsItWas) {
  // the library's folder is a plain file: listing cannot open it
  { std::ofstream(dir.path() / "blocked") << "x"; }
  // build() is not used because it would put the database straight into the folder. Here the
  // parent of rules.db is a file, so opening the library fails, but the controller and page can
  // still be created and edited.
  controller = std::make_unique<RuleController>(dir.path() / "blocked" / "rules.db");
  page = std::make_unique<rsp::RuleSettingsPage>(controller.get());
  page->resize(1240, 860);
  page->show();
  settle();
  click_switch("level1_enabled");
  page->load_button()->click();
  settle();
  click_in_dialog("放弃修改");
  EXPECT_TRUE(dialog_open("规则无法加载"));
  tessaly::testing::save_screenshot_over(page.get(), page->active_dialog(), QStringLiteral("load_failed"));
  click_in_dialog("我知道了");
  // The failure comes after the user agreed to discard, and even then the edits have to stay.
  EXPECT_TRUE(controller->dirty());
  EXPECT_TRUE(control<QCheckBox>("level1_enabled")->isChecked());
  EXPECT_EQ(page->save_state_badge()->text(), qs("有未保存修改"));
}

TEST_F(RuleSettingsPageTest, ExitResolution) {
  build();
  bool continued = false;
  // The return value tells the caller who goes on. False means nothing is unsaved: no dialog
  // opens, the callback is not run, and the caller may close at once. True means the page has
  // taken over and runs the callback once the question is settled.
  EXPECT_FALSE(page->request_close_with_unsaved_resolution([&] { continued = true; }));
  EXPECT_EQ(page->active_dialog(), nullptr);
  EXPECT_FALSE(continued);

  click_switch("level1_enabled");
  EXPECT_TRUE(page->request_close_with_unsaved_resolution([&] { continued = true; }));
  EXPECT_TRUE(dialog_open("规则尚未保存"));
  click_in_dialog("保存修改");
  // an unnamed rule: the naming dialog, then the continuation
  EXPECT_FALSE(continued);
  ASSERT_NE(qobject_cast<tessaly::dialogs::SaveRuleDialog*>(page->active_dialog()), nullptr);
  click_in_dialog("保存");
  EXPECT_TRUE(continued);
  EXPECT_FALSE(controller->dirty());
  EXPECT_TRUE(controller->rule_id().has_value());
}

}  // namespace

// "保存修改" keeps every category's form as it was laid out: the same columns, no card emptied.
TEST_F(RuleSettingsPageTest, SavingChangesKeepsTheFormsLayout) {
  const std::int64_t id = store_rule("已存规则", {{"margin_enabled", true}});
  // Both rounds share one database, so the second, narrower page loads the rule with the changes
  // the first round saved.
  for (const QSize size : {QSize(1240, 860), QSize(760, 600)}) {
    build(size.width(), size.height());
    controller->load(id);
    page->refresh_from_controller();
    for (const char* category : {"页面与结构", "通用规则", "文字与段落"}) {
      SCOPED_TRACE(std::string(category) + " at " + std::to_string(size.width()));
      page->select_category(qs(category));
      settle();
      auto* panel = page->category_panel(qs(category));
      ASSERT_NE(panel, nullptr);
      const int columns = panel->column_count();
      // Columns and card heights are noted before the edit, as saving refreshes the whole page and
      // might lay the cards out anew or leave one empty.
      std::vector<int> heights;
      for (auto* card : panel->group_cards()) heights.push_back(card->height());
      // An edit, then "保存修改".
      click_switch(std::string(category) == "文字与段落" ? "body_bold_forbidden" : "paper_enabled");
      ASSERT_TRUE(controller->dirty());
      ASSERT_EQ(page->save_button()->text(), qs("保存修改"));
      page->save_button()->click();
      settle();
      // Runs the event loop a little longer than settle() does, so that a layout change put off by
      // a short timer would still show up in the comparison.
      QTest::qWait(20);
      ASSERT_FALSE(controller->dirty());
      EXPECT_EQ(panel->column_count(), columns);
      std::vector<int> after;
      for (auto* card : panel->group_cards()) after.push_back(card->height());
      EXPECT_EQ(after, heights);
      tessaly::testing::save_screenshot(
          page.get(), QStringLiteral("after_save_%1_%2").arg(qs(category)).arg(size.width()));
    }
  }
}

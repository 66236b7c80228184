/*
 * Builds rule form panels from lists of field names and checks them as a user and a settings page
 * meet them: grid places, texts, enabled states and the controls handed over for binding. Where a
 * panel is built, a Registry collects its controls by field name during construction; the tests
 * then act through value writes, mouse clicks or resizes and read the outcome back from the
 * widgets. Geometry is read after resize_shown where it depends on the panel's width, because the
 * column count follows that width. The application style sheet has to be in place before widgets
 * are measured, since it takes part of a control's width.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QVariantMap>

#include <map>
#include <string>
#include <vector>

#include "engine/base/json.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/rule_settings_page.h"
#include "ui_qt/widgets/rule_form.h"

namespace rf = tessaly::rule_form;
using tessaly::json::Value;

namespace {

// The literals are UTF-8, so they are decoded as such before being compared with widget texts or
// used to look up a group by title.
QString qs(const char* s) { return QString::fromUtf8(s); }

// What the page's binding receives: every control once, in order.
struct Registry {
  // Keeps the sequence of registration, which the map below loses because it sorts by field name.
  std::vector<std::string> order;
  std::map<std::string, QWidget*> controls;
  // The returned function holds a pointer to this Registry, so the Registry must stay in place
  // while a panel can still call it; the tests declare it before the panel. A second registration
  // of a field records a failure but does not stop: the name goes into order again and the later
  // control replaces the earlier one.
  rf::RegisterControl callback() {
    return [this](const std::string& field, QWidget* control) {
      if (controls.count(field)) ADD_FAILURE() << field << " registered twice";
      order.push_back(field);
      controls[field] = control;
    };
  }
  // Returns null, after recording a failure, when the field is unknown or its control has another
  // type. The test keeps running, so a caller that goes on to dereference the result relies on the
  // control being there.
  template <typename T>
  T* get(const std::string& field) {
    // The subscript inserts a null entry for an unknown field, and qobject_cast passes that null
    // through.
    auto* control = qobject_cast<T*>(controls[field]);
    EXPECT_NE(control, nullptr) << field;
    return control;
  }
};

// The defaults describe no real grid position: a row of -1 and a span of 0 differ from anything a
// laid-out widget can have, so a widget missing from the grid fails the comparison instead of
// matching by chance.
struct Place {
  int row = -1, column = -1, row_span = 0, column_span = 0;
  bool operator==(const Place&) const = default;
};
// Lets GoogleTest print readable places, alone or inside a vector, when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << "(" << p.row << "," << p.column << " span " << p.column_span << ")";
}

// Finds widgets placed directly in this grid. One nested in a cell or placed in another group's
// grid has index -1 and gets the default Place.
Place place_of(QGridLayout* grid, QWidget* widget) {
  Place p;
  const int index = grid->indexOf(widget);
  if (index >= 0) grid->getItemPosition(index, &p.row, &p.column, &p.row_span, &p.column_span);
  return p;
}

class RuleFormPanelTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. It needs an existing application object, because
  // qApp is dereferenced here. The sheet is set on the application, so it reaches the widgets that
  // the tests create afterwards.
  static void SetUpTestSuite() {
    tessaly::icons::set_resource_directory(tessaly::testing::source_resource_directory());
    qApp->setStyleSheet(tessaly::theme::application_stylesheet());
  }
};

// Shows the widget and handles pending events, so that resize and layout work is done before a
// caller measures anything. The assertion catches a widget whose minimum width is larger than the
// width asked for. A failure there leaves this helper but not the calling test, which continues
// with the failure recorded.
void resize_shown(QWidget& widget, int width) {
  widget.resize(width, 600);
  widget.show();
  QApplication::processEvents();
  ASSERT_EQ(widget.width(), width);
}

// The expected heading places in GridPlacesCellsByTheirKind are listed in this order, so a change
// here must be matched there.
const std::vector<std::string> HEADING_FIELDS{"heading_numbering_hierarchy_enabled", "heading_single_child_review_enabled",
                                              "heading_style_forbidden_enabled", "heading_auto_numbering_required_enabled"};

}  // namespace

// The column count changes at 520, 760 and 980 px. The static function and a really resized panel
// must agree on it.
TEST_F(RuleFormPanelTest, ColumnsFollowThePanelWidth) {
  Registry registry;
  rf::RuleCategoryPanel panel(qs("页面与结构"), {"no_header_enabled", "no_footer_enabled"}, registry.callback());
  // This is the count before the panel has been shown or given a width.
  EXPECT_EQ(panel.column_count(), 2);
  struct Case {
    int width, columns;
  };
  // Each threshold is tried on both sides, for example 519 gives one column and 520 gives two. The
  // 300 px case stands last so that the panel also has to shrink from four columns straight to
  // one.
  for (const Case& c : {Case{519, 1}, Case{520, 2}, Case{759, 2}, Case{760, 3}, Case{979, 3}, Case{980, 4}, Case{300, 1}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(rf::RuleCategoryPanel::column_count_for(c.width), c.columns);
    resize_shown(panel, c.width);
    EXPECT_EQ(panel.column_count(), c.columns);
    QGridLayout* grid = panel.group_cards().front()->content_grid();
    // Columns past the current count must go back to a stretch of 0. After the step from 980 to
    // 300 px, columns 1 to 3 would otherwise still claim a share of the width while holding no
    // cells.
    for (int column = 0; column < 4; ++column) EXPECT_EQ(grid->columnStretch(column), column < c.columns ? 1 : 0);
  }
  // Without a group function every cell belongs to a group named like the panel.
  ASSERT_EQ(panel.group_cards().size(), 1u);
  EXPECT_EQ(panel.group_cards().front()->text(), qs("页面与结构"));
  EXPECT_EQ(panel.objectName(), qs("titlePanel"));
  EXPECT_EQ(panel.rule_scroll()->objectName(), qs("ruleFormScroll"));
  EXPECT_EQ(panel.rule_scroll()->widget()->objectName(), qs("ruleFormCanvas"));
  EXPECT_EQ(panel.rule_scroll()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("ruleCheckModeLegend")), nullptr);
}

TEST_F(RuleFormPanelTest, GridPlacesCellsByTheirKind) {
  Registry registry;
  // Thirteen names produce ten cells: the two alignment fields and body_serial_allowed are shown
  // inside the cell of the switch they belong to.
  const std::vector<std::string> fields{
      // 标题通用检查: two logical columns.
      "heading_numbering_hierarchy_enabled", "heading_single_child_review_enabled", "heading_style_forbidden_enabled",
      "heading_auto_numbering_required_enabled",
      // 对象: a double-width cell after two single ones.
      "no_header_enabled", "no_footer_enabled", "textbox_object_alignment_enabled", "textbox_object_alignment",
      "textbox_object_alignment_reference",
      // 正文: a full-row cell between single ones.
      "body_italic_forbidden", "body_serial_enabled", "body_serial_allowed", "body_underline_forbidden"};
  const auto group_of = [](const std::string& field) {
    if (field.starts_with("heading_")) return qs("标题通用检查");
    if (field.starts_with("body_")) return qs("正文");
    return qs("对象");
  };
  // The empty argument after group_of stands where a subgroup function could go, so no subgroup
  // titles take up rows here. The last argument is the preferred order of the groups.
  rf::RuleCategoryPanel panel(qs("标题与编号"), fields, registry.callback(), group_of, {},
                              {qs("不存在的分组"), qs("对象")});
  // The given order first, then the others by their first cell; a title without cells is skipped.
  std::vector<QString> titles;
  for (auto* card : panel.group_cards()) titles.push_back(card->text());
  EXPECT_EQ(titles, (std::vector<QString>{qs("对象"), qs("标题通用检查"), qs("正文")}));

  struct Case {
    int width;
    std::vector<Place> heading, objects, body;
  };
  // The widths give three, four, two and one columns. The two heading columns share the grid
  // columns as 2 and 1 at 900 px and as 2 and 2 at 1000 px. The double-width object cell finds
  // just one column left at 900 px and wraps to row 1, while at 1000 px it fits at column 2. The
  // full-row body cell spans the whole grid and pushes the next single cell onto a new row.
  const Case cases[] = {
      {900,
       {{0, 0, 1, 2}, {0, 2, 1, 1}, {1, 0, 1, 2}, {1, 2, 1, 1}},
       {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 2}},
       {{0, 0, 1, 1}, {1, 0, 1, 3}, {2, 0, 1, 1}}},
      {1000,
       {{0, 0, 1, 2}, {0, 2, 1, 2}, {1, 0, 1, 2}, {1, 2, 1, 2}},
       {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 2}},
       {{0, 0, 1, 1}, {1, 0, 1, 4}, {2, 0, 1, 1}}},
      {600,
       {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}},
       {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 2}},
       {{0, 0, 1, 1}, {1, 0, 1, 2}, {2, 0, 1, 1}}},
      {400,
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}},
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}},
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}}},
  };
  // Takes the field that starts each cell and looks in the grid of the named group, so a cell that
  // landed in the wrong group shows up as the default Place.
  const auto places = [&](const char* group, const std::vector<std::string>& starts) {
    std::vector<Place> out;
    QGridLayout* grid = panel.group_card(qs(group))->content_grid();
    for (const std::string& field : starts) out.push_back(place_of(grid, panel.cell_of(field)));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    resize_shown(panel, c.width);
    EXPECT_EQ(places("标题通用检查", HEADING_FIELDS), c.heading);
    EXPECT_EQ(places("对象", {"no_header_enabled", "no_footer_enabled", "textbox_object_alignment_enabled"}), c.objects);
    EXPECT_EQ(places("正文", {"body_italic_forbidden", "body_serial_enabled", "body_underline_forbidden"}), c.body);
  }
  // With wrong places already recorded, the screenshots and height checks below would add nothing
  // useful.
  if (HasFailure()) return;
  // Fields shown inside another field's cell start no cell of their own.
  EXPECT_EQ(panel.cell_of("textbox_object_alignment_reference"), nullptr);
  EXPECT_EQ(panel.cells().size(), 4u + 3u + 3u);
  resize_shown(panel, 1000);
  tessaly::testing::save_screenshot(&panel, QStringLiteral("panel_four_columns"));
  // Going from 1000 to 700 px drops the panel from four columns to two, so the cells need more
  // rows. The loop below measures them right after that change.
  resize_shown(panel, 700);
  tessaly::testing::save_screenshot(&panel, QStringLiteral("panel_two_columns"));
  // After a change of column count the cards take the height of their new rows at once.
  for (QWidget* cell : panel.cells())
    EXPECT_GE(cell->height(), cell->sizeHint().height()) << cell->property(rf::RULE_FIELD_NAME).toString().toStdString();
}

TEST_F(RuleFormPanelTest, SubgroupTitlesStandOnRowsOfTheirOwn) {
  Registry registry;
  const std::vector<std::string> fields{"picture_color_black_enabled", "picture_paragraph_alignment_enabled",
                                        "picture_paragraph_alignment", "picture_paragraph_left_indent_enabled",
                                        "picture_paragraph_left_indent_value", "picture_paragraph_left_indent_unit",
                                        "no_header_enabled"};
  // The longer prefix must be tested first, because names that begin with picture_paragraph_ also
  // begin with picture_ and would end up in the wrong subgroup.
  const auto subgroup_of = [](const std::string& field) {
    if (field.starts_with("picture_paragraph_")) return qs("嵌入式图片所在段落格式");
    if (field.starts_with("picture_")) return qs("图片");
    return qs("其他");
  };
  // Without a group function there is a single card, so all three subgroups share the grid of the
  // first one.
  rf::RuleCategoryPanel panel(qs("表格与图形"), fields, registry.callback(), {}, subgroup_of);
  resize_shown(panel, 900);  // three columns
  QGridLayout* grid = panel.group_cards().front()->content_grid();
  // Looking up a title that was not found yields a default Place, which fails the comparisons
  // below. The expected rows alternate at three columns: titles on 0, 2 and 4, with their cells on
  // 1, 3 and 5.
  std::map<QString, Place> titles;
  for (QLabel* label : panel.findChildren<QLabel*>(QStringLiteral("ruleSubgroupTitle"))) titles[label->text()] = place_of(grid, label);
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[qs("图片")], (Place{0, 0, 1, 3}));
  EXPECT_EQ(place_of(grid, panel.cell_of("picture_color_black_enabled")), (Place{1, 0, 1, 1}));
  EXPECT_EQ(titles[qs("嵌入式图片所在段落格式")], (Place{2, 0, 1, 3}));
  // A two-column subgroup: two logical columns over three grid columns.
  EXPECT_EQ(place_of(grid, panel.cell_of("picture_paragraph_alignment_enabled")), (Place{3, 0, 1, 2}));
  EXPECT_EQ(place_of(grid, panel.cell_of("picture_paragraph_left_indent_enabled")), (Place{3, 2, 1, 1}));
  EXPECT_EQ(titles[qs("其他")], (Place{4, 0, 1, 3}));
  EXPECT_EQ(place_of(grid, panel.cell_of("no_header_enabled")), (Place{5, 0, 1, 1}));
  EXPECT_EQ(panel.cell_of("no_header_enabled")->property(rf::RULE_SUBGROUP_TITLE).toString(), qs("其他"));
  // Titles are made once: a new column count reuses them.
  resize_shown(panel, 400);
  EXPECT_EQ(panel.findChildren<QLabel*>(QStringLiteral("ruleSubgroupTitle")).size(), 3);
  // In a single column the two paragraph cells stack on rows 3 and 4. The last title therefore
  // moves from row 4 to 5 and its cell from row 5 to 6.
  EXPECT_EQ(place_of(grid, panel.cell_of("no_header_enabled")), (Place{6, 0, 1, 1}));
}

TEST_F(RuleFormPanelTest, CellsRegisterTheirControlsInOrder) {
  Registry registry;
  rf::RuleCategoryPanel panel(
      qs("文字与段落"),
      {"body_line_spacing_enabled", "body_line_spacing_pt", "body_line_spacing_mode", "body_size_enabled", "body_size_pt",
       "sensitive_enabled", "custom_sensitive_terms", "body_italic_forbidden", "margin_top_cm", "margin_bottom_cm",
       "margin_left_cm", "margin_right_cm", "current_section_name"},
      registry.callback());
  // This is not the order of the names passed in. Inputs that sit beside a switch are registered
  // before it, so body_line_spacing_enabled comes after its value and mode. The margin fields,
  // which have no switch, keep their given order.
  EXPECT_EQ(registry.order,
            (std::vector<std::string>{"body_line_spacing_pt", "body_line_spacing_mode", "body_line_spacing_enabled",
                                      "body_size_pt", "body_size_enabled", "custom_sensitive_terms", "sensitive_enabled",
                                      "body_italic_forbidden", "margin_top_cm", "margin_bottom_cm", "margin_left_cm",
                                      "margin_right_cm", "current_section_name"}));
  // A switch: its label, tooltip, row and fixed standard.
  auto* italic = registry.get<QCheckBox>("body_italic_forbidden");
  EXPECT_EQ(italic->text(), qs("斜体"));
  EXPECT_EQ(italic->toolTip(), qs("勾选后启用此项检查"));
  // The row attribute leads from a control back to the cell that holds it.
  EXPECT_EQ(rf::object_attribute(italic, rf::RULE_ROW), panel.cell_of("body_italic_forbidden"));
  auto* standard = panel.cell_of("body_italic_forbidden")->findChild<QLabel*>(QStringLiteral("ruleStandardLabel"));
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->text(), qs("不允许斜体"));

  // The line-spacing mode shows short names and stores the long ones.
  auto* mode = registry.get<QComboBox>("body_line_spacing_mode");
  // At least 56 px, and wide enough for its longest name beside the arrow.
  EXPECT_GE(mode->width(), 56);
  EXPECT_GE(mode->width(), mode->fontMetrics().horizontalAdvance(qs("最小")) + 38);
  EXPECT_EQ(mode->count(), 3);
  EXPECT_EQ(mode->itemText(1), qs("最小"));
  // Writing and reading use the stored long name while the combo displays the short one. Swapping
  // the two would put the display text into the rules.
  rf::write_control_value(mode, "最小（磅）");
  EXPECT_EQ(mode->currentText(), qs("最小"));
  EXPECT_EQ(rf::read_control_value(mode), Value("最小（磅）"));
  auto* size_unit = panel.cell_of("body_size_enabled")->findChild<QLabel*>(QStringLiteral("ruleUnitLabel"));
  EXPECT_EQ(size_unit, nullptr);  // a size has no unit
  // The mode combo names the unit: no fixed unit label before it.
  EXPECT_EQ(panel.cell_of("body_line_spacing_enabled")->findChild<QLabel*>(QStringLiteral("ruleUnitLabel")), nullptr);

  // The stacked switch: the five kinds, then its input with the table's placeholder.
  QWidget* sensitive = panel.cell_of("sensitive_enabled");
  // The comparison depends on findChildren returning the badges in the order of the child lists,
  // so it checks their sequence as well as their texts.
  QStringList kinds;
  for (QLabel* badge : sensitive->findChildren<QLabel*>(QStringLiteral("identityScopeBadge"))) kinds << badge->text();
  EXPECT_EQ(kinds, (QStringList{qs("电话"), qs("邮箱"), qs("网址"), qs("疑似单位"), qs("疑似人员")}));
  auto* terms = registry.get<QLineEdit>("custom_sensitive_terms");
  EXPECT_EQ(terms->placeholderText(), qs("例如：公司简称；品牌名；特定人员姓名"));
  // The panel is never shown in this test, so this width must already be set when the control is
  // built and cannot come from a layout pass.
  EXPECT_EQ(terms->width(), 260);
  EXPECT_EQ(sensitive->findChild<QLabel*>(QStringLiteral("ruleDependentLabel"))->text(), qs("其他敏感词（可选补充）"));

  // The margin row.
  QWidget* margins = panel.cell_of("margin_top_cm");
  ASSERT_NE(margins, nullptr);
  EXPECT_EQ(margins->objectName(), qs("marginBoundsRow"));
  QStringList labels;
  for (QLabel* label : margins->findChildren<QLabel*>(QStringLiteral("ruleMarginLabel"))) labels << label->text();
  EXPECT_EQ(labels, (QStringList{qs("上边距"), qs("下边距"), qs("左边距"), qs("右边距")}));
  EXPECT_EQ(registry.get<QLineEdit>("margin_left_cm")->width(), 56);

  // A field that is no switch gets its label.
  auto* label = panel.cell_of("current_section_name")->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  // The expected text comes from the label function itself, so a new wording does not break this
  // check.
  EXPECT_EQ(label->text(), rf::visible_rule_label("current_section_name"));
}

TEST_F(RuleFormPanelTest, UnitCombosNameTheUnitAndFitTheirItems) {
  // Each switch with a value and a unit or mode combo beside it, and one table spacing pair.
  struct Case {
    const char* switch_field;
    std::vector<std::string> fields;
    const char* combo;
  };
  // The last case has no enabling switch: the unit field starts the cell and is also the combo
  // under test, with the value joining it.
  const std::vector<Case> cases{
      {"body_paragraph_before_enabled", {"body_paragraph_before_pt", "body_paragraph_before_unit"}, "body_paragraph_before_unit"},
      {"body_first_indent_enabled", {"body_first_indent_chars", "body_first_indent_unit"}, "body_first_indent_unit"},
      {"body_line_spacing_enabled", {"body_line_spacing_pt", "body_line_spacing_mode"}, "body_line_spacing_mode"},
      {"table_left_indent_enabled", {"table_left_indent_value", "table_left_indent_unit"}, "table_left_indent_unit"},
      {"table_paragraph_before_unit", {"table_paragraph_before_pt"}, "table_paragraph_before_unit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switch_field);
    Registry registry;
    std::vector<std::string> fields{c.switch_field};
    fields.insert(fields.end(), c.fields.begin(), c.fields.end());
    rf::RuleCategoryPanel panel(qs("文字与段落"), fields, registry.callback());
    resize_shown(panel, 900);
    EXPECT_EQ(panel.cell_of(c.switch_field)->findChildren<QLabel*>(QStringLiteral("ruleUnitLabel")).size(), 0);
    auto* combo = registry.get<QComboBox>(c.combo);
    ASSERT_NE(combo, nullptr);
    EXPECT_GE(combo->width(), 56);
    // An empty combo would let the loop below pass without checking anything.
    ASSERT_GT(combo->count(), 0);
    for (int i = 0; i < combo->count(); ++i) {
      // Borders, padding and the drop-down area of the style sheet take 38 px.
      EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 38, combo->width()) << combo->itemText(i).toStdString();
    }
  }
}

TEST_F(RuleFormPanelTest, RadioPairsAreExclusiveAndCanBothBeOff) {
  Registry registry;
  rf::RuleCategoryPanel panel(qs("表格与图形"),
                              {"picture_residual_enabled", "picture_review_enabled", "forbidden_objects_enabled",
                               "allow_textbox_objects", "native_shape_format_enabled"},
                              registry.callback());
  ASSERT_EQ(panel.radio_groups().size(), 2u);
  auto* residual = registry.get<QRadioButton>("picture_residual_enabled");
  auto* review = registry.get<QRadioButton>("picture_review_enabled");
  ASSERT_TRUE(residual && review);
  EXPECT_EQ(residual->text(), qs("图片"));
  rf::write_control_value(residual, true);
  // Selecting review must clear residual through the group they share, even though the value is
  // written by code and not clicked.
  rf::write_control_value(review, true);
  EXPECT_FALSE(residual->isChecked());
  // A reset to a rule set with both off shows neither selected.
  rf::write_control_value(residual, false);
  // At this point review is the selected button. Qt ignores setChecked(false) on the checked
  // button of an exclusive group, so a plain call would leave it selected; write_control_value has
  // to get past that.
  rf::write_control_value(review, false);
  EXPECT_FALSE(residual->isChecked());
  EXPECT_FALSE(review->isChecked());
  panel.show();
  // The click lands near the left edge at half height, where the indicator is. The middle of a
  // stretched button may be empty space that does not react. The panel is shown first so that the
  // button has its real height.
  QTest::mouseClick(residual, Qt::LeftButton, {}, QPoint(6, residual->height() / 2));
  EXPECT_TRUE(residual->isChecked());
  QTest::mouseClick(review, Qt::LeftButton, {}, QPoint(6, review->height() / 2));
  EXPECT_FALSE(residual->isChecked());
  EXPECT_TRUE(review->isChecked());
  // The objects switch shows its value field beside it.
  EXPECT_NE(registry.get<QCheckBox>("allow_textbox_objects"), nullptr);
}

TEST_F(RuleFormPanelTest, PageLayoutCells) {
  Registry registry;
  rf::RuleCategoryPanel panel(
      qs("页面与结构"),
      {"page_count_enabled", "page_count_compare", "page_count_value", "page_count_min", "page_count_max",
       "page_line_count_enabled", "page_line_count_compare", "page_line_count_value", "page_line_count_min",
       "page_line_count_max", "page_line_scope_start", "page_line_scope_end"},
      registry.callback());
  // These cells register differently from ordinary switch cells: the range inputs come first, then
  // the scope inputs if there are any, and the switch, comparison and value follow.
  EXPECT_EQ(registry.order,
            (std::vector<std::string>{"page_count_min", "page_count_max", "page_count_enabled", "page_count_compare",
                                      "page_count_value", "page_line_count_min", "page_line_count_max",
                                      "page_line_scope_start", "page_line_scope_end", "page_line_count_enabled",
                                      "page_line_count_compare", "page_line_count_value"}));
  auto* lines = qobject_cast<rf::PageLayoutRuleFields*>(panel.cell_of("page_line_count_enabled"));
  auto* pages = qobject_cast<rf::PageLayoutRuleFields*>(panel.cell_of("page_count_enabled"));
  ASSERT_TRUE(lines && pages);
  // The page count has no scope fields, so scope_row() is null here and callers must test it
  // before use.
  EXPECT_EQ(pages->scope_row(), nullptr);
  ASSERT_NE(lines->scope_row(), nullptr);
  EXPECT_NE(lines->findChild<QWidget*>(QStringLiteral("page_line_count_primary_row")), nullptr);
  EXPECT_NE(lines->findChild<QLabel*>(QStringLiteral("pageLineCountBoundaryHint")), nullptr);
  EXPECT_EQ(lines->switch_control()->text(), qs("每页行数"));
  EXPECT_EQ(pages->switch_control()->text(), qs("总页数"));
  EXPECT_EQ(lines->compare_control()->width(), 96);
  EXPECT_EQ(lines->value_control()->width(), 68);
  EXPECT_EQ(registry.get<QLineEdit>("page_line_scope_start")->width(), 60);
  EXPECT_EQ(rf::object_attribute(lines->value_control(), rf::RULE_ROW), lines);

  struct Case {
    bool on;
    const char* compare;
    bool value, range, scope;
  };
  // The switch rules over everything: when it is off, all inputs are disabled whatever the
  // comparison says. When it is on, the range comparison enables the minimum and maximum and
  // disables the single value, and another comparison does the reverse. The scope row follows the
  // switch alone.
  const Case cases[] = {
      {true, "不超过", true, false, true},
      {true, "范围", false, true, true},
      {false, "范围", false, false, false},
      {false, "等于", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.compare) + (c.on ? " on" : " off"));
    rf::write_control_value(lines->switch_control(), c.on);
    rf::write_control_value(lines->compare_control(), c.compare);
    // Values written by code are followed by an explicit refresh, unlike the clicks and selections
    // further down.
    lines->refresh_layout_state();
    // The switch must stay usable when it is off, or the user could not turn the rule on again.
    EXPECT_TRUE(lines->switch_control()->isEnabled());
    EXPECT_EQ(lines->compare_control()->isEnabled(), c.on);
    EXPECT_EQ(lines->value_control()->isEnabled(), c.value);
    EXPECT_EQ(lines->minimum_control()->isEnabled(), c.range);
    EXPECT_EQ(lines->maximum_control()->isEnabled(), c.range);
    EXPECT_EQ(lines->scope_row()->isEnabled(), c.scope);
  }
  // The user's own changes refresh at once.
  rf::write_control_value(lines->compare_control(), "范围");
  panel.show();
  // The last case left the switch off, so this click turns it on. With the range comparison
  // written just before, the minimum input must become enabled without a refresh call.
  QTest::mouseClick(lines->switch_control(), Qt::LeftButton, {}, QPoint(6, lines->switch_control()->height() / 2));
  EXPECT_TRUE(lines->minimum_control()->isEnabled());
  // setCurrentIndex emits the combo's change signal and so stands in for a choice by the user. The
  // first entry is not the range comparison, hence the value comes back and the minimum goes off.
  lines->compare_control()->setCurrentIndex(0);
  EXPECT_TRUE(lines->value_control()->isEnabled());
  EXPECT_FALSE(lines->minimum_control()->isEnabled());
  resize_shown(panel, 760);
  tessaly::testing::save_screenshot(&panel, QStringLiteral("page_layout_cells"));
}

TEST_F(RuleFormPanelTest, GroupStatesNeedASwitchThatIsExactlyTrue) {
  Registry registry;
  const auto group_of = [](const std::string& field) { return field == "no_header_enabled" ? qs("页眉") : qs("纸张"); };
  rf::RuleCategoryPanel panel(qs("页面与结构"), {"no_header_enabled", "paper_enabled", "paper_size"}, registry.callback(),
                              group_of);
  const std::set<std::string> switches{"no_header_enabled", "paper_enabled"};
  struct Case {
    Value rules;
    std::set<std::string> switches;
    const char* header;
    const char* paper;
  };
  // A group counts as enabled when a field in it is listed as a switch and its rule is the boolean
  // true. The string "true" and the number 1 do not count, nor does a true value whose field is
  // not listed, nor a missing key. All cases run on one panel, so a badge switched on by one case
  // must be switched off again by a later one.
  const Case cases[] = {
      {Value{{"no_header_enabled", true}, {"paper_enabled", false}}, switches, "已启用", "未启用"},
      {Value{{"no_header_enabled", "true"}, {"paper_enabled", 1}}, switches, "未启用", "未启用"},
      {Value{{"no_header_enabled", true}, {"paper_enabled", true}}, {"paper_enabled"}, "未启用", "已启用"},
      {Value{{"paper_size", true}}, {"paper_size"}, "未启用", "已启用"},  // a field inside a cell counts too
      {Value::object(), switches, "未启用", "未启用"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules.dump());
    panel.refresh_enabled_states(c.rules, c.switches);
    EXPECT_EQ(panel.group_card(qs("页眉"))->badge()->text(), qs(c.header));
    EXPECT_EQ(panel.group_card(qs("纸张"))->badge()->text(), qs(c.paper));
  }
  panel.refresh_enabled_states(Value{{"paper_enabled", true}}, switches);
  // The enabled state is also shown by colour, so the badge's own style is checked along with its
  // text.
  EXPECT_TRUE(panel.group_card(qs("纸张"))->badge()->styleSheet().contains(qs("#148451")));
}

TEST_F(RuleFormPanelTest, ATableSpacingPairFollowsItsCheckBox) {
  Registry registry;
  rf::RuleCategoryPanel panel(qs("表格与图形"), {"table_paragraph_before_unit", "table_paragraph_before_pt"},
                              registry.callback());
  EXPECT_EQ(registry.order, (std::vector<std::string>{"table_paragraph_before_pt", "table_paragraph_before_unit"}));
  auto* value = registry.get<QLineEdit>("table_paragraph_before_pt");
  auto* unit = registry.get<QComboBox>("table_paragraph_before_unit");
  // The check box belongs to no rule field and is not registered, as the order above shows. It is
  // reached through an attribute on the value input.
  auto* presence = qobject_cast<QCheckBox*>(rf::object_attribute(value, rf::RULE_ENABLE_PROXY));
  ASSERT_TRUE(value && unit && presence);
  EXPECT_EQ(presence->text(), qs("段前间距"));
  EXPECT_EQ(rf::object_attribute(value, rf::RULE_UNIT_CONTROL), unit);
  EXPECT_EQ(value->width(), 56);
  EXPECT_EQ(unit->width(), 56);

  std::vector<Value> edits;
  // Records what a bound page would read at each reported edit.
  rf::connect_control(value, [&] { edits.push_back(rf::read_control_value(value)); });
  // Filling in a value by code must tick the check box but report no edit, so that loading rules
  // does not look like a change by the user.
  rf::write_control_value(value, "6");
  EXPECT_TRUE(presence->isChecked());
  EXPECT_TRUE(edits.empty());

  panel.show();
  // Unticking clears the text and disables both inputs. It has to report exactly one edit, because
  // the empty text is how the page learns that the value is gone.
  QTest::mouseClick(presence, Qt::LeftButton, {}, QPoint(6, presence->height() / 2));
  EXPECT_FALSE(presence->isChecked());
  EXPECT_EQ(value->text(), QString());
  EXPECT_FALSE(value->isEnabled());
  EXPECT_FALSE(unit->isEnabled());
  EXPECT_EQ(edits, (std::vector<Value>{Value("")}));  // the page sees an edit to the empty text
  QTest::mouseClick(presence, Qt::LeftButton, {}, QPoint(6, presence->height() / 2));
  EXPECT_TRUE(value->isEnabled());
  EXPECT_TRUE(unit->isEnabled());
}

TEST_F(RuleFormPanelTest, GroupHeaderLayoutsAndTexts) {
  rf::RuleGroupHeader card(qs("纸张"));
  EXPECT_EQ(card.objectName(), qs("ruleGroupCard"));
  EXPECT_EQ(card.description_label()->text(), qs("设置本分组的检查要求"));
  EXPECT_EQ(card.badge()->text(), qs("未启用"));
  card.setText(qs("纸张与方向"));
  EXPECT_EQ(card.text(), qs("纸张与方向"));
  card.set_description(qs("<b>说明</b>"));
  // Markup in a description has to appear as typed. The label is set to plain text for this, but a
  // tooltip has no such setting and Qt would render the tags, so the tooltip text must be escaped.
  EXPECT_EQ(card.description_label()->text(), qs("<b>说明</b>"));
  EXPECT_EQ(card.description_label()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(card.description_label()->toolTip().contains(qs("&lt;b&gt;")));
  card.set_enabled_state(true);
  EXPECT_EQ(card.badge()->text(), qs("已启用"));
  struct Case {
    int width;
    bool stacked;
    int min_height;
  };
  // The header changes at 560 px: below that it is stacked and at least 58 px high, from there on
  // it is one strip of at least 38 px. The final 300 px case checks that it returns to the stacked
  // form.
  for (const Case& c : {Case{559, true, 58}, Case{560, false, 38}, Case{300, true, 58}}) {
    SCOPED_TRACE(c.width);
    resize_shown(card, c.width);
    EXPECT_EQ(card.stacked_header(), c.stacked);
    EXPECT_EQ(card.header_strip()->minimumHeight(), c.min_height);
  }
}

// Every generated category at panel widths from the narrowest window's up to a wide one: no
// label runs under its control or past its column, and the cells wrap before the cards widen.
TEST_F(RuleFormPanelTest, NoCellIsCutOrPiledUpAtAnyWidth) {
  namespace page = tessaly::rule_settings_page;
  for (const std::string category : {"页面与结构", "通用规则", "文字与段落", "表格与图形", "内容与匿名", "文件与提交"}) {
    Registry registry;
    // Left empty, this means no subgroup titles; just one of the categories gets a function.
    rf::FieldTitle subgroup_of;
    if (category == "表格与图形") subgroup_of = [](const std::string& field) { return page::rule_section_subgroup(field); };
    rf::RuleCategoryPanel panel(
        QString::fromStdString(category), page::category_field_names(category), registry.callback(),
        [category](const std::string& field) { return page::rule_section_group(category, field); }, subgroup_of);
    // One panel goes through all widths, so each step starts from the layout of the previous one.
    // The first two give one column, 560 gives two, 800 three and 1000 four.
    for (const int width : {280, 400, 560, 800, 1000, 1300}) {
      SCOPED_TRACE(category + " at " + std::to_string(width));
      resize_shown(panel, width);
      // Handling a layout request can post further ones, for example when a wrapped text changes a
      // height, so a few more rounds let the geometry settle before it is examined.
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      const std::vector<std::string> problems = tessaly::testing::layout_problems(&panel);
      std::string listed;
      // Gathers all problems of this width into one failure message.
      for (const std::string& problem : problems) listed += "\n  " + problem;
      EXPECT_TRUE(problems.empty()) << listed;
    }
  }
}

// The category panel of the rule form: cells, group cards, the adaptive grid and the page-layout
// and margin cells.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "engine/base/numbers.h"
#include "engine/rules/rule_settings.h"
#include "ui_qt/services/rule_field_schema.h"
#include "ui_qt/widgets/flow_layout.h"
#include "ui_qt/widgets/rule_form.h"

namespace tessaly::rule_form {
namespace {

// The view's own length is passed on, so the text needs no terminating zero.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool listed_in(std::span<const std::string_view> set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Plain text is set before the text itself, so a label holding angle brackets shows them literally
// instead of being taken for rich text. The object name is what a style sheet can select the label
// by.
QLabel* named_label(const QString& text, const char* object_name, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setObjectName(QLatin1String(object_name));
  return label;
}

// The label a switch shows: its override, else its Chinese meaning unchanged.
QString switch_label(std::string_view field) {
  if (const auto label = lookup(DISPLAY_LABEL_OVERRIDES, field)) return qs(*label);
  return QString::fromStdString(rule_field_schema::schema_by_name(field).chinese_meaning);
}

// Check boxes and radio buttons both count as switches; ordinary_cell picks its layout and its
// branch by this test.
bool is_switch(const QWidget* control) {
  return qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control);
}

// Returns a pointer into the static table, or null when the field has no dependent input that
// stands below it.
const StackedRule* stacked_rule(std::string_view field) {
  for (const StackedRule& rule : STACKED_DEPENDENT_RULES)
    if (rule.field == field) return &rule;
  return nullptr;
}

// Field names of switches that exclude each other. join_radio_pairs acts on a pair only when both
// are on the panel and both are radio buttons.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> RADIO_PAIRS{{
    {"picture_residual_enabled", "picture_review_enabled"},
    {"forbidden_objects_enabled", "native_shape_format_enabled"},
}};

// Label and field of each margin, in the order they appear in the shared row that build_cells
// makes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> MARGINS{{
    {"上边距", "margin_top_cm"},
    {"下边距", "margin_bottom_cm"},
    {"左边距", "margin_left_cm"},
    {"右边距", "margin_right_cm"},
}};

// Compared with the comparison combo's current text in refresh_layout_state, so it has to equal
// that item's text exactly, or the minimum and maximum boxes would never be enabled.
constexpr char RANGE_TEXT[] = "范围";

// Keeps a unit or mode combo at least as wide as its longest item needs in the font and style it
// is finally drawn with ("字符" does not fit the 56 px the others take).
// Around a combo's text: 1 px borders, 8 px padding each side and the 20 px drop-down area of
// the application style sheet.
constexpr int UNIT_COMBO_CHROME = 2 + 16 + 20;

// Sizes a combo by watching its events instead of measuring once, because the font and style may
// still change after construction. The combo is its parent, so the filter is destroyed with it.
class ComboWidthFitter : public QObject {
 public:
  explicit ComboWidthFitter(QComboBox* combo, int minimum) : QObject(combo), minimum_(minimum) {
    combo->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // These events mark the points where the font or style may have become different. Items added
    // without one of them following are not measured.
    if (type == QEvent::Polish || type == QEvent::StyleChange || type == QEvent::FontChange) {
      // The cast relies on the filter being installed on nothing but the combo given to the
      // constructor.
      auto* combo = static_cast<QComboBox*>(watched);
      int needed = 0;
      for (int i = 0; i < combo->count(); ++i) needed = std::max(needed, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
      // With a minimum of 56, a longest text of 30 px gives 30 + 38 = 68 px, while one of 15 px
      // gives 53 and stays at 56.
      combo->setFixedWidth(std::max(minimum_, needed + UNIT_COMBO_CHROME));
    }
    // False passes the event on, so the combo still handles its own polish and style changes.
    return false;
  }

 private:
  int minimum_;
};

// Does nothing for a control that is not a combo box. The new object is not kept here because the
// combo owns it.
void fit_unit_combo(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) new ComboWidthFitter(combo, UNIT_CONTROL_WIDTH);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// RuleGroupHeader

RuleGroupHeader::RuleGroupHeader(const QString& title, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("ruleGroupCard"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("ruleGroupCardHeader"));
  // Asks Qt to paint the style sheet's background on this plain widget.
  header_->setAttribute(Qt::WA_StyledBackground, true);
  header_grid_ = new QGridLayout(header_);
  header_grid_->setContentsMargins(12, 0, 12, 0);
  header_grid_->setHorizontalSpacing(8);
  header_grid_->setVerticalSpacing(8);
  title_ = named_label(title, "ruleGroupTitle");
  description_ = named_label(QStringLiteral("设置本分组的检查要求"), "ruleGroupDescription");
  description_->setWordWrap(true);
  // The badge sits in a box with a stretch after it, so it keeps its own width at the left when
  // the grid column around it grows.
  badge_box_ = new QWidget;
  auto* badge_layout = new QHBoxLayout(badge_box_);
  badge_layout->setContentsMargins(0, 0, 0, 0);
  badge_layout->setSpacing(5);
  badge_ = create_check_mode_badge(QString::fromUtf8(CHECK_MODE_DISABLED));
  badge_layout->addWidget(badge_);
  badge_layout->addStretch(1);
  outer->addWidget(header_);

  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("ruleGroupBody"));
  content_grid_ = new QGridLayout(body);
  content_grid_->setContentsMargins(14, 10, 14, 12);
  content_grid_->setHorizontalSpacing(18);
  content_grid_->setVerticalSpacing(7);
  outer->addWidget(body);
  // Title, description and badge box have no parent and no place until this call adds them to the
  // header grid. It takes effect only if stacked_header_ starts with a value other than the
  // arrangement computed here.
  layout_header();
}

QString RuleGroupHeader::text() const { return title_->text(); }

void RuleGroupHeader::setText(const QString& title) { title_->setText(title); }

void RuleGroupHeader::set_description(const QString& description) {
  description_->setText(description);
  // The conversion escapes markup characters and makes the tooltip rich text, which lets Qt wrap a
  // long description over several lines.
  description_->setToolTip(Qt::convertFromPlainText(description, Qt::WhiteSpaceNormal));
}

// Text and colours change together: entry 0 of the badge styles belongs to the enabled state and
// entry 1 to the disabled one, so the order of that table matters.
void RuleGroupHeader::set_enabled_state(bool enabled) {
  const QString state = QString::fromUtf8(enabled ? CHECK_MODE_ENABLED : CHECK_MODE_DISABLED);
  badge_->setText(state);
  badge_->setStyleSheet(qs(CHECK_MODE_BADGE_STYLES[enabled ? 0 : 1].style_sheet));
}

void RuleGroupHeader::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layout_header();
}

// Puts the description beside the title on a wide card and below it on a narrow one: at 559 px it
// is stacked, at 560 px it stands in one row. The early return keeps a resize that does not cross
// this limit from rebuilding the grid.
void RuleGroupHeader::layout_header() {
  const int stacked = width() < 560 ? 1 : 0;
  if (stacked == stacked_header_) return;
  stacked_header_ = stacked;
  // Removing a widget from the grid neither deletes nor hides it; it only frees its place so that
  // it can be added again elsewhere.
  for (QWidget* widget : {static_cast<QWidget*>(title_), static_cast<QWidget*>(description_), badge_box_})
    header_grid_->removeWidget(widget);
  for (int c = 0; c < 3; ++c) header_grid_->setColumnStretch(c, 0);
  if (stacked) {
    header_grid_->addWidget(title_, 0, 0);
    header_grid_->addWidget(badge_box_, 0, 1);
    // Spans both columns of the stacked form, so the text can use the full width under title and
    // badge.
    header_grid_->addWidget(description_, 1, 0, 1, 2);
    header_->setMinimumHeight(58);
  } else {
    header_grid_->addWidget(title_, 0, 0);
    header_grid_->addWidget(description_, 0, 1);
    header_grid_->addWidget(badge_box_, 0, 2);
    header_->setMinimumHeight(38);
  }
  // Column 1 takes the spare width in both forms: it holds the badge box when stacked and the
  // description otherwise.
  header_grid_->setColumnStretch(1, 1);
}

// ---------------------------------------------------------------------------------------------
// PageLayoutRuleFields

PageLayoutRuleFields::PageLayoutRuleFields(const std::string& switch_field, const std::string& compare_field,
                                           const std::string& value_field, const std::string& minimum_field,
                                           const std::string& maximum_field, const RegisterControl& register_control,
                                           const std::optional<std::pair<std::string, std::string>>& scope_fields,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("pageLayoutRuleFields"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 4, 0, 4);
  stack->setSpacing(8);

  auto* main_row = new QWidget;
  std::string row_name = switch_field;
  // Drops the suffix for the row's object name: page_count_enabled becomes page_count_primary_row.
  // A name without the suffix is used whole.
  if (row_name.ends_with("_enabled")) row_name.erase(row_name.size() - std::string_view("_enabled").size());
  main_row->setObjectName(QString::fromStdString(row_name + "_primary_row"));
  auto* row = new flow_layout::FlowLayout(main_row, 8, 6);
  row->setContentsMargins(0, 2, 0, 2);

  // The switch field must yield a button and the comparison field a combo box, as both are used as
  // such from here on.
  switch_ = qobject_cast<QAbstractButton*>(create_rule_control(switch_field, main_row));
  switch_->setText(visible_rule_label(switch_field));
  switch_->setToolTip(QString::fromUtf8(SWITCH_TOOLTIP));
  compare_ = qobject_cast<QComboBox*>(create_rule_control(compare_field, main_row));
  value_ = create_rule_control(value_field, main_row);
  const QString unit = rule_unit_for(value_field);
  value_unit_ = named_label(unit, "ruleUnitLabel");
  minimum_ = create_rule_control(minimum_field, main_row);
  maximum_ = create_rule_control(maximum_field, main_row);
  auto* least = named_label(QStringLiteral("最少"), "pageLayoutRangeLabel");
  auto* minimum_unit = named_label(rule_unit_for(minimum_field), "ruleUnitLabel");
  auto* most = named_label(QStringLiteral("最多"), "pageLayoutRangeLabel");
  auto* maximum_unit = named_label(rule_unit_for(maximum_field), "ruleUnitLabel");
  // The words and units are kept along with the two boxes, so refresh_layout_state greys the whole
  // range part as one.
  range_widgets_ = {least, minimum_, minimum_unit, most, maximum_, maximum_unit};
  for (QWidget* widget : std::initializer_list<QWidget*>{switch_, compare_, value_, value_unit_, least, minimum_,
                                                         minimum_unit, most, maximum_, maximum_unit})
    row->addWidget(widget);
  stack->addWidget(main_row);
  for (QWidget* control : std::initializer_list<QWidget*>{switch_, compare_, value_})
    set_object_attribute(control, RULE_ROW, this);

  QWidget* scope_start = nullptr;
  QWidget* scope_end = nullptr;
  if (scope_fields) {
    auto* scope = new QFrame;
    scope->setObjectName(QStringLiteral("pageLineScopeRow"));
    auto* scope_layout = new flow_layout::FlowLayout(scope, 5, 6);
    scope_layout->setContentsMargins(0, 2, 0, 2);
    scope_start = create_rule_control(scope_fields->first, scope);
    scope_end = create_rule_control(scope_fields->second, scope);
    scope_layout->addWidget(named_label(QStringLiteral("页码范围"), "pageLayoutRangeLabel"));
    scope_layout->addWidget(named_label(QStringLiteral("第"), "ruleInlineLabel"));
    scope_layout->addWidget(scope_start);
    scope_layout->addWidget(named_label(QStringLiteral("页至第"), "ruleInlineLabel"));
    scope_layout->addWidget(scope_end);
    scope_layout->addWidget(named_label(QStringLiteral("页"), "ruleInlineLabel"));
    scope_layout->addItem(new QSpacerItem(4, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    scope_layout->addWidget(named_label(QStringLiteral("留空即检查全文"), "pageLayoutRuleHint"));
    stack->addWidget(scope);
    // Remembered so that the whole scope row can be enabled or disabled at once. The sentence
    // below it is outside this row and therefore stays enabled when the switch is off.
    scope_row_ = scope;
    QLabel* boundary = named_label(QStringLiteral("封面和图形页不检查，表格按可见行统计。"), "pageLineCountBoundaryHint");
    boundary->setWordWrap(true);
    stack->addWidget(boundary);
  }

  // Registration comes after all the controls exist and before the signals are connected. A value
  // the callback might set does not reach refresh_layout_state by signal, which is why the
  // constructor ends with a direct call.
  register_control(minimum_field, minimum_);
  register_control(maximum_field, maximum_);
  if (scope_fields) {
    register_control(scope_fields->first, scope_start);
    register_control(scope_fields->second, scope_end);
  }
  register_control(switch_field, switch_);
  register_control(compare_field, compare_);
  register_control(value_field, value_);

  connect(switch_, &QAbstractButton::toggled, this, [this] { refresh_layout_state(); });
  connect(compare_, &QComboBox::currentTextChanged, this, [this] { refresh_layout_state(); });
  refresh_layout_state();
}

// Derives every enabled state from the switch and the comparison, so it can be called at any time
// and repeatedly. Switch off: everything but the switch is grey. Switch on with the range
// comparison: minimum and maximum are open and the single value is grey. Switch on with another
// comparison: the reverse. Values are left as they are, so going back to an earlier choice shows
// them again.
void PageLayoutRuleFields::refresh_layout_state() {
  const bool on = switch_->isChecked();
  const bool range = compare_->currentText() == QString::fromUtf8(RANGE_TEXT);
  compare_->setEnabled(on);
  value_->setEnabled(on && !range);
  value_unit_->setEnabled(on && !range);
  for (QWidget* widget : range_widgets_) widget->setEnabled(on && range);
  // The scope depends on the switch alone, not on the comparison. The row is null for a cell built
  // without scope fields.
  if (scope_row_) scope_row_->setEnabled(on);
}

// ---------------------------------------------------------------------------------------------
// RuleCategoryPanel

RuleCategoryPanel::RuleCategoryPanel(const QString& title, const std::vector<std::string>& fields,
                                     RegisterControl register_control, FieldTitle group_of, FieldTitle subgroup_of,
                                     const QStringList& group_order, QWidget* parent)
    : QFrame(parent),
      register_(std::move(register_control)),
      group_of_(std::move(group_of)),
      subgroup_of_(std::move(subgroup_of)),
      title_(title),
      listed_(fields.begin(), fields.end()) {
  setObjectName(QStringLiteral("titlePanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 8, 12);
  outer->setSpacing(9);
  auto* title_row = new QHBoxLayout;
  title_row->setSpacing(6);
  title_row->addWidget(named_label(title, "panelTitle"));
  title_row->addStretch(1);
  title_row->addWidget(create_check_mode_legend());
  outer->addLayout(title_row);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("ruleFormScroll"));
  // The canvas follows the viewport's width, which is what makes the cards and their grids stretch
  // and shrink with the panel.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Content wider than the viewport could not be reached without this bar, so fitting_column_count
  // lowers the number of columns until the cells fit.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas_ = new QWidget;
  canvas_->setObjectName(QStringLiteral("ruleFormCanvas"));
  auto* column = new QVBoxLayout(canvas_);
  column->setContentsMargins(0, 2, 6, 8);
  column->setSpacing(10);
  scroll_->setWidget(canvas_);
  // Selectors only: a bare declaration would reach every control inside the scroll area.
  scroll_->setStyleSheet(QStringLiteral(
      "QScrollArea#ruleFormScroll { background: #FFFFFF; border: none; }"
      " QScrollArea#ruleFormScroll > QWidget#qt_scrollarea_viewport { background: #FFFFFF; border: none; }"
      " QWidget#ruleFormCanvas { background: #FFFFFF; border: none; }"));
  outer->addWidget(scroll_, 1);

  // The order of these three calls matters: build_cells fills the cells, their group titles and
  // the switches, join_radio_pairs looks up those switches, and build_groups distributes those
  // cells over cards.
  build_cells(fields);
  join_radio_pairs();
  build_groups(group_order);
  // Added after the cards, so that spare height gathers at the bottom instead of spreading the
  // cards apart.
  column->addStretch(1);
}

// The upper limit by panel width alone: 519 px gives one column, 520 two, 760 three and 980 four.
// Cells that need more room bring the number down in fitting_column_count.
int RuleCategoryPanel::column_count_for(int width) {
  if (width < 520) return 1;
  if (width < 760) return 2;
  if (width < 980) return 3;
  return 4;
}

// Starts from column_count_for and takes away a column until the minimum width of every cell fits
// its span. One column is accepted without a test, since nothing narrower exists.
int RuleCategoryPanel::fitting_column_count(int width) const {
  // The room of a card's grid: the panel's and the canvas's margins, the scroll bar, the card's
  // border and its grid's margins.
  const int room = width - 20 - 6 - scroll_->verticalScrollBar()->sizeHint().width() - 2 - 28;
  int count = column_count_for(width);
  for (; count > 1; --count) {
    // 18 is the grid's horizontal spacing. With a room of 930 px, four columns get (930 - 54) / 4
    // = 219 px each, and a cell spanning two has 2 * 219 + 18 = 456 px; three columns get 298 px.
    const int column_width = (room - (count - 1) * 18) / count;
    bool fits = true;
    for (const Group& group : groups_) {
      const bool two_column_group = listed_in(TWO_COLUMN_GROUPS, group.title.toStdString());
      for (QWidget* cell : group.cells) {
        const std::string field = cell->property(RULE_FIELD_NAME).toString().toStdString();
        const std::string subgroup = cell->property(RULE_SUBGROUP_TITLE).toString().toStdString();
        int span = listed_in(DOUBLE_WIDTH_FIELDS, field) ? std::min(2, count) : 1;
        if (listed_in(FULL_ROW_FIELDS, field)) span = count;
        // The spans follow the rules of lay_out_grid and must change with them. With three columns
        // the two halves there are two and one columns wide; 3 / 2 = 1 tests against the narrower
        // one.
        if (two_column_group || listed_in(TWO_COLUMN_SUBGROUPS, subgroup)) span = std::max(1, count / 2);
        if (cell->minimumSizeHint().width() > span * column_width + (span - 1) * 18) fits = false;
      }
    }
    if (fits) break;
  }
  return count;
}

void RuleCategoryPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const int count = fitting_column_count(width());
  // The grids stretch by themselves while the number of columns stays the same, so the cells are
  // placed anew only when it changes.
  if (count == column_count_) return;
  column_count_ = count;
  for (Group& group : groups_) lay_out_grid(group);
  // The cards change height with their rows: settle them now, not one event round later.
  for (Group& group : groups_) {
    group.card->content_grid()->activate();
    group.card->content_grid()->parentWidget()->updateGeometry();
    group.card->layout()->invalidate();
    group.card->layout()->activate();
    group.card->updateGeometry();
  }
  canvas_->layout()->invalidate();
  canvas_->layout()->activate();
}

// Walks the fields in order and gives each one a cell, unless an earlier cell has taken it in. A
// field that brings others along must therefore come before them in the list, because consumed_
// only holds back fields that are still to come.
void RuleCategoryPanel::build_cells(const std::vector<std::string>& fields) {
  const auto all_listed = [&](std::initializer_list<std::string_view> names) {
    return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return listed_.count(std::string(n)) > 0; });
  };
  const auto subgroup = [&](const std::string& field) { return subgroup_of_ ? subgroup_of_(field) : QString(); };
  for (const std::string& field : fields) {
    if (consumed_.count(field)) continue;
    // The joint cell needs all its fields on offer. If one is missing, the switch falls through to
    // ordinary_cell and the others are treated like any other field.
    if (field == "page_count_enabled" &&
        all_listed({"page_count_enabled", "page_count_compare", "page_count_value", "page_count_min", "page_count_max"})) {
      auto* cell = new PageLayoutRuleFields(field, "page_count_compare", "page_count_value", "page_count_min",
                                            "page_count_max", register_);
      // The leading field is not in this set because add_cell enters it.
      consumed_.insert({"page_count_compare", "page_count_value", "page_count_min", "page_count_max"});
      page_layout_cells_.push_back(cell);
      switches_[field] = cell->switch_control();
      // An empty subgroup, whatever subgroup_of_ would say, so this cell brings no subheading of
      // its own.
      add_cell(cell, field, QString());
      continue;
    }
    if (field == "page_line_count_enabled" &&
        all_listed({"page_line_count_enabled", "page_line_count_compare", "page_line_count_value", "page_line_count_min",
                    "page_line_count_max", "page_line_scope_start", "page_line_scope_end"})) {
      auto* cell = new PageLayoutRuleFields(field, "page_line_count_compare", "page_line_count_value",
                                            "page_line_count_min", "page_line_count_max", register_,
                                            std::pair<std::string, std::string>{"page_line_scope_start", "page_line_scope_end"});
      consumed_.insert({"page_line_count_compare", "page_line_count_value", "page_line_count_min", "page_line_count_max",
                        "page_line_scope_start", "page_line_scope_end"});
      page_layout_cells_.push_back(cell);
      switches_[field] = cell->switch_control();
      add_cell(cell, field, subgroup(field));
      continue;
    }
    // All four margins share one cell that carries the name of the top margin; cell_of finds it
    // under that name and not under the other three.
    if (field == "margin_top_cm" && all_listed({"margin_top_cm", "margin_bottom_cm", "margin_left_cm", "margin_right_cm"})) {
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("marginBoundsRow"));
      row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      auto* layout = new flow_layout::FlowLayout(row, 10, 6);
      layout->setContentsMargins(0, 5, 0, 5);
      // Each margin keeps its label, box and unit together when the row wraps.
      for (const auto& [label_text, margin] : MARGINS) {
        auto* piece = new QWidget(row);
        auto* piece_layout = new QHBoxLayout(piece);
        piece_layout->setContentsMargins(0, 0, 0, 0);
        piece_layout->setSpacing(10);
        auto* label = named_label(qs(label_text), "ruleMarginLabel");
        label->setMinimumWidth(42);
        QWidget* control = create_rule_control(margin, piece);
        control->setFixedWidth(56);
        set_object_attribute(control, RULE_ROW, row);
        piece_layout->addWidget(label);
        piece_layout->addWidget(control);
        piece_layout->addWidget(named_label(QStringLiteral("cm"), "ruleUnitLabel"));
        layout->addWidget(piece);
        // Also stops the loop over the fields from making separate cells for the bottom, left and
        // right margins when it reaches them.
        consumed_.insert(std::string(margin));
        register_(std::string(margin), control);
      }
      add_cell(row, field, subgroup(field));
      continue;
    }
    QWidget* cell = ordinary_cell(field);
    add_cell(cell, field, subgroup(field));
  }
}

// Builds the cell of one field together with the fields that belong beside or below it, and
// registers them all. There are three forms: a spacing value with its unit behind a check box, a
// switch with its values, and a label with a single control.
QWidget* RuleCategoryPanel::ordinary_cell(const std::string& field) {
  const auto is_listed = [&](std::string_view name) { return listed_.count(std::string(name)) > 0; };
  const StackedRule* stacked = stacked_rule(field);
  // Without its input on offer the field is laid out like a switch that has no stacked rule.
  if (stacked && !is_listed(stacked->input)) stacked = nullptr;

  auto* cell = new QWidget;
  // A cell's controls stand in a row that carries on below when its column is too narrow.
  QLayout* layout = nullptr;
  QVBoxLayout* column = nullptr;
  // Made before the layout, because the kind of control decides whether the cell is a column or a
  // wrapping row.
  QWidget* own = create_rule_control(field, cell);
  if (stacked && is_switch(own)) {
    column = new QVBoxLayout(cell);
    column->setSpacing(6);
    layout = column;
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  } else {
    layout = new flow_layout::FlowLayout(cell, 8, 6);
    cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  layout->setContentsMargins(0, 0, 0, 0);
  const auto add_spacing = [&](int width) {
    layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
  };
  const auto add_stretch = [&] {
    if (column) column->addStretch(1);
  };
  set_object_attribute(own, RULE_ROW, cell);
  own->setToolTip(QString::fromUtf8(SWITCH_TOOLTIP));

  // Makes a control for another field inside this cell and marks that field as consumed, so
  // build_cells gives it no cell of its own. A width of 0 keeps the size the control came with.
  // Registering is left to the caller, who may still have to change the control first.
  const auto dependent = [&](const std::string& name, int width = 0) {
    QWidget* control = create_rule_control(name, cell);
    if (width > 0) control->setFixedWidth(width);
    set_object_attribute(control, RULE_ROW, cell);
    consumed_.insert(name);
    return control;
  };
  const auto add_unit = [&](std::string_view name) {
    const QString unit = rule_unit_for(name);
    if (!unit.isEmpty()) layout->addWidget(named_label(unit, "ruleUnitLabel"));
  };

  // A paragraph-spacing pair of a table or text box: its check box stands for the value's presence.
  const bool spacing_unit = (field.starts_with("table_") || field.starts_with("textbox_")) &&
                            (field.ends_with("_paragraph_before_unit") || field.ends_with("_paragraph_after_unit"));
  // The last five characters are the suffix _unit: table_x_paragraph_before_unit leads to
  // table_x_paragraph_before_pt. Here the unit is the leading field and the value the dependent
  // one.
  const std::string value_field = spacing_unit ? field.substr(0, field.size() - 5) + "_pt" : std::string();
  if (spacing_unit && is_listed(value_field)) {
    auto* presence = new QCheckBox(visible_rule_label(value_field), cell);
    QWidget* value = dependent(value_field, NUMERIC_CONTROL_WIDTH);
    own->setFixedWidth(UNIT_CONTROL_WIDTH);
    fit_unit_combo(own);
    // The check box belongs to no field and is not registered. These two attributes on the value
    // let other code get from it to the check box and to the unit.
    set_object_attribute(value, RULE_ENABLE_PROXY, presence);
    set_object_attribute(value, RULE_UNIT_CONTROL, own);
    layout->addWidget(presence);
    layout->addWidget(value);
    layout->addWidget(own);
    add_stretch();
    // Unticking empties a line edit, so an absent value leaves no text behind; the unit keeps its
    // choice. The cell is the connection's context, so the connection ends with it.
    connect(presence, &QCheckBox::toggled, cell, [value, unit = own](bool on) {
      value->setEnabled(on);
      unit->setEnabled(on);
      if (auto* edit = qobject_cast<QLineEdit*>(value); edit && !on) edit->setText(QString());
    });
    register_(value_field, value);
  } else if (is_switch(own)) {
    auto* button = qobject_cast<QAbstractButton*>(own);
    button->setText(switch_label(field));
    switches_[field] = button;
    layout->addWidget(own);
    // The values beside the switch: all of them when all are offered (a value with its unit or
    // mode), else the first alone when it is.
    const rule_settings::RuleSetting* row = rule_settings::find(field);
    const std::vector<std::string_view> beside = row ? rule_settings::keys_of(row->beside) : std::vector<std::string_view>{};
    // One missing field is enough to give up the joint form. With a value and a unit beside the
    // switch but only the value offered, the single form further down is used.
    const bool compound = beside.size() > 1 && std::all_of(beside.begin(), beside.end(), is_listed);
    // A stacked input takes precedence over the values beside the switch. Those are not consumed
    // in this branch and get their own cells if they are listed.
    if (stacked) {
      if (field == "sensitive_enabled") {
        auto* scope = new QWidget(cell);
        scope->setObjectName(QStringLiteral("identityScopeRow"));
        auto* scope_layout = new flow_layout::FlowLayout(scope, 8, 6);
        // The same 22 px indent as the input row below, so badges and input line up with each
        // other under the switch.
        scope_layout->setContentsMargins(22, 0, 0, 0);
        for (std::string_view item : IDENTITY_SCOPE_ITEMS) {
          QLabel* badge = named_label(qs(item), "identityScopeBadge");
          badge->setMinimumHeight(24);
          scope_layout->addWidget(badge);
        }
        layout->addWidget(scope);
      }
      // Has no parent at first; label and row are tied to the cell when the column adopts this
      // layout. The column exists here because it is made for exactly the case of a stacked rule
      // on a switch.
      auto* input_row = new flow_layout::FlowLayout(nullptr, 10, 6);
      input_row->setContentsMargins(22, 0, 0, 0);
      QLabel* label = named_label(qs(stacked->label), "ruleDependentLabel");
      label->setMinimumWidth(200);
      QWidget* input = dependent(std::string(stacked->input), LONG_CONTROL_WIDTH);
      if (auto* edit = qobject_cast<QLineEdit*>(input)) edit->setPlaceholderText(qs(stacked->placeholder));
      input_row->addWidget(label);
      input_row->addWidget(input);
      column->addLayout(input_row);
      register_(std::string(stacked->input), input);
    } else if (compound) {
      const bool referenced = field == "textbox_object_alignment_enabled" || field == "native_group_alignment_enabled";
      for (std::string_view name : beside) {
        const std::string dependent_field(name);
        const bool mode = dependent_field.ends_with("_line_spacing_mode");
        if (referenced && dependent_field.ends_with("_reference")) {
          add_spacing(12);
          layout->addWidget(named_label(QStringLiteral("相对位置"), "ruleInlineLabel"));
        }
        QWidget* control = dependent(dependent_field, mode ? UNIT_CONTROL_WIDTH : control_width_for(dependent_field));
        if (auto* combo = qobject_cast<QComboBox*>(control); combo && mode) {
          // The combo shows short words to stay narrow, and the map leads from each word to the
          // full value it stands for. Its keys must equal the item texts. This happens before
          // registering, so the callback meets the final items.
          combo->clear();
          combo->addItems({QStringLiteral("磅"), QStringLiteral("最小"), QStringLiteral("倍")});
          combo->setProperty(RULE_VALUE_MAP, QVariantMap{{QStringLiteral("磅"), QStringLiteral("固定（磅）")},
                                                         {QStringLiteral("最小"), QStringLiteral("最小（磅）")},
                                                         {QStringLiteral("倍"), QStringLiteral("倍")}});
        }
        // The unit or mode combo beside the value names its unit: no unit label here.
        if (mode || dependent_field.ends_with("_unit")) fit_unit_combo(control);
        layout->addWidget(control);
        register_(dependent_field, control);
      }
    } else if (!beside.empty() && is_listed(beside.front())) {
      const std::string value_name(beside.front());
      QWidget* control = dependent(value_name);
      layout->addWidget(control);
      add_unit(value_name);
      register_(value_name, control);
    }
    if (!stacked) {
      if (const auto standard = lookup(FIXED_STANDARD_LABELS, field))
        layout->addWidget(named_label(qs(*standard), "ruleStandardLabel"));
      add_stretch();
    }
  } else {
    QLabel* label = named_label(visible_rule_label(field), "ruleFieldLabel");
    label->setMinimumWidth(70);
    layout->addWidget(label);
    layout->addWidget(own);
    add_unit(field);
    add_stretch();
  }
  // The leading control is registered last, after the fields that came with it.
  register_(field, own);
  // A long text box narrows with its column (down to 160 px) instead of leaving it.
  for (QWidget* control : cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QComboBox*>(control)) continue;
    // Picks boxes of a fixed width of at least LONG_CONTROL_WIDTH. Lowering just the minimum
    // leaves the old width as the maximum, so the box ranges from 160 px up to it.
    if (control->minimumWidth() != control->maximumWidth() || control->maximumWidth() < LONG_CONTROL_WIDTH) continue;
    control->setMinimumWidth(160);
    control->setSizePolicy(QSizePolicy::Expanding, control->sizePolicy().verticalPolicy());
  }
  return cell;
}

// Stores the names on the widget itself, where fitting_column_count, lay_out_grid and cell_of read
// them back. The order of the calls is the order of the cells within a card. Without group_of_
// every cell falls into one group named after the panel.
void RuleCategoryPanel::add_cell(QWidget* cell, const std::string& field, const QString& subgroup) {
  cell->setProperty(RULE_FIELD_NAME, QString::fromStdString(field));
  cell->setProperty(RULE_SUBGROUP_TITLE, subgroup);
  consumed_.insert(field);
  cells_.push_back(cell);
  cell_groups_[cell] = group_of_ ? group_of_(field) : title_;
}

// Qt makes radio buttons exclude each other by themselves only under a common parent. These stand
// in separate cells, so a button group has to link them, and it works even when the cells are on
// different cards.
void RuleCategoryPanel::join_radio_pairs() {
  for (const auto& [first, second] : RADIO_PAIRS) {
    const auto a = switches_.find(first), b = switches_.find(second);
    if (a == switches_.end() || b == switches_.end()) continue;
    auto* ra = qobject_cast<QRadioButton*>(a->second);
    auto* rb = qobject_cast<QRadioButton*>(b->second);
    if (!ra || !rb) continue;
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(ra);
    group->addButton(rb);
    radio_groups_.push_back(group);
  }
}

// Uses the given order first and appends titles it does not mention in the order their cells
// appear. With order A, B and cells in C and A, the titles become A, B, C; B has no cells and gets
// no card.
void RuleCategoryPanel::build_groups(const QStringList& group_order) {
  QStringList titles = group_order;
  for (QWidget* cell : cells_)
    if (!titles.contains(cell_groups_[cell])) titles << cell_groups_[cell];
  for (const QString& title : titles) {
    Group group;
    group.title = title;
    for (QWidget* cell : cells_)
      if (cell_groups_[cell] == title) group.cells.push_back(cell);
    if (group.cells.empty()) continue;
    // Goes over the listed fields rather than the cells, because a field taken into another cell
    // has none of its own and would otherwise not count for the card's badge.
    for (const std::string& field : listed_)
      if ((group_of_ ? group_of_(field) : title_) == title) group.fields.push_back(field);
    group.card = new RuleGroupHeader(title, canvas_);
    canvas_->layout()->addWidget(group.card);
    groups_.push_back(std::move(group));
  }
  // Uses the column count held at this time; resizeEvent places the cells again once the real
  // width asks for another.
  for (Group& group : groups_) lay_out_grid(group);
}

// Makes each subheading once and reuses it when the grid is rebuilt, instead of adding a new label
// every time. As there is one label per group and title, the cells of a subgroup have to follow
// one another.
QLabel* RuleCategoryPanel::subgroup_label(Group& group, const QString& subgroup) {
  QLabel*& label = subgroup_labels_[{group.title, subgroup}];
  if (!label) label = named_label(subgroup, "ruleSubgroupTitle", group.card);
  return label;
}

// Fills the card's grid from scratch for the current number of columns. column is the next free
// column of the row, and logical counts the halves already placed in a two-column row.
void RuleCategoryPanel::lay_out_grid(Group& group) {
  QGridLayout* grid = group.card->content_grid();
  while (QLayoutItem* item = grid->takeAt(0)) delete item;  // the widgets stay, only their places go
  const int n = column_count_;
  const bool two_column_group = listed_in(TWO_COLUMN_GROUPS, group.title.toStdString());
  int row = 0, column = 0, logical = 0;
  QString previous_subgroup;
  const auto close_row = [&] {
    // Moves down only if the row holds something, so calling it twice leaves no empty row.
    if (column > 0) ++row;
    column = 0;
    logical = 0;
  };
  for (QWidget* cell : group.cells) {
    const QString subgroup = cell->property(RULE_SUBGROUP_TITLE).toString();
    const std::string field = cell->property(RULE_FIELD_NAME).toString().toStdString();
    // A cell without a subgroup does not reset the previous title, so a subgroup that goes on
    // after it gets no second heading.
    if (!subgroup.isEmpty() && subgroup != previous_subgroup) {
      close_row();
      grid->addWidget(subgroup_label(group, subgroup), row++, 0, 1, n);
      previous_subgroup = subgroup;
    }
    if (n > 1 && listed_in(FULL_ROW_FIELDS, field)) {
      close_row();
      grid->addWidget(cell, row++, 0, 1, n);
      continue;
    }
    if (n > 1 && (two_column_group || listed_in(TWO_COLUMN_SUBGROUPS, subgroup.toStdString()))) {
      if (logical == 0 && column > 0) close_row();
      // Splits n columns into two halves. For n = 3 the borders are 0, 1.5 rounded to 2, and 3,
      // giving widths of two and one; for n = 4 both are two wide. The second half starts at the
      // value the first one ended with, so there is neither gap nor overlap.
      const int start = static_cast<int>(numbers::round_half_even(logical * n / 2.0));
      const int end = static_cast<int>(numbers::round_half_even((logical + 1) * n / 2.0));
      grid->addWidget(cell, row, start, 1, end - start);
      column = end;
      if (++logical == 2) close_row();
      continue;
    }
    const int span = listed_in(DOUBLE_WIDTH_FIELDS, field) ? std::min(2, n) : 1;
    // A double-width cell that no longer fits goes to the next row: at column 2 of 3 it would need
    // 2 + 2 = 4, so the last column stays empty.
    if (column + span > n) close_row();
    grid->addWidget(cell, row, column, 1, span);
    column += span;
    if (column >= n) close_row();
  }
  // Four is the most column_count_for gives. Columns beyond n are set to 0, or they would keep
  // their stretch from a wider arrangement and take room while empty.
  for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, c < n ? 1 : 0);
}

void RuleCategoryPanel::refresh_enabled_states(const json::Value& rules, const std::set<std::string>& switch_fields) {
  // Called directly, so the page-layout cells are right even if their controls were changed with
  // signals blocked.
  for (PageLayoutRuleFields* cell : page_layout_cells_) cell->refresh_layout_state();
  for (Group& group : groups_) {
    // A card counts as enabled as soon as one of its switch fields is true in the rules. A missing
    // field, a value that is not a boolean, or rules that are not an object count as off.
    const bool enabled = std::any_of(group.fields.begin(), group.fields.end(), [&](const std::string& field) {
      if (!switch_fields.count(field) || !rules.is_object()) return false;
      const auto it = rules.find(field);
      return it != rules.end() && it->is_boolean() && it->get<bool>();
    });
    group.card->set_enabled_state(enabled);
  }
}

// In the order the cards stand on the canvas.
std::vector<RuleGroupHeader*> RuleCategoryPanel::group_cards() const {
  std::vector<RuleGroupHeader*> out;
  for (const Group& group : groups_) out.push_back(group.card);
  return out;
}

// Null also for a title from the group order that got no card because it has no cells.
RuleGroupHeader* RuleCategoryPanel::group_card(const QString& title) const {
  for (const Group& group : groups_)
    if (group.title == title) return group.card;
  return nullptr;
}

// Finds a cell by its leading field only. For a field that was taken into another cell, such as
// page_count_value in the joint cell, the result is null.
QWidget* RuleCategoryPanel::cell_of(std::string_view field) const {
  const QString name = qs(field);
  for (QWidget* cell : cells_)
    if (cell->property(RULE_FIELD_NAME).toString() == name) return cell;
  return nullptr;
}

// Covers the switches of ordinary and page-layout cells; null for other fields. The check box of a
// spacing value is not among them, as it belongs to no field.
QAbstractButton* RuleCategoryPanel::switch_control(std::string_view field) const {
  const auto it = switches_.find(field);
  return it == switches_.end() ? nullptr : it->second;
}

}  // namespace tessaly::rule_form

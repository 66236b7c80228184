/*
 * Builds the page for viewing and editing format rules: a header of actions, a card summarising
 * the current rule, and a splitter with category cards on the left and a stack of panels on the
 * right. Free functions at the top decide which fields a category shows, in what order and under
 * which group; build_rule_body feeds their results to the generated panels, while the heading
 * category gets hand-built rows. Both kinds of panel hand their controls to bind through a
 * callback, keyed by field name. A click on a card runs select_category, which switches the stack.
 * Width changes from the page or its scrolled content meet in apply_width_mode, which sets
 * margins, header direction and splitter sizes. The constructor must build the widgets before it
 * selects a category or refreshes, because those steps use them.
 */
#include "ui_qt/pages/rule_settings_page.h"
#include "ui_qt/widgets/flow_layout.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>
#include <iterator>

#include "engine/base/errors.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/services/rule_field_schema.h"

namespace tessaly::rule_settings_page {

namespace {

// Decodes by explicit length, so the view need not end in a null character and may be a slice of a
// longer string.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool listed(std::span<const std::string_view> fields, std::string_view field) {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// Plain text format is set before the text, so a rule name or caption holding markup such as "<b>"
// is shown literally instead of being rendered.
QLabel* named_label(const QString& text, const char* object_name, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(object_name));
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// The tile size and the icon size are separate: a 44 px tile with a 24 px icon leaves a 10 px
// tinted border around the centred picture.
QLabel* icon_tile(const QString& icon_name, int tile, int icon_size, int radius, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(tile, tile);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("background: #EEF5FF; border-radius: %1px;").arg(radius));
  label->setPixmap(icons::icon(icon_name, QLatin1String(theme::COLORS.at("primary"))).pixmap(icon_size, icon_size));
  return label;
}

// The picture-paragraph fields in display order.
constexpr std::string_view PICTURE_PARAGRAPH_ORDER[] = {
    "picture_paragraph_alignment_enabled",    "picture_paragraph_alignment",
    "picture_paragraph_first_indent_enabled", "picture_paragraph_first_indent_value",
    "picture_paragraph_first_indent_unit",    "picture_paragraph_left_indent_enabled",
    "picture_paragraph_left_indent_value",    "picture_paragraph_left_indent_unit",
    "picture_paragraph_right_indent_enabled", "picture_paragraph_right_indent_value",
    "picture_paragraph_right_indent_unit",
};

// Fixes which of a group's two subgroups comes first; the position in the array is the sort index
// used by category_field_names.
struct SubgroupOrder {
  std::string_view group;
  std::array<std::string_view, 2> subgroups;
};
constexpr SubgroupOrder SUBGROUP_ORDER[] = {
    {"表格规则", {"对象格式", "内容格式"}},
    {"图片规则", {"图片内容", "嵌入式图片所在段落格式"}},
    {"文本框与带文字图形", {"对象格式", "内容格式"}},
};

// Returns the position of value, or the size of the range when it is missing. As a sort key this
// puts unknown entries after the known ones: in a two-entry range the results are 0, 1, and 2 for
// anything else.
template <typename Range, typename T>
int index_in(const Range& range, const T& value) {
  const auto it = std::find(std::begin(range), std::end(range), value);
  return it == std::end(range) ? static_cast<int>(std::size(range)) : static_cast<int>(std::distance(std::begin(range), it));
}

// An unlisted category yields an empty span. Callers can loop over it without a check, and
// index_in then returns 0 for whatever is looked up in it.
std::span<const std::string_view> groups_of(std::string_view category) {
  for (const SectionGroups& entry : RULE_SECTION_GROUPS)
    if (entry.category == category) return entry.groups;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables

std::optional<std::string> error_field_for(std::string_view message) {
  // The first marker whose fragment occurs in the message wins, so table order matters: if one
  // fragment is part of another, the longer one has to stand earlier to be found. A message
  // without a known fragment gives nullopt.
  for (const ErrorMarker& marker : ERROR_FIELD_MARKERS)
    if (message.find(marker.fragment) != std::string_view::npos) return std::string(marker.field);
  return std::nullopt;
}

QString rule_section_group(std::string_view category, std::string_view field) {
  // The common category has its own split into two groups: fields listed as heading-general go to
  // the first, the rest to the second. It is tested first, so the settings table is not consulted
  // for this category.
  if (category == COMMON_CATEGORY)
    return qs(listed(HEADING_GENERAL_RULE_FIELDS, field) ? groups::COMMON[0] : groups::COMMON[1]);
  const rule_settings::RuleSetting* row = rule_settings::find(field);
  // The table's group counts only if its row belongs to the category asked for. Otherwise the
  // category name doubles as the group title, so a field still has a group to sit under.
  if (row != nullptr && row->category == category) return qs(row->group);
  return qs(category);
}

// A field without a settings row, or with an empty subgroup there, falls back to "内容格式". That name
// is also the second subgroup of two entries in SUBGROUP_ORDER, so in those groups such fields
// sort after the "对象格式" ones.
QString rule_section_subgroup(std::string_view field) {
  const rule_settings::RuleSetting* row = rule_settings::find(field);
  if (row != nullptr && !row->subgroup.empty()) return qs(row->subgroup);
  return QStringLiteral("内容格式");
}

std::vector<std::string> category_field_names(std::string_view category) {
  // Collects the fields in schema order, then adjusts that order for two categories. The result
  // drives both the controls a generated panel creates and the switches recorded for its category,
  // so dropping a field here removes it from both.
  std::vector<std::string> fields;
  // Common fields come straight from their own table and keep its order; the schema filters below
  // do not apply to them.
  if (category == COMMON_CATEGORY) {
    for (std::string_view field : COMMON_RULE_FIELDS) fields.emplace_back(field);
    return fields;
  }
  for (const rule_field_schema::RuleFieldSpec& spec : rule_field_schema::RULE_FIELD_SCHEMA) {
    if (spec.category != category) continue;
    // location_enabled is let through even when the schema marks it as not user editable; other
    // such fields are dropped.
    if (!spec.user_editable && spec.field_name != "location_enabled") continue;
    if (spec.field_name == "body_color_black_enabled" || spec.field_name == "table_color_black_enabled") continue;
    // Fields listed as full-text standards are kept off this category, so they do not appear among
    // its controls.
    if (category == "文字与段落" && listed(FULL_TEXT_STANDARD_RULE_FIELDS, spec.field_name)) continue;
    fields.push_back(spec.field_name);
  }
  if (category == "内容与匿名") {
    // Moves location_enabled to directly after project_residual_enabled, or to the end if that
    // field is absent. For example a, location, project, b becomes a, project, location, b. The
    // erase has to come before the second search, because erasing from a vector invalidates
    // iterators at and after that point.
    const auto location = std::find(fields.begin(), fields.end(), "location_enabled");
    if (location != fields.end()) {
      fields.erase(location);
      const auto project = std::find(fields.begin(), fields.end(), "project_residual_enabled");
      fields.insert(project == fields.end() ? fields.end() : std::next(project), "location_enabled");
    }
  }
  if (category == "表格与图形") {
    // Pairs a field with its sort key: group position, subgroup position, then position inside the
    // subgroup. Arrays compare element by element, so a later number matters only when the earlier
    // ones are equal.
    struct Keyed {
      std::array<int, 3> key;
      std::string field;
    };
    std::vector<Keyed> keyed;
    const std::span<const std::string_view> order = groups_of(category);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string& field = fields[i];
      const std::string group = rule_section_group(category, field).toStdString();
      const std::string subgroup = rule_section_subgroup(field).toStdString();
      // Stays 0 for a group without an entry in SUBGROUP_ORDER, which leaves such a group sorted
      // by field position alone.
      int sub = 0;
      for (const SubgroupOrder& entry : SUBGROUP_ORDER)
        if (entry.group == group) sub = index_in(entry.subgroups, std::string_view(subgroup));
      // Picture-paragraph fields use their place in PICTURE_PARAGRAPH_ORDER, other fields their
      // place in the filtered list. For picture_paragraph_first_indent_unit this is 4, whatever
      // the schema order, so it follows its switch (2) and its value (3).
      const int within = listed(PICTURE_PARAGRAPH_ORDER, field) ? index_in(PICTURE_PARAGRAPH_ORDER, std::string_view(field))
                                                                : static_cast<int>(i);
      keyed.push_back({{index_in(order, std::string_view(group)), sub, within}, field});
    }
    // The two kinds of position can coincide within one subgroup; the stable sort then keeps the
    // filtered list's order, so the layout is the same on every run.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    fields.clear();
    for (Keyed& entry : keyed) fields.push_back(std::move(entry.field));
  }
  return fields;
}

// The common table is checked before the schema, so a field shown on the common page is reported
// there whatever category the schema gives it.
QString page_category_of(std::string_view field) {
  if (listed(COMMON_RULE_FIELDS, field)) return qs(COMMON_CATEGORY);
  return QString::fromStdString(rule_field_schema::schema_by_name(field).category);
}

// ---------------------------------------------------------------------------------------------
// CategoryCard

CategoryCard::CategoryCard(const QString& title, const QString& icon_name, QWidget* parent)
    : QPushButton(parent), title_(title) {
  // Builds the row of accent bar, icon, title and status dot inside a push button. The left margin
  // is 0 so that the accent touches the card's edge, and 56 px less the two 6 px margins leaves 44
  // px for the 40 px bar.
  setObjectName(QStringLiteral("categoryCard"));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(56);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 6, 14, 6);
  row->setSpacing(7);
  accent_ = new QLabel(this);
  accent_->setObjectName(QStringLiteral("categoryAccent"));
  accent_->setFixedSize(3, 40);
  QLabel* tile = icon_tile(icon_name, 30, CATEGORY_ICON_SIZE, 8, this);
  QLabel* text = named_label(title, "categoryTitle", this);
  text->setWordWrap(true);
  text->setToolTip(title);
  text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  dot_ = new QLabel(this);
  dot_->setObjectName(QStringLiteral("categoryStatusDot"));
  dot_->setFixedSize(8, 8);
  row->addWidget(accent_);
  row->addWidget(tile);
  row->addWidget(text, 1);
  row->addWidget(dot_);
  // The children let mouse events through, so a press on the icon or the title reaches the button
  // itself and counts as a click on the card.
  for (QWidget* child : {static_cast<QWidget*>(accent_), static_cast<QWidget*>(tile), static_cast<QWidget*>(text),
                         static_cast<QWidget*>(dot_)})
    child->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  // The title serves as the category's key: the page looks up the panel under the same string, so
  // the shown text and the map key must stay equal.
  connect(this, &QPushButton::clicked, this, [this] { Q_EMIT selected(title_); });
  // Both setters write to child widgets, so they run after accent_ and dot_ exist. They also give
  // the style sheet its two properties from the start.
  set_selected(false);
  set_configured(false);
}

void CategoryCard::set_selected(bool selected) {
  // An unselected card keeps its accent bar and just paints it transparent. Hiding it would free
  // its 3 px and shift the icon and title on selection.
  accent_->setStyleSheet(selected ? QStringLiteral("background: %1; border-radius: 2px;").arg(QLatin1String(theme::COLORS.at("primary")))
                                  : QStringLiteral("background: transparent;"));
  theme::set_style_property(this, "selected", selected);
}

void CategoryCard::set_configured(bool configured) {
  dot_->setToolTip(configured ? QStringLiteral("已设置检查规则") : QStringLiteral("未设置检查规则"));
  // The property on the dot is the stored state as well as the styling hook: is_configured reads
  // it back, so it must not be renamed in one place alone.
  theme::set_style_property(dot_, "ruleConfigured", configured);
}

// There is no separate flag; the state is read from the dynamic property that set_selected writes.
// An unset property converts to false.
bool CategoryCard::is_selected() const { return property("selected").toBool(); }
bool CategoryCard::is_configured() const { return dot_->property("ruleConfigured").toBool(); }

// ---------------------------------------------------------------------------------------------
// HeadingRuleRow

namespace {
constexpr char CLICK_TO_ENABLE_TIP[] = "点击后自动启用本级标题";
constexpr char NUMBER_SAMPLE_TIP[] =
    "可选择常用格式，也可直接输入一个编号样例；例如填写“第1章”，系统会按同类格式识别“第2章”。";
constexpr char LINE_SPACING_MODE_TIP[] = "选择按磅或按倍数设置标题行距";
}  // namespace

// Maps the card's width to 1, 2, 3 or 5 columns; 4 is not used. The limits belong to the larger
// count: 299 gives 1, 300 gives 2, 439 still 2, 440 gives 3, 689 still 3 and 690 gives 5. With the
// row's ten cells that means 10, 5, 4 or 2 grid rows.
int HeadingRuleRow::column_count_for(int width) {
  // Two columns of the widest control and the body's margins need about 300 px.
  if (width < 300) return 1;
  if (width < 440) return 2;
  if (width < 690) return 3;
  return 5;
}

HeadingRuleRow::HeadingRuleRow(int level, const rule_form::RegisterControl& register_control, QWidget* parent)
    : QFrame(parent), level_(level) {
  setObjectName(QStringLiteral("headingEditorRow"));
  // Ignored horizontally means the width hint does not hold the page open, so the card can shrink
  // and reflow. Fixed vertically ties its height to sizeHint, which is why lay_out has to announce
  // height changes.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("headingCardHeader"));
  header->setFixedHeight(38);
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(12, 0, 12, 0);
  header_row->setSpacing(8);
  QLabel* level_badge = named_label(QString::number(level) + QStringLiteral("级标题"), "headingLevelBadge", header);
  level_badge->setAlignment(Qt::AlignCenter);
  header_row->addWidget(level_badge);
  description_ = named_label(QStringLiteral("设置本级标题的编号与格式"), "headingCardDescription", header);
  header_row->addWidget(description_);
  // Field names are assembled from this prefix, for example "level3_" plus "font". They must match
  // the names create_rule_control knows.
  const std::string prefix = "level" + std::to_string(level) + "_";
  // The result is used without a null check, so create_rule_control has to return a check box for
  // the "enabled" field of a level.
  enable_box_ = qobject_cast<QCheckBox*>(rule_form::create_rule_control(prefix + "enabled", header));
  enable_box_->setText(QStringLiteral("启用"));
  header_row->addWidget(enable_box_);
  badge_ = rule_form::create_check_mode_badge(QString::fromUtf8(rule_form::CHECK_MODE_DISABLED), header);
  header_row->addWidget(badge_);
  header_row->addStretch(1);
  outer->addWidget(header);
  // The level's switch is registered before the controls it governs, so the callback has already
  // received it when the others arrive.
  register_control(prefix + "enabled", enable_box_);

  auto* body = new QFrame(this);
  body->setObjectName(QStringLiteral("headingCardBody"));
  grid_ = new QGridLayout(body);
  grid_->setContentsMargins(14, 10, 14, 12);
  grid_->setHorizontalSpacing(8);
  grid_->setVerticalSpacing(1);
  outer->addWidget(body);

  const QString tip = QString::fromUtf8(CLICK_TO_ENABLE_TIP);
  // Creates one control, wraps it in a captioned cell and registers it. Without a tooltip of its
  // own, the control gets the hint that a click enables the level.
  auto single = [&](const QString& label, const std::string& field, const QString& tooltip = {}) {
    QWidget* control = make_control(field, HEADING_CONTROL_WIDTH, tooltip.isEmpty() ? tip : tooltip);
    add_cell(label, {control});
    register_control(field, control);
  };
  // Puts a value and its unit or mode side by side in one cell. The second control is registered
  // before the first, so the callback knows the unit or mode by the time the value is registered;
  // keep this order when adding pairs.
  auto pair = [&](const QString& label, const std::string& first, const std::string& second,
                  const QString& second_tip = {}) {
    QWidget* value = make_control(first, HEADING_HALF_CONTROL_WIDTH, tip);
    QWidget* other = make_control(second, HEADING_HALF_CONTROL_WIDTH, second_tip.isEmpty() ? tip : second_tip);
    add_cell(label, {value, other});
    register_control(second, other);
    register_control(first, value);
  };

  // Level 1 has an irregular field name, level1_number_pattern; the other levels follow the
  // prefix, as in level2_pattern.
  single(QStringLiteral("编号样例"), level == 1 ? std::string("level1_number_pattern") : prefix + "pattern",
         QString::fromUtf8(NUMBER_SAMPLE_TIP));
  single(QStringLiteral("字体"), prefix + "font");
  single(QStringLiteral("中文字号"), prefix + "size_pt");
  pair(QStringLiteral("行距"), prefix + "line_spacing_pt", prefix + "line_spacing_mode",
       QString::fromUtf8(LINE_SPACING_MODE_TIP));
  pair(QStringLiteral("段前间距"), prefix + "paragraph_before_pt", prefix + "paragraph_before_unit");
  pair(QStringLiteral("段后间距"), prefix + "paragraph_after_pt", prefix + "paragraph_after_unit");
  {
    // The indent has a fixed unit, so it is a single half-width control followed by a plain label
    // instead of a second control.
    const std::string field = prefix + "first_indent_chars";
    QWidget* control = make_control(field, HEADING_HALF_CONTROL_WIDTH, tip);
    add_cell(QStringLiteral("首行缩进"), {control}, QStringLiteral("字符"));
    register_control(field, control);
  }
  single(QStringLiteral("对齐"), prefix + "alignment");
  single(QStringLiteral("Word大纲级别"), prefix + "outline_level");
  single(QStringLiteral("是否加粗"), prefix + "bold");
  // The cells are not in the grid until this call, so it has to follow the last add_cell. The
  // five-column start is replaced by the first resize event if the card is narrower.
  lay_out(5);
}

// Creates the control for a field, gives it a fixed size so that columns line up, and prepares it
// for the click-to-enable behaviour in eventFilter. The parent set here is temporary; add_cell
// moves the control into its cell.
QWidget* HeadingRuleRow::make_control(const std::string& field, int width, const QString& tooltip) {
  QWidget* control = rule_form::create_rule_control(field, this);
  control->setFixedSize(width, 32);
  control->setToolTip(tooltip);
  if (auto* combo = qobject_cast<QComboBox*>(control); combo && field.ends_with("_line_spacing_mode")) {
    // The half-width box has room for short captions only, so the displayed texts differ from the
    // rule values. The map attached to the combo translates them, for example "磅" to "固定（磅）"; a
    // caption added here needs an entry there too.
    combo->clear();
    combo->addItems({QStringLiteral("磅"), QStringLiteral("最小"), QStringLiteral("倍")});
    combo->setProperty(rule_form::RULE_VALUE_MAP, QVariantMap{{QStringLiteral("磅"), QStringLiteral("固定（磅）")},
                                                              {QStringLiteral("最小"), QStringLiteral("最小（磅）")},
                                                              {QStringLiteral("倍"), QStringLiteral("倍")}});
  }
  control->installEventFilter(this);
  press_targets_[control] = control;
  // In an editable combo the line edit receives the mouse press, not the combo. It therefore gets
  // the filter as well and is mapped to the combo, so either way the press leads to the same
  // control.
  if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit()) {
    combo->lineEdit()->installEventFilter(this);
    press_targets_[combo->lineEdit()] = control;
  }
  return control;
}

// Builds a caption above a line of controls and stores the cell for lay_out, which places cells in
// the order they were added. The order of calls in the constructor is thus the reading order on
// screen.
void HeadingRuleRow::add_cell(const QString& label, const std::vector<QWidget*>& controls, const QString& unit) {
  auto* cell = new QWidget(this);
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(named_label(label, "headingFieldLabel", cell));
  auto* line = new QHBoxLayout;
  // Two controls are set flush so that a value and its unit look like one field; a single control
  // keeps the normal gap.
  line->setSpacing(controls.size() > 1 ? 0 : 4);
  for (QWidget* control : controls) {
    control->setParent(cell);
    line->addWidget(control);
    // Records the cell as the row belonging to the control, so code holding just the control can
    // reach its caption and surroundings.
    rule_form::set_object_attribute(control, rule_form::RULE_ROW, cell);
  }
  if (!unit.isEmpty()) {
    line->addSpacing(4);
    line->addWidget(named_label(unit, "headingUnitLabel", cell));
  }
  line->addStretch(1);
  column->addLayout(line);
  cells_.push_back(cell);
}

void HeadingRuleRow::lay_out(int columns) {
  // Resize events arrive far more often than the column count changes; returning here avoids
  // rebuilding the grid for them.
  if (columns == columns_) return;
  columns_ = columns;
  // removeWidget takes a cell out of the layout without deleting it, so the controls keep their
  // values, filters and registrations while they move.
  for (QWidget* cell : cells_) grid_->removeWidget(cell);
  // The stretch of all five possible columns is cleared first. After a change from 5 to 2 columns,
  // the emptied columns 2 to 4 would otherwise go on claiming width. The cell with index 6 lands
  // in row 1, column 1 with five columns and in row 2, column 0 with three.
  for (int c = 0; c < 5; ++c) grid_->setColumnStretch(c, 0);
  for (std::size_t i = 0; i < cells_.size(); ++i)
    grid_->addWidget(cells_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
  // A height floor per column count, applied in sizeHint; 0 for a single column means that the
  // layout's own hint decides.
  minimum_card_height_ = columns == 1 ? 0 : columns == 2 ? 306 : columns == 3 ? 210 : 160;
  // The card's height follows its rows: let the column around it lay out again.
  layout()->invalidate();
  updateGeometry();
}

// Takes the larger of the layout's height and the floor: in three-column mode a hint of 190
// becomes 210, while 230 stays 230.
QSize HeadingRuleRow::sizeHint() const {
  const QSize hint = QFrame::sizeHint();
  return {hint.width(), std::max(hint.height(), minimum_card_height_)};
}

// Never below the mode's floor, nor below what the rows need: a scroll area may not squeeze it.
QSize HeadingRuleRow::minimumSizeHint() const { return {QFrame::minimumSizeHint().width(), sizeHint().height()}; }

void HeadingRuleRow::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Columns are chosen from the new width in the event. A changed count alters the height hint but
  // not the width, so this does not feed back into the choice.
  lay_out(column_count_for(event->size().width()));
  // The description is the first to go when the header is too narrow for it (the level badge,
  // the switch and the state stay).
  const auto hint_of = [](QWidget* widget) { return widget->sizeHint().width(); };
  // 24 is the header's left and right margins of 12, and 3 * 8 the gaps between its four widgets.
  // If the hints add up to 320, the description needs 24 + 24 + 320 = 368 px. Hints are used
  // instead of current widths because they stay valid while the description is hidden, so it can
  // return when the card widens.
  const int needed = 24 + 3 * 8 + hint_of(description_) + hint_of(enable_box_) + hint_of(badge_) +
                     description_->parentWidget()->findChild<QLabel*>(QStringLiteral("headingLevelBadge"))->sizeHint().width();
  description_->setVisible(event->size().width() >= needed);
}

bool HeadingRuleRow::eventFilter(QObject* watched, QEvent* event) {
  // Turns a press on a greyed-out control into "enable this level and start editing". The filter
  // sees the press even though the disabled widget would not act on it. Presses on enabled
  // controls fall through to their normal handling.
  if (event->type() == QEvent::MouseButtonPress) {
    const auto target = press_targets_.find(watched);
    if (target != press_targets_.end() && !target->second->isEnabled()) {
      QWidget* control = target->second;
      // Ticking the box comes before setFocus, because a disabled widget cannot take the focus.
      enable_box_->setChecked(true);
      control->setFocus(Qt::MouseFocusReason);
      // The popup is opened from the event loop, after this press has been dealt with. The combo
      // is the timer's context, so the call is dropped if the combo is destroyed first, and
      // isEnabled is tested again in case the level did not become enabled.
      if (auto* combo = qobject_cast<QComboBox*>(control))
        QTimer::singleShot(0, combo, [combo] {
          if (combo->isEnabled()) combo->showPopup();
        });
      // Consumes the press, so the control does not handle the same click a second time now that
      // it may be enabled.
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// Updates just the badge's text and colours; the check box and the controls are left alone. Style
// 0 is the enabled look and style 1 the disabled one, so the order of CHECK_MODE_BADGE_STYLES
// matters.
void HeadingRuleRow::set_enabled_state(bool enabled) {
  badge_->setText(QString::fromUtf8(enabled ? rule_form::CHECK_MODE_ENABLED : rule_form::CHECK_MODE_DISABLED));
  badge_->setStyleSheet(qs(rule_form::CHECK_MODE_BADGE_STYLES[enabled ? 0 : 1].style_sheet));
}

// ---------------------------------------------------------------------------------------------
// RuleSettingsPage: the layout

RuleSettingsPage::RuleSettingsPage(rule_controller::RuleController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  // Without a controller from the caller the page creates and owns one. One that is passed in
  // stays the caller's and must outlive the page's use of it, since just the raw pointer is kept.
  if (!controller_) {
    owned_controller_ = std::make_unique<rule_controller::RuleController>();
    controller_ = owned_controller_.get();
  }
  // The page takes the width the window gives it: the category panels reflow their rows, the
  // header puts its actions under the titles.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  page_scroll_ = new QScrollArea(this);
  page_scroll_->setObjectName(QStringLiteral("rulePageScroll"));
  // The content follows the viewport's width, and with the horizontal bar off there is no sideways
  // scrolling; narrow windows are handled by reflowing instead.
  page_scroll_->setWidgetResizable(true);
  page_scroll_->setFrameShape(QFrame::NoFrame);
  page_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  page_scroll_->viewport()->setAutoFillBackground(false);
  page_content_ = new QWidget;
  page_content_->setObjectName(QStringLiteral("rulePageContent"));
  page_content_->setAutoFillBackground(false);
  frame_layout_ = new QVBoxLayout(page_content_);
  frame_layout_->setSpacing(10);
  frame_layout_->setContentsMargins(28, 20, 34, 24);
  frame_layout_->addWidget(build_header());
  frame_layout_->addWidget(build_current_rule_card());
  QWidget* body = build_rule_body();
  // The minimum height makes the outer page scroll in a low window instead of squashing the
  // splitter.
  body->setMinimumHeight(RULE_BODY_MIN_HEIGHT);
  frame_layout_->addWidget(body, 1);
  page_scroll_->setWidget(page_content_);
  outer->addWidget(page_scroll_);
  // The header and the splitter follow the content's width, which the page's scroll bar narrows.
  page_content_->installEventFilter(this);
  // These calls need the finished panels, cards and heading rows, so they stay after
  // build_rule_body. The refresh comes last and replaces the placeholder texts.
  select_category(qs(HEADING_CATEGORY));
  set_more_headings_expanded(false);
  refresh_from_controller();
}

// Defined here, where RuleController is a complete type, as the unique_ptr needs in order to
// delete it.
RuleSettingsPage::~RuleSettingsPage() = default;

// Lays out titles and actions in a box layout whose direction can be flipped later. The titles,
// actions and layout are kept as members because apply_header_layout measures them again when the
// width changes.
QWidget* RuleSettingsPage::build_header() {
  auto* header = new QWidget(this);
  header_ = header;
  header->setFixedHeight(HEADER_HEIGHT);
  header_layout_ = new QBoxLayout(QBoxLayout::LeftToRight, header);
  header_layout_->setContentsMargins(0, 0, 0, 0);
  header_layout_->setSpacing(8);
  auto* titles = new QVBoxLayout;
  header_titles_ = titles;
  titles->setSpacing(4);
  titles->addWidget(named_label(QStringLiteral("格式规则设置"), "pageTitle", header));
  QLabel* hint = named_label(QStringLiteral("勾选即启用；右侧为合格标准；未勾选不检查。"), "pageSubtitle", header);
  titles->addWidget(hint);
  header_layout_->addLayout(titles);
  header_layout_->addStretch(1);
  // Under the titles the actions take as many rows as the width needs.
  header_actions_ = new flow_layout::FlowLayout(nullptr, 8, 8);
  header_layout_->addLayout(header_actions_);
  auto* row = header_actions_;
  // Creates a styled button, adds it to the flow layout and returns it for the member and its
  // connection. The order of calls is the order on screen.
  auto action = [&](const QString& text, const char* object_name, const char* icon_name, const char* colour) {
    auto* button = new QPushButton(text, header);
    button->setObjectName(QLatin1String(object_name));
    button->setIcon(icons::icon(QLatin1String(icon_name), QLatin1String(colour)));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    row->addWidget(button);
    return button;
  };
  const char* text_colour = theme::COLORS.at("text");
  load_button_ = action(QStringLiteral("加载规则"), "secondaryButton", "folder-open", text_colour);
  clear_button_ = action(QStringLiteral("清空重新设置"), "secondaryButton", "trash-can", text_colour);
  save_as_button_ = action(QStringLiteral("另存为新规则"), "secondaryButton", "copy", text_colour);
  save_button_ = action(QStringLiteral("保存规则"), "primaryButton", "floppy-disk", "#FFFFFF");
  // The lambdas take no argument, so the checked flag carried by clicked is not passed on to the
  // action methods.
  connect(load_button_, &QPushButton::clicked, this, [this] { load_rule(); });
  connect(clear_button_, &QPushButton::clicked, this, [this] { clear_rules(); });
  connect(save_as_button_, &QPushButton::clicked, this, [this] { save_rule_as(); });
  connect(save_button_, &QPushButton::clicked, this, [this] { save_rule(); });
  return header;
}

// The name, save state, time and figures set here are placeholders until the controller's state is
// loaded.
QWidget* RuleSettingsPage::build_current_rule_card() {
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("currentRuleCard"));
  card->setFixedHeight(CURRENT_RULE_CARD_HEIGHT);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);
  row->addWidget(icon_tile(QStringLiteral("file-circle-check"), 44, 24, 10, card));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* name_row = new QHBoxLayout;
  name_row->setSpacing(8);
  rule_name_ = named_label(qs(rule_controller::UNNAMED_RULE_NAME), "currentRuleName", card);
  rule_name_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  saved_badge_ = named_label(qs(rule_controller::SAVE_STATE_UNSAVED), "savedBadge", card);
  saved_badge_->setFixedHeight(22);
  saved_badge_->setAlignment(Qt::AlignCenter);
  name_row->addWidget(rule_name_);
  name_row->addWidget(saved_badge_);
  name_row->addStretch(1);
  texts->addLayout(name_row);
  time_label_ = named_label(QStringLiteral("更新时间：--"), "mutedText", card);
  texts->addWidget(time_label_);
  row->addLayout(texts, 1);
  for (const char* caption : {"大类", "检查项", "子项"}) {
    auto* figure = new QVBoxLayout;
    figure->setSpacing(2);
    QLabel* value = named_label(QStringLiteral("0"), "compactMetricValue", card);
    value->setAlignment(Qt::AlignCenter);
    QLabel* label = named_label(QString::fromUtf8(caption), "metricLabel", card);
    label->setAlignment(Qt::AlignCenter);
    figure->addWidget(value);
    figure->addWidget(label);
    row->addLayout(figure);
    // The value labels are stored in caption order: index 0 is "大类", 1 is "检查项" and 2 is "子项".
    // Code that fills them by index depends on it.
    metrics_.push_back(value);
  }
  return card;
}

// Creates a card, a panel and a set of switch names for each category in CATEGORY_SPECS, keyed by
// the same title. Panels are created up front and stay in the stack, so changing category does not
// rebuild controls or lose input.
QWidget* RuleSettingsPage::build_rule_body() {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("ruleSplitter"));
  splitter_->setChildrenCollapsible(false);

  // The category cards scroll when the window is too low for all of them, rather than squeeze.
  auto* pane_scroll = new QScrollArea(splitter_);
  pane_scroll->setObjectName(QStringLiteral("ruleCategoryScroll"));
  pane_scroll->setWidgetResizable(true);
  pane_scroll->setFrameShape(QFrame::NoFrame);
  pane_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pane_scroll->setMinimumWidth(150);
  pane_scroll->setMaximumWidth(240);
  pane_scroll->viewport()->setAutoFillBackground(false);
  category_pane_ = new QWidget;
  category_pane_->setObjectName(QStringLiteral("ruleCategoryPane"));
  category_pane_->setAutoFillBackground(false);
  auto* pane = new QVBoxLayout(category_pane_);
  pane->setContentsMargins(8, 8, 8, 8);
  pane->setSpacing(6);
  stack_ = new QStackedWidget(splitter_);

  // The panels do not know the page; they report a control with its field name here, and bind
  // takes over from there.
  const rule_form::RegisterControl registrar = [this](const std::string& field, QWidget* control) {
    bind(field, control);
  };
  for (const CategorySpec& spec : CATEGORY_SPECS) {
    const QString title = qs(spec.title);
    auto* card = new CategoryCard(title, qs(spec.icon), category_pane_);
    connect(card, &CategoryCard::selected, this, [this](const QString& chosen) { select_category(chosen); });
    pane->addWidget(card);
    category_cards_.push_back(card);

    QWidget* panel = nullptr;
    // The lookup creates the entry, so a category without any switch still has an empty set.
    std::set<std::string>& switches = category_switches_[title];
    if (spec.title == HEADING_CATEGORY) {
      panel = build_heading_panel();
      // The heading panel is built by hand, so its switches are listed here, level1_enabled to
      // level6_enabled, instead of being filtered from a field list.
      for (int level = 1; level <= 6; ++level) switches.insert("level" + std::to_string(level) + "_enabled");
    } else {
      const std::string category(spec.title);
      QStringList order;
      for (std::string_view group : groups_of(category)) order << qs(group);
      const std::vector<std::string> fields = category_field_names(category);
      // The category is captured by value because the function is handed to the panel and may be
      // called after this loop pass has ended.
      rule_form::FieldTitle group_of = [category](const std::string& field) { return rule_section_group(category, field); };
      // Left empty for categories other than "表格与图形", which passes the panel no subgroup function.
      rule_form::FieldTitle subgroup_of;
      if (category == "表格与图形") subgroup_of = [](const std::string& field) { return rule_section_subgroup(field); };
      auto* generated = new rule_form::RuleCategoryPanel(title, fields, registrar, group_of, subgroup_of, order);
      // The explanations cover groups of several categories; group_card gives null for a group
      // this panel does not have, and that entry is skipped.
      for (const GroupExplanation& entry : RULE_GROUP_EXPLANATIONS)
        if (rule_form::RuleGroupHeader* group = generated->group_card(qs(entry.group)))
          group->set_description(qs(entry.description));
      for (const std::string& field : fields)
        if (rule_controller::is_check_switch(field)) switches.insert(field);
      generated_panels_[title] = generated;
      panel = generated;
    }
    panels_[title] = panel;
    stack_->addWidget(panel);
  }
  pane->addStretch(1);
  pane_scroll->setWidget(category_pane_);
  // The pane goes in before the stack, making it index 0 and the stack index 1. The stretch
  // factors and setSizes here and in apply_width_mode rely on these positions: extra width goes to
  // the stack.
  splitter_->addWidget(pane_scroll);
  splitter_->addWidget(stack_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({180, 1000});
  return splitter_;
}

// Places levels 1 and 2 directly in the column and levels 3 to 6 in a container that the button
// between them shows or hides. Rows are appended in rising order, so level n sits at index n - 1
// of heading_rows_.
QWidget* RuleSettingsPage::build_heading_panel() {
  heading_scroll_ = new QScrollArea;
  heading_scroll_->setObjectName(QStringLiteral("titlePanelScroll"));
  heading_scroll_->setWidgetResizable(true);
  heading_scroll_->setFrameShape(QFrame::NoFrame);
  heading_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QFrame;
  content->setObjectName(QStringLiteral("titlePanel"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(12, 12, 8, 12);
  layout->setSpacing(10);
  auto* title_row = new QHBoxLayout;
  title_row->addWidget(named_label(qs(HEADING_CATEGORY), "panelTitle", content));
  title_row->addStretch(1);
  title_row->addWidget(rule_form::create_check_mode_legend(content));
  layout->addLayout(title_row);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 4, 4);
  column->setSpacing(10);
  const rule_form::RegisterControl registrar = [this](const std::string& field, QWidget* control) {
    bind(field, control);
  };
  for (int level = 1; level <= 2; ++level) {
    heading_rows_.push_back(new HeadingRuleRow(level, registrar, content));
    column->addWidget(heading_rows_.back());
  }
  more_button_ = new QPushButton(content);
  more_button_->setObjectName(QStringLiteral("moreHeadingsButton"));
  more_button_->setCheckable(true);
  more_button_->setCursor(Qt::PointingHandCursor);
  more_button_->setMinimumHeight(34);
  more_button_->setIconSize(QSize(14, 14));
  // A click arrives here through toggled; set_more_headings_expanded then updates the container,
  // caption and icon, so the button and direct calls share one path.
  connect(more_button_, &QPushButton::toggled, this, [this](bool on) { set_more_headings_expanded(on); });
  column->addWidget(more_button_);
  more_container_ = new QWidget(content);
  more_container_->setObjectName(QStringLiteral("moreHeadingsContainer"));
  auto* more = new QVBoxLayout(more_container_);
  more->setContentsMargins(0, 0, 0, 0);
  more->setSpacing(4);
  for (int level = 3; level <= 6; ++level) {
    // Hidden rows are registered like visible ones, so the fields of levels 3 to 6 are bound even
    // while the section is collapsed.
    heading_rows_.push_back(new HeadingRuleRow(level, registrar, more_container_));
    more->addWidget(heading_rows_.back());
  }
  column->addWidget(more_container_);
  column->addStretch(1);
  layout->addLayout(column);
  heading_scroll_->setWidget(content);
  return heading_scroll_;
}

// Handles card clicks as well as calls from code. For an unknown title no card is marked and the
// stack keeps its current panel, yet the title is still stored.
void RuleSettingsPage::select_category(const QString& title) {
  selected_category_ = title;
  for (CategoryCard* card : category_cards_) card->set_selected(card->title() == title);
  if (const auto panel = panels_.find(title); panel != panels_.end()) stack_->setCurrentWidget(panel->second);
}

void RuleSettingsPage::set_more_headings_expanded(bool expanded) {
  more_headings_expanded_ = expanded;
  {
    // Without the blocker, setChecked would emit toggled and call this method again.
    const QSignalBlocker blocker(more_button_);
    more_button_->setChecked(expanded);
  }
  more_container_->setVisible(expanded);
  more_button_->setText(expanded ? QStringLiteral("收起3—6级标题设置") : QStringLiteral("展开3—6级标题设置"));
  more_button_->setIcon(icons::icon(expanded ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"),
                                    QLatin1String(theme::COLORS.at("primary"))));
  theme::set_style_property(more_button_, "direction", expanded ? QStringLiteral("up") : QStringLiteral("down"));
  if (expanded) {
    // Waits for the event loop so that the layout can place the newly shown rows; scrolling at
    // once would use outdated positions.
    QTimer::singleShot(0, heading_scroll_, [this] { heading_scroll_->ensureWidgetVisible(heading_row(3), 0, 16); });
  }
}

void RuleSettingsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply_width_mode();
}

bool RuleSettingsPage::eventFilter(QObject* watched, QEvent* event) {
  // The content can change width while the page does not, for example when the vertical scroll bar
  // appears, so resizeEvent alone would miss it. The event is still passed on.
  if (watched == page_content_ && event->type() == QEvent::Resize) apply_width_mode();
  return QWidget::eventFilter(watched, event);
}

// Shown, the titles and buttons have the sizes of the screen they are on.
void RuleSettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  apply_header_layout();
}

// Puts the actions beside the titles if both fit, otherwise below them. With margins of 28 and 34,
// titles of 300 px, a gap of 8 and actions of 520 px, 828 px are needed: a 900 px page offers 838
// and keeps one row, an 880 px page offers 818 and stacks.
void RuleSettingsPage::apply_header_layout() {
  const QMargins margins = frame_layout_->contentsMargins();
  const int available = content_width() - margins.left() - margins.right();
  const int needed = header_titles_->sizeHint().width() + header_layout_->spacing() + header_actions_->sizeHint().width();
  const bool stacked = needed > available;
  header_layout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  const int titles_height = std::max(HEADER_HEIGHT, header_titles_->sizeHint().height());
  // Stacked, the header is as high as its layout needs at its width (titles, spacing and the
  // actions' rows as the layout places them), never lower than the sum of their parts.
  header_layout_->invalidate();
  // The actions may wrap, so their height depends on the available width and has to be asked for
  // with it.
  const int parts_height = titles_height + header_layout_->spacing() + header_actions_->heightForWidth(available);
  header_->setFixedHeight(stacked ? std::max(parts_height, header_layout_->totalHeightForWidth(available)) : HEADER_HEIGHT);
}

int RuleSettingsPage::content_width() const {
  // Before the scroll area is laid out its content has no width yet: the page's own stands in.
  const int inside = page_scroll_ ? page_scroll_->viewport()->width() : 0;
  // A viewport that is not shown yet can report a positive but meaningless width, which is why
  // visibility is tested as well.
  return inside > 0 && page_scroll_->isVisible() ? inside : width();
}

void RuleSettingsPage::apply_width_mode() {
  // Margins are set first because both the header and the splitter calculations read them back
  // from frame_layout_.
  const int page_width = content_width();
  if (page_width < NARROW_MARGIN_PAGE_WIDTH)
    frame_layout_->setContentsMargins(12, 10, 12, 12);
  else
    frame_layout_->setContentsMargins(28, 20, 34, 24);
  apply_header_layout();
  const bool wide = page_width >= WIDE_PAGE_WIDTH;
  // The header is updated on every call, the splitter just when the wide/narrow mode changes. A
  // pane width the user has dragged therefore survives resizing within one mode.
  if (wide_mode_ == wide) return;
  wide_mode_ = wide;
  const QMargins margins = frame_layout_->contentsMargins();
  const int pane = wide ? 210 : 180;
  // In wide mode with margins of 28 and 34 and a 5 px handle, a 1200 px page leaves 1200 - 62 - 5
  // = 1133, split into 210 and 923. The lower bound of 1 keeps the stack's size positive on very
  // narrow pages.
  const int available = page_width - margins.left() - margins.right() - splitter_->handleWidth();
  splitter_->setSizes({pane, std::max(1, available - pane)});
}

// Gives null for a field that has no registered control, so callers have to check before using the
// result.
QWidget* RuleSettingsPage::bound_control(std::string_view field) const {
  const auto found = controls_.find(field);
  return found == controls_.end() ? nullptr : found->second;
}

CategoryCard* RuleSettingsPage::category_card(const QString& title) const {
  for (CategoryCard* card : category_cards_)
    if (card->title() == title) return card;
  return nullptr;
}

// Covers generated panels alone: the heading category is built by hand and gives null here, just
// like an unknown title.
rule_form::RuleCategoryPanel* RuleSettingsPage::category_panel(const QString& title) const {
  const auto found = generated_panels_.find(title);
  return found == generated_panels_.end() ? nullptr : found->second;
}

}  // namespace tessaly::rule_settings_page

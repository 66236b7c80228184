#pragma once
// The rule form: the controls generated from the rule model and the adapters that carry a value
// between the rule set and a control. A control's kind, items, width, placeholder, label and unit
// follow from its field's name and default value. Controls carry their attributes as dynamic
// properties (names below), so that the containers of the form and the page can reach them.
#include <QComboBox>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/json.h"

class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QScrollArea;
class QWidget;

namespace tessaly::rule_form {

// ---------------------------------------------------------------------------------------------
// Attributes carried by controls (dynamic property names)

// The field a combo box or line edit edits (QString).
inline constexpr char RULE_FIELD_NAME[] = "rule_field_name";
// A combo box's value adapter: "font_size" or "text" (QString).
inline constexpr char RULE_VALUE_ADAPTER[] = "rule_value_adapter";
// A combo box's map from shown text to stored text (QVariantMap).
inline constexpr char RULE_VALUE_MAP[] = "rule_value_map";
// On the value control of a spacing pair: the check box standing for the value's presence and
// the unit combo beside it (QObject*).
inline constexpr char RULE_ENABLE_PROXY[] = "rule_enable_proxy";
inline constexpr char RULE_UNIT_CONTROL[] = "rule_unit_control";
// The cell or card that holds the control (QObject*), to scroll it into view.
inline constexpr char RULE_ROW[] = "rule_row";

inline constexpr char ADAPTER_FONT_SIZE[] = "font_size";
inline constexpr char ADAPTER_TEXT[] = "text";

// Reading and setting the object-valued attributes.
void set_object_attribute(QWidget* control, const char* name, QObject* value);
QObject* object_attribute(const QWidget* control, const char* name);

// ---------------------------------------------------------------------------------------------
// Items

using Items = std::span<const std::string_view>;

inline constexpr std::string_view FONT_ITEMS[] = {"", "宋体", "黑体", "仿宋", "楷体", "微软雅黑"};
inline constexpr std::string_view SIZE_ITEMS[] = {"",     "初号", "小初", "一号", "小一", "二号", "小二", "三号", "小三",
                                                  "四号", "小四", "五号", "小五", "六号", "小六", "七号", "八号"};
inline constexpr std::string_view ALIGNMENT_ITEMS[] = {"", "左对齐", "居中", "右对齐", "两端对齐", "分散对齐"};
inline constexpr std::string_view NUMBER_PATTERN_ITEMS[] = {"",      "无编号", "一、", "（一）", "1、", "1.", "1.1",
                                                            "1.1.1", "（1）",  "(1)",  "1）",    "①",   "a."};
inline constexpr std::string_view OUTLINE_LEVEL_ITEMS[] = {"1", "2", "3", "4", "5", "6", "正文"};

namespace items {
inline constexpr std::string_view PAPER[] = {"A4", "A3", "Letter"};
inline constexpr std::string_view ORIENTATION[] = {"纵横均可", "纵向", "横向"};
inline constexpr std::string_view COMPARE[] = {"不超过", "不少于", "等于", "范围"};
inline constexpr std::string_view SERIAL_MODE[] = {"允许以下编号", "全部禁止"};
inline constexpr std::string_view LINE_SPACING_MODE[] = {"固定（磅）", "最小（磅）", "倍"};
inline constexpr std::string_view PUNCTUATION_MODE[] = {"中文标点优先"};
inline constexpr std::string_view FULLWIDTH_MODE[] = {"禁止全角英文字母和数字"};
inline constexpr std::string_view SPACING_UNIT[] = {"磅", "行"};
inline constexpr std::string_view CHAR_FIRST_INDENT_UNIT[] = {"字符", "cm"};
inline constexpr std::string_view HEADER_FOOTER_STRATEGY[] = {"不检查", "不允许页眉页脚"};
inline constexpr std::string_view PAGE_NUMBER_STRATEGY[] = {"不检查", "不允许页码", "允许页码并检查格式"};
inline constexpr std::string_view PICTURE_STRATEGY[] = {"不检查", "禁止图片与对象", "正文禁止图表，仅允许附表/附件",
                                                        "允许但定位后人工复核"};
inline constexpr std::string_view OBJECT_ALIGNMENT[] = {"左对齐", "居中", "右对齐"};
inline constexpr std::string_view TEXT_ALIGNMENT[] = {"左对齐", "居中", "右对齐", "两端对齐", "分散对齐"};
inline constexpr std::string_view VERTICAL_ALIGNMENT[] = {"靠上", "上下居中", "靠下"};
inline constexpr std::string_view CM_FIRST_INDENT_UNIT[] = {"cm", "字符"};
inline constexpr std::string_view ALIGNMENT_REFERENCE[] = {"页面", "页边距"};
inline constexpr std::string_view BOLD[] = {"禁止加粗", "允许加粗", "必须加粗"};
}  // namespace items

struct FieldItems {
  std::string_view field;
  Items items;
};
// The per-field item lists: the fields of the rule model's choices, then the paragraph-spacing
// units of tables, text boxes and heading levels and the heading levels' bold choices.
inline constexpr FieldItems COMBO_ITEMS[] = {
    {"paper_size", items::PAPER},
    {"page_orientation_mode", items::ORIENTATION},
    {"page_count_compare", items::COMPARE},
    {"page_line_count_compare", items::COMPARE},
    {"body_serial_mode", items::SERIAL_MODE},
    {"body_line_spacing_mode", items::LINE_SPACING_MODE},
    {"table_line_spacing_mode", items::LINE_SPACING_MODE},
    {"textbox_line_spacing_mode", items::LINE_SPACING_MODE},
    {"body_punctuation_mode", items::PUNCTUATION_MODE},
    {"body_fullwidth_halfwidth_mode", items::FULLWIDTH_MODE},
    {"body_paragraph_before_unit", items::SPACING_UNIT},
    {"body_paragraph_after_unit", items::SPACING_UNIT},
    {"body_first_indent_unit", items::CHAR_FIRST_INDENT_UNIT},
    {"header_footer_strategy", items::HEADER_FOOTER_STRATEGY},
    {"page_number_strategy", items::PAGE_NUMBER_STRATEGY},
    {"picture_graphic_strategy", items::PICTURE_STRATEGY},
    {"table_alignment", items::OBJECT_ALIGNMENT},
    {"textbox_object_alignment", items::OBJECT_ALIGNMENT},
    {"native_group_alignment", items::OBJECT_ALIGNMENT},
    {"table_text_alignment", items::TEXT_ALIGNMENT},
    {"picture_paragraph_alignment", items::TEXT_ALIGNMENT},
    {"textbox_alignment", items::TEXT_ALIGNMENT},
    {"table_vertical_alignment", items::VERTICAL_ALIGNMENT},
    {"textbox_vertical_alignment", items::VERTICAL_ALIGNMENT},
    {"table_left_indent_unit", items::CM_FIRST_INDENT_UNIT},
    {"table_first_indent_unit", items::CM_FIRST_INDENT_UNIT},
    {"picture_paragraph_left_indent_unit", items::CM_FIRST_INDENT_UNIT},
    {"picture_paragraph_right_indent_unit", items::CM_FIRST_INDENT_UNIT},
    {"picture_paragraph_first_indent_unit", items::CM_FIRST_INDENT_UNIT},
    {"textbox_first_indent_unit", items::CM_FIRST_INDENT_UNIT},
    {"textbox_object_alignment_reference", items::ALIGNMENT_REFERENCE},
    {"native_group_alignment_reference", items::ALIGNMENT_REFERENCE},
    {"table_paragraph_before_unit", items::SPACING_UNIT},
    {"table_paragraph_after_unit", items::SPACING_UNIT},
    {"textbox_paragraph_before_unit", items::SPACING_UNIT},
    {"textbox_paragraph_after_unit", items::SPACING_UNIT},
    {"level1_paragraph_before_unit", items::SPACING_UNIT},
    {"level1_paragraph_after_unit", items::SPACING_UNIT},
    {"level2_paragraph_before_unit", items::SPACING_UNIT},
    {"level2_paragraph_after_unit", items::SPACING_UNIT},
    {"level3_paragraph_before_unit", items::SPACING_UNIT},
    {"level3_paragraph_after_unit", items::SPACING_UNIT},
    {"level4_paragraph_before_unit", items::SPACING_UNIT},
    {"level4_paragraph_after_unit", items::SPACING_UNIT},
    {"level5_paragraph_before_unit", items::SPACING_UNIT},
    {"level5_paragraph_after_unit", items::SPACING_UNIT},
    {"level6_paragraph_before_unit", items::SPACING_UNIT},
    {"level6_paragraph_after_unit", items::SPACING_UNIT},
    {"level1_bold", items::BOLD},
    {"level2_bold", items::BOLD},
    {"level3_bold", items::BOLD},
    {"level4_bold", items::BOLD},
    {"level5_bold", items::BOLD},
    {"level6_bold", items::BOLD},
};

// The four switches shown as radio buttons (the category panel pairs them).
inline constexpr std::string_view RADIO_FIELDS[] = {"picture_residual_enabled", "picture_review_enabled",
                                                    "forbidden_objects_enabled", "native_shape_format_enabled"};

struct FieldText {
  std::string_view field;
  std::string_view text;
};
inline constexpr FieldText PLACEHOLDER_TEXT[] = {
    {"appendix_page_range", "例如：15 或 15-18"},
    {"body_serial_allowed", "例如：（1）、(1)、1）、a.、①；用顿号分隔"},
    {"forbidden_symbols", "多个符号用顿号、逗号或空格分隔"},
};

// ---------------------------------------------------------------------------------------------
// Widths (px)

inline constexpr int STANDARD_CONTROL_WIDTH = 112;
inline constexpr int NUMERIC_CONTROL_WIDTH = 56;
inline constexpr int UNIT_CONTROL_WIDTH = 56;
inline constexpr int PAGE_LAYOUT_COMPARE_WIDTH = 96;
inline constexpr int PAGE_LAYOUT_VALUE_WIDTH = 68;
inline constexpr int PAGE_LAYOUT_SCOPE_WIDTH = 60;
inline constexpr int WIDE_CHOICE_WIDTH = 140;
inline constexpr int LONG_CONTROL_WIDTH = 260;

inline constexpr std::string_view LONG_CONTROL_FIELDS[] = {
    "sensitive_words",       "allowed_locations",     "forbidden_symbols",    "appendix_page_range",
    "body_serial_allowed",   "page_line_scope_end",   "current_project_name", "current_section_name",
    "allowed_project_names", "page_line_scope_start", "current_project_region", "custom_sensitive_terms",
};

// ---------------------------------------------------------------------------------------------
// Labels, standard texts and state badges

// The label the form shows for a field (71 fields), and the fixed pass standard shown to the
// right of a switch (34 switches).
inline constexpr FieldText DISPLAY_LABEL_OVERRIDES[] = {
    {"no_header_enabled", "页眉"},
    {"no_footer_enabled", "页脚"},
    {"no_page_number_enabled", "页码"},
    {"heading_normal_appearance_enabled", "异常文字样式"},
    {"body_bold_forbidden", "正文不得加粗"},
    {"body_italic_forbidden", "斜体"},
    {"body_underline_forbidden", "下划线"},
    {"body_highlight_forbidden", "突出显示"},
    {"body_shading_forbidden", "底纹"},
    {"body_emphasis_forbidden", "着重号"},
    {"body_strike_forbidden", "删除线"},
    {"body_punctuation_enabled", "中英文标点"},
    {"body_fullwidth_halfwidth_enabled", "全角与半角"},
    {"body_invisible_chars_enabled", "不可见字符"},
    {"body_no_spaces_enabled", "连续空格"},
    {"body_no_tabs_enabled", "制表符"},
    {"body_no_manual_breaks_enabled", "手动换行、分页和分节"},
    {"no_empty_paragraphs_enabled", "多余空行和空段落"},
    {"no_color_enabled", "全文文字仅允许黑色"},
    {"special_symbol_enabled", "不允许出现的特殊符号"},
    {"body_font_enabled", "字体"},
    {"body_size_enabled", "字号"},
    {"body_line_spacing_enabled", "行距"},
    {"body_paragraph_before_enabled", "段前间距"},
    {"body_paragraph_after_enabled", "段后间距"},
    {"body_first_indent_enabled", "首行缩进"},
    {"body_alignment_enabled", "对齐方式"},
    {"body_character_spacing_enabled", "字符间距"},
    {"body_character_scale_enabled", "字符缩放"},
    {"body_character_position_enabled", "字符位置"},
    {"body_serial_enabled", "不允许出现以下正文序号"},
    {"table_font_enabled", "字体"},
    {"table_size_enabled", "字号"},
    {"table_line_spacing_enabled", "行距"},
    {"table_normal_appearance_enabled", "文字样式"},
    {"table_border_enabled", "边线宽度"},
    {"table_alignment_enabled", "水平对齐"},
    {"table_left_indent_enabled", "左缩进"},
    {"table_text_alignment_enabled", "水平对齐"},
    {"table_vertical_alignment_enabled", "垂直对齐"},
    {"table_first_indent_enabled", "首行缩进"},
    {"picture_residual_enabled", "图片"},
    {"picture_review_enabled", "图片"},
    {"picture_color_black_enabled", "图片不得含彩色"},
    {"picture_paragraph_alignment_enabled", "水平对齐"},
    {"picture_paragraph_left_indent_enabled", "左缩进"},
    {"picture_paragraph_right_indent_enabled", "右缩进"},
    {"picture_paragraph_first_indent_enabled", "首行缩进"},
    {"forbidden_objects_enabled", "Word原生图形"},
    {"native_shape_format_enabled", "Word原生图形格式"},
    {"native_shape_line_width_enabled", "图形边线宽度"},
    {"textbox_font_enabled", "字体"},
    {"textbox_size_enabled", "字号"},
    {"textbox_line_spacing_enabled", "行距"},
    {"textbox_first_indent_enabled", "首行缩进"},
    {"textbox_alignment_enabled", "文字水平对齐"},
    {"textbox_object_alignment_enabled", "对象水平位置"},
    {"native_group_alignment_enabled", "组合图形整体水平位置"},
    {"textbox_vertical_alignment_enabled", "垂直对齐"},
    {"page_count_enabled", "总页数"},
    {"page_line_count_enabled", "每页行数"},
    {"table_paragraph_before_pt", "段前间距"},
    {"table_paragraph_after_pt", "段后间距"},
    {"textbox_paragraph_before_pt", "段前间距"},
    {"textbox_paragraph_after_pt", "段后间距"},
    {"heading_numbering_hierarchy_enabled", "检查标题编号与层级"},
    {"heading_single_child_review_enabled", "仅一个子标题"},
    {"heading_style_forbidden_enabled", "Word内置标题样式"},
    {"heading_auto_numbering_required_enabled", "标题编号方式"},
    {"project_residual_enabled", "检查其他工程名称残留"},
    {"location_enabled", "检查其他地名残留"},
};
inline constexpr FieldText FIXED_STANDARD_LABELS[] = {
    {"no_header_enabled", "不允许"},
    {"no_footer_enabled", "不允许"},
    {"no_page_number_enabled", "不允许"},
    {"heading_normal_appearance_enabled", "不允许异常样式"},
    {"body_italic_forbidden", "不允许斜体"},
    {"body_underline_forbidden", "不允许下划线"},
    {"body_highlight_forbidden", "不允许突出显示"},
    {"body_shading_forbidden", "不允许底纹"},
    {"body_emphasis_forbidden", "不允许着重号"},
    {"body_strike_forbidden", "不允许删除线"},
    {"body_punctuation_enabled", "仅允许中文标点"},
    {"body_fullwidth_halfwidth_enabled", "按中文排版规范"},
    {"body_invisible_chars_enabled", "不允许异常字符"},
    {"body_no_spaces_enabled", "不允许连续空格"},
    {"body_no_tabs_enabled", "不允许制表符"},
    {"body_no_manual_breaks_enabled", "不允许手动分隔"},
    {"no_empty_paragraphs_enabled", "不允许多余空段"},
    {"no_color_enabled", "仅允许黑色"},
    {"body_character_spacing_enabled", "标准"},
    {"body_character_scale_enabled", "100%"},
    {"body_character_position_enabled", "标准"},
    {"table_normal_appearance_enabled", "常规"},
    {"picture_residual_enabled", "不得出现"},
    {"picture_review_enabled", "定位后人工复核"},
    {"forbidden_objects_enabled", "不得出现"},
    {"native_shape_format_enabled", "边框与文字"},
    {"heading_numbering_hierarchy_enabled", "编号连续、层级正确"},
    {"heading_single_child_review_enabled", "提醒人工确认"},
    {"heading_style_forbidden_enabled", "不得使用"},
    {"heading_auto_numbering_required_enabled", "必须使用Word自动编号"},
    {"hidden_content_enabled", "不允许残留"},
    {"no_hyperlinks_enabled", "不允许残留"},
    {"doc_properties_enabled", "不允许残留"},
    {"comments_revisions_enabled", "不允许残留"},
};

// The two badge states.
inline constexpr char CHECK_MODE_ENABLED[] = "已启用";
inline constexpr char CHECK_MODE_DISABLED[] = "未启用";
struct BadgeStyle {
  std::string_view state;
  std::string_view style_sheet;
};
inline constexpr BadgeStyle CHECK_MODE_BADGE_STYLES[] = {
    {"已启用",
     "QLabel#ruleCheckModeBadge { color: #148451; background: #E8F8EF; border-radius: 7px;"
     " padding: 0px 6px; font-size: 11px; }"},
    {"未启用",
     "QLabel#ruleCheckModeBadge { color: #66758A; background: #EEF2F6; border-radius: 7px;"
     " padding: 0px 6px; font-size: 11px; }"},
};

// The text of a table entry, or nullopt.
std::optional<std::string_view> lookup(std::span<const FieldText> table, std::string_view field);

// ---------------------------------------------------------------------------------------------
// Field rules

// A field whose text is a measurement the form validates (0 to 1000, two decimals at most).
bool is_numeric_field(std::string_view field);
// Its override, else its Chinese meaning without a leading "检查" and without "（pt）",
// "（字符）" and "（cm）". Throws errors::KeyError for a field outside the rule model.
QString visible_rule_label(std::string_view field);
// The unit shown after the field's control, possibly empty.
QString rule_unit_for(std::string_view field);
// The fixed width of the field's control.
int control_width_for(std::string_view field);
// The items of the field's combo box, or nullopt when it is no choice.
std::optional<QStringList> combo_items_for(std::string_view field);

// ---------------------------------------------------------------------------------------------
// Controls

// The combo box of every choice field: a chevron drawn by a label ("comboArrowIndicator") that
// lets the mouse through, and a wheel that turns only while the popup is open, so that scrolling
// the form never changes a value.
class EditableRuleComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit EditableRuleComboBox(QWidget* parent = nullptr);
  QLabel* arrow_indicator() const { return arrow_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void place_arrow();
  QLabel* arrow_ = nullptr;
};

// A new control for the field, not yet connected: a radio button or check box for a switch, an
// EditableRuleComboBox for a choice, else a line edit (validated for a numeric field). Throws
// errors::KeyError for a field outside the rule model.
QWidget* create_rule_control(std::string_view field, QWidget* parent = nullptr);

// The rule value a control shows: a boolean for a check box or radio button, the stripped text
// (through the size or value-map adapter) for a combo box or line edit. Any other widget:
// errors::TypeError naming its class.
json::Value read_control_value(const QWidget* control);
// Shows the value with the control's change notifications blocked (their earlier state restored,
// also on failure), then updates the spacing-pair proxy when the control has one.
void write_control_value(QWidget* control, const json::Value& value);
// Runs the callback on every change the user makes to the control.
void connect_control(QWidget* control, std::function<void()> callback);

// A state badge ("已启用" or "未启用", object name "ruleCheckModeBadge").
QLabel* create_check_mode_badge(const QString& state, QWidget* parent = nullptr);
// Both badges side by side (object name "ruleCheckModeLegend").
QWidget* create_check_mode_legend(QWidget* parent = nullptr);

// ---------------------------------------------------------------------------------------------
// The category panel (rule_form_panel.cpp)

// The value fields shown beside a switch are the `beside` keys of its row in rule_settings.

struct StackedRule {
  std::string_view field;
  std::string_view input;
  std::string_view label;
  std::string_view placeholder;
};
// Switches with one text input stacked beneath them.
inline constexpr StackedRule STACKED_DEPENDENT_RULES[] = {
    {"sensitive_enabled", "custom_sensitive_terms", "其他敏感词（可选补充）", "例如：公司简称；品牌名；特定人员姓名"},
    {"project_residual_enabled", "current_project_name", "本工程名称（白名单）", "完整粘贴正式名称；如包含标段，请一并粘贴"},
    {"location_enabled", "current_project_region", "允许出现的地名（白名单）", "例如：河南省；洛阳市；洛龙区"},
};

// The built-in kinds the identity check covers, shown under its switch.
inline constexpr std::string_view IDENTITY_SCOPE_ITEMS[] = {"电话", "邮箱", "网址", "疑似单位", "疑似人员"};

// Cells that take a whole grid row (with more than one column), cells two columns wide, and the
// group and subgroup whose cells stand in two logical columns.
inline constexpr std::string_view FULL_ROW_FIELDS[] = {
    "margin_enabled",      "margin_top_cm",          "page_count_enabled",       "page_line_count_enabled",
    "body_serial_enabled", "special_symbol_enabled", "sensitive_enabled",        "project_residual_enabled",
    "location_enabled",
};
inline constexpr std::string_view DOUBLE_WIDTH_FIELDS[] = {"textbox_object_alignment_enabled", "native_group_alignment_enabled"};
inline constexpr std::string_view TWO_COLUMN_GROUPS[] = {"标题通用检查"};
inline constexpr std::string_view TWO_COLUMN_SUBGROUPS[] = {"嵌入式图片所在段落格式"};

// The subgroup of a cell (QString), beside its RULE_FIELD_NAME.
inline constexpr char RULE_SUBGROUP_TITLE[] = "rule_subgroup_title";
// The tooltip of a cell's own control.
inline constexpr char SWITCH_TOOLTIP[] = "勾选后启用此项检查";

// Receives every control the form makes, with its field (the binding refuses a field twice).
using RegisterControl = std::function<void(const std::string& field, QWidget* control)>;
using FieldTitle = std::function<QString(const std::string& field)>;

// A group card: a header strip (title, description, state badge) above a body whose content grid
// holds the cells. Below 560 px the description takes a second header row.
class RuleGroupHeader : public QFrame {
  Q_OBJECT

 public:
  explicit RuleGroupHeader(const QString& title, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& title);
  void set_description(const QString& description);
  void set_enabled_state(bool enabled);

  QGridLayout* content_grid() const { return content_grid_; }
  QLabel* badge() const { return badge_; }
  QLabel* description_label() const { return description_; }
  QWidget* header_strip() const { return header_; }
  bool stacked_header() const { return stacked_header_ == 1; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layout_header();

  QWidget* header_ = nullptr;
  QGridLayout* header_grid_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QWidget* badge_box_ = nullptr;
  QLabel* badge_ = nullptr;
  QGridLayout* content_grid_ = nullptr;
  int stacked_header_ = -1;  // not laid out yet
};

// The cell of the total page count or of the lines per page: a switch, a comparison, one value or
// a range of two, and for lines per page the page-scope row and its hints.
class PageLayoutRuleFields : public QWidget {
  Q_OBJECT

 public:
  PageLayoutRuleFields(const std::string& switch_field, const std::string& compare_field,
                       const std::string& value_field, const std::string& minimum_field,
                       const std::string& maximum_field, const RegisterControl& register_control,
                       const std::optional<std::pair<std::string, std::string>>& scope_fields = std::nullopt,
                       QWidget* parent = nullptr);

  // With the switch on: the comparison, then the value or the range (for "范围"), and the scope
  // row are enabled; with it off all of them are disabled.
  void refresh_layout_state();

  QAbstractButton* switch_control() const { return switch_; }
  QComboBox* compare_control() const { return compare_; }
  QWidget* value_control() const { return value_; }
  QWidget* minimum_control() const { return minimum_; }
  QWidget* maximum_control() const { return maximum_; }
  QWidget* scope_row() const { return scope_row_; }

 private:
  QAbstractButton* switch_ = nullptr;
  QComboBox* compare_ = nullptr;
  QWidget* value_ = nullptr;
  QLabel* value_unit_ = nullptr;
  QWidget* minimum_ = nullptr;
  QWidget* maximum_ = nullptr;
  std::vector<QWidget*> range_widgets_;
  QWidget* scope_row_ = nullptr;
};

// One rule category as a titled, scrolling column of group cards whose grids take 1 to 4 columns
// by the panel's width. Built once; its cells are never rebuilt.
class RuleCategoryPanel : public QFrame {
  Q_OBJECT

 public:
  RuleCategoryPanel(const QString& title, const std::vector<std::string>& fields,
                    RegisterControl register_control, FieldTitle group_of = {}, FieldTitle subgroup_of = {},
                    const QStringList& group_order = {}, QWidget* parent = nullptr);

  // Refreshes the page-layout cells, then shows a group "已启用" when one of its fields is a
  // switch whose value in `rules` is exactly true.
  void refresh_enabled_states(const json::Value& rules, const std::set<std::string>& switch_fields);

  QScrollArea* rule_scroll() const { return scroll_; }
  int column_count() const { return column_count_; }
  // 1 below 520 px, 2 below 760 px, 3 below 980 px, else 4.
  static int column_count_for(int width);
  // At most column_count_for(width), and fewer while a cell's least width would not fit its
  // column at this panel width.
  int fitting_column_count(int width) const;

  const std::vector<QWidget*>& cells() const { return cells_; }
  std::vector<RuleGroupHeader*> group_cards() const;
  RuleGroupHeader* group_card(const QString& title) const;
  // The cell started by a field, or nullptr.
  QWidget* cell_of(std::string_view field) const;
  QAbstractButton* switch_control(std::string_view field) const;
  const std::vector<QButtonGroup*>& radio_groups() const { return radio_groups_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Group {
    QString title;
    RuleGroupHeader* card = nullptr;
    std::vector<QWidget*> cells;
    std::vector<std::string> fields;
  };

  void build_cells(const std::vector<std::string>& fields);
  QWidget* ordinary_cell(const std::string& field);
  void add_cell(QWidget* cell, const std::string& field, const QString& subgroup);
  void join_radio_pairs();
  void build_groups(const QStringList& group_order);
  void lay_out_grid(Group& group);
  QLabel* subgroup_label(Group& group, const QString& subgroup);

  RegisterControl register_;
  FieldTitle group_of_;
  FieldTitle subgroup_of_;
  QString title_;
  std::set<std::string> listed_;
  std::set<std::string> consumed_;
  std::vector<QWidget*> cells_;
  std::map<QWidget*, QString> cell_groups_;
  std::vector<Group> groups_;
  std::map<std::string, QAbstractButton*, std::less<>> switches_;
  std::map<std::pair<QString, QString>, QLabel*> subgroup_labels_;
  std::vector<QButtonGroup*> radio_groups_;
  std::vector<PageLayoutRuleFields*> page_layout_cells_;
  QScrollArea* scroll_ = nullptr;
  QWidget* canvas_ = nullptr;
  int column_count_ = 2;
};

}  // namespace tessaly::rule_form

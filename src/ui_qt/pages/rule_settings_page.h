#pragma once
// The rule settings page ("格式规则设置"): the header with its four actions, the card of the
// current rule, the category list and one form per category (six generated category panels and
// the panel of heading cards). Every offered rule field has exactly one control, bound to the
// shared RuleController: a user change runs the edit chain (store, heading inheritance, rewrite
// of values the controller changed, conditional enabling, states, card). Load, clear, save and
// save-as run as continuations of the dialog kit's dialogs.
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/widgets/rule_form.h"

class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QGridLayout;
class QLabel;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace tessaly::flow_layout {
class FlowLayout;
}
namespace tessaly::rule_controller {
class RuleController;
}

namespace tessaly::rule_settings_page {

// ---------------------------------------------------------------------------------------------
// Categories, groups and field sets

struct CategorySpec {
  std::string_view title;
  std::string_view icon;
};
inline constexpr std::string_view COMMON_CATEGORY = "通用规则";
inline constexpr std::string_view HEADING_CATEGORY = "标题与编号";
inline constexpr CategorySpec CATEGORY_SPECS[] = {
    {"页面与结构", "file-lines"},        {"通用规则", "sliders"},   {"文字与段落", "align-left"},
    {"标题与编号", "list-ol"},           {"表格与图形", "table-cells-large"}, {"内容与匿名", "building"},
    {"文件与提交", "file-circle-check"},
};

namespace groups {
inline constexpr std::string_view PAGE[] = {"纸张与页边距", "总页数", "每页行数", "页眉、页脚与页码"};
inline constexpr std::string_view COMMON[] = {"标题通用检查", "全文文字规范"};
inline constexpr std::string_view TEXT[] = {"正文文字", "行距与段落", "对齐与字符", "正文序号"};
inline constexpr std::string_view TABLE_GRAPHIC[] = {"表格规则", "图片规则", "文本框与带文字图形"};
inline constexpr std::string_view CONTENT[] = {"身份信息与联系方式", "工程名称与地名残留"};
inline constexpr std::string_view SUBMISSION[] = {"提交前痕迹检查"};
}  // namespace groups

struct SectionGroups {
  std::string_view category;
  std::span<const std::string_view> groups;
};
inline constexpr SectionGroups RULE_SECTION_GROUPS[] = {
    {"页面与结构", groups::PAGE},        {"通用规则", groups::COMMON},
    {"文字与段落", groups::TEXT},        {"表格与图形", groups::TABLE_GRAPHIC},
    {"内容与匿名", groups::CONTENT},     {"文件与提交", groups::SUBMISSION},
};

struct GroupExplanation {
  std::string_view group;
  std::string_view description;
};
inline constexpr GroupExplanation RULE_GROUP_EXPLANATIONS[] = {
    {"身份信息与联系方式", "开启后检查下列内置项目，并追加检查用户填写的其他敏感词"},
    {"工程名称与地名残留", "开启后将非白名单工程名称和地名列为疑似项，供人工确认"},
    {"纸张与页边距", "纸张大小、方向和四边页边距"},
    {"总页数", "按本软件排版计算，可能与 Word 略有差异"},
    {"每页行数", "按本软件排版计算，可能与 Word 略有差异"},
    {"页眉、页脚与页码", "勾选后检查对应内容不得出现"},
    {"全文文字规范", "异常文字样式、标点、空白字符和手动分隔符"},
    {"正文文字", "正文的字体、字号和加粗状态"},
    {"行距与段落", "正文行距、段前、段后和首行缩进"},
    {"对齐与字符", "正文对齐方式及字符标准状态"},
    {"正文序号", "填写不允许出现的正文序号格式"},
    {"表格规则", "表格文字、段落和边框标准"},
    {"图片规则", "图片内容；嵌入式图片所在段落格式只检查嵌入式图片，浮动图片仍按原规则复核"},
    {"文本框与带文字图形", "文本框及带文字的Word原生图形"},
    {"提交前痕迹检查", "检查提交文件中不应残留的属性和编辑痕迹"},
};

inline constexpr std::string_view HEADING_GENERAL_RULE_FIELDS[] = {
    "heading_numbering_hierarchy_enabled", "heading_single_child_review_enabled",
    "heading_style_forbidden_enabled", "heading_auto_numbering_required_enabled",
};
inline constexpr std::string_view FULL_TEXT_STANDARD_RULE_FIELDS[] = {
    "heading_normal_appearance_enabled", "body_italic_forbidden",       "body_underline_forbidden",
    "body_highlight_forbidden",          "body_shading_forbidden",      "body_emphasis_forbidden",
    "body_strike_forbidden",             "body_punctuation_enabled",    "body_fullwidth_halfwidth_enabled",
    "body_invisible_chars_enabled",      "body_no_spaces_enabled",      "body_no_tabs_enabled",
    "body_no_manual_breaks_enabled",     "no_empty_paragraphs_enabled", "no_color_enabled",
    "special_symbol_enabled",            "forbidden_symbols",
};
// HEADING_GENERAL_RULE_FIELDS followed by FULL_TEXT_STANDARD_RULE_FIELDS.
inline constexpr std::string_view COMMON_RULE_FIELDS[] = {
    "heading_numbering_hierarchy_enabled", "heading_single_child_review_enabled",
    "heading_style_forbidden_enabled",     "heading_auto_numbering_required_enabled",
    "heading_normal_appearance_enabled",   "body_italic_forbidden",
    "body_underline_forbidden",            "body_highlight_forbidden",
    "body_shading_forbidden",              "body_emphasis_forbidden",
    "body_strike_forbidden",               "body_punctuation_enabled",
    "body_fullwidth_halfwidth_enabled",    "body_invisible_chars_enabled",
    "body_no_spaces_enabled",              "body_no_tabs_enabled",
    "body_no_manual_breaks_enabled",       "no_empty_paragraphs_enabled",
    "no_color_enabled",                    "special_symbol_enabled",
    "forbidden_symbols",
};

// The field endings a newly enabled heading level takes over from the nearest enabled level
// above it, in copy order. The number sample and the outline level stay the level's own.
inline constexpr std::string_view HEADING_INHERITED_SUFFIXES[] = {
    "font",         "size_pt",              "line_spacing_mode",   "line_spacing_pt",
    "paragraph_before_unit", "paragraph_before_pt", "paragraph_after_unit", "paragraph_after_pt",
    "first_indent_chars",    "alignment",           "bold",
};

// A fragment of a refused rule set's message and the field whose control it points at.
struct ErrorMarker {
  std::string_view fragment;
  std::string_view field;
};
inline constexpr ErrorMarker ERROR_FIELD_MARKERS[] = {
    {"本工程名称", "current_project_name"},
    {"允许出现的地名", "current_project_region"},
    {"正文序号", "body_serial_allowed"},
    {"特殊符号", "forbidden_symbols"},
};
// The field the first matching fragment names, or nullopt.
std::optional<std::string> error_field_for(std::string_view message);

// The group of a field within a category (first matching rule wins).
QString rule_section_group(std::string_view category, std::string_view field);
// The subgroup of a field of "表格与图形".
QString rule_section_subgroup(std::string_view field);
// The fields a generated category shows, in display order (not for "标题与编号").
std::vector<std::string> category_field_names(std::string_view category);
// The page category a field stands in: "通用规则" for COMMON_RULE_FIELDS, else its model category.
QString page_category_of(std::string_view field);

// ---------------------------------------------------------------------------------------------
// Sizes (px)

inline constexpr int CURRENT_RULE_CARD_HEIGHT = 82;
inline constexpr int CATEGORY_ICON_SIZE = 18;
inline constexpr int HEADING_CONTROL_WIDTH = 128;
inline constexpr int HEADING_HALF_CONTROL_WIDTH = 64;
inline constexpr int WIDE_PAGE_WIDTH = 1000;
inline constexpr int NARROW_MARGIN_PAGE_WIDTH = 760;
// The header's height with its titles and actions on one row.
inline constexpr int HEADER_HEIGHT = 64;
// The least height of the rule body (categories and the chosen category's rules): below it the
// page scrolls instead of squeezing the rules into a row or two.
inline constexpr int RULE_BODY_MIN_HEIGHT = 380;

// ---------------------------------------------------------------------------------------------
// Widgets

// One entry of the category pane: accent bar, icon tile, title and status dot.
class CategoryCard : public QPushButton {
  Q_OBJECT

 public:
  CategoryCard(const QString& title, const QString& icon_name, QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  void set_selected(bool selected);
  void set_configured(bool configured);
  bool is_selected() const;
  bool is_configured() const;
  QLabel* accent() const { return accent_; }
  QLabel* status_dot() const { return dot_; }

 Q_SIGNALS:
  void selected(const QString& title);

 private:
  QString title_;
  QLabel* accent_ = nullptr;
  QLabel* dot_ = nullptr;
};

// The card of one heading level (1 to 6): its switch and ten cells of number sample and format.
class HeadingRuleRow : public QFrame {
  Q_OBJECT

 public:
  HeadingRuleRow(int level, const rule_form::RegisterControl& register_control, QWidget* parent = nullptr);

  int level() const { return level_; }
  void set_enabled_state(bool enabled);
  QCheckBox* enable_box() const { return enable_box_; }
  QLabel* state_badge() const { return badge_; }
  QGridLayout* body_grid() const { return grid_; }
  // 2, 3 or 5 by the card's width.
  int column_count() const { return columns_; }
  int row_count() const { return (static_cast<int>(cells_.size()) + columns_ - 1) / columns_; }
  static int column_count_for(int width);
  // The mode's floor of the card's height: 306, 210 or 160 px for 2, 3 or 5 columns.
  int minimum_card_height() const { return minimum_card_height_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void add_cell(const QString& label, const std::vector<QWidget*>& controls, const QString& unit = {});
  QWidget* make_control(const std::string& field, int width, const QString& tooltip);
  void lay_out(int columns);

  int level_;
  QCheckBox* enable_box_ = nullptr;
  QLabel* badge_ = nullptr;
  QLabel* description_ = nullptr;
  QGridLayout* grid_ = nullptr;
  std::vector<QWidget*> cells_;
  std::map<QObject*, QWidget*> press_targets_;
  int columns_ = 0;
  int minimum_card_height_ = 0;
};

class RuleSettingsPage : public QWidget {
  Q_OBJECT

 public:
  // Without a controller the page makes one over the default rule library and owns it.
  explicit RuleSettingsPage(rule_controller::RuleController* controller = nullptr, QWidget* parent = nullptr);
  ~RuleSettingsPage() override;

  rule_controller::RuleController& controller() const { return *controller_; }

  void select_category(const QString& title);
  const QString& selected_category() const { return selected_category_; }
  void set_more_headings_expanded(bool expanded);
  bool more_headings_expanded() const { return more_headings_expanded_; }

  // Writes every bound control from the rule set, then enabling, states and the card.
  void refresh_from_controller();
  // False (and nothing else) without unsaved edits; otherwise asks about them and returns true;
  // the continuation runs once they are saved or discarded.
  bool request_close_with_unsaved_resolution(std::function<void()> continuation);

  // The header's actions.
  void load_rule();
  void clear_rules();
  void save_rule();
  void save_rule_as();

  // What the page is made of.
  const std::vector<std::pair<std::string, QWidget*>>& bound_controls() const { return bound_; }
  QWidget* bound_control(std::string_view field) const;
  CategoryCard* category_card(const QString& title) const;
  // The generated panel of a category; nullptr for "标题与编号".
  rule_form::RuleCategoryPanel* category_panel(const QString& title) const;
  QStackedWidget* panel_stack() const { return stack_; }
  QScrollArea* heading_scroll() const { return heading_scroll_; }
  HeadingRuleRow* heading_row(int level) const { return heading_rows_.at(static_cast<std::size_t>(level - 1)); }
  QPushButton* more_headings_button() const { return more_button_; }
  QWidget* more_headings_container() const { return more_container_; }
  QSplitter* rule_splitter() const { return splitter_; }
  QWidget* category_pane() const { return category_pane_; }
  QPushButton* load_button() const { return load_button_; }
  QPushButton* clear_button() const { return clear_button_; }
  QPushButton* save_as_button() const { return save_as_button_; }
  QPushButton* save_button() const { return save_button_; }
  QLabel* rule_name_label() const { return rule_name_; }
  QLabel* save_state_badge() const { return saved_badge_; }
  QLabel* update_time_label() const { return time_label_; }
  // "大类", "检查项", "子项".
  QLabel* metric_value(int index) const { return metrics_.at(static_cast<std::size_t>(index)); }
  dialogs::UnifiedDialog* active_dialog() const { return dialog_.get(); }
  const std::set<int>& inherited_levels() const { return handled_levels_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  int content_width() const;

 private:
  QWidget* build_header();
  QWidget* build_current_rule_card();
  QWidget* build_rule_body();
  QWidget* build_heading_panel();
  void bind(const std::string& field, QWidget* control);
  void on_edit(const std::string& field, QWidget* control);
  void inherit_heading(int level);
  void refresh_enabling();
  void refresh_states();
  void refresh_card();
  QString displayed_state() const;
  void apply_width_mode();
  void apply_header_layout();

  bool validate_for_save();
  bool store(bool as_new, const std::optional<std::string>& name);
  void save_then(std::function<void()> continuation);
  void open_naming_dialog(std::function<void(const std::optional<std::string>&)> accepted);
  void resolve_unsaved(std::function<void()> continuation);
  void open_load_dialog();
  void open_reset_dialog();
  void after_replacing_rules();
  void show_save_error(const QString& message, const std::optional<std::string>& field = std::nullopt);
  void show_library_failure(const QString& message);
  template <typename Dialog>
  Dialog* open_dialog(Dialog* dialog);

  std::unique_ptr<rule_controller::RuleController> owned_controller_;
  rule_controller::RuleController* controller_ = nullptr;

  QVBoxLayout* frame_layout_ = nullptr;
  // The header: titles and actions side by side, the actions under the titles when they do not fit.
  QWidget* header_ = nullptr;
  QBoxLayout* header_layout_ = nullptr;
  QVBoxLayout* header_titles_ = nullptr;
  flow_layout::FlowLayout* header_actions_ = nullptr;
  QPushButton* load_button_ = nullptr;
  QPushButton* clear_button_ = nullptr;
  QPushButton* save_as_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QLabel* rule_name_ = nullptr;
  QLabel* saved_badge_ = nullptr;
  QLabel* time_label_ = nullptr;
  std::vector<QLabel*> metrics_;
  QSplitter* splitter_ = nullptr;
  QWidget* category_pane_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  std::vector<CategoryCard*> category_cards_;
  std::map<QString, QWidget*> panels_;
  std::map<QString, rule_form::RuleCategoryPanel*> generated_panels_;
  std::map<QString, std::set<std::string>> category_switches_;
  QScrollArea* heading_scroll_ = nullptr;
  // The page scrolls as a whole (vertically only) when the window is too low for its header,
  // its card and a body that shows its rules.
  QScrollArea* page_scroll_ = nullptr;
  QWidget* page_content_ = nullptr;
  std::vector<HeadingRuleRow*> heading_rows_;
  QPushButton* more_button_ = nullptr;
  QWidget* more_container_ = nullptr;

  QString selected_category_;
  bool more_headings_expanded_ = false;
  std::optional<bool> wide_mode_;

  std::vector<std::pair<std::string, QWidget*>> bound_;
  std::map<std::string, QWidget*, std::less<>> controls_;
  // Dependent field -> the switches that must all be on for its control to be enabled.
  std::vector<std::pair<QWidget*, std::vector<std::string>>> conditional_;
  bool refreshing_ = false;
  std::optional<QString> save_state_override_;
  std::set<int> handled_levels_;
  dialogs::DialogSlot<dialogs::UnifiedDialog> dialog_;
};

}  // namespace tessaly::rule_settings_page

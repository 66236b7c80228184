#pragma once
// The result area of the check page: the paged result table, its cells (the two-line label and
// the status badge), the detail panel that walks through the findings of one row, and the paging
// that ties them together. Rows are result rows as check_service::build_ui_rows builds them; the
// widgets only show them and never change one. Every text is shown as plain text.
#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QTableWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/json.h"

class QPushButton;
class QHBoxLayout;
class QWidget;

namespace tessaly::result_table {

// The column keys of a result row, in display order.
inline constexpr std::array<std::string_view, 7> RESULT_COLUMNS{
    "序号", "检查项", "规则要求", "检查结果", "发现位置", "不符合数量", "文字摘录"};
// The columns the table shows: RESULT_COLUMNS without "不符合数量".
inline constexpr std::array<std::string_view, 6> VISIBLE_RESULT_COLUMNS{
    "序号", "检查项", "规则要求", "检查结果", "发现位置", "文字摘录"};

struct ColumnHeader {
  std::string_view key;
  std::string_view text;
};
// The header text of each visible column, in column order.
inline constexpr std::array<ColumnHeader, 6> DISPLAY_RESULT_COLUMNS{{
    {"序号", "序号"},
    {"检查项", "检查项"},
    {"规则要求", "规则\n要求"},
    {"检查结果", "检查\n结果"},
    {"发现位置", "发现\n位置"},
    {"文字摘录", "文字\n摘录"},
}};
// Per visible column, in column order: the minimum widths (350 px together) and the weights
// (100 together) by which the width beyond the minimums is shared out.
inline constexpr std::array<int, 6> RESULT_COLUMN_MINIMUMS{30, 50, 74, 58, 60, 78};
inline constexpr std::array<int, 6> RESULT_COLUMN_WEIGHTS{7, 15, 25, 13, 15, 25};
inline constexpr int RESULT_ROW_HEIGHT = 46;
inline constexpr int RESULT_PAGE_SIZE = 10;

// The fields of a finding the detail panel shows, in order.
inline constexpr std::array<std::string_view, 6> DETAIL_FIELDS{
    "检查项", "规则要求", "实际情况", "发现位置", "检查结果", "文字摘录"};

// The text of `key` in a row: a string as it is, a missing key or null as the empty text, any
// other value in its display form.
std::string row_text(const json::Value& row, std::string_view key);

// The six column widths for a viewport `available` px wide: each minimum plus its weighted share
// of the width beyond 350 px (rounded half to even), the last column taking up the difference so
// that the columns fill the viewport exactly, every column at least 1 px. Empty when `available`
// is 0 or less.
std::vector<int> computed_column_widths(int available);

// The result table (object name "checkResultTable"): whole-row single selection, no editing,
// no keyboard focus, no grid, no scroll bars, one row of 46 px per result row.
class ResultTable : public QTableWidget {
  Q_OBJECT

 public:
  explicit ResultTable(const std::vector<json::Value>& rows = {}, QWidget* parent = nullptr);

  // Shows these rows in place of the old ones with the table's signals blocked, so that no
  // current-cell change reaches a listener; the current row stays current when it still exists.
  // ResultPaging gives the rows without their "_details".
  void replace_rows(const std::vector<json::Value>& rows);
  const std::vector<json::Value>& rows() const { return rows_; }
  // The keys of the visible columns.
  QStringList column_labels() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply_computed_widths();
  void correct_dragged_width(int column, int new_width);
  QWidget* status_badge(const QString& result);

  std::vector<json::Value> rows_;
  bool applying_ = false;
  bool correcting_ = false;
};

// A cell label that fits its text into at most two lines, the second ending in "…" when the text
// is longer; the full text (with its line breaks) is its tooltip. Mouse events pass through to
// the table underneath.
class TwoLineElidedLabel : public QLabel {
  Q_OBJECT

 public:
  // `keep_own_name`: a text of the form "category·name" that does not fit its two lines gives up
  // its category first (the check item's own name tells one row from another; the tooltip keeps
  // the whole text).
  explicit TwoLineElidedLabel(const QString& text, QWidget* parent = nullptr, bool keep_own_name = false);
  const QString& full_text() const { return full_text_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  QString full_text_;
  // The full text on one line, as code points.
  std::u32string line_;
  // The part after the last "·" when keep_own_name is asked for and the text has one, else empty.
  std::u32string own_name_;
};

// The colours of a row result in a status badge: text and background.
struct BadgeColours {
  const char* text;
  const char* background;
};
BadgeColours badge_colours(std::string_view result);
// The badge's "tone" property, which picks its colours in the table's sheet: "fail", "review",
// "pass" or "other".
QString badge_tone(std::string_view result);

// The detail panel (object name "checkDetailCard"): the fields of one finding, its position in
// the row's findings with previous and next buttons, the excerpt with a copy button, and the
// thumbnails of the pictures the finding points at.
class DetailPanel : public QFrame {
  Q_OBJECT

 public:
  explicit DetailPanel(QWidget* parent = nullptr);

  // Shows one finding row.
  void set_record(const json::Value& record);
  // Shows a record whose only field is "检查项" = "请选择检查结果".
  void show_empty_state();
  // The position badge ("—" for no findings, else "{index+1}/{total}") and the callbacks of the
  // previous and next buttons, which are enabled only when there is more than one finding.
  void set_navigation(int total, int index, std::function<void()> on_previous, std::function<void()> on_next);
  // The document thumbnails are read from; an empty path counts as none. What is on show stays.
  void set_preview_source(const std::optional<std::filesystem::path>& path);
  const std::optional<std::filesystem::path>& preview_source() const { return preview_source_; }

  // What the panel shows, for its host and its tests.
  QString value_text(std::string_view field) const;
  QLabel* value_label(std::string_view field) const;
  QString position_text() const;
  QString excerpt_title() const;
  QWidget* excerpt_box() const { return excerpt_box_; }
  QPushButton* previous_button() const { return previous_button_; }
  QPushButton* next_button() const { return next_button_; }
  QPushButton* copy_button() const { return copy_button_; }
  QWidget* preview_section() const { return preview_section_; }
  QLabel* preview_label() const { return preview_label_; }
  QLabel* preview_meta() const { return preview_meta_; }
  QPushButton* preview_previous_button() const { return preview_previous_; }
  QPushButton* preview_next_button() const { return preview_next_; }
  int thumbnail_count() const { return static_cast<int>(thumbnails_.size()); }
  int thumbnail_index() const { return thumbnail_index_; }
  // The icon beside "检查结果": it follows the result shown (its name, for tests).
  QLabel* result_icon() const { return result_icon_; }
  const QString& result_icon_name() const { return result_icon_name_; }

 private:
  void show_thumbnail();
  void step_thumbnail(int delta);

  std::array<QLabel*, DETAIL_FIELDS.size()> values_{};
  QLabel* result_icon_ = nullptr;
  QString result_icon_name_;
  QLabel* position_badge_ = nullptr;
  QPushButton* previous_button_ = nullptr;
  QPushButton* next_button_ = nullptr;
  QLabel* excerpt_title_ = nullptr;
  QFrame* excerpt_box_ = nullptr;
  QPushButton* copy_button_ = nullptr;
  QFrame* preview_section_ = nullptr;
  QLabel* preview_label_ = nullptr;
  QLabel* preview_meta_ = nullptr;
  QPushButton* preview_previous_ = nullptr;
  QPushButton* preview_next_ = nullptr;

  std::optional<std::filesystem::path> preview_source_;
  std::vector<QByteArray> thumbnails_;
  int thumbnail_index_ = 0;
  std::function<void()> on_previous_;
  std::function<void()> on_next_;
};

// The paging of the result table, hosted by the check page: the list of rows to page through
// (10 a page), the current page, the pagination bar, and the walk through the findings of the
// selected row in the detail panel. The host places pagination_bar() below the table.
class ResultPaging : public QObject {
  Q_OBJECT

 public:
  ResultPaging(ResultTable* table, DetailPanel* panel, QObject* parent = nullptr);
  ~ResultPaging() override;

  // The rows to page through from now on; nothing is shown until show_current_page or go_to_page.
  // Shared rows are kept as they are, not copied (the check page hands its whole list over).
  void set_rows(std::vector<json::Value> rows);
  void set_rows(std::shared_ptr<const std::vector<json::Value>> rows);
  const std::vector<json::Value>& rows() const { return *rows_; }

  // max(1, ceil(rows / 10)).
  int page_count() const;
  int current_page() const { return current_page_; }
  // Sets the current page, clamped to 1 .. page_count(), without showing it.
  void set_current_page(int page);
  // Shows the current page's rows in the table and rebuilds the pagination bar.
  void show_current_page();
  // Goes to the page (clamped); on a new page, or when the table is empty, shows it and selects
  // its first row, or empties the detail when it has none.
  void go_to_page(int page);

  // Makes the table row current and selected and shows its details (its first finding); a row
  // outside the table does nothing.
  void select_result_row(int row);
  // The index in rows() of the table's current row, or -1.
  int current_row_index() const;
  // Shows the details of a table row of the current page from its first finding.
  void show_row_details(int table_row);
  // The findings of the row shown and the index of the one on show.
  const std::vector<json::Value>& findings() const { return *findings_; }
  int finding_index() const { return finding_index_; }
  void show_finding(int index);
  void show_next_finding();
  void show_previous_finding();
  // No findings, and the panel's empty state with the badge "—".
  void empty_detail();

  // The footer below the table: "共 n 条" and the page buttons.
  QWidget* pagination_bar() const { return bar_; }
  // The page buttons of the bar, in order: "‹", the page numbers, "›".
  std::vector<QPushButton*> page_buttons() const;
  QLabel* total_label() const { return total_label_; }

 private:
  void rebuild_bar();

  ResultTable* table_;
  DetailPanel* panel_;
  QFrame* bar_ = nullptr;
  QLabel* total_label_ = nullptr;
  QHBoxLayout* bar_layout_ = nullptr;
  QWidget* buttons_ = nullptr;
  std::shared_ptr<const std::vector<json::Value>> rows_;
  int current_page_ = 1;
  // The findings on show: a row's "_details" inside findings_rows_ (kept alive while shown), or
  // own_findings_ for a row without them.
  std::shared_ptr<const std::vector<json::Value>> findings_rows_;
  std::vector<json::Value> own_findings_;
  const std::vector<json::Value>* findings_ = &own_findings_;
  int finding_index_ = 0;
};

}  // namespace tessaly::result_table

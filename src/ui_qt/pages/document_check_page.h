#pragma once
// The document check page ("格式规范检查"): the chosen document's card, the start and cancel
// button, the inline progress row, the live result table with its detail panel and paging, the
// non-compliant filter and the two export buttons. The page runs nothing itself: it reports the
// user's wishes through its callbacks and the main window drives it through the methods below.
// Every document and user text is shown as plain text.
#include <QString>
#include <QWidget>

#include <filesystem>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/json.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/services/check_service.h"

class QBoxLayout;
class QScrollArea;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSettings;
class QSplitter;
class QThreadPool;
class QTimer;
class QVBoxLayout;

namespace tessaly::models {
struct CheckResult;
}  // namespace tessaly::models

namespace tessaly::result_table {
class DetailPanel;
class ResultPaging;
class ResultTable;
}  // namespace tessaly::result_table

namespace tessaly::document_check_page {

inline constexpr int FILE_CARD_HEIGHT = 88;
inline constexpr int SUMMARY_CARD_HEIGHT = 62;
inline constexpr int RESULT_AREA_MIN_HEIGHT = 300;
// Below this page height the page is laid out low: the subtitle goes, the buttons are lower and
// stand beside the title where two of them fit there, and the card, the progress row and the
// result header close up, so that the first view holds three rows of the table.
inline constexpr int LOW_PAGE_HEIGHT = 640;
inline constexpr int LOW_BUTTON_HEIGHT = 34;
inline constexpr int LOW_SUMMARY_HEIGHT = 34;
inline constexpr int RESULT_HEADER_HEIGHT = 66;
inline constexpr int LOW_RESULT_HEADER_HEIGHT = 44;
// Where the splitter between table and detail panel is kept in the window-state file.
inline constexpr char SPLITTER_SETTINGS_KEY[] = "document_check/result_splitter";
inline constexpr char DEFAULT_RULE_NAME[] = "未命名规则";
// While a check runs, the live rows are rebuilt at most this often (ms): results that arrive in
// between are shown together.
inline constexpr int LIVE_ROWS_INTERVAL_MS = 250;

// Whether a row passes the non-compliant filter: its "检查结果" is "需人工复核", "不符合" or
// "需人工确认".
bool is_noncompliant_row(const json::Value& row);

// 38562 as "38,562": decimal digits with "," between groups of three.
std::string group_thousands(std::int64_t value);

// The six texts of the document card.
struct CardTexts {
  QString name;
  QString type;
  QString size;
  QString pages;
  QString words;
  QString check_time;
  bool operator==(const CardTexts&) const = default;
};

// "文件大小：{size}     |     页数：{pages}     |     字数：{words}     |     检查时间：{time}".
QString meta_line(const CardTexts& card);

// The widths and spacing the responsive layout gives the page at one width.
struct ResponsiveMetrics {
  int canvas_left, canvas_top, canvas_right, canvas_bottom;
  int action_spacing;
  int choose_width, start_width, export_width, marked_copy_width;
  bool operator==(const ResponsiveMetrics&) const = default;
};
// The row of the width table for a page `width` px wide (breakpoints 1050, 740 and 500).
ResponsiveMetrics responsive_metrics(int width);

// The actions the page reports; each may be empty.
struct DocumentCheckCallbacks {
  std::function<void(const std::filesystem::path&)> on_start_check{};
  std::function<void()> on_cancel_check{};
  std::function<void()> on_export{};
  std::function<void()> on_export_marked_copy{};
};

// Asks the user for a document; none when the user cancelled. The default is the system's
// open-file dialog "选择Word文档" with the filter "Word文档 (*.docx)".
using DocumentChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

class DocumentCheckPage : public QWidget {
  Q_OBJECT

 public:
  // Builds the page with no document and no rows: the start and export buttons are disabled.
  // With a settings object the splitter is restored from and stored under SPLITTER_SETTINGS_KEY
  // (not owned; it must outlive the page).
  explicit DocumentCheckPage(DocumentCheckCallbacks callbacks = {}, QSettings* settings = nullptr,
                             QWidget* parent = nullptr);
  ~DocumentCheckPage() override;

  // The selected document's absolute path, or none.
  const std::optional<std::filesystem::path>& selected_document_path() const { return selected_path_; }
  const std::optional<check_service::DocumentInfo>& document_info() const { return document_info_; }

  // The name stripped of white space; an empty one reads DEFAULT_RULE_NAME.
  void set_active_rule_name(const QString& name);
  const QString& active_rule_name() const { return active_rule_name_; }

  // --- The course of a check (driven by the main window)
  void begin_check();
  // The percent clamped to 0..100; an empty message reads "正在检查".
  void update_check_progress(int percent, const QString& message);
  // One more result of the running check: every result received so far becomes the rows again.
  // The rows are built on the page's own worker thread, at most every LIVE_ROWS_INTERVAL_MS, and
  // shown when they are ready, so that a flood of results never holds up the window.
  void record_check_result(std::shared_ptr<const tessaly::models::CheckResult> result);
  void record_check_result(const tessaly::models::CheckResult& result);  // a copy of it
  // Waits for the rows of every result received so far and shows them (tests; a run's ending).
  void flush_live_rows();
  // The run's final rows replace the live ones; the check time becomes the time of completion.
  // A page problem (check_service::page_layout_problem of the run) is told in the progress row
  // and on the card until the next run or another document. `laid_out_pages` is the run's page
  // count for the card (check_service::CheckRunResult::card_page_count): it takes the card's
  // page field; empty, the count read from the file stands.
  void finish_check(const std::vector<json::Value>& rows, const QString& page_problem = {},
                    const QString& laid_out_pages = {});
  // The same with rows shared with the run's outcome (not copied).
  void finish_check(std::shared_ptr<const std::vector<json::Value>> rows, const QString& page_problem = {},
                    const QString& laid_out_pages = {});
  const QString& page_problem() const { return page_problem_; }
  void cancel_check();
  void fail_check();
  // A cancel was asked for and the run is stopping: the progress row says so at once and the
  // cancel button waits.
  void show_stopping();

  // --- An export under way (driven by the main window): the export's button reads "取消导出"
  // and cancels it, the other actions wait, and the progress row follows the export; at its end
  // the buttons and the row return to what the check left.
  void begin_export(QPushButton* button);
  void update_export_progress(int percent, const QString& message);
  void show_export_cancelling();
  void end_export();
  bool is_exporting() const { return exporting_button_ != nullptr; }

  // Replaces all rows and shows them; with completed the check time becomes the current local
  // time. Rows given here come from outside a live run (a stored run): no thumbnail is read
  // for them, since they need not stem from the selected document.
  void set_check_results(const std::vector<json::Value>& rows, bool completed = true);
  // The rows of a stored run under that run's own card: its document's name and its check time
  // as given; the size, pages and words of the document as it was then are not stored and read
  // "—". The selected document stays selected: choosing a document or starting a check brings
  // its own card back.
  void show_stored_results(const std::vector<json::Value>& rows, const QString& document_name,
                           const QString& check_time);
  bool showing_stored_card() const { return stored_card_shown_; }
  void toggle_noncompliant_filter();

  // Selects a document: reads its card with check_service::read_document_info, whose error
  // leaves the page exactly as it was. Choosing another document empties the rows; choosing
  // the selected one again keeps them.
  check_service::DocumentInfo set_document(const std::filesystem::path& path);
  // The selection half of set_document, for a card already read.
  void apply_document(const check_service::DocumentInfo& info);
  // The choose button's action: asks for a document, reads its card on a worker thread and
  // selects it when the card is read; a refused document is reported in a dialog and changes
  // nothing. The card of a document chosen before the latest one is dropped unseen, and the
  // start button waits while a card is read.
  void choose_document();
  bool is_reading_document() const { return reading_document_; }
  void set_document_chooser(DocumentChooser chooser) { chooser_ = std::move(chooser); }

  // --- State, for the main window and tests
  bool is_running() const { return running_; }
  int progress_percent() const { return progress_percent_; }
  const QString& progress_message() const { return progress_message_; }
  const CardTexts& card_texts() const { return card_; }
  const std::vector<json::Value>& all_rows() const { return *all_rows_; }
  // The rows the table pages through (all rows, or those passing the filter).
  const std::vector<json::Value>& rows() const;
  bool noncompliant_filter() const { return filter_on_; }
  std::size_t live_result_count() const;
  // Whether the actions currently stand below the heading, and whether they are stacked.
  bool actions_below_heading() const { return actions_below_; }
  bool actions_stacked() const { return actions_stacked_; }
  // Whether the page is laid out low (its height is below LOW_PAGE_HEIGHT).
  bool low_layout() const { return low_; }

  // --- Widgets
  QPushButton* choose_button() const { return choose_button_; }
  QPushButton* start_button() const { return start_button_; }
  QPushButton* export_button() const { return export_button_; }
  QPushButton* export_marked_copy_button() const { return export_marked_copy_button_; }
  QPushButton* filter_button() const { return filter_button_; }
  QWidget* canvas() const { return canvas_; }
  QWidget* header() const { return header_; }
  QFrame* document_card() const { return card_frame_; }
  QWidget* document_icon_box() const { return icon_box_; }
  QLabel* file_name_label() const { return file_name_label_; }
  QLabel* file_type_badge() const { return file_type_badge_; }
  QLabel* file_meta_label() const { return file_meta_label_; }
  QLabel* active_rule_label() const { return active_rule_label_; }
  QLabel* page_problem_label() const { return page_problem_label_; }
  QLabel* progress_message_label() const { return progress_message_label_; }
  QProgressBar* progress_bar() const { return progress_bar_; }
  QLabel* progress_percent_label() const { return progress_percent_label_; }
  QLabel* section_title() const { return section_title_; }
  QSplitter* result_splitter() const { return splitter_; }
  result_table::ResultTable* result_table() const { return table_; }
  result_table::DetailPanel* detail_panel() const { return detail_; }
  result_table::ResultPaging* paging() const { return paging_; }
  // The dialog that reported the last refused document, while it exists.
  dialogs::UnifiedDialog* document_error_dialog() const { return document_error_dialog_.get(); }

  // The page's own style sheet (it also styles the result table and the detail panel).
  static QString stylesheet();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* build_header();
  QFrame* build_document_card();
  QFrame* build_progress_row();
  QSplitter* build_result_area();
  void restore_splitter();

  void on_start_clicked();
  void show_rows(bool completed);
  void refresh_card();
  void refresh_rule_label();
  void set_card_check_time(const QString& text);
  void set_page_problem(const QString& problem);
  void set_exports_enabled(bool enabled);
  void leave_running(const QString& message, const QString& card_time);
  void restore_buttons();
  void apply_responsive_layout();
  void report_refused_document(const QString& message);
  void store_rows(std::vector<json::Value> rows, bool completed);
  void store_rows(std::shared_ptr<const std::vector<json::Value>> rows, bool completed);
  void start_live_build();
  void show_live_rows(int generation, std::vector<json::Value> rows, std::size_t result_count);

  DocumentCheckCallbacks callbacks_;
  QSettings* settings_ = nullptr;
  DocumentChooser chooser_;

  std::optional<std::filesystem::path> selected_path_;
  std::optional<check_service::DocumentInfo> document_info_;
  QString active_rule_name_ = QString::fromUtf8(DEFAULT_RULE_NAME);
  bool running_ = false;
  int progress_percent_ = 0;
  QString progress_message_;
  std::vector<std::shared_ptr<const models::CheckResult>> live_results_;
  // The live rows: the run they belong to (a new run or a completion makes late rows stale),
  // how many results the rows on show cover, and whether a build is under way.
  int live_generation_ = 0;
  std::size_t shown_live_count_ = 0;
  bool live_build_running_ = false;
  QTimer* live_timer_ = nullptr;
  std::unique_ptr<QThreadPool> row_builder_;
  // The document cards read off the GUI thread: the latest request's number, and whether it is
  // still being read.
  std::unique_ptr<QThreadPool> card_reader_;
  int card_request_ = 0;
  bool reading_document_ = false;
  CardTexts card_;
  QString page_problem_;
  // The selected document's own card, while a stored run's card is on show.
  CardTexts selected_card_;
  bool stored_card_shown_ = false;
  std::shared_ptr<const std::vector<json::Value>> all_rows_;
  bool filter_on_ = false;
  // With the filter on, the position in all_rows_ of each row shown (the selection follows its
  // row, not its place, when the filter is switched).
  std::vector<std::size_t> shown_positions_;
  // The rows on show came from set_check_results, not from a run of the selected document.
  bool showing_stored_rows_ = false;
  bool actions_below_ = false;
  bool actions_stacked_ = false;
  bool low_ = false;
  QPushButton* exporting_button_ = nullptr;
  QString exporting_button_text_;

  QWidget* canvas_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* canvas_layout_ = nullptr;
  QWidget* header_ = nullptr;
  QBoxLayout* header_layout_ = nullptr;
  QWidget* heading_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* actions_ = nullptr;
  // The buttons' rows: each row holds its buttons from the left, as wide as they are.
  QVBoxLayout* actions_layout_ = nullptr;
  std::array<QHBoxLayout*, 4> action_rows_{};
  QPushButton* choose_button_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QPushButton* export_marked_copy_button_ = nullptr;
  QFrame* card_frame_ = nullptr;
  QHBoxLayout* card_layout_ = nullptr;
  QWidget* icon_box_ = nullptr;
  QLabel* file_name_label_ = nullptr;
  QLabel* file_type_badge_ = nullptr;
  QLabel* file_meta_label_ = nullptr;
  QLabel* active_rule_label_ = nullptr;
  QLabel* page_problem_label_ = nullptr;
  QFrame* summary_bar_ = nullptr;
  QWidget* result_header_ = nullptr;
  QLabel* progress_message_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QLabel* progress_percent_label_ = nullptr;
  QLabel* section_title_ = nullptr;
  QPushButton* filter_button_ = nullptr;
  QSplitter* splitter_ = nullptr;
  result_table::ResultTable* table_ = nullptr;
  result_table::DetailPanel* detail_ = nullptr;
  result_table::ResultPaging* paging_ = nullptr;
  dialogs::DialogSlot<dialogs::UnifiedDialog> document_error_dialog_;
};

}  // namespace tessaly::document_check_page

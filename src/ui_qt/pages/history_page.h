#pragma once
// The history page: every check, clean-up and similarity run the history store holds, newest
// first, with summary cards, a search field and a date filter, check boxes for batch export and
// deletion, and per-row view, export and delete. The page reads and deletes records itself;
// viewing and exporting go to the window through two callbacks.
#include <QDate>
#include <QDateTime>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_qt/dialogs/unified_dialogs.h"

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QThreadPool;
class QTimer;
class QVBoxLayout;

namespace tessaly::flow_layout {
class FlowLayout;
}
namespace tessaly::check_history_store {
class CheckHistoryStore;
class CheckHistoryRecord;
}  // namespace tessaly::check_history_store

namespace tessaly::history_page {

inline constexpr std::array<const char*, 6> HISTORY_COLUMNS = {"选择", "序号", "时间", "文件名称", "处理类型", "操作"};
inline constexpr int SUMMARY_CARD_HEIGHT = 58;
// Minimum height of the card that holds the filters, the table and the footer.
inline constexpr int HISTORY_TABLE_MIN_HEIGHT = 320;

// Column widths when a table is built, and the least each column is narrowed to.
inline constexpr std::array<int, 6> INITIAL_COLUMN_WIDTHS = {34, 48, 112, 248, 138, 122};
inline constexpr std::array<int, 6> MINIMUM_COLUMN_WIDTHS = {34, 42, 96, 150, 96, 122};
// What the columns give further in a table too narrow for their minimums (the texts wrap).
inline constexpr std::array<int, 6> LEAST_COLUMN_WIDTHS = {34, 36, 84, 96, 80, 122};

// One stored record as the page shows it (the keys "history_id", "can_export", "序号", "时间",
// "文件名称", "使用规则", "处理类型").
struct HistoryDisplayRecord {
  long long history_id = 0;
  // A rule id is known and the record is no similarity run.
  bool can_export = false;
  QString number;     // "序号": 1-based position in the whole list, kept by filtering
  QString time;       // "时间": local "YYYY-MM-DD HH:MM", or the stored text as written
  QString file_name;  // "文件名称"
  QString rule_name;  // "使用规则"
  QString type;       // "处理类型", as shown
  // The folded "文件名称", "使用规则" and "处理类型", which the search looks in.
  std::string folded_file_name;
  std::string folded_rule_name;
  std::string folded_type;
};

// The type as shown: "文档检查" reads "规则检查", "重复性检查" reads "相似性检查".
QString shown_type(const QString& stored_type);
// The display records of a store listing (newest first), numbered from 1.
std::vector<HistoryDisplayRecord> display_records(const std::vector<check_history_store::CheckHistoryRecord>& records);

// The records that pass the search (the query stripped and case-folded, found in the folded file
// name, rule name or type) and the date filter (a "时间" whose date lies in the last `days` local
// days up to `today`, both ends included), in their order.
std::vector<HistoryDisplayRecord> filter_records(const std::vector<HistoryDisplayRecord>& records,
                                                 std::string_view search_text, std::optional<int> days,
                                                 const QDate& today);

// The four card values of a listing: records, records from the last 168 hours (UTC), the sum of
// the non-conforming counts; the exported-report card always reads "—".
struct HistorySummary {
  long long total = 0;
  long long recent = 0;
  // Check findings that did not conform, over the rule-check records only (a clean-up's changes
  // and a similarity run's pairs are other things).
  long long nonconforming = 0;
  // Check reports exported, none read yet: no value.
  std::optional<long long> exported_reports{};
};
HistorySummary summarize(const std::vector<check_history_store::CheckHistoryRecord>& records, const QDateTime& now_utc);

// One read of the store as the page shows it: the display records, the card values and the
// number of damaged records left out.
struct HistoryListing {
  std::vector<HistoryDisplayRecord> records;
  HistorySummary summary{};
  std::size_t damaged_count = 0;
};
// Reads every record of the store (any thread: the store opens a connection per call). Throws
// CheckHistoryError.
HistoryListing read_listing(check_history_store::CheckHistoryStore& store, const QDateTime& now_utc);

// The column widths after fitting them to the viewport: extra width goes to "文件名称" (to
// "处理类型" right after the user resized "文件名称"); an overflow is taken from "文件名称",
// "处理类型", "时间" and "序号" in turn, the column the user just resized last, none below its
// minimum (and where that is not enough, none below its least width). A viewport of 0 or less
// changes nothing.
std::array<int, 6> fit_column_widths(const std::array<int, 6>& widths, int viewport_width,
                                     std::optional<int> user_column = std::nullopt);

// The two-line "时间" cell: the date, a line break and the time to the minute; a value without a
// time part is shown whole.
QString time_cell_text(const QString& value);

// A 19 by 19 check button that shows a white check mark while checked.
class RecordSelectionButton : public QPushButton {
  Q_OBJECT
 public:
  explicit RecordSelectionButton(QWidget* parent = nullptr);

 protected:
  // Every change of the checked state passes here, also one made with signals blocked; a click
  // (which Qt makes without calling checkStateSet) passes nextCheckState.
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  void show_check_mark();
};

class HistoryRecordTable : public QTableWidget {
  Q_OBJECT
 public:
  using RowCallback = std::function<void(int)>;
  // A missing row callback disables its buttons.
  HistoryRecordTable(std::vector<HistoryDisplayRecord> records, std::function<void()> on_selection_changed,
                     RowCallback on_view, RowCallback on_export, RowCallback on_delete, QWidget* parent = nullptr);
  ~HistoryRecordTable() override;

  int selected_count() const;
  // The ids of the checked rows, in row order.
  std::vector<long long> selected_history_ids() const;
  std::vector<int> checked_rows() const;
  // Re-fits the columns.
  void set_compact(bool compact);

  RecordSelectionButton* select_all_button() const { return select_all_; }
  RecordSelectionButton* row_button(int row) const;
  const std::vector<HistoryDisplayRecord>& records() const { return records_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build_row(int row);
  QWidget* type_badge(const QString& type);
  QWidget* action_buttons(int row);
  void row_toggled();
  void select_all_toggled(bool checked);
  void fit_columns(std::optional<int> user_column = std::nullopt);
  void place_select_all();

  std::vector<HistoryDisplayRecord> records_;
  std::function<void()> on_selection_changed_;
  RowCallback on_view_;
  RowCallback on_export_;
  RowCallback on_delete_;
  std::vector<RecordSelectionButton*> row_buttons_;
  RecordSelectionButton* select_all_ = nullptr;
  bool applying_widths_ = false;
};

class HistoryConfirmationDialog : public dialogs::UnifiedDialog {
  Q_OBJECT
 public:
  HistoryConfirmationDialog(const QString& title, const QString& message, const QString& confirm_text,
                            QWidget* parent = nullptr);
};

class HistoryPage : public QWidget {
  Q_OBJECT
 public:
  using ViewCallback = std::function<void(const HistoryDisplayRecord&)>;
  using ExportCallback = std::function<void(const std::vector<HistoryDisplayRecord>&)>;

  // Reads the store at once; its CheckHistoryError leaves the constructor.
  HistoryPage(check_history_store::CheckHistoryStore& store, ViewCallback on_view_record,
              ExportCallback on_export_records, QWidget* parent = nullptr);
  // Waits for a background request under way (it writes to the store and posts to the page).
  ~HistoryPage() override;

  // Reads every record again and applies the current search and date filter. A failed read
  // leaves the page as it was.
  void refresh_from_store();

  // The same off the GUI thread: runs the write (when given), then reads the store again, on the
  // page's own worker thread, one request after another in the order asked. The newest listing
  // then replaces what the page shows (with the current search and date filter). `done` runs on
  // the GUI thread afterwards with the message of a failed write (empty when it succeeded or
  // there was none); a failed write reads nothing, a failed read leaves the page as it was.
  using StoreWrite = std::function<void(check_history_store::CheckHistoryStore&)>;
  void update_in_background(StoreWrite write = {}, std::function<void(const QString& write_error)> done = {});
  // Waits for every background request made so far and applies its outcome.
  void wait_for_updates();
  // Background requests made and not yet applied.
  int pending_updates() const { return pending_updates_; }

  // What the page shows, for the window and the tests.
  HistoryRecordTable* table() const { return table_; }
  const std::vector<HistoryDisplayRecord>& all_records() const { return all_records_; }
  const std::vector<HistoryDisplayRecord>& shown_records() const { return shown_records_; }
  std::optional<int> date_filter() const { return date_days_; }
  // Sets the date filter as the date menu does (none, 7 or 30 days) and filters.
  void set_date_filter(std::optional<int> days);
  HistoryConfirmationDialog* confirmation() const { return confirmation_.get(); }
  QLineEdit* search_field() const { return search_; }
  QPushButton* date_button() const { return date_button_; }
  QPushButton* reset_button() const { return reset_button_; }
  QPushButton* batch_export_button() const { return batch_export_; }
  QPushButton* batch_delete_button() const { return batch_delete_; }
  QPushButton* clear_button() const { return clear_button_; }
  QPushButton* view_latest_button() const { return view_latest_; }
  QLabel* selection_label() const { return selection_label_; }
  QLabel* footer_total() const { return footer_total_; }
  QLabel* footer_note() const { return footer_note_; }
  // The value labels of the four cards, in order.
  const std::array<QLabel*, 4>& summary_values() const { return summary_values_; }

  static QString stylesheet();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct SummaryCard {
    QFrame* frame = nullptr;
    QHBoxLayout* layout = nullptr;
    QLabel* badge = nullptr;
    QString icon;
    QString colour;
  };

  void load_records();
  QWidget* build_header();
  QWidget* build_summary_row();
  QFrame* build_record_card();
  void apply_filter();
  // A change of the search or the date filter: filters at once, and re-reads the store shortly
  // after (the cards and the footer count what the store holds now).
  void filter_changed();
  void apply_listing(HistoryListing listing);
  void rebuild_table();
  void update_selection();
  void update_summary();
  void apply_responsive_layout();

  void view_row(int row);
  void export_row(int row);
  void delete_row(int row);
  void export_selected();
  void delete_selected();
  void clear_all();
  // Opens a confirmation; accepting it runs the store write, then re-reads the store, in the
  // background (a failed write leaves the page as it was).
  void confirm(const QString& title, const QString& message, const QString& confirm_text, StoreWrite store_write);

  check_history_store::CheckHistoryStore& store_;
  ViewCallback on_view_record_;
  ExportCallback on_export_records_;
  std::vector<HistoryDisplayRecord> all_records_;
  std::vector<HistoryDisplayRecord> shown_records_;
  HistorySummary summary_{};
  std::size_t damaged_count_ = 0;
  std::optional<int> date_days_;

  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* page_layout_ = nullptr;
  QWidget* header_ = nullptr;
  QBoxLayout* header_layout_ = nullptr;
  flow_layout::FlowLayout* header_buttons_ = nullptr;
  std::array<SummaryCard, 4> cards_{};
  std::array<QLabel*, 4> summary_values_{};
  QHBoxLayout* summary_layout_ = nullptr;
  QFrame* record_card_ = nullptr;
  QVBoxLayout* record_layout_ = nullptr;
  QHBoxLayout* filter_layout_ = nullptr;
  QLineEdit* search_ = nullptr;
  QPushButton* date_button_ = nullptr;
  QPushButton* reset_button_ = nullptr;
  QPushButton* batch_export_ = nullptr;
  QPushButton* batch_delete_ = nullptr;
  QPushButton* clear_button_ = nullptr;
  QPushButton* view_latest_ = nullptr;
  QLabel* selection_label_ = nullptr;
  QLabel* footer_total_ = nullptr;
  QHBoxLayout* footer_layout_ = nullptr;
  // Where the filter row is too narrow for all of it, the selection count stands in the footer.
  bool selection_in_footer_ = false;
  QLabel* footer_note_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* filter_bar_ = nullptr;
  QWidget* footer_ = nullptr;
  HistoryRecordTable* table_ = nullptr;
  dialogs::DialogSlot<HistoryConfirmationDialog> confirmation_;
  int layout_mode_ = -1;
  std::unique_ptr<QThreadPool> store_worker_;
  QTimer* reread_timer_ = nullptr;
  int update_ticket_ = 0;
  int pending_updates_ = 0;
};

}  // namespace tessaly::history_page

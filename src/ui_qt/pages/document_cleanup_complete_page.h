#pragma once
// The view that follows one clean-up run: while it works, the document, a progress bar with the
// service's status line and a cancel button; once it has finished, the output file, the failed
// actions, every change made (one row each, with its location and its text before and after), the
// backup, and buttons to open the output, open its folder or go back.
#include <QMetaType>
#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/cleanup/cleanup_service.h"

class QFrame;
class QGridLayout;
class QVBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QVariant;

Q_DECLARE_METATYPE(tessaly::cleanup_service::CleanupProgressEvent)

namespace tessaly::document_cleanup_complete_page {

inline constexpr int CLEANUP_COMPLETE_HEADER_HEIGHT = 96;
inline constexpr int CLEANUP_COMPLETE_FILE_HEIGHT = 86;
inline constexpr int CLEANUP_COMPLETE_OVERVIEW_HEIGHT = 92;
inline constexpr int CLEANUP_COMPLETE_BODY_HEIGHT = 250;
// Below this width the header's buttons go under the title and the details under the table.
inline constexpr int CLEANUP_COMPLETE_NARROW_WIDTH = 860;
// Below this height of the view the cards close up, so that the first view reaches the table.
inline constexpr int CLEANUP_COMPLETE_LOW_HEIGHT = 640;
inline constexpr int CLEANUP_COMPLETE_LOW_FILE_HEIGHT = 50;
inline constexpr int CLEANUP_COMPLETE_LOW_OVERVIEW_HEIGHT = 64;

inline constexpr char STATE_PROGRESS[] = "progress";
inline constexpr char STATE_RESULT[] = "result";

// A file size for users: at least 1 MiB "2.50 MB", below it "812.4 KB".
std::string cleanup_size_text(long long bytes);
// The readable form of a change detail's before or after text (format summaries above all).
QString humanize_cleanup_text(const QString& text);
// White-space runs as one space, ends trimmed; longer than `limit` characters: its first
// limit - 1 characters and "…".
QString compact_display_text(const QString& text, int limit = 60);

// The table of changes. Its columns always fit the viewport: number w/6 within 40..56, quantity
// w/5 within 72..108, the change the rest; a column the user drags springs back.
class CleanupResultTable : public QTableWidget {
  Q_OBJECT
 public:
  explicit CleanupResultTable(QWidget* parent = nullptr);
  void fit_columns();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool fitting_ = false;
};

class DocumentCleanupCompletePage : public QWidget {
  Q_OBJECT
 public:
  using Callback = std::function<void()>;

  explicit DocumentCleanupCompletePage(Callback on_open_file = {}, Callback on_open_folder = {}, Callback on_return = {},
                                       Callback on_cancel = {}, QWidget* parent = nullptr);

  // "progress" or "result".
  QString workflow_state() const { return state_; }
  // Enters the progress state at 0 per cent.
  void begin(const QString& file_name, const QString& file_size, const QString& pages);
  void update_progress(const cleanup_service::CleanupProgressEvent& event);
  // The task's progress signal as it arrives; throws errors::TypeError
  // "文档整理状态页只接受CleanupProgressEvent" for anything but a CleanupProgressEvent.
  void update_progress(const QVariant& event);
  void show_cancelling();
  // Enters the result state with the outcome.
  void set_outcome(const cleanup_service::CleanupOutcome& outcome);

  int progress_percent() const { return percent_; }
  QString progress_message() const { return message_; }
  // The detail pane's index, or -1 when it is empty.
  int current_detail_index() const { return detail_index_; }
  int detail_count() const { return static_cast<int>(flat_details_.size()); }
  const std::optional<cleanup_service::CleanupOutcome>& outcome() const { return outcome_; }
  // Whether the buttons stand under the title (a narrow page), and whether the cards are closed
  // up (a low view).
  bool buttons_below_title() const { return narrow_; }
  bool low_layout() const { return low_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void apply_responsive_layout();
  void build();
  void show_progress(int percent, const QString& message);
  void refresh();
  void show_detail(int index);
  void clear_detail();
  void step(int delta);
  void set_mark(const QString& icon, const char* colour);

  Callback on_open_file_, on_open_folder_, on_return_, on_cancel_;
  QString state_ = QString::fromLatin1(STATE_RESULT);
  int percent_ = 100;
  QString message_;
  std::optional<cleanup_service::CleanupOutcome> outcome_;
  std::vector<std::pair<std::size_t, cleanup_actions::CleanupChangeDetail>> flat_details_;
  int detail_index_ = -1;
  QString output_name_, output_size_, output_path_, backup_name_, source_state_;

  bool narrow_ = false;
  bool low_ = false;
  QGridLayout* header_grid_ = nullptr;
  QWidget* header_buttons_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QFrame* output_card_ = nullptr;
  QFrame* progress_card_ = nullptr;
  QFrame* left_card_ = nullptr;
  QFrame* right_card_ = nullptr;
  QLabel* mark_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton* open_file_button_ = nullptr;
  QPushButton* open_folder_button_ = nullptr;
  QPushButton* return_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QLabel* output_name_label_ = nullptr;
  QLabel* output_size_label_ = nullptr;
  QLabel* percent_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QLabel* message_label_ = nullptr;
  QWidget* filler_ = nullptr;
  QFrame* failure_strip_ = nullptr;
  QLabel* failure_text_ = nullptr;
  QSplitter* result_body_ = nullptr;
  QLabel* empty_state_ = nullptr;
  CleanupResultTable* table_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* counter_ = nullptr;
  std::vector<QLabel*> detail_values_;
  QPushButton* previous_button_ = nullptr;
  QPushButton* next_button_ = nullptr;
  QFrame* backup_strip_ = nullptr;
  QLabel* backup_text_ = nullptr;
};

}  // namespace tessaly::document_cleanup_complete_page

#pragma once
// The similarity check's page: the user chooses two to five .docx documents and an optional
// common template, starts the comparison, follows it and reads its result. The page runs nothing
// itself: it hands the files to its callbacks and is driven back through plain methods. It hosts
// the progress and result views (attach_workflow_pages) and decides which of them shows.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tessaly::duplicate_progress_page {
class DuplicateProgressPage;
}
namespace tessaly::duplicate_result_page {
class DuplicateResultPage;
}

namespace tessaly::duplicate_selection_page {

inline constexpr int MAX_DOCUMENTS = 5;
inline constexpr int HEADER_BREAKPOINT = 960;
inline constexpr int SELECTION_RESULT_HEIGHT = 420;
// Below this page height the page is laid out low: the subtitle goes, the buttons are lower and
// as wide as their text and icon need and stand beside the title where they fit there, and the
// cards, the progress view and the result view close up, so that the first view of a result
// holds three pair rows.
inline constexpr int LOW_PAGE_HEIGHT = 640;

using OnStart =
    std::function<void(const std::vector<std::filesystem::path>& documents, const std::optional<std::filesystem::path>& template_path)>;

// The page's other actions; each may be empty (its button then does nothing).
struct Callbacks {
  std::function<void()> on_cancel;
  std::function<void()> on_recheck;
  std::function<void()> on_change_files;
  std::function<void()> on_export_marked_copy;
};

class DuplicateSelectionPage : public QWidget {
  Q_OBJECT

 public:
  explicit DuplicateSelectionPage(OnStart on_start = {}, QWidget* parent = nullptr, Callbacks callbacks = {});
  ~DuplicateSelectionPage() override;

  bool add_document(const std::filesystem::path& path);
  // Empties the list, then adds the paths in order, stopping at the first refusal.
  bool set_documents(const std::vector<std::filesystem::path>& paths);
  void remove_document(const std::filesystem::path& path);
  // None clears the template.
  bool set_template(const std::optional<std::filesystem::path>& path);
  const std::vector<std::filesystem::path>& selected_paths() const { return documents_; }
  const std::optional<std::filesystem::path>& template_path() const { return template_; }
  void show_error_message(const QString& text);

  // --- An export under way (driven by the main window): the export button reads "取消导出"
  // and cancels it, the other actions wait, and a line above the files follows its progress.
  void begin_export();
  void update_export_progress(int percent, const QString& message);
  void show_export_cancelling();
  void end_export();
  bool is_exporting() const { return exporting_; }

  void attach_workflow_pages(duplicate_progress_page::DuplicateProgressPage* progress_view,
                             duplicate_result_page::DuplicateResultPage* result_view);
  void show_selection_state();
  // Both raise errors::RuntimeError before the views are attached.
  void show_progress_state();
  void show_result_state();
  // "selection", "progress" or "result".
  const QString& workflow_state() const { return state_; }
  // Whether the page is laid out low (its height is below LOW_PAGE_HEIGHT), and whether the
  // action strip stands beside the title.
  bool low_layout() const { return low_; }
  bool actions_beside_title() const;

  // What the two header buttons open ("添加文件" in the selection state, "添加公共模板"); the
  // chosen paths, or none when cancelled. Tests replace them; the default is the file dialog.
  std::function<QStringList(QWidget* parent)> choose_documents;
  std::function<QString(QWidget* parent)> choose_template;
  // The two dialog flows: each chosen file is validated first.
  void choose_and_add_documents();
  void choose_and_set_template();

  QWidget* header = nullptr;
  QGridLayout* header_grid = nullptr;
  QWidget* action_strip = nullptr;
  QPushButton* add_files_button = nullptr;
  QPushButton* add_template_button = nullptr;
  QPushButton* start_button = nullptr;
  QPushButton* export_button = nullptr;
  QScrollArea* scroll_area = nullptr;
  QLabel* title_label = nullptr;
  QLabel* subtitle_label = nullptr;
  QLabel* card_title = nullptr;
  QLabel* hint_label = nullptr;
  QPushButton* expand_button = nullptr;
  QWidget* file_editor = nullptr;
  QLabel* empty_label = nullptr;
  QLabel* template_value = nullptr;
  QPushButton* clear_template_button = nullptr;
  QLabel* error_label = nullptr;
  // The marked-copy export's progress line, shown while it runs.
  QLabel* export_status_label = nullptr;
  // The remove buttons of the file rows, in list order.
  std::vector<QPushButton*> remove_buttons;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  QString fixed_files_reason() const;
  void apply_state();
  void place_action_strip();
  void apply_height();
  void on_start_clicked();
  void on_first_button_clicked();

  OnStart on_start_;
  Callbacks callbacks_;
  std::vector<std::filesystem::path> documents_;
  std::optional<std::filesystem::path> template_;
  QString state_ = QStringLiteral("selection");
  duplicate_progress_page::DuplicateProgressPage* progress_view_ = nullptr;
  duplicate_result_page::DuplicateResultPage* result_view_ = nullptr;
  int result_view_height_ = 0;
  QVBoxLayout* canvas_layout_ = nullptr;
  QVBoxLayout* files_layout_ = nullptr;
  bool low_ = false;
  QVBoxLayout* rows_layout_ = nullptr;
  std::vector<QFrame*> rows_;
  bool exporting_ = false;
};

}  // namespace tessaly::duplicate_selection_page

#pragma once
// The navigation page "文档整理": the user picks a .docx document, ticks clean-up capabilities on
// option cards and starts. The page runs nothing itself: it hands the source, a fresh output path
// beside it and the selected action ids to its start callback. It also hosts the run's progress
// and result view in its own stack and switches to it when told.
#include <QDateTime>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/cleanup/cleanup_catalog.h"
#include "ui_qt/dialogs/unified_dialogs.h"

class QGridLayout;
class QBoxLayout;
class QLabel;
class QStackedWidget;

namespace tessaly::cleanup_service {
struct CleanupOutcome;
}
namespace tessaly::document_cleanup_complete_page {
class DocumentCleanupCompletePage;
}

namespace tessaly::document_cleanup_page {

inline constexpr int FILE_SELECTION_CARD_HEIGHT = 82;
inline constexpr int CLEANUP_OPTION_CARD_HEIGHT = 112;

inline constexpr char STATE_SELECTION[] = "selection";
inline constexpr char STATE_PROGRESS[] = "progress";
inline constexpr char STATE_RESULT[] = "result";

// The output file name for `source`: its stem + "_已整理_" + now as "%Y%m%d_%H%M%S" + ".docx", the
// stem shortened so that the name fits a file name (255 bytes).
std::string build_cleanup_output_filename(const std::filesystem::path& source,
                                          const QDateTime& now = QDateTime::currentDateTime());

// The theme icon of a capability; "broom" for an unknown one.
QString capability_icon_name(const std::string& capability_id);

// The tick box of an option card: a checkable button that shows a white check while ticked.
class CheckIndicator : public QPushButton {
  Q_OBJECT
 public:
  explicit CheckIndicator(QWidget* parent = nullptr);

 private:
  void refresh_icon(bool checked);
};

// One capability as a card: icon, title, the high-risk badge, the tick box and the description.
class CleanupOptionCard : public QFrame {
  Q_OBJECT
 public:
  explicit CleanupOptionCard(const cleanup_catalog::CleanupCapability& capability, QWidget* parent = nullptr);

  const cleanup_catalog::CleanupCapability& capability() const { return capability_; }
  QLabel* title_label() const { return title_; }
  CheckIndicator* indicator() const { return indicator_; }
  bool is_checked() const;

 private:
  cleanup_catalog::CleanupCapability capability_;
  QLabel* title_ = nullptr;
  CheckIndicator* indicator_ = nullptr;
};

// Tells the user why a clean-up cannot start (or did not finish).
class CleanupUnavailableDialog : public dialogs::UnifiedDialog {
  Q_OBJECT
 public:
  explicit CleanupUnavailableDialog(QWidget* parent = nullptr, const QString& message = {});
  const QString& message_text() const { return message_; }

 private:
  QString message_;
};

// Asks before a clean-up that deletes or rewrites document content.
class CleanupRiskDialog : public dialogs::UnifiedDialog {
  Q_OBJECT
 public:
  explicit CleanupRiskDialog(QWidget* parent = nullptr);
};

class DocumentCleanupPage : public QWidget {
  Q_OBJECT
 public:
  // Called with the source, the output path and the action ids.
  using StartCallback = std::function<void(const std::filesystem::path& source, const std::filesystem::path& output,
                                           const std::vector<std::string>& action_ids)>;

  explicit DocumentCleanupPage(StartCallback on_start_progress = {}, QWidget* parent = nullptr);

  // Clears the document (the main window calls it once, right after building the page).
  void enable_real_mode();
  // Remembers the progress and result view and adds it to the page's stack.
  void attach_result_page(document_cleanup_complete_page::DocumentCleanupCompletePage* page);
  // Switches to the selection state and takes the document (none clears it).
  void set_document(const std::optional<std::filesystem::path>& path);
  const std::optional<std::filesystem::path>& selected_document_path() const { return document_; }

  void show_selection_state();
  // Throws errors::RuntimeError "文档整理状态页尚未挂接。" before a view is attached.
  void show_progress_state();
  // Throws errors::RuntimeError "文档整理结果页尚未挂接。" before a view is attached.
  void show_result_state(const cleanup_service::CleanupOutcome& outcome);
  // "selection", "progress" or "result".
  QString workflow_state() const { return state_; }

  // The free output path beside the document at this moment; none without a document.
  std::optional<std::filesystem::path> output_path() const;
  // What the start button does: refuses with a message, asks about high-risk items, or starts.
  void start();

  const std::vector<CleanupOptionCard*>& option_cards() const { return cards_; }
  QPushButton* start_button() const { return start_button_; }
  QPushButton* choose_button() const { return choose_button_; }
  QPushButton* advanced_button() const { return advanced_button_; }
  QGridLayout* option_grid() const { return grid_; }
  int grid_columns() const { return columns_; }
  // The last dialog shown (kept alive while open); null when none was shown.
  dialogs::UnifiedDialog* last_dialog() const { return last_dialog_.get(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* build_selection_view();
  QWidget* build_file_card();
  void choose_document();
  void refresh_start_button();
  void set_advanced_visible(bool visible);
  void update_columns();
  void reflow();
  void show_message(const QString& message);
  void call_start(const std::filesystem::path& source, const std::filesystem::path& output,
                  const std::vector<std::string>& action_ids);

  StartCallback on_start_progress_;
  std::optional<std::filesystem::path> document_;
  QString state_ = QString::fromLatin1(STATE_SELECTION);
  document_cleanup_complete_page::DocumentCleanupCompletePage* result_page_ = nullptr;
  std::vector<CleanupOptionCard*> cards_;
  int columns_ = 3;
  dialogs::DialogSlot<dialogs::UnifiedDialog> last_dialog_;

  QStackedWidget* stack_ = nullptr;
  QWidget* selection_view_ = nullptr;
  QWidget* result_frame_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLabel* tag_label_ = nullptr;
  // The file card's short facts: beside the name, or under it when the card is narrow.
  QWidget* facts_box_ = nullptr;
  QBoxLayout* name_column_ = nullptr;
  QBoxLayout* file_card_layout_ = nullptr;
  void place_file_facts();
  QLabel* size_label_ = nullptr;
  QLabel* pages_label_ = nullptr;
  QPushButton* choose_button_ = nullptr;
  QPushButton* advanced_button_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QPushButton* start_button_ = nullptr;
};

}  // namespace tessaly::document_cleanup_page

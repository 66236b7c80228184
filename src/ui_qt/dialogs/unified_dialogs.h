#pragma once
// The one dialog frame of the program (a white panel with a shadow, an icon badge, a title, a
// close button, a content area and right-aligned action rows over a dark backdrop on the
// parent) and the dialogs several pages share.
//
// Every dialog is made for one use with the window as parent and opened without a nested event
// loop (show or open); the opener keeps it in a DialogSlot and continues from its accepted,
// rejected or finished signal, reading the result attributes there. At most one kit dialog is
// visible per parent: a further one stays hidden and reports nothing.
#include <QPointer>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui_qt/dialogs/base.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tessaly::rule_library {
class RuleSummary;
}

namespace tessaly::dialogs {

class UnifiedDialog : public CenteredDialog {
  Q_OBJECT

 public:
  // The panel measures exactly panel_size; the window adds a 14 px band left and right, 10 px
  // above and 26 px below for the shadow (none on an X server without a compositing manager, where
  // the window is the opaque, square panel alone). When the content needs more height than panel_size
  // gives (wrapped lines in a taller font), each show grows the panel to fit it; it is never
  // narrower or lower than panel_size.
  UnifiedDialog(const QString& title, const QString& icon_name, const QString& icon_color,
                const QString& icon_background, QSize panel_size, QWidget* parent = nullptr);
  ~UnifiedDialog() override;

  QFrame* panel() const { return panel_; }
  QVBoxLayout* content_layout() const { return content_layout_; }
  // The action buttons in creation order (add_actions and subclasses' own rows).
  const std::vector<QPushButton*>& action_buttons() const { return action_buttons_; }

  // A word-wrapped plain-text label appended to the content; a line break starts a new line.
  QLabel* add_message(const QString& text);
  // A framed notice ("info", "warning" or "danger") appended to the content; the frame is named
  // unifiedNotice<Tone>, its title label unifiedNoticeTitle<Tone>.
  QFrame* add_notice(const QString& title, const QString& message, const QString& tone = QStringLiteral("info"));
  // A new row of buttons at the bottom, left to right; "secondary" rejects, "primary" and
  // "danger" accept.
  std::vector<QPushButton*> add_actions(const std::vector<std::pair<QString, QString>>& actions);

  // The button Enter clicks: the last visible, enabled primary action, else the last such danger
  // action; null when there is neither.
  QPushButton* default_button() const;
  // The dialog's focusable controls in child order (visible, enabled, taking Tab focus).
  std::vector<QWidget*> focus_ring() const;

  // Shows refuse while another kit dialog of the same parent is visible.
  void setVisible(bool visible) override;

  // A new title (the window's and the header's), for a question whose premise changed.
  void set_title(const QString& title);

  // The dialog style sheet (every kit dialog carries it).
  static QString stylesheet();

 protected:
  // An 18 px gap in the panel's layout and a new right-aligned row for buttons; the caller adds
  // the row to panel_layout() once its buttons are in.
  QHBoxLayout* create_action_row();
  QVBoxLayout* panel_layout() const { return panel_layout_; }
  // A button of the action style, at least min_width wide and 36 px high, remembered among the
  // action buttons; it is not connected to anything.
  QPushButton* make_action_button(const QString& text, const QString& style, int min_width = 104);
  // After the content's texts change while shown: the panel grows to what they now need.
  void refit_to_content();

  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool handle_key(QKeyEvent* event);
  bool another_dialog_visible() const;
  void show_backdrop();
  void install_input_filter();
  void remove_input_filter();
  void build_focus_ring();
  void restore_focus();
  bool is_own(const QObject* object) const;
  void fit_height_to_content();
  // The transparent band around the panel that holds its shadow (none when drawn opaque).
  QMargins shadow_band() const;

  QSize panel_size_;
  bool opaque_ = false;
  QFrame* panel_ = nullptr;
  QLabel* title_label_ = nullptr;
  QVBoxLayout* panel_layout_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;
  std::vector<QPushButton*> action_buttons_;
  QPointer<QFrame> backdrop_;
  QPointer<QWidget> previous_focus_;
  bool filter_installed_ = false;
};

// Holds the opener's current dialog: valid while held, deleted (later, from the event loop)
// when replaced or when the slot goes. Openers ask it whether their dialog is still visible.
template <typename Dialog>
class DialogSlot {
 public:
  DialogSlot() = default;
  DialogSlot(const DialogSlot&) = delete;
  DialogSlot& operator=(const DialogSlot&) = delete;
  ~DialogSlot() { reset(); }

  // Takes the new dialog (may be null) and lets go of the old one.
  Dialog* reset(Dialog* dialog = nullptr) {
    if (dialog_ && dialog_ != dialog) dialog_->deleteLater();
    dialog_ = dialog;
    return dialog;
  }
  Dialog* get() const { return dialog_.data(); }
  Dialog* operator->() const { return dialog_.data(); }
  explicit operator bool() const { return !dialog_.isNull(); }
  bool is_visible() const { return dialog_ && dialog_->isVisible(); }

 private:
  QPointer<Dialog> dialog_;
};

// Asks to confirm cancelling a running check (also used for all running tasks on exit).
class CheckCancelDialog : public UnifiedDialog {
  Q_OBJECT
 public:
  explicit CheckCancelDialog(QWidget* parent = nullptr);
};

// The exit's question while runs go on; it names them ("格式规范检查", "文档整理", ...). One run:
// "确认取消{short name}？" with "继续{short name}"; several: "确认取消正在进行的任务？" with
// "继续运行"; always "确认取消".
struct RunningRun {
  QString name;
  QString short_name;
};
class ExitCancelDialog : public UnifiedDialog {
  Q_OBJECT
 public:
  explicit ExitCancelDialog(const std::vector<RunningRun>& runs, QWidget* parent = nullptr);

  // The runs still going on once some ended while the question stood: it then names only
  // those, and once none is left it says which ended and asks plainly whether to quit
  // ("不退出" / "退出"). Accepting means the same in every form: quit, cancelling what still runs.
  void set_running(const std::vector<RunningRun>& runs);

 private:
  void show_runs();

  std::vector<RunningRun> asked_;
  std::vector<RunningRun> running_;
  QLabel* message_ = nullptr;
  QPushButton* keep_ = nullptr;
  QPushButton* quit_ = nullptr;
};

class CleanupCancelDialog : public UnifiedDialog {
  Q_OBJECT
 public:
  // `output_saved`: the run has published its output and only looks up the pages of its changes.
  explicit CleanupCancelDialog(QWidget* parent = nullptr, bool output_saved = false);
};

class CheckFailureDialog : public UnifiedDialog {
  Q_OBJECT
 public:
  // `refusal`: the reason a check refused the document (check_service::refusal_reason), told in
  // place of the fixed text of a document that could not be read.
  explicit CheckFailureDialog(QWidget* parent = nullptr, const QString& refusal = {});
};

// The clear-and-start-over confirmation; the rule page calls it ResetRuleDialog.
class ConfirmClearDialog : public UnifiedDialog {
  Q_OBJECT
 public:
  explicit ConfirmClearDialog(QWidget* parent = nullptr);
};
using ResetRuleDialog = ConfirmClearDialog;

// Save, discard or cancel unsaved rule edits; `choice` says which ("cancel" until another is
// made, also after the close button or Esc).
class UnsavedRuleChangesDialog : public UnifiedDialog {
  Q_OBJECT
 public:
  explicit UnsavedRuleChangesDialog(QWidget* parent = nullptr);
  const QString& choice() const { return choice_; }

 private:
  QString choice_ = QStringLiteral("cancel");
};

// Names a rule set on its first save, or confirms saving under its current name. `saved_name`
// is the stripped name (none when the name field is left empty) once "保存" was clicked.
class SaveRuleDialog : public UnifiedDialog {
  Q_OBJECT
 public:
  explicit SaveRuleDialog(const QString& current_name, QWidget* parent = nullptr);
  const std::optional<QString>& saved_name() const { return saved_name_; }
  bool is_naming_mode() const { return name_edit_ != nullptr; }
  QLineEdit* name_edit() const { return name_edit_; }

 private:
  void save();

  QString current_name_;
  QLineEdit* name_edit_ = nullptr;
  std::optional<QString> saved_name_;
};

// Lists the usable stored rule sets as cards; "加载" on a card sets `selected_rule_id` and
// accepts. The current set's card carries the tag "当前规则" instead of a button.
class RuleLibraryLoadDialog : public UnifiedDialog {
  Q_OBJECT
 public:
  RuleLibraryLoadDialog(const std::vector<rule_library::RuleSummary>& summaries,
                        std::optional<std::int64_t> current_rule_id, QWidget* parent = nullptr);
  const std::optional<std::int64_t>& selected_rule_id() const { return selected_rule_id_; }

 private:
  std::optional<std::int64_t> selected_rule_id_;
};

}  // namespace tessaly::dialogs

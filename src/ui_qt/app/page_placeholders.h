#pragma once
// Stand-ins for the pages that are not built yet. Each offers exactly what the main window calls
// on its page, with the behaviour the window relies on, and shows the page's title. A page that
// lands replaces its stand-in here: the main window's field takes the real page's type, the
// window wires the page's callbacks in build_pages(), and the stand-in class goes.
#include <QString>
#include <QWidget>

#include "ui_qt/dialogs/unified_dialogs.h"
#include <any>
#include <filesystem>
#include <functional>
#include <optional>

class QSettings;

namespace tessaly::rule_controller {
class RuleController;
}

namespace tessaly::page_placeholders {

// A page that shows its title and nothing else.
class PlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

// The rule settings page: the controller it edits, and the question about unsaved edits.
class RulePage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit RulePage(rule_controller::RuleController& controller, QWidget* parent = nullptr);
  rule_controller::RuleController& controller() const { return controller_; }
  // Asks about unsaved edits ("规则尚未保存"): "保存修改" saves the working copy, "放弃修改"
  // leaves it; either way the continuation runs. Cancelling (or a failed save) does not call it.
  // Without unsaved edits the continuation runs at once.
  // While the question is open a further request asks nothing more.
  void request_close_with_unsaved_resolution(std::function<void()> continuation);

 private:
  rule_controller::RuleController& controller_;
  dialogs::DialogSlot<dialogs::UnsavedRuleChangesDialog> question_;
};

// The clean-up page's hosted progress and result view.
class CleanupResultView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CleanupResultView(QWidget* parent = nullptr);
  // "progress" while a run is shown, "cancelling" once asked to cancel, "idle" otherwise.
  const QString& workflow_state() const { return workflow_state_; }
  void begin(const QString& file_name, const QString& file_size, const QString& pages);
  void show_cancelling() { workflow_state_ = QStringLiteral("cancelling"); }
  void show_result() { workflow_state_ = QStringLiteral("result"); }
  const QString& file_name() const { return file_name_; }

 private:
  QString workflow_state_ = QStringLiteral("idle");
  QString file_name_;
};

class CleanupPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CleanupPage(QWidget* parent = nullptr);
  void attach_result_view(CleanupResultView* view) { result_view_ = view; }
  void show_selection_state() { state_ = QStringLiteral("selection"); }
  void show_progress_state() { state_ = QStringLiteral("progress"); }
  void show_result_state(const std::any& outcome);
  // "selection", "progress" or "result".
  const QString& state() const { return state_; }
  const std::optional<std::filesystem::path>& selected_document_path() const { return selected_document_; }
  void set_document(std::optional<std::filesystem::path> path) { selected_document_ = std::move(path); }

 private:
  CleanupResultView* result_view_ = nullptr;
  QString state_ = QStringLiteral("selection");
  std::optional<std::filesystem::path> selected_document_;
};

}  // namespace tessaly::page_placeholders

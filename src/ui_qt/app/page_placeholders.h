#pragma once
// Stand-ins for the pages that are not built yet. Each offers exactly what the main window calls
// on its page, with the behaviour the window relies on, and shows the page's title. A page that
// lands replaces its stand-in here: the main window's field takes the real page's type, the
// window wires the page's callbacks in build_pages(), and the stand-in class goes.
#include <QString>
#include <QWidget>

#include "ui_qt/dialogs/unified_dialogs.h"
#include <filesystem>
#include <functional>
#include <optional>

class QSettings;

namespace tessaly::rule_controller {
class RuleController;
}
namespace tessaly::check_history_store {
class CheckHistoryStore;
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

class CheckPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CheckPage(QSettings* window_settings, QWidget* parent = nullptr);
  void set_active_rule_name(const QString& name) { active_rule_name_ = name; }
  const QString& active_rule_name() const { return active_rule_name_; }
  const std::optional<std::filesystem::path>& selected_document_path() const { return selected_document_; }
  void set_selected_document_path(std::optional<std::filesystem::path> path) { selected_document_ = std::move(path); }

 private:
  QString active_rule_name_;
  std::optional<std::filesystem::path> selected_document_;
};

class DuplicateSelectionPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit DuplicateSelectionPage(QWidget* parent = nullptr);
  void attach_views(QWidget* progress_view, QWidget* result_view);
  void show_selection_state() { state_ = QStringLiteral("selection"); }
  void show_progress_state() { state_ = QStringLiteral("progress"); }
  void show_result_state() { state_ = QStringLiteral("result"); }
  const QString& state() const { return state_; }

 private:
  QString state_ = QStringLiteral("selection");
};

class HistoryPage : public PlaceholderPage {
  Q_OBJECT
 public:
  HistoryPage(check_history_store::CheckHistoryStore& store, QWidget* parent = nullptr);
};

class SettingsHelpPage : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit SettingsHelpPage(QWidget* parent = nullptr);
  // Stops a running update check, waiting at most 10 seconds; whether none is left running.
  bool shutdown_updates();
  int shutdown_count() const { return shutdown_count_; }

 private:
  int shutdown_count_ = 0;
};

}  // namespace tessaly::page_placeholders

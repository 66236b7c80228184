#pragma once
// What the main window's flow tests share: per-test user folders and the kit dialogs the window
// opens (found by title, answered by their action buttons).
#include <QByteArray>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <filesystem>

#include "ui_qt/dialogs/unified_dialogs.h"

namespace tessaly::testing {

// Points the per-user folders (settings, records, logs) below `root`.
inline void use_user_folders_below(const std::filesystem::path& root) {
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "VLM_DOCUMENTS_DIR"}) {
    qputenv(name, QByteArray::fromStdString((root / name).string()));
  }
}

// The visible kit dialog of `window` with this title (UTF-8), or null.
inline dialogs::UnifiedDialog* visible_dialog(QWidget* window, const char* title) {
  for (auto* dialog : window->findChildren<dialogs::UnifiedDialog*>()) {
    if (dialog->isVisible() && dialog->windowTitle() == QString::fromUtf8(title)) return dialog;
  }
  return nullptr;
}

// Clicks the action button `action` of the visible dialog titled `title`; whether there was one.
inline bool click_dialog_action(QWidget* window, const char* title, const char* action) {
  dialogs::UnifiedDialog* dialog = visible_dialog(window, title);
  if (!dialog) return false;
  for (QPushButton* button : dialog->action_buttons()) {
    if (button->text() == QString::fromUtf8(action)) {
      button->click();
      return true;
    }
  }
  return false;
}

}  // namespace tessaly::testing

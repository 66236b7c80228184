#include "ui_qt/app/page_placeholders.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui_qt/services/rule_controller.h"

namespace tessaly::page_placeholders {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 28, 32, 28);
  auto* label = new QLabel(title, this);
  label->setObjectName(QStringLiteral("pageTitle"));
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);
  layout->addStretch(1);
}

RulePage::RulePage(rule_controller::RuleController& controller, QWidget* parent)
    : PlaceholderPage(QStringLiteral("格式规则设置"), parent), controller_(controller) {}

void RulePage::request_close_with_unsaved_resolution(std::function<void()> continuation) {
  if (!controller_.dirty()) {
    continuation();
    return;
  }
  if (question_.is_visible()) return;
  auto* dialog = question_.reset(new dialogs::UnsavedRuleChangesDialog(window()));
  connect(dialog, &QDialog::finished, this, [this, dialog, continuation = std::move(continuation)] {
    if (dialog->choice() == QLatin1String("save")) {
      try {
        controller_.save();
      } catch (const std::exception&) {
        return;  // nothing was saved: the edits stay and the close does not go on
      }
    } else if (dialog->choice() != QLatin1String("discard")) {
      return;
    }
    continuation();
  });
  dialog->open();
}

CheckPage::CheckPage(QSettings*, QWidget* parent) : PlaceholderPage(QStringLiteral("格式规范检查"), parent) {}

DuplicateSelectionPage::DuplicateSelectionPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("相似度检查"), parent) {}

void DuplicateSelectionPage::attach_views(QWidget* progress_view, QWidget* result_view) {
  for (QWidget* view : {progress_view, result_view}) {
    view->setParent(this);
    view->hide();
  }
}

HistoryPage::HistoryPage(check_history_store::CheckHistoryStore&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("历史记录"), parent) {}

SettingsHelpPage::SettingsHelpPage(QWidget* parent) : PlaceholderPage(QStringLiteral("设置与帮助"), parent) {}

bool SettingsHelpPage::shutdown_updates() {
  ++shutdown_count_;
  return true;
}

}  // namespace tessaly::page_placeholders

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

CleanupResultView::CleanupResultView(QWidget* parent) : PlaceholderPage(QStringLiteral("文档整理"), parent) {}

void CleanupResultView::begin(const QString& file_name, const QString&, const QString&) {
  workflow_state_ = QStringLiteral("progress");
  file_name_ = file_name;
}

CleanupPage::CleanupPage(QWidget* parent) : PlaceholderPage(QStringLiteral("文档整理"), parent) {}

void CleanupPage::show_result_state(const std::any&) {
  state_ = QStringLiteral("result");
  if (result_view_) result_view_->show_result();
}

}  // namespace tessaly::page_placeholders

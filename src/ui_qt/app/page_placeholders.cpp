#include "ui_qt/app/page_placeholders.h"

#include <QLabel>
#include <QVBoxLayout>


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

SettingsHelpPage::SettingsHelpPage(QWidget* parent) : PlaceholderPage(QStringLiteral("设置与帮助"), parent) {}

bool SettingsHelpPage::shutdown_updates() {
  ++shutdown_count_;
  return true;
}

}  // namespace tessaly::page_placeholders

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

SettingsHelpPage::SettingsHelpPage(QWidget* parent) : PlaceholderPage(QStringLiteral("设置与帮助"), parent) {}

bool SettingsHelpPage::shutdown_updates() {
  ++shutdown_count_;
  return true;
}

}  // namespace tessaly::page_placeholders

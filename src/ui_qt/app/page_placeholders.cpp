/*
 * Builds a page from a single title label pinned to the top.
 */
#include "ui_qt/app/page_placeholders.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tessaly::page_placeholders {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 28, 32, 28);
  auto* label = new QLabel(title, this);
  label->setObjectName(QStringLiteral("pageTitle"));
  // Without this, a title that looks like HTML would be rendered as markup.
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);
  layout->addStretch(1);
}

}  // namespace tessaly::page_placeholders

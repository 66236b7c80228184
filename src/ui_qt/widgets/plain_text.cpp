#include "ui_qt/widgets/plain_text.h"

#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace tessaly::plain_text {

void set_plain_text(QLabel* label, const QString& text) {
  if (!label) return;
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
}

QString plain_tooltip(const QString& text) {
  if (text.isEmpty()) return {};
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void set_plain_tooltip(QWidget* widget, const QString& text) {
  if (widget) widget->setToolTip(plain_tooltip(text));
}

}  // namespace tessaly::plain_text

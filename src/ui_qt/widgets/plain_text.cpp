#include "ui_qt/widgets/plain_text.h"

#include <QEvent>
#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>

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

namespace {

constexpr char FULL_TEXT[] = "elidedFullText";

// Elides its label's full text to the label's width at every resize.
class ElideOnResize : public QObject {
 public:
  explicit ElideOnResize(QLabel* label) : QObject(label) { label->installEventFilter(this); }
  static void apply(QLabel* label) {
    const QString full = label->property(FULL_TEXT).toString();
    // Until it is shown a label has no width of its own yet: the whole text stands.
    if (!label->isVisible()) {
      label->setText(full);
      return;
    }
    const int room = label->contentsRect().width() - 2 * label->margin();
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(0, room)));
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::FontChange || type == QEvent::StyleChange)
      apply(static_cast<QLabel*>(watched));
    return false;
  }
};

}  // namespace

void set_elided_text(QLabel* label, const QString& text) {
  if (!label) return;
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  if (!label->findChild<ElideOnResize*>(QString(), Qt::FindDirectChildrenOnly)) new ElideOnResize(label);
  label->setProperty(FULL_TEXT, text);
  ElideOnResize::apply(label);
}

}  // namespace tessaly::plain_text

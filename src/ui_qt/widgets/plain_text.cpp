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

// Follows the enabled state of the widget it is a child of.
class DisabledReason final : public QObject {
 public:
  DisabledReason(QWidget* widget, std::function<QString()> why)
      : QObject(widget), widget_(widget), why_(std::move(why)), enabled_tooltip_(widget->toolTip()) {
    setObjectName(QLatin1String(NAME));
    widget->installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The state that disabled the control may change while it stays disabled: the reason is
    // asked again before the tooltip shows.
    if (watched == widget_ && (event->type() == QEvent::EnabledChange || event->type() == QEvent::ToolTip)) apply();
    return false;
  }

  void apply() {
    if (widget_->isEnabled()) {
      widget_->setToolTip(enabled_tooltip_);
    } else {
      widget_->setToolTip(plain_tooltip(why_ ? why_() : QString()));
    }
  }

  static constexpr char NAME[] = "disabledReason";

 private:
  QWidget* widget_;
  std::function<QString()> why_;
  QString enabled_tooltip_;
};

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

void explain_when_disabled(QWidget* widget, std::function<QString()> why) {
  if (widget) new DisabledReason(widget, std::move(why));
}

void refresh_disabled_reason(QWidget* widget) {
  if (!widget) return;
  for (QObject* child : widget->children())
    if (child->objectName() == QLatin1String(DisabledReason::NAME)) static_cast<DisabledReason*>(child)->apply();
}

}  // namespace tessaly::plain_text

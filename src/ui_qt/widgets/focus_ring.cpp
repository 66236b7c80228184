/*
 * Draws a ring around the widget that received focus from the keyboard. An application-wide event
 * filter watches focus changes: show_around records the target and puts the ring beside it under
 * the same parent, place fits the ring again when the target moves or resizes, and hide_ring ends
 * it on lost focus, hiding or a mouse press. The filter only observes; events go on to their
 * receivers.
 */
#include "ui_qt/widgets/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPaintEvent>

namespace tessaly::focus_ring {

namespace {

// The ring: a frame drawn over the target's edge; it takes no input.
class RingWidget : public QWidget {
 public:
  explicit RingWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("keyboardFocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(QString::fromLatin1(RING_COLOR)));
    pen.setWidth(RING_WIDTH);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half its width (1 px) comes off each side to keep the
    // stroke inside the widget.
    const qreal inset = RING_WIDTH / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
  }
};

bool keyboard_reason(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

}  // namespace

FocusRing::FocusRing(QObject* parent) : QObject(parent) {}

FocusRing* FocusRing::install() {
  auto* application = QCoreApplication::instance();
  if (!application) return nullptr;
  if (auto* existing = application->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
  auto* ring = new FocusRing(application);
  application->installEventFilter(ring);
  return ring;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget || widget == ring_) break;
      // The ring is a sibling of its target and shares its coordinates, so a window or a widget
      // without a parent gets none.
      if (keyboard_reason(static_cast<QFocusEvent*>(event)->reason()) && widget->parentWidget() && !widget->isWindow()) {
        show_around(widget);
      } else if (widget != target_) {
        hide_ring();
      }
      break;
    }
    case QEvent::FocusOut:
      if (watched == target_) hide_ring();
      break;
    case QEvent::Move:
    case QEvent::Resize:
      if (watched == target_) place();
      break;
    case QEvent::Hide:
    case QEvent::Destroy:
      if (watched == target_) hide_ring();
      break;
    case QEvent::MouseButtonPress:
      if (target_) hide_ring();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void FocusRing::show_around(QWidget* widget) {
  if (ring_ && ring_->parentWidget() != widget->parentWidget()) {
    // Deleting clears the QPointer, so the test below creates a new ring under the new parent.
    delete ring_.data();
  }
  target_ = widget;
  if (!ring_) ring_ = new RingWidget(widget->parentWidget());
  place();
  ring_->show();
  ring_->raise();
}

void FocusRing::hide_ring() {
  target_.clear();
  if (ring_) ring_->hide();
}

void FocusRing::place() {
  if (!target_ || !ring_) return;
  // A target at (10, 10) of 100 x 30 gets a ring at (8, 8) of 104 x 34.
  ring_->setGeometry(target_->geometry().adjusted(-RING_WIDTH, -RING_WIDTH, RING_WIDTH, RING_WIDTH));
  ring_->raise();
}

}  // namespace tessaly::focus_ring

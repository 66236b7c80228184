/*
 * Gives a frameless window the mouse behaviour of a native frame. FrameAdapter watches the widget
 * to learn when its platform window appears or changes, then filters that window's mouse events.
 * hit_at turns a point into device pixels and hit_test names the part under it, which decides the
 * cursor, a move, a resize or a maximise. When the platform declines a move or resize, on_press
 * records the starting state and on_move follows the mouse until the release; a nonzero drag_hit_
 * marks such a drag.
 */
#include "ui_qt/app/window_frame.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace tessaly::window_frame {

namespace {

// Half to even (the default rounding mode of the floating-point environment).
int round_even(double value) { return static_cast<int>(std::nearbyint(value)); }

// Caption and client codes give no edges.
Qt::Edges edges_of(int hit) {
  switch (hit) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
  }
}

// SizeFDiag runs from top left to bottom right, SizeBDiag the other way. The arrow for all other
// codes tells update_cursor to drop its own cursor.
Qt::CursorShape cursor_of(int hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM: return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

// A ratio of 1.25 gives 10 and 1.5 gives 12; 1.0625 gives 8.5, which rounds to the even 8. A ratio
// below 1 counts as 1.
int resize_border(double device_pixel_ratio) {
  const double scale = std::max(1.0, device_pixel_ratio);
  return std::max(RESIZE_BORDER_WIDTH, round_even(RESIZE_BORDER_WIDTH * scale));
}

int hit_test(const HitTestInput& input) {
  if (input.dialog_active || !input.window) return HTCLIENT;
  const QRect& window = *input.window;
  const double scale = std::max(1.0, input.device_pixel_ratio);
  const int border = resize_border(input.device_pixel_ratio);
  const int x = input.screen_point.x();
  const int y = input.screen_point.y();
  // QRect's right() and bottom() are inclusive; the frame's are exclusive.
  const int left = window.left();
  const int top = window.top();
  const int right = window.left() + window.width();
  const int bottom = window.top() + window.height();
  const bool on_left = left <= x && x < left + border;
  const bool on_right = right - border <= x && x < right;
  const bool on_top = top <= y && y < top + border;
  const bool on_bottom = bottom - border <= y && y < bottom;
  // Corners go first because a corner point also passes the single-edge tests. In a 1200 x 800
  // window at (0,0) with ratio 1, the point (1195, 3) is top right. When maximised, the same point
  // falls through to the buttons and the caption.
  if (!input.maximized) {
    if (on_top && on_left) return HTTOPLEFT;
    if (on_top && on_right) return HTTOPRIGHT;
    if (on_bottom && on_left) return HTBOTTOMLEFT;
    if (on_bottom && on_right) return HTBOTTOMRIGHT;
    if (on_left) return HTLEFT;
    if (on_right) return HTRIGHT;
    if (on_top) return HTTOP;
    if (on_bottom) return HTBOTTOM;
  }
  // Buttons and caption height are in logical pixels, so the offset is scaled back. At ratio 1.5 a
  // y offset of 71 gives 47, still caption, and 72 gives 48, already client.
  const QPoint logical(round_even((x - left) / scale), round_even((y - top) / scale));
  // Tested before the caption so that a press on a button reaches the button instead of starting a
  // move.
  for (const QRect& button : input.button_rects) {
    if (button.contains(logical)) return HTCLIENT;
  }
  if (0 <= logical.y() && logical.y() < CAPTION_HEIGHT) return HTCAPTION;
  return HTCLIENT;
}

// The window becomes the parent and so deletes the adapter. The attach() call here covers a window
// that already has its platform window.
FrameAdapter::FrameAdapter(QWidget* window, ButtonRects buttons, DialogActive dialog_active)
    : QObject(window), window_(window), buttons_(std::move(buttons)), dialog_active_(std::move(dialog_active)) {
  // The platform window exists from the first show; the widget's own events say when.
  window_->installEventFilter(this);
  attach();
}

void FrameAdapter::attach() {
  QWindow* handle = window_->windowHandle();
  // Repeated Show events with the same handle change nothing, so the filter is moved only for a
  // new one.
  if (!handle || handle == attached_) return;
  if (attached_) attached_->removeEventFilter(this);
  attached_ = handle;
  attached_->installEventFilter(this);
}

int FrameAdapter::hit_at(const QPoint& window_point) const {
  const double ratio = window_->devicePixelRatioF();
  HitTestInput input;
  const QSize size = window_->size();
  // The rectangle starts at (0,0) because the point is relative to the window too; the position on
  // the screen does not matter.
  input.window = QRect(0, 0, round_even(size.width() * ratio), round_even(size.height() * ratio));
  input.screen_point = QPoint(round_even(window_point.x() * ratio), round_even(window_point.y() * ratio));
  input.device_pixel_ratio = ratio;
  input.maximized = window_->isMaximized() || window_->isFullScreen();
  // An empty callback means no buttons, and below, no dialog.
  input.button_rects = buttons_ ? buttons_() : std::vector<QRect>{};
  input.dialog_active = dialog_active_ && dialog_active_();
  return hit_test(input);
}

void FrameAdapter::update_cursor(int hit) {
  if (!attached_) return;
  const Qt::CursorShape shape = cursor_of(hit);
  if (shape == Qt::ArrowCursor) {
    // Unset only if this adapter set a cursor before.
    if (cursor_set_) attached_->unsetCursor();
    cursor_set_ = false;
  } else {
    attached_->setCursor(shape);
    cursor_set_ = true;
  }
}

// Returning true keeps the press from the widgets below; client presses and other buttons pass
// through.
bool FrameAdapter::on_press(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const QPoint point = window_->mapFromGlobal(event->globalPosition().toPoint());
  const int hit = hit_at(point);
  if (hit == HTCLIENT) return false;
  const bool platform = hit == HTCAPTION ? attached_->startSystemMove() : attached_->startSystemResize(edges_of(hit));
  // The platform declined, so on_move takes over from this point and geometry.
  if (!platform) {
    drag_hit_ = hit;
    drag_start_ = event->globalPosition().toPoint();
    drag_geometry_ = window_->geometry();
  }
  return true;
}

bool FrameAdapter::on_move(QMouseEvent* event) {
  if (drag_hit_ == 0) {
    if (event->buttons() == Qt::NoButton) {
      update_cursor(hit_at(window_->mapFromGlobal(event->globalPosition().toPoint())));
    }
    return false;
  }
  // Measured from the press, not from the last move, so a drag beyond the minimum size and back
  // lines up with the mouse again.
  const QPoint delta = event->globalPosition().toPoint() - drag_start_;
  if (drag_hit_ == HTCAPTION) {
    window_->move(drag_geometry_.topLeft() + delta);
    return true;
  }
  QRect geometry = drag_geometry_;
  const Qt::Edges edges = edges_of(drag_hit_);
  const QSize minimum = window_->minimumSize().expandedTo(QSize(1, 1));
  // The opposite edge stays fixed and the size stops at the minimum. QRect's right() is inclusive:
  // with left 100, width 500 and minimum 400, right is 599 and left stops at 599 + 1 - 400 = 200,
  // which leaves a width of 400.
  if (edges & Qt::LeftEdge) geometry.setLeft(std::min(geometry.left() + delta.x(), geometry.right() + 1 - minimum.width()));
  if (edges & Qt::RightEdge) geometry.setRight(std::max(geometry.right() + delta.x(), geometry.left() + minimum.width() - 1));
  if (edges & Qt::TopEdge) geometry.setTop(std::min(geometry.top() + delta.y(), geometry.bottom() + 1 - minimum.height()));
  if (edges & Qt::BottomEdge) geometry.setBottom(std::max(geometry.bottom() + delta.y(), geometry.top() + minimum.height() - 1));
  window_->setGeometry(geometry);
  return true;
}

bool FrameAdapter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) attach();
    return false;
  }
  if (watched != attached_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      return on_press(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
      return on_move(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      // Swallows just the release that ends the adapter's own drag; a platform move leaves
      // drag_hit_ at 0.
      if (drag_hit_ != 0 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        drag_hit_ = 0;
        return true;
      }
      return false;
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      if (hit_at(window_->mapFromGlobal(mouse->globalPosition().toPoint())) != HTCAPTION) return false;
      if (window_->isMaximized()) {
        window_->showNormal();
      } else {
        window_->showMaximized();
      }
      return true;
    }
    case QEvent::Leave:
      // The client code maps to the arrow, which clears an edge cursor.
      update_cursor(HTCLIENT);
      return false;
    default:
      return false;
  }
}

}  // namespace tessaly::window_frame

#include "ui_qt/dialogs/base.h"

#include <QShowEvent>
#include <algorithm>

namespace tessaly::dialogs {

QRect centered_rect(const QRect& host_frame, const QSize& dialog_size) {
  QRect rect(QPoint(0, 0), dialog_size);
  rect.moveCenter(host_frame.center());
  // Upper bound first, lower bound last: when the dialog is larger than the host the lower
  // bound (the host's edge) wins.
  const int left = std::max(host_frame.left(), std::min(rect.left(), host_frame.left() + host_frame.width() - dialog_size.width()));
  const int top = std::max(host_frame.top(), std::min(rect.top(), host_frame.top() + host_frame.height() - dialog_size.height()));
  rect.moveTopLeft(QPoint(left, top));
  return rect;
}

CenteredDialog::CenteredDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void CenteredDialog::center_on_parent() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  QWidget* host = parent->window();
  if (minimumSize() != maximumSize()) resize(sizeHint().expandedTo(minimumSize()));
  // The frame may be wider than the client area (a system title bar); centre the frame.
  const QSize frame_extra = frameGeometry().size() - size();
  const QRect target = centered_rect(host->frameGeometry(), size() + frame_extra);
  move(target.topLeft());
}

void CenteredDialog::showEvent(QShowEvent* event) {
  center_on_parent();
  QDialog::showEvent(event);
}

}  // namespace tessaly::dialogs

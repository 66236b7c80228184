#pragma once
// A dialog that centres itself on its parent's window every time it is shown.
#include <QDialog>
#include <QRect>

namespace tessaly::dialogs {

// Where a dialog of the given size goes over a host window: centred on the host's frame, then
// clamped so that its left and top edges stay within the host; a dialog larger than the host
// gets the host's left and top edges.
QRect centered_rect(const QRect& host_frame, const QSize& dialog_size);

class CenteredDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CenteredDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

  // Adopts the size hint (a fixed-size dialog keeps its size) and moves the dialog's frame over
  // the middle of its parent's top-level window. Does nothing without a parent.
  void center_on_parent();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tessaly::dialogs

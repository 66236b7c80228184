#pragma once
// A visible keyboard focus: the program's style sheets draw buttons and cards without Qt's focus
// rectangle, so a ring is drawn around the widget that the keyboard (Tab, Shift+Tab, a shortcut)
// gave the focus to. A mouse click that moves the focus hides it. One ring serves the whole
// application; it follows its widget when that moves, resizes or is hidden.
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tessaly::focus_ring {

inline constexpr int RING_WIDTH = 2;
inline constexpr char RING_COLOR[] = "#1769E8";

class FocusRing : public QObject {
  Q_OBJECT

 public:
  // Installs itself as the application's event filter; parented to the application.
  static FocusRing* install();
  // The widget around which the ring stands, or null.
  QWidget* target() const { return target_; }
  // The ring itself (a child of the target's parent), or null while none is shown.
  QWidget* ring() const { return ring_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FocusRing(QObject* parent);
  void show_around(QWidget* widget);
  void hide_ring();
  void place();

  QPointer<QWidget> target_;
  QPointer<QWidget> ring_;
};

}  // namespace tessaly::focus_ring

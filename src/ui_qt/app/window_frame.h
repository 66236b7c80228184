#pragma once
// The frameless main window's own frame: which part of the window a point is over (the hit test
// a native frame would answer), and the adapter that lets the window be moved, resized and
// maximised from its edges and caption where the platform gives no native frame.
#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>
#include <vector>

class QWidget;
class QWindow;
class QMouseEvent;

namespace tessaly::window_frame {

// Hit codes (the values a native frame uses).
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTLEFT = 10;
inline constexpr int HTRIGHT = 11;
inline constexpr int HTTOP = 12;
inline constexpr int HTTOPLEFT = 13;
inline constexpr int HTTOPRIGHT = 14;
inline constexpr int HTBOTTOM = 15;
inline constexpr int HTBOTTOMLEFT = 16;
inline constexpr int HTBOTTOMRIGHT = 17;

// The resize border in logical px before scaling.
inline constexpr int RESIZE_BORDER_WIDTH = 8;
// The caption band: the top bar's height in logical px.
inline constexpr int CAPTION_HEIGHT = 48;

struct HitTestInput {
  QPoint screen_point;          // device px
  std::optional<QRect> window;  // device px, right and bottom exclusive; none: it cannot be read
  double device_pixel_ratio = 1.0;
  bool maximized = false;
  // The visible buttons of the caption band, in logical px relative to the window's top left.
  std::vector<QRect> button_rects{};
  bool dialog_active = false;
};

// The resize border in device px: max(8, 8 x scale rounded half to even), scale at least 1.
int resize_border(double device_pixel_ratio);
// The hit code of the point: client while a dialog is active or without a window rectangle;
// corners, then edges (not when maximised); client over a button; caption in the top band.
int hit_test(const HitTestInput& input);

// Installed on a frameless top-level widget: a left press on an edge or corner resizes, on the
// caption moves (through the platform when it can, else by following the mouse itself), a caption
// double-click toggles maximised, and the cursor shows the edge under it.
class FrameAdapter : public QObject {
  Q_OBJECT

 public:
  // The window's caption buttons (left to the caller's widgets) decide what is client area;
  // dialog_active says whether a dialog blocks the window.
  using ButtonRects = std::function<std::vector<QRect>()>;
  using DialogActive = std::function<bool()>;
  FrameAdapter(QWidget* window, ButtonRects buttons, DialogActive dialog_active);

  // Where a window point (logical px, relative to the window) lies.
  int hit_at(const QPoint& window_point) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attach();
  bool on_press(QMouseEvent* event);
  bool on_move(QMouseEvent* event);
  void update_cursor(int hit);

  QWidget* window_;
  ButtonRects buttons_;
  DialogActive dialog_active_;
  QWindow* attached_ = nullptr;
  // A drag the adapter follows itself (the platform refused): its hit code, start point and
  // start geometry.
  int drag_hit_ = 0;
  QPoint drag_start_;
  QRect drag_geometry_;
  bool cursor_set_ = false;
};

}  // namespace tessaly::window_frame

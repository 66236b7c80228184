/*
 * Asks the X server whether some client owns the compositing selection of the program's screen,
 * and answers true whenever the question does not apply or gets no reply.
 */
#include "ui_qt/widgets/window_compositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <string>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace tessaly::window_compositing {

namespace {

#if QT_CONFIG(xcb)
// The screen number of the display the program runs on (":0.1" is screen 1), 0 by default.
int screen_number() {
  const QByteArray display = qgetenv("DISPLAY");
  const int colon = display.lastIndexOf(':');
  const int dot = display.lastIndexOf('.');
  // ":0" has no dot (-1), and in "my.host:0" the dot belongs to the host name; both mean screen 0.
  if (colon < 0 || dot < colon) return 0;
  bool ok = false;
  const int number = display.mid(dot + 1).toInt(&ok);
  return ok && number >= 0 ? number : 0;
}
#endif

}  // namespace

bool translucent_windows_supported() {
#if QT_CONFIG(xcb)
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return true;
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen_number());
  // The 1 is only_if_exists: the server returns no atom for an unknown name instead of creating
  // one.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (!atom) return true;
  const xcb_atom_t selection = atom->atom;
  // xcb replies are allocated with malloc and belong to the caller, so the needed field is copied
  // out before the free.
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;  // never interned: no compositor ever ran
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (!owner) return true;
  const bool owned = owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
#else
  return true;
#endif
}

}  // namespace tessaly::window_compositing

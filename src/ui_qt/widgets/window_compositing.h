#pragma once
// Whether the windowing system draws a window's translucent background over what lies under it.
// On an X server without a compositing manager it does not: the transparent parts of a frameless
// window come out black, so such windows are drawn opaque there.

namespace tessaly::window_compositing {

// False only on X11 (platform "xcb") while no compositing manager owns the screen's
// _NET_WM_CM_S<n> selection; true on every other platform (offscreen, Wayland, Windows, macOS).
// Asks the X server each time (one round trip): a compositor may start or stop while the
// program runs.
bool translucent_windows_supported();

}  // namespace tessaly::window_compositing

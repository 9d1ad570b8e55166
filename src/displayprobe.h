#pragma once

struct xcb_connection_t;

// Finds the display that Qt is to open, before Qt starts: Qt aborts with a
// core dump when no platform in its list starts, where the applet says so
// plainly instead.
namespace DisplayProbe {

// Whether Qt will find a display to open, trying the platforms in the order
// Qt does (-platform, else QT_QPA_PLATFORM, else the session's type, then
// xcb); prints one line on stderr when not. Platforms other than X11 and
// Wayland are left to Qt. A reachable X server's connection stays open
// until release(), so that a server which resets when its last client
// leaves is still there when Qt connects.
bool displayReachable(int argc, char **argv);

// The probe's X connection, while it is held; else null.
xcb_connection_t *x11Connection();

// Closes the probe's X connection; call once Qt's own is up.
void release();

} // namespace DisplayProbe

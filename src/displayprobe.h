#pragma once

#include <QByteArray>

struct xcb_connection_t;

// Finds the display that Qt is to open, before Qt starts: Qt aborts with a
// core dump when no platform in its list starts, where the applet says so
// plainly instead.
namespace DisplayProbe {

// Chooses the platform for Qt to start on: the first reachable one of the
// user's (-platform, else QT_QPA_PLATFORM), else of Wayland, where the
// session is a Wayland session or names a Wayland display, and then X11.
// Unless the user named the platforms, Qt is told the choice through
// QT_QPA_PLATFORM, so that the probe and Qt never disagree. Returns its
// name ("xcb", "wayland", or a platform other than these, which is left to
// Qt), or, with one line on stderr, nothing when none is reachable. Opens
// nothing that the chosen platform does not use: an X connection only when
// X11 is chosen, and then held until release(), so that a server which
// resets when its last client leaves is still there when Qt connects. Call
// before any other thread starts: it writes the environment.
QByteArray choosePlatform(int argc, char **argv);

// The probe's X connection, while it is held; else null.
xcb_connection_t *x11Connection();

// Closes the probe's X connection; call once Qt's own is up.
void release();

} // namespace DisplayProbe

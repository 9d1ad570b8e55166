#pragma once

#include <QByteArray>
#include <QList>

struct xcb_connection_t;

// Finds the display that Qt is to open, before Qt starts: Qt aborts with a
// core dump when no platform in its list starts, and hangs for good on a
// display server that accepts a connection and never answers, where the
// applet says so plainly instead.
namespace DisplayProbe {

// Chooses the platform for Qt to start on: the first reachable one of the
// user's (-platform, else QT_QPA_PLATFORM), else of Wayland, where the
// session is a Wayland session or names a Wayland display, and then X11. A
// display server is reachable when it answers: an X server its handshake,
// on the screen named, and a Wayland compositor a round trip, each within
// 2 s. Qt is told the choice, options included (through QT_QPA_PLATFORM,
// or in argv where -platform named it), so that it neither tries what the
// probe left behind nor disagrees with it. A platform other than X11 and
// Wayland must be one that Qt has. Returns its name ("xcb", "wayland", or
// another Qt platform, whose start is left to Qt), or, with one line on
// stderr, nothing. Opens nothing that the chosen platform does not use: an
// X connection only when X11 is chosen, and then held until release(), so
// that a server which resets when its last client leaves is still there
// when Qt connects. Call before any other thread starts: it writes the
// environment.
QByteArray choosePlatform(int argc, char **argv);

// The interfaces that the Wayland compositor announced to the probe, when
// Wayland was chosen; else none.
QList<QByteArray> waylandGlobals();

// The probe's X connection, while it is held; else null.
xcb_connection_t *x11Connection();

// Closes the probe's X connection; call once Qt's own is up.
void release();

} // namespace DisplayProbe

#pragma once

class QWidget;

// What the applet asks of a Wayland session before Qt starts on it.
namespace WaylandSession {

// Call before any other thread starts: sets what Qt's Wayland plugin reads
// from the environment. Qt is told not to draw window frames, which would
// bring up EGL and the whole GPU driver stack for a window painted in
// software. Returns whether the applet must draw its own caption: the
// compositor draws no frames either.
bool prepare();

// Hands the launcher's token to Qt's xdg-activation, which reads it from
// XDG_ACTIVATION_TOKEN when it shows the window: launchers that follow
// startup notification (GNOME Shell among them) give it in
// DESKTOP_STARTUP_ID, and their launch completes only when the window is
// activated with it. Call before any other thread starts.
void takeStartupId();

// Qt 6.4 acknowledges a configure that activates or deactivates the window
// but commits nothing after it where nothing repaints, and sway holds back
// everything it would show of the window until a commit comes or 200 ms
// pass: the first frame waits out those 200 ms. Commits the surface after
// each such configure, with nothing painted and no buffer of its own.
void commitAfterActivation(QWidget *window);

} // namespace WaylandSession

#pragma once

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

} // namespace WaylandSession

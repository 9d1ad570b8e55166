#pragma once

// What the applet asks of a Wayland session before Qt starts on it.
namespace WaylandSession {

// Call before any other thread starts: sets what Qt's Wayland plugin reads
// from the environment. Qt is told not to draw window frames, which would
// bring up EGL and the whole GPU driver stack for a window painted in
// software. Returns whether the applet must draw its own caption: the
// compositor draws no frames either.
bool prepare();

} // namespace WaylandSession

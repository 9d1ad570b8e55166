#pragma once

class QWidget;

// What the applet needs from the desktop it runs on, with the X11 and Wayland
// differences kept here: finding a display, showing the window, and keeping
// a copy alive after the window has gone.
namespace Desktop {

// Call before any other thread starts: sets what Qt's Wayland plugin reads
// from the environment. Qt is told not to draw window frames, which would
// bring up EGL and the whole GPU driver stack for a window painted in
// software: where the compositor draws no frames, the applet draws its own
// caption.
void prepareWayland();

// Whether Qt will find a display to open; prints one line on stderr when not.
bool displayReachable();

// Shows the main window the way the desktop expects a freshly started
// program's window: on Wayland without the compositor's frames, below a
// caption of the applet's own, with a close box only.
void showMainWindow(QWidget *window);

// Runs after the window's event loop has ended with status. When the
// program owns the clipboard's copy, hands it to a clipboard manager that
// really takes it (on X11); otherwise goes on serving it without a window
// until another program takes the clipboard, or the Wayland compositor goes
// away. Returns the program's exit status; on Wayland, ends the process
// with it instead.
int keepCopyAfterClose(int status);

} // namespace Desktop

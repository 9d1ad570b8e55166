#pragma once

class QWidget;

// What the applet needs from the desktop it runs on, with the X11 and Wayland
// differences kept here: finding a display, showing the window, and keeping
// a copy alive after the window has gone.
namespace Desktop {

// Takes the startup-notification id that a launcher leaves in
// DESKTOP_STARTUP_ID out of the environment, for showMainWindow. Call it
// before any other thread starts: it writes the environment, which Qt would
// otherwise do while the program's other threads read it.
void takeStartupId();

// Call before any other thread starts: sets what Qt's Wayland plugin reads
// from the environment. Qt is told not to draw window frames, which would
// bring up EGL and the whole GPU driver stack for a window painted in
// software: where the compositor draws no frames, the applet draws its own
// caption.
void prepareWayland();

// Whether Qt will find a display to open, trying the platforms in the order
// Qt does (-platform, else QT_QPA_PLATFORM, else the session's type, then
// xcb); prints one line on stderr when not. A reachable X server's
// connection stays open until showMainWindow, so that a server which resets
// when its last client leaves is still there when Qt connects.
bool displayReachable(int argc, char **argv);

// Shows the main window the way the desktop expects a freshly started
// program's window: its frame centred on the screen's available area, and
// asking the window manager for the keyboard focus, with the launcher's
// startup-notification time where it gave one; on Wayland without the
// compositor's frames, below a caption of the applet's own, with a close box
// only.
void showMainWindow(QWidget *window);

// Runs after the window's event loop has ended with status. When the
// program owns the clipboard's copy, hands it to a clipboard manager that
// really takes it (on X11); otherwise goes on serving it without a window
// until another program takes the clipboard, or the Wayland compositor goes
// away. Returns the program's exit status; on Wayland, ends the process
// with it instead.
int keepCopyAfterClose(int status);

} // namespace Desktop

#pragma once

class QWidget;

// What the applet needs from the desktop it runs on: finding a display,
// showing the window, and keeping a copy alive after the window has gone.
// Each step picks the unit for the platform that Qt runs on (displayprobe,
// x11window, x11clipboard, waylandsession, caption).
namespace Desktop {

// Chooses the platform for Qt and prepares it, before QApplication: finds
// a reachable display and tells Qt the choice (see DisplayProbe), hands the
// launcher's startup-notification id (DESKTOP_STARTUP_ID) to the platform's
// own way of completing a launch, and on Wayland sets what Qt's Wayland
// plugin reads. Returns false, with one line on stderr, when no display is
// reachable. From here until showMainWindow(), Qt's messages are held
// back, and a fatal one from the platform's start ends the program with one
// line and status 1 instead of an abort. Catches SIGTERM and SIGHUP, which
// then end the program as closing its window does, the copy handed over
// (SIGINT still ends it at once). Call before any other thread starts: it
// writes the environment.
bool prepare(int argc, char **argv);

// Whether the main window goes below a caption of the applet's own
// (CaptionedWindow): on Wayland, where neither the compositor nor Qt draws
// window frames. Call once QApplication exists.
bool needsOwnCaption();

// Shows the main window the way the desktop expects a freshly started
// program's window: on X11 its frame centred on the screen's available area
// and the launcher's startup notification ended. Given a CaptionedWindow,
// shows it as it is. Passes on the messages held back since prepare(); or,
// when the platform has no screen to show the window on, ends the program
// with one line on stderr in their place and status 1.
void showMainWindow(QWidget *window);

// Runs after the window's event loop has ended with status. When the
// program owns the clipboard's copy, hands it to a clipboard manager that
// really takes it (on X11); otherwise goes on serving it without a window
// until another program takes the clipboard, the Wayland compositor goes
// away, or SIGTERM or SIGHUP comes, which offers the copy to the manager
// once more. Returns the program's exit status; on Wayland, ends the
// process with it instead.
int keepCopyAfterClose(int status);

} // namespace Desktop

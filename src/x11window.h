#pragma once

class QWidget;
struct xcb_connection_t;

// Showing the main window on an X server, the way the desktop expects a
// freshly started program's window.
namespace X11Window {

// Takes the startup-notification id that a launcher leaves in
// DESKTOP_STARTUP_ID out of the environment. Call it before any other
// thread starts: it writes the environment.
void takeStartupId();

// Shows the window on Qt's connection: its frame centred on the screen's
// available area, whether or not the window manager tells the frame's
// extents before the map; matched to its desktop entry; and with the
// launcher's startup notification ended once it is mapped. Waits for the
// manager's answer about the frame no longer than 3 s.
void show(QWidget *window, xcb_connection_t *connection);

// Centres the window on the screen's available area, without a frame.
// Returns false, leaving the window where it is, when there is no screen
// (linuxfb without a framebuffer).
bool centre(QWidget *window);

} // namespace X11Window

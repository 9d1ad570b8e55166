#pragma once

struct xcb_connection_t;

// The copy after close on X11: the freedesktop clipboard-manager hand-over.
namespace X11Clipboard {

// Asks the owner of CLIPBOARD_MANAGER to SAVE_TARGETS, and waits up to 3 s
// for the answer. Returns whether a clipboard manager now holds the copy:
// it fetched the copy's data and said it saved it, or it took the clipboard
// over. A manager that answers without fetching the copy (sway's X window
// manager does) does not count.
bool handOver(xcb_connection_t *connection);

} // namespace X11Clipboard

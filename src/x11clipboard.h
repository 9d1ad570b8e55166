#pragma once

struct xcb_connection_t;

// The copy after close on X11: the freedesktop clipboard-manager hand-over.
namespace X11Clipboard {

// Keeps requests for the program's selections that would harm Qt away from
// it, for the rest of the run: a MULTIPLE request with an odd number of
// atoms in its list is refused. Call once QApplication exists.
void guard(xcb_connection_t *connection);

// Asks the owner of CLIPBOARD_MANAGER to SAVE_TARGETS, and waits up to 3 s
// for the answer. Returns whether a clipboard manager now holds the copy:
// it fetched the copy's data and said it saved it, or it took the clipboard
// over; the program then no longer owns the clipboard. A manager that
// answers without fetching the copy (sway's X window manager does) does not
// count, and neither does any other client reading the copy meanwhile.
bool handOver(xcb_connection_t *connection);

} // namespace X11Clipboard

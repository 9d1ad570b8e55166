#!/usr/bin/env bash
# A Wayland compositor that draws no window frames: weston, shown on an X
# server of the test's own (its X11 backend gives it a seat: keys typed on
# that X server reach weston's focused window as a user's would). The
# program runs natively and draws its own caption, which is read over AT-SPI
# as a screen reader reads it.
source "$(dirname "$0")/lib.sh"

WESTON_DIR=
trap 'cleanup; [ -z "$WESTON_DIR" ] || rm -rf "$WESTON_DIR"' EXIT

# Like sway, the compositor runs as nobody in a runtime folder of its own;
# the clients (root) may use its socket anyway.
as_compositor_user=()
[ "$(id -u)" -ne 0 ] || as_compositor_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# start_weston: weston in a window filling the test's X server. Sets
# WAYLAND_DISPLAY, and DISPLAY for the keys: the program runs natively.
start_weston() {
    start_x 1024x800
    WESTON_DIR=$(mktemp -d /tmp/dayvane-weston.XXXXXX)
    [ "$(id -u)" -ne 0 ] || chown 65534:65534 "$WESTON_DIR"
    "${as_compositor_user[@]}" env -i PATH="$PATH" HOME="$WESTON_DIR" XDG_RUNTIME_DIR="$WESTON_DIR" \
        DISPLAY="$DISPLAY" weston --backend=x11-backend.so --use-pixman --width=1024 --height=800 \
        --socket=wayland-0 --idle-time=0 >"$WORK/weston.log" 2>&1 &
    PIDS+=($!)
    local i
    for i in $(seq 200); do
        [ -S "$WESTON_DIR/wayland-0" ] && break
        sleep 0.05
    done
    [ -S "$WESTON_DIR/wayland-0" ] || fail "weston did not start: $(cat "$WORK/weston.log")"
    export WAYLAND_DISPLAY=$WESTON_DIR/wayland-0
    export XDG_RUNTIME_DIR=$WORK/runtime
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM
}

start_native() {
    (unset DISPLAY && pinned exec "$APP" >"$WORK/app.out" 2>"$WORK/app.err") &
    APP_PID=$!
    PIDS+=("$APP_PID")
}

# The program's window over AT-SPI. "caption": its title, the places of the
# calendar and the panel in it, and the names of its buttons, one a line;
# "date": the calendar's name, the selected date; "showing": whether the
# window is on screen, "yes" or "no"; "press": presses the button named
# Close through its accessible action.
window() {
    HERE=$HERE /usr/bin/python3 - "$1" <<'PY'
import os, sys, time
import pyatspi

sys.path.insert(0, os.environ["HERE"])
from atspi_tree import descendants

def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Ordwyn Dayvane":
            return app
    return None

def find_window():
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        app = application()
        if app is not None and app.childCount:
            window = app.getChildAtIndex(0)
            # Up once the calendar is in it.
            if any(a.getRole() == pyatspi.ROLE_TABLE for a in descendants(window)):
                return window
        time.sleep(0.2)
    sys.exit("no window of Ordwyn Dayvane on the AT-SPI bus")

def place(acc):
    e = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return "%dx%d+%d+%d" % (e.width, e.height, e.x, e.y)

mode = sys.argv[1]
if mode == "showing":
    app = application()
    showing = app is not None and any(
        w.getState().contains(pyatspi.STATE_SHOWING) for w in app if w is not None)
    print("yes" if showing else "no")
    sys.exit()

window = find_window()
buttons = [a for a in descendants(window) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
if mode == "caption":
    print("title", window.name)
    print("role", window.getRoleName())
    for a in descendants(window):
        if a.getRole() == pyatspi.ROLE_TABLE:
            print("calendar", place(a))
        elif a.getRole() == pyatspi.ROLE_PANEL:
            print("panel", place(a))
    for b in buttons:
        print("button", b.name)
elif mode == "date":
    # The selected day, the calendar's one child, is named by its date.
    table = next(a for a in descendants(window) if a.getRole() == pyatspi.ROLE_TABLE)
    print(table.getChildAtIndex(0).name if table.childCount else "")
else:
    close = [b for b in buttons if b.name == "Close"]
    if not close:
        sys.exit("no button named Close")
    try:
        close[0].queryAction().doAction(0)
    except Exception as error:
        # The program may end before its answer leaves; its exit status
        # tells.
        if "disconnected" not in str(error):
            raise
PY
}

# expect_window WHAT MODE VALUE: window MODE reads VALUE, within a few
# seconds.
expect_window() {
    local i value=
    for i in $(seq 50); do
        value=$(window "$2") || true
        [ "$value" = "$3" ] && break
        sleep 0.1
    done
    expect_eq "$1" "$value" "$3"
}

start_atspi
start_weston

start_native
caption=$(window caption) || fail "the window did not come up: $(cat "$WORK/app.err")"
# The calendar and the panel keep their sizes, below a caption.
expect_eq "the window is titled Dayvane" "$(grep '^title ' <<<"$caption")" "title Dayvane"
expect_eq "a screen reader meets the window as a frame" "$(grep '^role ' <<<"$caption")" "role frame"
calendar=$(grep '^calendar ' <<<"$caption" || true)
panel=$(grep '^panel ' <<<"$caption" || true)
[[ $calendar =~ ^calendar\ 564x606\+0\+([0-9]+)$ ]] || fail "the calendar is at '$calendar'"
top=${BASH_REMATCH[1]}
[ "$top" -ge 16 ] || fail "no caption above the calendar (it starts at $top)"
expect_eq "the panel sits below the calendar, as without a caption" "$panel" \
    "panel 564x65+0+$((top + 606))"
expect_eq "the caption offers a close box and no maximise or minimise button" \
    "$(grep '^button ' <<<"$caption")" "button Close"

# Neither Qt's own frame nor the EGL and Mesa it brings are loaded.
loaded=$(grep -o -E 'lib(bradient|EGL_mesa|LLVM)[^/]*$' "/proc/$APP_PID/maps" | sort -u || true)
expect_eq "no Qt frame plugin, EGL or Mesa in the process" "$loaded" ""

# The user's keys, typed into weston's window on the X server. Opens on
# 28 February 2026; one Right is 1 March.
xdotool mousemove 512 400
expect_window "the calendar opens a month before today" date "Saturday, February 28, 2026"
xdotool key Right
expect_window "one Right steps one day" date "Sunday, March 1, 2026"

# Esc with a copy: the window goes, caption and all. Weston keeps a copy
# of every selection itself and takes the clipboard over once the window is
# gone, so the program ends, and the copy stays readable.
xdotool key ctrl+c Escape
expect_window "Esc takes the window with its caption off the screen" showing no
wait_exit 5
expect_eq "weston taking the copy over ends the program with status 0" "$STATUS" 0
expect_eq "the copy is still readable" "$(timeout 5 wl-paste --no-newline 2>/dev/null || true)" \
    "Sunday, March 1, 2026"

# The close box, pressed as a screen reader's user presses it.
start_native
window press || fail "could not press the close box"
wait_exit 5
expect_eq "the close box ends the program with status 0" "$STATUS" 0

# GNOME on Wayland with no X server at all (mutter --no-x11): the desktop's
# name must not send the program looking for one.
XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland start_native
caption=$(window caption) ||
    fail "under GNOME's name without an X server, the window did not come up: $(cat "$WORK/app.err")"
expect_eq "under GNOME's name without an X server, the window comes up" \
    "$(grep '^title ' <<<"$caption")" "title Dayvane"
window press || fail "could not press the close box"
wait_exit 5
expect_eq "under GNOME's name, the close box ends the program with status 0" "$STATUS" 0

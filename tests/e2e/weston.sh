#!/usr/bin/env bash
# A Wayland compositor that draws no window frames: weston on its headless
# backend. The program runs natively and draws its own caption, which is
# read over AT-SPI as a screen reader reads it. Weston's headless backend has
# no seat, so no keys or pointer reach the window here; the close box is
# pressed through its accessible action.
source "$(dirname "$0")/lib.sh"

WESTON_DIR=
trap 'cleanup; [ -z "$WESTON_DIR" ] || rm -rf "$WESTON_DIR"' EXIT

# Like sway, the compositor runs as nobody in a runtime folder of its own;
# the clients (root) may use its socket anyway.
as_compositor_user=()
[ "$(id -u)" -ne 0 ] || as_compositor_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

start_weston() {
    WESTON_DIR=$(mktemp -d /tmp/dayvane-weston.XXXXXX)
    [ "$(id -u)" -ne 0 ] || chown 65534:65534 "$WESTON_DIR"
    "${as_compositor_user[@]}" env -i PATH="$PATH" HOME="$WESTON_DIR" XDG_RUNTIME_DIR="$WESTON_DIR" \
        weston --backend=headless-backend.so --use-pixman --socket=wayland-0 --idle-time=0 \
        >"$WORK/weston.log" 2>&1 &
    WESTON_PID=$!
    PIDS+=("$WESTON_PID")
    local i
    for i in $(seq 200); do
        [ -S "$WESTON_DIR/wayland-0" ] && break
        sleep 0.05
    done
    [ -S "$WESTON_DIR/wayland-0" ] || fail "weston did not start: $(cat "$WORK/weston.log")"
    export WAYLAND_DISPLAY=$WESTON_DIR/wayland-0
    export XDG_RUNTIME_DIR=$WORK/runtime
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    unset DISPLAY QT_QPA_PLATFORM
}

# The window over AT-SPI. "caption": its title, the sizes of its parts, and
# the names of its buttons, one a line; "close": presses the button named
# Close.
window() {
    /usr/bin/python3 - "$1" <<'PY'
import sys, time
import pyatspi

def descendants(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child)

def find_window():
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Ordwyn Dayvane" and app.childCount:
                window = app.getChildAtIndex(0)
                # Up once the calendar is in it.
                if any(a.getRole() == pyatspi.ROLE_TABLE for a in descendants(window)):
                    return window
        time.sleep(0.2)
    sys.exit("no window of Ordwyn Dayvane on the AT-SPI bus")

def size(acc):
    e = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return "%dx%d+%d+%d" % (e.width, e.height, e.x, e.y)

window = find_window()
buttons = [a for a in descendants(window) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
if sys.argv[1] == "caption":
    print("title", window.name)
    for a in descendants(window):
        if a.getRole() == pyatspi.ROLE_TABLE:
            print("calendar", size(a))
        elif a.getRole() == pyatspi.ROLE_PANEL:
            print("panel", size(a))
    for b in buttons:
        print("button", b.name)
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

start_atspi
start_weston

pinned exec "$APP" >"$WORK/app.out" 2>"$WORK/app.err" &
APP_PID=$!
PIDS+=("$APP_PID")

caption=$(window caption) || fail "the window did not come up: $(cat "$WORK/app.err")"
# The calendar and the panel keep their sizes, below a caption.
expect_eq "the window is titled Dayvane" "$(grep '^title ' <<<"$caption")" "title Dayvane"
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

window close || fail "could not press the close box"
wait_exit 5
expect_eq "the close box ends the program with status 0" "$STATUS" 0

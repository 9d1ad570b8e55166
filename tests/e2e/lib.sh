# Shared by the end-to-end tests: a private X server, the program under a
# pinned clock and locale, and clean-up on every way out.
set -euo pipefail

APP=${1:?usage: $0 path/to/dayvane}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
PIDS=()

cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pass() {
    echo "PASS: $*"
}

# start_x WIDTHxHEIGHT [reset]: a new Xvfb on a free display number; with
# "reset", one that resets when its last client leaves, as display managers
# and CI machines start theirs.
start_x() {
    local size=${1:-1280x1024} noreset=-noreset
    [ "${2:-}" = reset ] && noreset=
    # A later server in the same test must not find the last one's number.
    rm -f "$WORK/display"
    Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp $noreset 9>"$WORK/display" \
        >"$WORK/xvfb.log" 2>&1 &
    PIDS+=($!)
    local i
    for i in $(seq 100); do
        [ -s "$WORK/display" ] && break
        sleep 0.05
    done
    [ -s "$WORK/display" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
}

# start_atspi: a session bus of its own with the accessibility bus on it, so
# that nothing from the desktop running the tests answers; Qt's
# accessibility is switched on for the programs started after it.
start_atspi() {
    eval "$(dbus-launch --sh-syntax)"
    PIDS+=("$DBUS_SESSION_BUS_PID")
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/atspi.log" 2>&1 &
    PIDS+=($!)
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
}

# libfaketime, preloaded into the program itself. The faketime wrapper would
# add a process of its own and a shared-memory object and semaphore per run,
# which a killed run leaves behind for a later one to trip over; the library
# makes them too, unless faketimelocal (built with the tests) refuses them.
# It goes first: after libfaketime, the sanitizers' build ended with a leak
# report from libdbus.
FAKETIME_LIB=$(dpkg -L libfaketime | grep '/libfaketimeMT\.so\.1$' | head -n1)
[ -n "$FAKETIME_LIB" ] || { echo "FAIL: libfaketimeMT not found" >&2; exit 1; }
FAKETIME_LOCAL=${DAYVANE_FAKETIME_LOCAL:-$(dirname "$APP")/tests/libfaketimelocal.so}
[ -f "$FAKETIME_LOCAL" ] || { echo "FAIL: $FAKETIME_LOCAL not found" >&2; exit 1; }
FAKETIME_PRELOAD="$FAKETIME_LOCAL $FAKETIME_LIB"

# pinned COMMAND...: COMMAND with today pinned to 31 March 2026, 12:00, in US
# English or in the locale named by LOCALE; PRELOAD names more libraries to
# preload.
pinned() {
    LD_PRELOAD="$FAKETIME_PRELOAD${PRELOAD:+ $PRELOAD}" FAKETIME='@2026-03-31 12:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1 \
        LC_ALL=${LOCALE:-en_US.UTF-8} "$@"
}

# start_app: the program, pinned. Sets APP_PID, the program's own process.
start_app() {
    pinned exec "$APP" >"$WORK/app.out" 2>"$WORK/app.err" &
    APP_PID=$!
    PIDS+=("$APP_PID")
}

# wait_window: the id of the mapped window titled "Dayvane". A loaded
# machine can take many seconds to start the program.
wait_window() {
    local id end=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$end" ]; do
        id=$(xdotool search --onlyvisible --name '^Dayvane$' 2>/dev/null | head -n1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return
        fi
        sleep 0.05
    done
    fail "no window titled Dayvane appeared: $(cat "$WORK/app.err")"
}

# wait_exit SECONDS: sets STATUS to the program's exit status, or fails
# when it runs on.
wait_exit() {
    local i
    for i in $(seq $(($1 * 20))); do
        if ! kill -0 "$APP_PID" 2>/dev/null; then
            STATUS=0
            wait "$APP_PID" || STATUS=$?
            return
        fi
        sleep 0.05
    done
    fail "the program was still running after ${1}s"
}

# What a window manager sends when the user clicks the close box.
close_box() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
assert delete in (w.get_wm_protocols() or []), 'the window does not take WM_DELETE_WINDOW'
w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols,
                                          data=(32, [delete, X.CurrentTime, 0, 0, 0])))
d.flush()
PY
}

# poll SECONDS COMMAND...: until COMMAND succeeds; fails when it never does.
poll() {
    local seconds=$1 i
    shift
    for i in $(seq $((seconds * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# Whether the manager is up and handles windows: it may announce itself
# before it does. Asked for frame extents where it answers that request
# (KWin does not), else shown a window of its own to manage.
manager_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || return 1
    /usr/bin/python3 - <<'PY'
import select, sys, time
from Xlib import X, Xatom, display, protocol
d = display.Display()
root = d.screen().root
w = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
extents = d.intern_atom('_NET_FRAME_EXTENTS')
request = d.intern_atom('_NET_REQUEST_FRAME_EXTENTS')
supported = root.get_full_property(d.intern_atom('_NET_SUPPORTED'), Xatom.ATOM)
if supported and request in supported.value:
    root.send_event(protocol.event.ClientMessage(window=w, client_type=request, data=(32, [0] * 5)),
                    event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
else:
    w.map()
d.flush()
end = time.time() + 1
while time.time() < end:
    while d.pending_events():
        e = d.next_event()
        if e.type == X.PropertyNotify and e.atom == extents:
            sys.exit(0)
    select.select([d], [], [], 0.05)
sys.exit(1)
PY
}

# start_manager COMMAND...: a window manager on the current X server, with a
# session bus of its own, which the managers' settings use; returns once it
# handles windows.
start_manager() {
    eval "$(dbus-launch --sh-syntax)"
    PIDS+=("$DBUS_SESSION_BUS_PID")
    "$@" >"$WORK/manager.log" 2>&1 &
    PIDS+=($!)
    poll 20 manager_ready || fail "$1 did not start: $(cat "$WORK/manager.log")"
}

expect_eq() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
    pass "$1"
}

# wanted NAME: whether ROWS, if set, asks for the row NAME: ROWS="no manager,
# openbox" runs the rows whose names hold one of those words.
wanted() {
    local word
    [ -n "${ROWS:-}" ] || return 0
    IFS=, read -ra words <<<"$ROWS"
    for word in "${words[@]}"; do
        word=${word# }
        [[ "$1" == *"$word"* ]] && return 0
    done
    return 1
}

# end_since FIRST: ends the processes started since PIDS held FIRST of them,
# and forgets them, so that a row leaves nothing to the next.
end_since() {
    local pid
    for pid in "${PIDS[@]:$1}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]:$1}"; do
        wait "$pid" 2>/dev/null || true
    done
    PIDS=("${PIDS[@]:0:$1}")
}

#!/usr/bin/env bash
# Under real window managers, each on its own X server: the program started
# as a launcher or a terminal starts it, with nothing forcing the focus, has
# the keyboard at once; its frame is centred; Esc and the manager's own close
# key end it with status 0. Keys go to whatever has the focus, as a user's do.
source "$(dirname "$0")/lib.sh"

# manager | its command | started from | closed by
rows=(
    "metacity|metacity|a launcher|Escape"
    "metacity|metacity|a terminal|alt+F4"
    "openbox|openbox --sm-disable|a launcher|alt+F4"
    "openbox|openbox --sm-disable|a terminal|Escape"
    "xfwm4|xfwm4 --compositor=off --sm-client-disable|a launcher|alt+F4"
    "xfwm4|xfwm4 --compositor=off --sm-client-disable|a terminal|Escape"
)

# The X server's time now, as a launcher stamps the click that starts a
# program.
server_time() {
    /usr/bin/python3 - <<'PY'
from Xlib import X, Xatom, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly,
                                  event_mask=X.PropertyChangeMask)
w.change_property(Xatom.WM_NAME, Xatom.STRING, 8, b'', mode=X.PropModeAppend)
d.flush()
while True:
    e = d.next_event()
    if e.type == X.PropertyNotify:
        print(e.time)
        break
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

# Whether the manager is up and answers requests for frame extents: it may
# announce itself before it handles them.
manager_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || return 1
    /usr/bin/python3 - <<'PY'
import select, sys, time
from Xlib import X, display, protocol
d = display.Display()
root = d.screen().root
w = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
extents = d.intern_atom('_NET_FRAME_EXTENTS')
root.send_event(protocol.event.ClientMessage(
    window=w, client_type=d.intern_atom('_NET_REQUEST_FRAME_EXTENTS'), data=(32, [0] * 5)),
    event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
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

focused() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] &&
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# The frame's offset from the centre of the available area, "dx dy", from
# the client's place and the frame extents that the manager set.
frame_offset() {
    local win=$1 extents area x y w h
    extents=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
    area=$(xprop -root _NET_WORKAREA | sed -n 's/.*= //p' | tr -d , | cut -d' ' -f1-4)
    eval "$(xwininfo -id "$win" | sed -n \
        -e 's/.*Absolute upper-left X: *\(-*[0-9]*\)/x=\1/p' \
        -e 's/.*Absolute upper-left Y: *\(-*[0-9]*\)/y=\1/p' \
        -e 's/^ *Width: *\([0-9]*\)/w=\1/p' -e 's/^ *Height: *\([0-9]*\)/h=\1/p')"
    read -r left right top bottom <<<"$extents"
    read -r ax ay aw ah <<<"$area"
    # Twice the offset, to stay in whole numbers.
    echo "$((2 * (x - left) + (w + left + right) - 2 * ax - aw)) $((2 * (y - top) + (h + top + bottom) - 2 * ay - ah))"
}

# centred WINDOW: whether the frame is within 2 px of the centre; sets offset.
centred() {
    local dx2 dy2
    read -r dx2 dy2 <<<"$(frame_offset "$1")"
    offset="($(half "$dx2"), $(half "$dy2")) px"
    [ "${dx2#-}" -le 4 ] && [ "${dy2#-}" -le 4 ]
}

half() {
    echo "$(($1 / 2))$([ $(($1 % 2)) -eq 0 ] || echo .5)"
}

for row in "${rows[@]}"; do
    IFS='|' read -r manager command from close <<<"$row"
    what="$manager, from $from"
    first=${#PIDS[@]}

    start_x
    # A session bus of the test's own, which the managers' settings use.
    eval "$(dbus-launch --sh-syntax)"
    PIDS+=("$DBUS_SESSION_BUS_PID")
    $command >"$WORK/manager.log" 2>&1 &
    PIDS+=($!)
    poll 20 manager_ready || fail "$manager did not start: $(cat "$WORK/manager.log")"

    rm -f "$WORK/app.pid" "$WORK/app.status"
    if [ "$from" = "a terminal" ]; then
        # The user types the command into a focused terminal; the program
        # then has to take the focus from it.
        cat >"$WORK/run" <<RUN
LD_PRELOAD="$FAKETIME_PRELOAD" FAKETIME='@2026-03-31 12:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1 \
LC_ALL=en_US.UTF-8 "$APP" >"$WORK/app.out" 2>"$WORK/app.err" &
echo \$! >"$WORK/app.pid"; wait \$!; echo \$? >"$WORK/app.status"
RUN
        xterm -title terminal -e bash --norc --noprofile >"$WORK/xterm.log" 2>&1 &
        PIDS+=($!)
        poll 20 eval 'term=$(xdotool search --onlyvisible --name "^terminal$" 2>/dev/null | head -n1); [ -n "$term" ]' ||
            fail "$what: no terminal appeared: $(cat "$WORK/xterm.log")"
        # The user clicks into the terminal before typing.
        eval "$(xdotool getwindowgeometry --shell "$term")"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
        poll 20 focused "$term" || fail "$what: the terminal did not get the focus"
        xdotool type --delay 20 ". $WORK/run"
        xdotool key Return
        poll 20 test -s "$WORK/app.pid" || fail "$what: the program did not start from the terminal"
        APP_PID=$(cat "$WORK/app.pid")
    else
        DESKTOP_STARTUP_ID="dayvane-test-$$_TIME$(server_time)" start_app
    fi

    win=$(wait_window)
    poll 10 focused "$win" ||
        fail "$what: no focus at start (active $(xdotool getactivewindow 2>&1), focus $(xdotool getwindowfocus 2>&1))"
    pass "$what: the window has the focus at start"

    poll 10 eval 'xprop -id "$win" _NET_FRAME_EXTENTS | grep -q =' || fail "$what: no frame extents"
    poll 5 centred "$win" || fail "$what: the frame is off centre by $offset"
    pass "$what: the frame is centred within 2 px: $offset"

    # Today is 31 March 2026; the calendar opens a month earlier, clamped.
    xdotool key Right ctrl+c
    poll 10 eval '[ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "Sunday, March 1, 2026" ]' ||
        fail "$what: the copy after Right: '$(timeout 5 xclip -o -selection clipboard 2>&1)'"
    pass "$what: an un-targeted Right moves the date"
    # Another program takes the clipboard over, so that closing the window
    # ends the program rather than leaving it to serve the copy.
    echo other | xclip -quiet -selection clipboard >/dev/null 2>&1 &
    PIDS+=($!)
    poll 10 eval '[ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = other ]' ||
        fail "$what: the clipboard was not taken over"

    xdotool key "$close"
    if [ "$from" = "a terminal" ]; then
        poll 10 test -s "$WORK/app.status" || fail "$what: the program was still running after $close"
        STATUS=$(cat "$WORK/app.status")
    else
        wait_exit 10
    fi
    expect_eq "$what: $close ends the program with status 0" "$STATUS" 0

    for pid in "${PIDS[@]:first}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]:first}"; do
        wait "$pid" 2>/dev/null || true
    done
    PIDS=("${PIDS[@]:0:first}")
done

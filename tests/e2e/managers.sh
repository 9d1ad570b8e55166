#!/usr/bin/env bash
# Under real window managers, each on its own X server: the program started
# as a launcher or a terminal starts it, with nothing forcing the focus, has
# the keyboard at once; its frame is centred; it is listed where users look
# for running windows, and Alt+Tab returns to it; Esc and the manager's own
# close key end it with status 0. Keys go to whatever has the focus, as a
# user's do. GNOME's mutter and KDE's kwin_x11 (with its Breeze frame)
# prevent focus stealing.
source "$(dirname "$0")/lib.sh"

# manager | its command | started from | closed by
rows=(
    "metacity|metacity|a launcher|Escape"
    "metacity|metacity|a terminal|alt+F4"
    "openbox|openbox --sm-disable|a launcher|alt+F4"
    "openbox|openbox --sm-disable|a terminal|Escape"
    "xfwm4|xfwm4 --compositor=off --sm-client-disable|a launcher|alt+F4"
    "xfwm4|xfwm4 --compositor=off --sm-client-disable|a terminal|Escape"
    "mutter|mutter --x11 --replace --sm-disable|a launcher|Escape"
    "mutter|mutter --x11 --replace --sm-disable|a terminal|alt+F4"
    "kwin_x11|kwin_x11 --replace|a launcher|alt+F4"
    "kwin_x11|kwin_x11 --replace|a terminal|Escape"
)

# KWin's settings, private to the test, and without compositing: nothing
# here looks at pixels. Breeze, its default frame, stays.
export XDG_CONFIG_HOME=$WORK/config KWIN_COMPOSE=N
mkdir -p "$XDG_CONFIG_HOME"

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

# launch_listener ID: in the background, what a launcher sees of the
# startup-notification messages on the root window; writes "completed" to
# $WORK/launch once the launch with startup id ID is removed, as the
# program must once its window is up.
launch_listener() {
    /usr/bin/python3 - "$1" >"$WORK/launch" 2>&1 <<'PY' &
import select, sys, time
from Xlib import X, display
d = display.Display()
root = d.screen().root
root.change_attributes(event_mask=X.PropertyChangeMask)
begin = d.intern_atom('_NET_STARTUP_INFO_BEGIN')
more = d.intern_atom('_NET_STARTUP_INFO')
d.sync()
print("listening", flush=True)
pieces = {}
end = time.time() + 60
while time.time() < end:
    while d.pending_events():
        e = d.next_event()
        if e.type != X.ClientMessage or e.client_type not in (begin, more):
            continue
        if e.client_type == begin:
            pieces[e.window] = b''
        data = pieces.get(e.window, b'') + bytes(e.data[1])
        if b'\0' in data:
            pieces.pop(e.window, None)
            message = data.split(b'\0')[0].decode()
            if message == 'remove: ID=' + sys.argv[1]:
                print("completed", flush=True)
                sys.exit(0)
        else:
            pieces[e.window] = data
    select.select([d], [], [], 0.1)
PY
    PIDS+=($!)
    poll 10 grep -q listening "$WORK/launch" || fail "the launch listener did not start"
}

# How the manager lists WINDOW, in words.
listing() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
from Xlib import Xatom, display
d = display.Display()
root = d.screen().root
w = d.create_resource_object('window', int(sys.argv[1]))
def atoms(window, name, kind=Xatom.ATOM):
    p = window.get_full_property(d.intern_atom(name), kind)
    return list(p.value) if p else []
words = ["listed" if w.id in atoms(root, '_NET_CLIENT_LIST', Xatom.WINDOW) else "not listed"]
skips = [d.get_atom_name(a) for a in atoms(w, '_NET_WM_STATE')
         if d.get_atom_name(a) in ('_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER',
                                   '_KDE_NET_WM_STATE_SKIP_SWITCHER')]
words.append("skipped by " + " ".join(skips) if skips else "not skipped")
transient = w.get_full_property(Xatom.WM_TRANSIENT_FOR, Xatom.WINDOW)
words.append("transient" if transient and transient.value[0] else "not transient")
entry = w.get_full_property(d.intern_atom('_KDE_NET_WM_DESKTOP_FILE'), 0)
words.append("desktop entry " + (entry.value.decode() if entry else "none"))
print(", ".join(words))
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
    # KWin on X11 sets no work area; without panels it is the whole screen.
    [ -n "$area" ] || area="0 0 $(xwininfo -root | sed -n 's/^ *Width: *//p') $(xwininfo -root | sed -n 's/^ *Height: *//p')"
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

# MANAGERS="kwin_x11 mutter" runs those managers' rows alone.
for row in "${rows[@]}"; do
    IFS='|' read -r manager command from close <<<"$row"
    [ -z "${MANAGERS:-}" ] || [[ " $MANAGERS " == *" $manager "* ]] || continue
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
        id="dayvane-test-$$-$manager/launch_TIME$(server_time)"
        launch_listener "$id"
        DESKTOP_STARTUP_ID=$id start_app
    fi

    win=$(wait_window)
    poll 10 focused "$win" ||
        fail "$what: no focus at start (active $(xdotool getactivewindow 2>&1), focus $(xdotool getwindowfocus 2>&1))"
    pass "$what: the window has the focus at start"
    if [ "$from" = "a launcher" ]; then
        # The launcher stops its busy cursor only then.
        poll 10 grep -q completed "$WORK/launch" || fail "$what: the launch was never completed"
        pass "$what: the launch is completed"
    fi

    poll 10 eval 'xprop -id "$win" _NET_FRAME_EXTENTS | grep -q =' || fail "$what: no frame extents"
    poll 5 centred "$win" || fail "$what: the frame is off centre by $offset ($(xprop -root _NET_WORKAREA) $(xprop -id "$win" _NET_FRAME_EXTENTS) $(xwininfo -id "$win" | grep -E 'Absolute|Width|Height' | tr -s ' \n' ' '))"
    pass "$what: the frame is centred within 2 px: $offset"

    # Listed wherever users look for running windows: in the manager's
    # client list, not left out of task bars, pagers or switchers, not tied
    # to another window, and matched to its desktop entry.
    listing=$(listing "$win")
    expect_eq "$what: listed where users look for running windows" "$listing" \
        "listed, not skipped, not transient, desktop entry com.ordwyn.Dayvane"

    # Today is 31 March 2026; the calendar opens a month earlier, clamped.
    xdotool key Right ctrl+c
    poll 10 eval '[ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "Sunday, March 1, 2026" ]' ||
        fail "$what: the copy after Right: '$(timeout 5 xclip -o -selection clipboard 2>&1)'"
    pass "$what: an un-targeted Right moves the date"
    # Another window takes the focus; Alt+Tab, held as a user holds it while
    # the switcher shows, returns to the calendar.
    xterm -title other >"$WORK/other.log" 2>&1 &
    other_pid=$!
    PIDS+=("$other_pid")
    poll 20 eval 'other=$(xdotool search --onlyvisible --name "^other$" 2>/dev/null | head -n1); [ -n "$other" ]' ||
        fail "$what: the other window did not appear"
    poll 10 focused "$other" || fail "$what: the other window did not get the focus"
    # At a user's pace: an Alt+Tab pressed the moment the new window had
    # the focus was once lost under metacity, in 1 run of 20.
    sleep 0.5
    xdotool keydown alt
    sleep 0.3
    xdotool key Tab
    sleep 0.5
    xdotool keyup alt
    poll 10 focused "$win" ||
        fail "$what: Alt+Tab did not return to the window (active $(xdotool getactivewindow 2>&1))"
    pass "$what: Alt+Tab returns to the window"
    # Gone with SIGKILL: xterm has been seen to deadlock in its SIGTERM
    # handler, with SIGTERM blocked, and the row's wait never ended.
    kill -KILL "$other_pid" 2>/dev/null || true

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

    end_since "$first"
done

#!/usr/bin/env bash
# Where the window goes, and how soon, on X servers that make it hard: a
# window manager that died and left its root-window properties behind, and
# a screen shorter than the window, bare and under real window managers.
# ROWS="no manager, openbox" runs the rows whose names hold one of those words.
source "$(dirname "$0")/lib.sh"

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# ms_to_window: the milliseconds from the start to the mapped window;
# sets win.
ms_to_window() {
    local begin
    begin=$(now_ms)
    start_app
    win=$(wait_window)
    echo $(($(now_ms) - begin)) >"$WORK/ms"
}

# A manager that announced EWMH's frame-extents and activation requests,
# and died: its _NET_SUPPORTING_WM_CHECK names a window that is gone.
dead_manager() {
    /usr/bin/python3 - <<'PY'
from Xlib import X, Xatom, display
d = display.Display()
root = d.screen().root
check = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
a = d.intern_atom
for w in (root, check):
    w.change_property(a('_NET_SUPPORTING_WM_CHECK'), Xatom.WINDOW, 32, [check.id])
root.change_property(a('_NET_SUPPORTED'), Xatom.ATOM, 32,
                     [a(n) for n in ('_NET_SUPPORTED', '_NET_SUPPORTING_WM_CHECK',
                                     '_NET_REQUEST_FRAME_EXTENTS', '_NET_FRAME_EXTENTS',
                                     '_NET_ACTIVE_WINDOW', '_NET_WM_STATE')])
d.sync()
PY
}

# A start on a server that never had a manager, for the machine's pace.
if wanted "a dead manager's properties"; then
start_x
ms_to_window
fresh=$(cat "$WORK/ms")
kill "$APP_PID"
wait_exit 10

start_x
dead_manager
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "the dead manager left no check window"
# Keys go where the pointer is while nobody holds the focus; the user's
# pointer is elsewhere.
xdotool mousemove 0 0
ms_to_window
stale=$(cat "$WORK/ms")
[ "$stale" -le $((fresh + 1500)) ] ||
    fail "a dead manager's properties: the window took ${stale} ms, against ${fresh} ms without them"
pass "a dead manager's properties: the window is up in ${stale} ms (${fresh} ms without them)"
xdotool key Right ctrl+c
poll 10 eval '[ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "Sunday, March 1, 2026" ]' ||
    fail "a dead manager's properties: the keys did not reach the window: '$(timeout 5 xclip -o -selection clipboard 2>&1)'"
pass "a dead manager's properties: un-targeted keys reach the window"
kill "$APP_PID"
wait_exit 10
fi

# The frame's place on an 800 x 600 screen, "x y", and its size, from the
# client's place and the frame extents that the manager set, if any.
frame() {
    local extents left=0 right=0 top=0 bottom=0
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
    [ -z "$extents" ] || read -r left right top bottom <<<"$extents"
    eval "$(xwininfo -id "$1" | sed -n \
        -e 's/.*Absolute upper-left X: *\(-*[0-9]*\)/x=\1/p' \
        -e 's/.*Absolute upper-left Y: *\(-*[0-9]*\)/y=\1/p' \
        -e 's/^ *Width: *\([0-9]*\)/w=\1/p')"
    echo "$((x - left)) $((y - top)) $((w + left + right))"
}

# Taller than the screen, the frame's top is the work area's top, where the
# title bar can be grabbed; across, it is centred as ever.
for manager in none "openbox --sm-disable"; do
    what="on a screen shorter than the window, ${manager%% *}"
    [ "$manager" = none ] && what="on a screen shorter than the window, no manager"
    wanted "$what" || continue
    first=${#PIDS[@]}
    start_x 800x600
    [ "$manager" = none ] || start_manager $manager
    start_app
    win=$(wait_window)
    [ "$manager" = none ] || poll 10 eval 'xprop -id "$win" _NET_FRAME_EXTENTS | grep -q =' ||
        fail "$what: no frame extents"
    area=$(xprop -root _NET_WORKAREA | sed -n 's/.*= //p' | tr -d , | cut -d' ' -f1-4)
    [ -n "$area" ] || area="0 0 800 600"
    read -r ax ay aw ah <<<"$area"
    sleep 0.3
    read -r fx fy fw <<<"$(frame "$win")"
    dx=$((2 * (fx - ax) + fw - aw))
    [ "$fy" -eq "$ay" ] && [ "${dx#-}" -le 4 ] ||
        fail "$what: the frame is at $fx,$fy, $fw px wide, in the work area $area"
    pass "$what: the frame's top is the work area's top, centred across: $fx,$fy"
    kill "$APP_PID"
    wait_exit 10
    end_since "$first"
done

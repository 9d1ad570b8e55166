#!/usr/bin/env bash
# A Wayland session: sway on its headless backend, the program once natively
# and once through sway's Xwayland. Keys come from a virtual keyboard
# (wtype), the clipboard is read with wl-paste (and xclip through XWayland).
source "$(dirname "$0")/lib.sh"

source "$HERE/sway.sh"

# The clipboard as wl-paste reads it (and xclip, through XWayland).
clipboard() {
    timeout 5 wl-paste --no-newline 2>/dev/null || true
}
x_clipboard() {
    DISPLAY=$XWAYLAND_DISPLAY timeout 5 xclip -o -selection clipboard 2>/dev/null || true
}

# expect_copy ROW WHAT TEXT: the clipboard reads TEXT for every client of
# the row, after a short wait for the copy to reach the compositor.
expect_copy() {
    local i
    for i in $(seq 40); do
        [ "$(clipboard)" = "$3" ] && break
        sleep 0.05
    done
    expect_eq "$1: $2 (wl-paste)" "$(clipboard)" "$3"
    [ "$1" != xwayland ] || expect_eq "$1: $2 (xclip)" "$(x_clipboard)" "$3"
}

# Another program takes the clipboard; wl-copy stays to serve it, in the
# foreground so that it is ours to end.
take_clipboard() {
    wl-copy --foreground "something else" 2>/dev/null &
    PIDS+=($!)
}

# How many colours the program's window shows on screen, as grim sees it:
# a painted calendar has dozens, an empty window one or two.
window_colours() {
    local geometry
    geometry=$(swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]):
        r = node["rect"]
        print("%d,%d %dx%d" % (r["x"], r["y"], r["width"], r["height"]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$APP_PID")
    [ -n "$geometry" ] && grim -t ppm -g "$geometry" "$WORK/window.ppm" 2>/dev/null || {
        echo 0
        return
    }
    /usr/bin/python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
# P6, width, height, maxval, then the pixels.
fields, start = [], 0
while len(fields) < 4:
    while data[start:start + 1].isspace():
        start += 1
    end = start
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[start:end])
    start = end
pixels = data[start + 1:]
print(len({pixels[i:i + 3] for i in range(0, len(pixels), 3)}))' "$WORK/window.ppm"
}

expect_painted() {
    local i colours=0
    for i in $(seq 100); do
        colours=$(window_colours)
        [ "$colours" -ge 20 ] && break
        sleep 0.05
    done
    [ "$colours" -ge 20 ] || fail "$1: the window shows $colours colours: it is not painted"
    pass "$1: the program starts and paints its window"
}

for row in native xwayland; do
    start_sway

    start_app_on $row
    expect_painted $row

    # Opens on 28 February 2026; one Right is 1 March.
    wtype -k Right -M ctrl -k c -m ctrl
    expect_copy $row "one Right steps one day, and Ctrl+C copies it" "Sunday, March 1, 2026"

    # wtype uploads a keymap of its own for these: the marks land on the
    # keycodes of letters, H and T among them. The clipboard is another
    # program's first, so that only a fresh copy can pass.
    take_clipboard
    expect_copy $row "wl-copy takes the clipboard" "something else"
    wtype '1234567890`-=[]\;'"'"',./!@#$%^&*()_+{}|:"<>?~ '
    wtype -M ctrl -k c -m ctrl
    expect_copy $row "digits and punctuation do nothing" "Sunday, March 1, 2026"

    wtype -k Escape
    wait_unmapped
    sleep 0.3
    kill -0 "$APP_PID" 2>/dev/null || fail "$row: the program ended after Esc and took the copy with it"
    expect_copy $row "the copy is still there after Esc" "Sunday, March 1, 2026"
    take_clipboard
    wait_exit 5
    expect_eq "$row: wl-copy taking the clipboard ends the program with status 0" "$STATUS" 0

    # The compositor's close request, as from the window's close button.
    start_app_on $row
    wtype -M ctrl -k c -m ctrl
    expect_copy $row "a second start copies the day it opens on" "Saturday, February 28, 2026"
    swaymsg kill >/dev/null
    wait_unmapped
    sleep 0.3
    kill -0 "$APP_PID" 2>/dev/null || fail "$row: the program ended after the close request and took the copy"
    expect_copy $row "the copy is still there after the close request" "Saturday, February 28, 2026"
    take_clipboard
    wait_exit 5
    expect_eq "$row: after the close request, wl-copy taking the clipboard ends it with status 0" \
        "$STATUS" 0

    # Nothing to serve: Esc ends the program at once, every time: Qt 6.4's
    # Wayland plugin has been seen to hang in one such end in a few dozen.
    for i in $(seq 10); do
        start_app_on $row
        wtype -k Escape
        wait_exit 3
        [ "$STATUS" = 0 ] || break
    done
    expect_eq "$row: Esc without a copy ends the program with status 0, 10 starts in a row" "$STATUS" 0

    # A copy to serve, and then the compositor goes away.
    start_app_on $row
    wtype -M ctrl -k c -m ctrl -k Escape
    wait_unmapped
    stop_sway
    wait_exit 5
    pass "$row: the windowless program ends when the compositor goes away (status $STATUS)"
done

# Started by a launcher that follows startup notification, as GNOME Shell's
# overview does: the launcher's token goes with the window's activation to
# the compositor, which completes the launch with it.
start_sway
DESKTOP_STARTUP_ID=dayvane-launch-token WAYLAND_DEBUG=client start_app_on native
for i in $(seq 40); do
    grep -q 'xdg_activation_v1@[0-9]*\.activate("dayvane-launch-token", wl_surface@' "$WORK/app.err" && break
    sleep 0.05
done
grep -q 'xdg_activation_v1@[0-9]*\.activate("dayvane-launch-token", wl_surface@' "$WORK/app.err" ||
    fail "native: the launcher's token never reached the compositor: $(grep -m3 activation "$WORK/app.err")"
pass "native: the window is activated with the launcher's token"

# sway shows nothing new of a window between a configure and the commit
# that follows the client's acknowledgement, or 200 ms if none comes: a
# window that acknowledges its activation without a commit shows its first
# frame 200 ms late. Every acknowledgement is followed by a commit of the
# window's surface.
acked_and_committed() {
    /usr/bin/python3 - "$WORK/app.err" <<'PY'
import re, sys
lines = open(sys.argv[1], errors="replace").read().splitlines()
surface = None
acks = 0
pending = False
for line in lines:
    m = re.search(r"get_xdg_surface\(new id xdg_surface@\d+, (wl_surface@\d+)\)", line)
    if m:
        surface = m.group(1)
    if "-> xdg_surface@" in line and ".ack_configure(" in line:
        acks += 1
        pending = True
    if surface and f"-> {surface}.commit()" in line:
        pending = False
sys.exit(0 if surface and acks >= 2 and not pending else 1)
PY
}
poll 5 acked_and_committed ||
    fail "native: a configure acknowledged without a commit after it: $(grep -E 'configure|commit' "$WORK/app.err" | tail -n 4)"
pass "native: every configure the window acknowledges is followed by a commit"
wtype -k Escape
wait_exit 5
expect_eq "native: a launched program ends on Esc with status 0" "$STATUS" 0

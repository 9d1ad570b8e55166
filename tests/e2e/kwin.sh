#!/usr/bin/env bash
# KDE's compositor: kwin_wayland headless with its Xwayland, the program once
# natively (Qt's own choice) and once through Xwayland. Keys come un-targeted
# from KWin's fake input, as from a keyboard; the window is judged from
# KWin's own window list, the panel and the frame over AT-SPI as a screen
# reader reads them, and the copy with wl-paste and xclip.
source "$(dirname "$0")/lib.sh"
KWINUSER=${2:?usage: $0 path/to/dayvane path/to/kwinuser path/to/com.ordwyn.Dayvane.desktop}
DESKTOP_ENTRY=${3:?usage: $0 path/to/dayvane path/to/kwinuser path/to/com.ordwyn.Dayvane.desktop}
source "$HERE/kwin_session.sh"

# The program is installed as far as the desktop goes: KWin finds its entry
# by the id the program gives, as a task manager does.
cp "$DESKTOP_ENTRY" "$XDG_DATA_HOME/applications/"

# A failed row is told and the next rows still run: on a desktop where one
# thing is broken, the rest is still worth knowing.
FAILED=()
check() {
    if [ "$2" = "$3" ]; then
        pass "$1"
    else
        echo "FAIL: $1: expected '$3', got '$2'" >&2
        FAILED+=("$1")
    fi
}

# atspi frame|panel: the program's top-level accessible, "ROLE NAME", or the
# panel's two lines, top to bottom. The program is found by its process.
atspi() {
    HERE=$HERE /usr/bin/python3 - "$1" "$APP_PID" <<'PY'
import os, sys, time
import pyatspi

sys.path.insert(0, os.environ["HERE"])
from atspi_tree import descendants

mode, pid = sys.argv[1], int(sys.argv[2])

def window():
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid and app.childCount:
                    return app.getChildAtIndex(0)
            except Exception:
                pass
        time.sleep(0.1)
    sys.exit("the program is not on the AT-SPI bus")

top = window()
if mode == "frame":
    print(top.getRoleName(), top.name)
else:
    panels = [a for a in descendants(top) if a.getRole() == pyatspi.ROLE_PANEL]
    labels = [a for panel in panels for a in descendants(panel) if a.getRole() == pyatspi.ROLE_LABEL]
    labels.sort(key=lambda a: a.queryComponent().getExtents(pyatspi.WINDOW_COORDS).y)
    for label in labels:
        print(label.name)
PY
}

# expect_panel WHAT DATE DAY DISTANCE: the panel reads "DATE is day #DAY of
# the year." over DISTANCE, within ten seconds.
expect_panel() {
    local want got i
    want=$(printf '%s is day #%s of the year.\n%s' "$2" "$3" "$4")
    for i in $(seq 50); do
        got=$(atspi panel 2>&1) || true
        [ "$got" = "$want" ] && break
        sleep 0.2
    done
    check "$1" "$got" "$want"
}

# launch MODE [NAME=VALUE...]: the program, pinned, natively or through
# Xwayland, with the launcher's environment; APP_PID is the program itself.
launch() {
    local mode=$1
    shift
    if [ "$mode" = native ]; then
        pinned exec env -u DISPLAY -u QT_QPA_PLATFORM "$@" "$APP" >"$WORK/app.out" 2>"$WORK/app.err" &
    else
        pinned exec env DISPLAY="$XWAYLAND_DISPLAY" QT_QPA_PLATFORM=xcb "$@" "$APP" \
            >"$WORK/app.out" 2>"$WORK/app.err" &
    fi
    APP_PID=$!
    PIDS+=("$APP_PID")
}

# The clipboard as a client reads it: wl-paste, or xclip through Xwayland.
clipboard() {
    if [ "$1" = wl-paste ]; then
        timeout 5 wl-paste --no-newline 2>/dev/null || true
    else
        DISPLAY=$XWAYLAND_DISPLAY timeout 5 xclip -o -selection clipboard 2>/dev/null || true
    fi
}

# expect_copy MODE WHAT TEXT: every client of the mode reads TEXT, after a
# short wait for the copy to reach the compositor. Through Xwayland, the
# Wayland side reads it too: the copy is for any program of the session.
expect_copy() {
    local client clients=(wl-paste) copy i
    [ "$1" = native ] || clients=(xclip wl-paste)
    for client in "${clients[@]}"; do
        for i in $(seq 40); do
            copy=$(clipboard $client)
            [ "$copy" = "$3" ] && break
            sleep 0.05
        done
        check "$1: $2 ($client)" "$copy" "$3"
    done
}

# Another program of the mode takes the clipboard and stays to serve it, in
# the foreground so that it is ours to end. Sets TAKER.
take_clipboard() {
    if [ "$1" = native ]; then
        wl-copy --foreground "something else" 2>/dev/null &
    else
        printf 'something else' | DISPLAY=$XWAYLAND_DISPLAY xclip -quiet -selection clipboard -i \
            >/dev/null 2>&1 &
    fi
    TAKER=$!
    PIDS+=("$TAKER")
}

# The keys after the first Right, each from where the one before left off;
# today is 31 March 2026.
# name | key | date | day of the year | distance
key_rows=(
    "Down steps a week on|Down|Sunday, March 8, 2026|67|That was: 23 days ago."
    "Left steps a day back|Left|Saturday, March 7, 2026|66|That was: 24 days ago."
    "T goes to today|t|Tuesday, March 31, 2026|90|That's today!"
    "Right from today steps into tomorrow|Right|Wednesday, April 1, 2026|91|Days until then: 1."
)

start_atspi
for mode in native xwayland; do
    start_kwin

    # Start, and a key typed the moment the window is there: it opens on
    # 28 February 2026, and one Right is 1 March.
    launch $mode
    wait_window_of "$APP_PID" listed || fail "$mode: KWin lists no window of the program: $(cat "$WORK/app.err")"
    keys Right
    check "$mode: the window is up, titled Dayvane" "$(window_of "$APP_PID" caption)" '"Dayvane"'
    expect_panel "$mode: a key typed as the window appears reaches it" \
        "Sunday, March 1, 2026" 60 "That was: 30 days ago."

    for row in "${key_rows[@]}"; do
        IFS='|' read -r name key date day distance <<<"$row"
        keys "$key"
        expect_panel "$mode: $name" "$date" "$day" "$distance"
    done

    check "$mode: the top-level accessible is a frame named Dayvane" "$(atspi frame 2>&1)" "frame Dayvane"

    # name | KWin's property that leaves a window out
    for row in "the task manager lists it|skipTaskbar" "Alt+Tab lists it|skipSwitcher"; do
        IFS='|' read -r name field <<<"$row"
        check "$mode: $name" "$(window_of "$APP_PID" "$field")" false
    done
    check "$mode: KWin ties the window to its desktop entry" \
        "$(window_of "$APP_PID" desktopFileName)" '"com.ordwyn.Dayvane"'

    # The copy after Esc: the window goes, the copy stays, and the program
    # ends once another program takes the clipboard.
    keys ctrl+c Escape
    wait_no_window_of "$APP_PID" || fail "$mode: the window stayed after Esc"
    expect_copy $mode "the copy is still there after Esc" "Wednesday, April 1, 2026"
    take_clipboard $mode
    wait_exit 5
    check "$mode: another program taking the clipboard ends it with status 0" "$STATUS" 0
    [ "$STATUS" = 0 ] || tail -n 40 "$WORK/app.err" >&2
    kill "$TAKER" 2>/dev/null || true

    # A launch as KDE's launcher makes it: an activation token for the
    # program's desktop entry, handed over in XDG_ACTIVATION_TOKEN, and the
    # launch feedback that the task manager shows until KWin counts the
    # launch done.
    rm -f "$WORK/launch"
    mkfifo "$WORK/launch"
    "$KWINUSER" --launch com.ordwyn.Dayvane >"$WORK/launch" 2>"$WORK/launch.err" &
    PIDS+=($!)
    exec {launch_fd}<"$WORK/launch"
    read -r -t 10 token <&"$launch_fd" || fail "$mode: no activation token: $(cat "$WORK/launch.err")"
    launch $mode XDG_ACTIVATION_TOKEN="$token"
    feedback=
    read -r -t 15 feedback <&"$launch_fd" || true
    exec {launch_fd}<&-
    [[ $feedback =~ ^finished\ after\ ([0-9]+)\ ms$ ]] && [ "${BASH_REMATCH[1]}" -lt 5000 ] &&
        feedback="finished within 5 s"
    check "$mode: the launch completes" "$feedback" "finished within 5 s"
    wait_window_of "$APP_PID" active 10 || true
    check "$mode: the launched window is KWin's active window" "$(window_of "$APP_PID" active)" true

    # Another window takes the focus; Alt+Tab goes back.
    DISPLAY=$XWAYLAND_DISPLAY xterm -title other >/dev/null 2>&1 &
    OTHER=$!
    PIDS+=("$OTHER")
    wait_window_of "$OTHER" active 30 || fail "$mode: the other window never became active"
    keys alt+Tab
    wait_window_of "$APP_PID" active 5 || true
    check "$mode: Alt+Tab goes back to it" "$(active_window)" "Dayvane $APP_PID"

    # Esc with nothing copied ends it at once, once it has the focus back.
    if [ "$(window_of "$APP_PID" active)" = true ]; then
        keys Escape
        wait_exit 5
        check "$mode: Esc without a copy ends it with status 0" "$STATUS" 0
    fi
    kill "$APP_PID" "$OTHER" 2>/dev/null || true
    stop_kwin
done

[ ${#FAILED[@]} -eq 0 ] || fail "$(printf '%s; ' "${FAILED[@]}")"

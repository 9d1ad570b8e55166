#!/usr/bin/env bash
# GNOME, headless: GNOME Shell or bare mutter, with Xwayland or without
# ("mutter-no-x11"). The program runs natively on Wayland, as Qt chooses
# with the session's environment, and through Xwayland where X runs, as a
# session with QT_QPA_PLATFORM=xcb starts it. In GNOME Shell it is launched
# as a user launches it: Super, its name, Enter. Keys come from the seat's
# remote-desktop keyboard, un-targeted; what the user sees is read from the
# shell's own state, the AT-SPI bus and the clipboard.
#
#   gnome.sh path/to/dayvane shell|mutter|mutter-no-x11
source "$(dirname "$0")/lib.sh"

DESKTOP=${2:?usage: $0 path/to/dayvane shell|mutter|mutter-no-x11}
source "$HERE/gnome_session.sh"

# shell_window WHAT: the program's window as GNOME Shell sees it, found by
# the program's process id. "shown": its title, once it is on screen;
# "focused": whether it has the keyboard focus; "listed": whether it is
# among the windows that the shell lists (mutter's tab list, and not
# skipped by task bars); "app": the name of the application the shell
# files it under.
shell_window() {
    local js
    js="const w = global.get_window_actors().map(a => a.meta_window)
            .find(w => w.get_pid() === $APP_PID && w.showing_on_its_workspace());"
    case $1 in
    shown) js+="w ? w.get_title() : ''" ;;
    focused) js+="w ? String(w.has_focus()) : ''" ;;
    listed) js+="w ? String(global.display.get_tab_list(Meta.TabList.NORMAL, null).includes(w)
                          && !w.is_skip_taskbar()) : ''" ;;
    app) js+="w ? Shell.WindowTracker.get_default().get_window_app(w).get_name() : ''" ;;
    esac
    shell_eval "$js" | sed 's/^"\(.*\)"$/\1/'
}

search_done() {
    [ "$(shell_eval 'Main.overview._overview.controls._searchController._searchResults._defaultResult !== null')" = true ]
}

# The startup sequences that the shell still waits on (its launch spinner).
startup_sequences() {
    shell_eval 'Shell.WindowTracker.get_default().get_startup_sequences().length'
}

# window_shown: the program's window is on screen, as the compositor tells
# (GNOME Shell; Xwayland's map state). Bare mutter tells a Wayland client's
# window nowhere but to the client: there the window counts as shown once
# the compositor has activated it, as the screen reader sees it.
window_shown() {
    if [ "$DESKTOP" = shell ]; then
        [ "$(shell_window shown)" = Dayvane ]
    elif [ "$row" = xwayland ]; then
        [ -n "$(timeout 5 xdotool search --onlyvisible --pid "$APP_PID" --name '^Dayvane$' 2>/dev/null)" ]
    else
        [ "$(atspi active)" = yes ]
    fi
}

# window_focused: the compositor has given the window the keyboard focus,
# as it tells: GNOME Shell's focus window, the X window manager's active
# window, or (bare mutter, natively) the activation the program was sent.
window_focused() {
    if [ "$DESKTOP" = shell ]; then
        [ "$(shell_window focused)" = true ]
    elif [ "$row" = xwayland ]; then
        local active
        active=$(timeout 5 xdotool getactivewindow 2>/dev/null) &&
            timeout 5 xdotool search --onlyvisible --pid "$APP_PID" --name '^Dayvane$' 2>/dev/null | grep -qx "$active"
    else
        [ "$(atspi active)" = yes ]
    fi
}

# wait_shown: the window is on screen and the user can type into it: in
# GNOME Shell, once the overview that launched it has also closed (its
# closing animation holds the keyboard).
wait_shown() {
    within 30 shown_and_free || fail "$row: the window did not appear"
}
shown_and_free() {
    [ ! -s "$SESSION/status" ] || fail "$row: the program ended at start"
    window_shown || return 1
    [ "$DESKTOP" != shell ] || [ "$(shell_eval 'Main.modalCount')" = 0 ]
}

# wait_focused: both GNOME Shell and mutter show a new window a moment
# before they focus it.
wait_focused() {
    within 5 window_focused ||
        fail "$row: focus at start: the window appeared, but the compositor did not give it the focus"
}

wait_hidden() {
    within 5 window_hidden || fail "$row: the window stayed"
}
window_hidden() {
    ! window_shown
}

# The program's connections to the X server: the server's ends of the
# sockets whose other ends the program holds.
x_connections() {
    local inodes
    inodes=$(find "/proc/$APP_PID/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
    ss -xH | awk -v inodes="$inodes" 'BEGIN { split(inodes, list, "\n"); for (i in list) mine[list[i]] = 1 }
        $5 ~ /\.X11-unix\/X/ && ($8 in mine) { n++ } END { print n + 0 }'
}

# The panel's two lines, as a screen reader reads them.
panel() {
    atspi panel
}

clipboard() {
    timeout 5 wl-paste --no-newline 2>/dev/null || true
}
x_clipboard() {
    timeout 5 xclip -o -selection clipboard 2>/dev/null || true
}

# Another window, which takes the focus when it appears, and says so.
start_other_window() {
    /usr/bin/python3 -c '
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="Another window")
w.set_default_size(300, 200)
w.connect("notify::is-active", lambda w, _: print("active" if w.is_active() else "inactive", flush=True))
w.show_all()
Gtk.main()' >"$SESSION/other.out" 2>"$SESSION/other.err" &
    OTHER_PID=$!
    PIDS+=("$OTHER_PID")
}
other_window() {
    tail -n1 "$SESSION/other.out"
}

modes=(native)
[ "${DESKTOP%-no-x11}" != "$DESKTOP" ] || modes+=(xwayland)

for row in "${modes[@]}"; do
    start_gnome "$DESKTOP" $row

    # Start: GNOME Shell launches it from the overview's search, as a user
    # does; bare mutter has no launcher, and the session starts it.
    if [ "$DESKTOP" = shell ]; then
        key super "type Dayvane"
        # The search shows its results a moment after the last letter.
        within 5 search_done || fail "$row: the overview's search found nothing"
        key Return
        wait_app_pid
    else
        start_app
    fi
    wait_shown
    pass "$row: the program starts and its window appears"
    wait_focused
    # A key sent at once, before anything else happens, reaches it.
    key Right
    # Opens on 28 February 2026; one Right is 1 March.
    until_eq "$row: focus at start: the window gets the focus, and a key sent at once moves the selection" \
        panel "Sunday, March 1, 2026 is day #60 of the year."$'\nThat was: 30 days ago.'

    key Right
    until_eq "$row: Right steps one more day" panel \
        "Monday, March 2, 2026 is day #61 of the year."$'\nThat was: 29 days ago.'

    expect_eq "$row: the top-level accessible is a frame named Dayvane" "$(atspi frame)" "frame Dayvane"

    if [ "$row" = native ] && [ -n "${DISPLAY:-}" ]; then
        expect_eq "$row: the program holds no connection to the session's X server" "$(x_connections)" 0
    fi

    if [ "$DESKTOP" = shell ]; then
        expect_eq "$row: the shell launched it with a startup id" \
            "$([ -s "$SESSION/startup-id" ] && echo yes)" yes
        # The launch ends as the window appears; the shell's own timeout
        # would end it after 15 s.
        until_eq "$row: the launch completes: the shell waits on no startup sequence" \
            startup_sequences 0
        expect_eq "$row: the shell lists the window among the running windows" "$(shell_window listed)" true
        expect_eq "$row: the shell calls the program Dayvane" "$(shell_window app)" Dayvane
    fi

    # Reachable: another window takes the focus, and Alt+Tab gives it
    # back, keys and all.
    start_other_window
    until_eq "$row: another window takes the focus" other_window active
    until_eq "$row: the window knows it has lost the focus" "atspi active" no
    key alt+Tab
    if [ "$DESKTOP" = shell ]; then
        until_eq "$row: Alt+Tab brings the focus back" "shell_window focused" true
    else
        until_eq "$row: Alt+Tab brings the focus back" "atspi active" yes
    fi
    key Right
    until_eq "$row: Alt+Tab gives the keyboard back to the window" panel \
        "Tuesday, March 3, 2026 is day #62 of the year."$'\nThat was: 28 days ago.'
    kill "$OTHER_PID" 2>/dev/null || true

    # The copy outlives the window: the program serves it until another
    # program takes the clipboard, or hands it to a clipboard manager that
    # keeps it (mutter's, on X11).
    key ctrl+c Escape
    wait_hidden
    until_eq "$row: the copy is still there after Esc (wl-paste)" clipboard "Tuesday, March 3, 2026"
    [ "$row" != xwayland ] ||
        until_eq "$row: the copy is still there after Esc (xclip)" x_clipboard "Tuesday, March 3, 2026"
    wl-copy --foreground "something else" 2>/dev/null &
    PIDS+=($!)
    wait_gone 5
    expect_eq "$row: once another program has taken the clipboard, the program has ended with status 0" \
        "$STATUS" 0
    until_eq "$row: the clipboard is the other program's" clipboard "something else"

    stop_gnome
done

#!/usr/bin/env bash
# The copy on its way out, under openbox with clipboard managers of every
# kind: the hand-over trusts only the manager's own fetch and its own
# answer; a session's end (SIGTERM, SIGHUP) hands the copy over as closing
# the window does; and none of it writes a line to stderr.
#
#   copy_handover.sh path/to/dayvane STARTS
#
# STARTS: how many starts the quiet-stderr row makes. ROWS="SIGHUP, lying"
# runs the rows whose names hold one of those words.
source "$(dirname "$0")/lib.sh"
STARTS=${2:-50}
TEXT="Friday, February 27, 2026"

clipboard() {
    timeout 5 xclip -o -selection clipboard 2>&1
}

# start_clipboard_manager MODE: clipboard_manager.py in MODE; sets
# MANAGER_PID.
start_clipboard_manager() {
    # The shell truncates the file only once the manager's process runs: the
    # last manager's "ready" must not pass for this one's.
    rm -f "$WORK/cm.out"
    /usr/bin/python3 "$HERE/clipboard_manager.py" "$1" >"$WORK/cm.out" 2>"$WORK/cm.err" &
    MANAGER_PID=$!
    PIDS+=("$MANAGER_PID")
    poll 10 grep -q ready "$WORK/cm.out" || fail "the $1 clipboard manager did not start: $(cat "$WORK/cm.err")"
}

stop_clipboard_manager() {
    kill "$MANAGER_PID" 2>/dev/null || true
    wait "$MANAGER_PID" 2>/dev/null || true
}

# copy: the program started, its date moved a day back and copied, keys
# un-targeted.
copy() {
    start_app
    win=$(wait_window)
    poll 10 eval '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$win" ]' || fail "$what: the window has no focus"
    xdotool key Left ctrl+c
    poll 10 eval '[ "$(clipboard)" = "$TEXT" ]' || fail "$what: the copy: '$(clipboard)'"
}

quiet() {
    [ ! -s "$WORK/app.err" ] || fail "$what: the program wrote to stderr: $(cat "$WORK/app.err")"
}

# A session's runtime folder, which Qt looks for and complains without.
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
start_x
start_manager openbox --sm-disable

# A manager that answers "saved" without fetching is not trusted, even
# when another program reads the copy while the program waits for the
# answer; nor is an answer that is about another selection.
for mode in stores-nothing-slowly stray-answer; do
    case $mode in
    stores-nothing-slowly) what="a lying manager and a reader during the hand-over" ;;
    stray-answer) what="a manager's answer about another selection" ;;
    esac
    wanted "$what" || continue
    start_clipboard_manager $mode
    copy
    xdotool key Escape
    if [ $mode = stores-nothing-slowly ]; then
        sleep 0.3
        expect_eq "$what: the reader gets the copy" "$(clipboard)" "$TEXT"
    fi
    poll 10 grep -q asked "$WORK/cm.out" || fail "$what: the program never asked the manager"
    sleep 0.5
    kill -0 "$APP_PID" 2>/dev/null || fail "$what: the program ended and took the copy with it"
    expect_eq "$what: the copy is still served" "$(clipboard)" "$TEXT"
    echo other | xclip -selection clipboard
    wait_exit 5
    expect_eq "$what: another copy ends the program with status 0" "$STATUS" 0
    quiet
    stop_clipboard_manager
done

# MULTIPLE, asking for several targets at once through a list of target
# and property pairs: a list with an odd number of atoms is refused (Qt
# 6.4 would write past its buffer), and a sound one still answered.
what="a MULTIPLE request with an odd number of atoms"
if wanted "$what"; then
    copy
    answers=$(/usr/bin/python3 - <<'PY'
import select, sys, time
from Xlib import X, Xatom, display
d = display.Display()
a = d.intern_atom
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
pairs, text = a('DAYVANE_TEST_PAIRS'), a('DAYVANE_TEST_TEXT')

def ask(atoms):
    w.change_property(pairs, a('ATOM_PAIR'), 32, atoms)
    w.convert_selection(a('CLIPBOARD'), a('MULTIPLE'), pairs, X.CurrentTime)
    d.flush()
    end = time.monotonic() + 5
    while time.monotonic() < end:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.SelectionNotify and e.requestor == w:
                if e.property == X.NONE:
                    return 'refused'
                value = w.get_full_property(text, X.AnyPropertyType)
                return value.value.decode() if value else 'answered without the text'
        select.select([d], [], [], 0.1)
    return 'no answer'

print(ask([a('UTF8_STRING'), text, a('UTF8_STRING')]))
print(ask([a('UTF8_STRING'), text]))
PY
    )
    expect_eq "$what: refused, and a sound one answered" "$(echo $answers)" "refused $TEXT"
    kill -0 "$APP_PID" 2>/dev/null || fail "$what: the program ended"
    echo other | xclip -selection clipboard
    xdotool key Escape
    wait_exit 5
    expect_eq "$what: Esc ends the program with status 0" "$STATUS" 0
    quiet
fi

# A session's end while the program waits for the manager's answer: the
# hand-over goes on, and its outcome stands; the program then ends, even
# where it would otherwise serve the copy on.
for mode in keeps-slowly stores-nothing-slowly; do
    case $mode in
    keeps-slowly) what="SIGTERM during the hand-over to a slow manager" ;;
    stores-nothing-slowly) what="SIGTERM during the hand-over to a lying manager" ;;
    esac
    wanted "$what" || continue
    start_clipboard_manager $mode
    copy
    xdotool key Escape
    sleep 0.3
    kill -TERM "$APP_PID"
    wait_exit 5
    expect_eq "$what: status" "$STATUS" 0
    [ $mode = keeps-slowly ] && expect_eq "$what: the manager keeps the copy" "$(clipboard)" "$TEXT"
    quiet
    stop_clipboard_manager
done

# A session's end, with the window open, or after Esc while the program
# serves the copy because no manager ran then; and without a copy.
for signal in TERM HUP; do
    what="SIG$signal with the window open"
    if wanted "$what"; then
        start_clipboard_manager keeps
        copy
        kill -$signal "$APP_PID"
        wait_exit 5
        expect_eq "$what: status" "$STATUS" 0
        expect_eq "$what: the manager keeps the copy" "$(clipboard)" "$TEXT"
        quiet
        stop_clipboard_manager
    fi

    what="SIG$signal while serving the copy"
    if wanted "$what"; then
        copy
        xdotool key Escape
        poll 10 eval '! xdotool search --onlyvisible --name "^Dayvane$" >/dev/null 2>&1' ||
            fail "$what: the window stayed after Esc"
        kill -0 "$APP_PID" 2>/dev/null || fail "$what: the program ended and took the copy with it"
        start_clipboard_manager keeps
        kill -$signal "$APP_PID"
        wait_exit 5
        expect_eq "$what: status" "$STATUS" 0
        expect_eq "$what: the manager keeps the copy (it said: $(tr '\n' ' ' <"$WORK/cm.out"))" "$(clipboard)" "$TEXT"
        quiet
        stop_clipboard_manager
    fi

    what="SIG$signal ignored by the program's starter, as nohup does"
    if [ $signal = HUP ] && wanted "$what"; then
        (
            trap '' HUP
            pinned exec "$APP" >"$WORK/app.out" 2>"$WORK/app.err"
        ) &
        APP_PID=$!
        PIDS+=("$APP_PID")
        wait_window >/dev/null
        kill -HUP "$APP_PID"
        sleep 0.5
        kill -0 "$APP_PID" 2>/dev/null || fail "$what: SIGHUP ended the program"
        pass "$what: the program runs on"
        kill "$APP_PID"
        wait_exit 5
    fi

    what="SIG$signal without a copy"
    if wanted "$what"; then
        echo other | xclip -selection clipboard
        start_app
        wait_window >/dev/null
        kill -$signal "$APP_PID"
        wait_exit 2
        expect_eq "$what: status" "$STATUS" 0
        quiet
    fi
done

# A manager that takes the clipboard over the moment it has answered:
# Qt, asked to let go of the clipboard that is no longer its own, would
# complain.
what="hand-overs to a manager that takes the clipboard"
if wanted "$what"; then
    start_clipboard_manager keeps
    for i in $(seq "$STARTS"); do
        copy
        xdotool key Escape
        wait_exit 10
        [ "$STATUS" = 0 ] || fail "$what: start $i ended with status $STATUS"
        quiet
    done
    expect_eq "$what: the manager keeps the last copy" "$(clipboard)" "$TEXT"
    # Qt hands a copy that it still thinks its own over once more as it
    # shuts down: the manager would be asked twice, the second time for
    # nothing.
    expect_eq "$what: the manager is asked once a start" "$(grep -c . "$WORK/cm.out")" $((STARTS + 1))
    pass "$what: $STARTS starts, nothing on stderr"
    stop_clipboard_manager
fi

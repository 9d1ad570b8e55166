#!/usr/bin/env bash
# Many starts in a row, each as the first client of an X server that resets
# when its last client leaves, under libfaketime as the other tests run the
# program: no start may die by a signal or fail to show its window.
source "$(dirname "$0")/lib.sh"
starts=${2:-200}

# The program has connected once it holds a socket: until then nothing else
# may connect, or it would not be the server's first client.
connected() {
    find "/proc/$APP_PID/fd" -lname 'socket:*' 2>/dev/null | grep -q . || ! kill -0 "$APP_PID" 2>/dev/null
}

# A session bus of its own, started before the X server so that it holds
# no connection to it: without one, Qt's D-Bus would autolaunch a bus that
# stays connected to the server, which then never resets.
unset DISPLAY
eval "$(dbus-launch --sh-syntax)"
PIDS+=("$DBUS_SESSION_BUS_PID")
start_x 1280x1024 reset
begin=$SECONDS
signals=0
failures=0
for i in $(seq "$starts"); do
    start_app
    for j in $(seq 400); do
        connected && break
        sleep 0.01
    done
    # The window, or the end of the program, whichever comes first.
    shown=
    end=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$end" ]; do
        kill -0 "$APP_PID" 2>/dev/null || break
        if xdotool search --onlyvisible --name '^Dayvane$' >/dev/null 2>&1; then
            shown=yes
            break
        fi
        sleep 0.05
    done
    # No window manager: the focus follows the pointer, which starts in the
    # middle of the screen, over the centred window.
    [ -n "$shown" ] && xdotool key Escape
    wait_exit 10
    if [ "$STATUS" -gt 128 ]; then
        signals=$((signals + 1))
        echo "start $i died by signal $((STATUS - 128)): $(head -c 2000 "$WORK/app.err")" >&2
    elif [ "$STATUS" -ne 0 ] || [ -z "$shown" ]; then
        failures=$((failures + 1))
        echo "start $i: status $STATUS, window ${shown:-not shown}: $(head -c 2000 "$WORK/app.err")" >&2
    fi
done
# A killed start leaves nothing in /dev/shm for a later process with the
# same ID to trip over.
start_app
for j in $(seq 400); do
    connected && break
    sleep 0.01
done
kill -KILL "$APP_PID"
wait_exit 10
left=$(find /dev/shm -maxdepth 1 -name "*faketime*_$APP_PID" 2>/dev/null)
expect_eq "a killed start leaves nothing in /dev/shm" "$left" ""

echo "$starts starts in $((SECONDS - begin)) s: $signals died by a signal, $failures failed otherwise"
expect_eq "starts that died by a signal" "$signals" 0
expect_eq "starts that failed otherwise" "$failures" 0

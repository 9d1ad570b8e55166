#!/usr/bin/env bash
# Hostile starts: display servers that take the connection and never
# answer, answer with garbage or hang up, screens and platforms that are not
# there. Whatever the environment, the program either runs (status 0 once
# closed, nothing on stderr) or says one line and ends with status 1 within
# a few seconds: never a hang, a core or a signal. Each row starts the
# servers it needs and ends them, by PID.
source "$(dirname "$0")/lib.sh"

start_x
LIVE=$DISPLAY
unset DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

DISPLAY_LINE='dayvane: cannot open a display: no X server or Wayland compositor is reachable (check DISPLAY or WAYLAND_DISPLAY)'

# hostile MODE KIND [PATH]: a hostile_server.py of the row's own; sets
# HOSTILE to what it printed (an X display number) and HOSTILE_PID.
hostile() {
    coproc HOSTILE_PROC { exec /usr/bin/python3 "$HERE/hostile_server.py" "$@"; }
    HOSTILE_PID=$HOSTILE_PROC_PID
    PIDS+=("$HOSTILE_PID")
    read -r -t 10 HOSTILE <&"${HOSTILE_PROC[0]}" || fail "hostile_server.py $* did not start"
}

# A real X server, stopped: it takes connections and answers nothing.
stopped_x() {
    start_x
    unset DISPLAY QT_QPA_PLATFORM
    STOPPED_PID=${PIDS[-1]}
    STOPPED=$(head -n1 "$WORK/display")
    kill -STOP "$STOPPED_PID"
}

# One row's program, in env ARGS...: sets STATUS, ERR (stderr), ELAPSED_MS,
# and SEEN when a window appeared, which is closed as the user would close
# it. A program still running after LIMIT seconds fails the row; gdb, where
# it is installed, shows where it stands before it is killed.
run_row() {
    local limit=$1
    shift
    local start now
    start=$(date +%s%N)
    env "$@" LD_PRELOAD="$FAKETIME_PRELOAD" FAKETIME='@2026-03-31 12:00:00' \
        FAKETIME_DONT_FAKE_MONOTONIC=1 LC_ALL=en_US.UTF-8 \
        "$APP" ${ARGS:-} >"$WORK/out" 2>"$WORK/err" &
    local pid=$! id
    PIDS+=("$pid")
    SEEN=no
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$EXPECT_WINDOW" = yes ] && [ "$SEEN" = no ]; then
            # This start's window, by its process: the last row's window
            # may still stand for a moment after its program has gone, and
            # a close sent there would be lost.
            id=$(DISPLAY=$LIVE xdotool search --onlyvisible --pid "$pid" --name '^Dayvane$' 2>/dev/null | head -n1) || true
            if [ -n "$id" ]; then
                SEEN=yes
                DISPLAY=$LIVE close_box "$id"
            fi
        fi
        now=$(date +%s%N)
        if [ $(((now - start) / 1000000000)) -ge "$limit" ]; then
            if command -v gdb >/dev/null; then
                gdb -p "$pid" -batch -ex 'thread apply all bt' 2>/dev/null | grep -E '^(#|Thread)' >&2 || true
            fi
            kill -KILL "$pid"
            break
        fi
        sleep 0.05
    done
    STATUS=0
    wait "$pid" || STATUS=$?
    now=$(date +%s%N)
    ELAPSED_MS=$(((now - start) / 1000000))
    ERR=$(cat "$WORK/err")
}

# name | what the row sets up | environment | arguments | status | stderr
# (a line's start; "" for nothing)
rows=(
    "a Wayland socket that never answers, and no X server|wayland-silent|-u DISPLAY WAYLAND_DISPLAY=hostile||1|$DISPLAY_LINE"
    "a Wayland socket that never answers falls back to X11|wayland-silent|DISPLAY=LIVE_X WAYLAND_DISPLAY=hostile||0|"
    "a Wayland socket that hangs up falls back to X11|wayland-close|DISPLAY=LIVE_X WAYLAND_DISPLAY=hostile||0|"
    "a Wayland socket that hangs up, and no X server|wayland-close|-u DISPLAY WAYLAND_DISPLAY=hostile||1|$DISPLAY_LINE"
    "a Wayland socket that answers garbage falls back to X11|wayland-garbage|DISPLAY=LIVE_X WAYLAND_DISPLAY=hostile||0|"
    "a Wayland compositor that refuses the client with a protocol error falls back to X11|wayland-refuse|DISPLAY=LIVE_X WAYLAND_DISPLAY=hostile||0|"
    "wayland;xcb named, with a Wayland socket that hangs up: X11|wayland-close|DISPLAY=LIVE_X WAYLAND_DISPLAY=hostile QT_QPA_PLATFORM=wayland;xcb||0|"
    "-platform wayland;xcb with a Wayland socket that hangs up: X11|wayland-close|DISPLAY=LIVE_X WAYLAND_DISPLAY=hostile|-platform wayland;xcb|0|"
    "wayland;xcb named, with no Wayland socket: X11 without Qt's fallback lines|none|DISPLAY=LIVE_X WAYLAND_DISPLAY=missing QT_QPA_PLATFORM=wayland;xcb||0|"
    "an X server's local socket that never answers the handshake|x11-unix|-u WAYLAND_DISPLAY DISPLAY=:HOSTILE_X||1|$DISPLAY_LINE"
    "an X server's TCP port that never answers the handshake|x11-tcp|-u WAYLAND_DISPLAY DISPLAY=127.0.0.1:HOSTILE_X||1|$DISPLAY_LINE"
    "an X server stopped with SIGSTOP|x11-stopped|-u WAYLAND_DISPLAY DISPLAY=:STOPPED_X||1|$DISPLAY_LINE"
    "a screen that the X server does not have|none|-u WAYLAND_DISPLAY DISPLAY=LIVE_X.99||1|$DISPLAY_LINE"
    "WAYLAND_DISPLAY without XDG_RUNTIME_DIR, as after sudo, and no X server|none|-u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-0||1|$DISPLAY_LINE"
    "QT_QPA_PLATFORM names a platform that Qt does not have|none|DISPLAY=LIVE_X QT_QPA_PLATFORM=garbage||1|dayvane: Qt has no platform \"garbage\"; it has "
    "-platform names a platform that Qt does not have|none|DISPLAY=LIVE_X|-platform garbage|1|dayvane: Qt has no platform \"garbage\"; it has "
    "eglfs without a GPU device|none|DISPLAY=LIVE_X QT_QPA_PLATFORM=eglfs QT_QPA_EGLFS_KMS_CONFIG=kms.json||1|dayvane: cannot start on the Qt platform \"eglfs\": "
    "linuxfb without a framebuffer|none|DISPLAY=LIVE_X QT_QPA_PLATFORM=linuxfb:fb=/dev/nonexistent-fb||1|dayvane: cannot start on the Qt platform \"linuxfb\": it has no screen"
)
# eglfs looks for the GPU device that this names, which is not there.
echo '{"device": "/dev/dri/nonexistent-card"}' >"$WORK/kms.json"

for row in "${rows[@]}"; do
    IFS='|' read -r name setup environment arguments status line <<<"$row"
    HOSTILE= STOPPED= STOPPED_PID=
    case $setup in
    wayland-*)
        rm -f "$XDG_RUNTIME_DIR/hostile"
        hostile "${setup#wayland-}" unix "$XDG_RUNTIME_DIR/hostile"
        ;;
    x11-unix | x11-tcp) hostile silent "$setup" ;;
    x11-stopped) stopped_x ;;
    esac
    environment=${environment//LIVE_X/$LIVE}
    environment=${environment//HOSTILE_X/$HOSTILE}
    environment=${environment//STOPPED_X/$STOPPED}
    environment=${environment//=kms.json/=$WORK/kms.json}
    read -r -a env_args <<<"$environment"
    EXPECT_WINDOW=no
    [ "$status" = 0 ] && EXPECT_WINDOW=yes
    ARGS=$arguments run_row 40 "${env_args[@]}"

    [ -n "$STOPPED_PID" ] && kill -CONT "$STOPPED_PID"
    if [ -n "$HOSTILE" ]; then
        kill "$HOSTILE_PID"
        wait "$HOSTILE_PID" 2>/dev/null || true
    fi
    [ "$STATUS" -ne 137 ] || fail "$name: still running after 40 s, window seen: $SEEN (stderr: $ERR)"
    expect_eq "$name: exit status" "$STATUS" "$status"
    [ "$status" != 0 ] || expect_eq "$name: the window appeared" "$SEEN" yes
    if [ -z "$line" ]; then
        expect_eq "$name: nothing on stderr" "$ERR" ""
    else
        expect_eq "$name: one line on stderr" "$(wc -l <"$WORK/err")" 1
        case $ERR in
        "$line"*) pass "$name: says so" ;;
        *) fail "$name: expected a line starting '$line', got '$ERR'" ;;
        esac
        [ "$ELAPSED_MS" -le 5000 ] || fail "$name: took ${ELAPSED_MS} ms"
        pass "$name: ended in ${ELAPSED_MS} ms"
    fi
done

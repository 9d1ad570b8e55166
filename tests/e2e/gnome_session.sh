# Shared by the GNOME tests, after lib.sh: a headless GNOME Shell or bare
# mutter with its private buses, a keyboard held on its seat, the shell's
# own state, and the program started as the session starts programs.

# Every session lives in a folder of its own below the test's: runtime
# folder, home, buses and the desktop entry.
SESSION_COUNT=0
SESSION=

# within SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds, for
# at most SECONDS of wall-clock time (a try that asks the compositor may
# itself take a while); fails after that.
within() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# alive PID: the process runs (a child that has ended and waits to be
# reaped does not).
alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

# On a failure, what the compositor and the program said; then every
# process of the test ends, with a bound on the wait for each.
session_exit() {
    local status=$1 pid i
    if [ "$status" -ne 0 ] && [ -n "$SESSION" ]; then
        echo "--- compositor (last lines):" >&2
        tail -n 30 "$SESSION/compositor.log" >&2 2>/dev/null || true
        echo "--- the program:" >&2
        cat "$SESSION/app.err" >&2 2>/dev/null || true
    fi
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for i in $(seq 100); do
        for pid in "${PIDS[@]}"; do
            alive "$pid" && break
            pid=
        done
        [ -n "$pid" ] || break
        sleep 0.05
    done
    for pid in "${PIDS[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    cleanup
}
trap 'session_exit $?' EXIT

# The program as the session runs it: "dayvane" on the session's PATH, with
# today pinned and accessibility on. It records the program's process id, the
# launcher's startup id and, once it ends, its exit status.
write_launcher() {
    mkdir -p "$SESSION/bin"
    # The sanitizers' build takes its options from the test's environment,
    # which the session does not pass on.
    local sanitizers=
    [ -z "${ASAN_OPTIONS:-}" ] || sanitizers+="export ASAN_OPTIONS='$ASAN_OPTIONS'"$'\n'
    [ -z "${LSAN_OPTIONS:-}" ] || sanitizers+="export LSAN_OPTIONS='$LSAN_OPTIONS'"$'\n'
    [ -z "${UBSAN_OPTIONS:-}" ] || sanitizers+="export UBSAN_OPTIONS='$UBSAN_OPTIONS'"$'\n'
    cat >"$SESSION/bin/dayvane" <<EOF
#!/bin/sh
$sanitizers
printf '%s\n' "\${DESKTOP_STARTUP_ID:-}" >"$SESSION/startup-id"
LD_PRELOAD="$FAKETIME_PRELOAD" FAKETIME='@2026-03-31 12:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1 \\
    LC_ALL=en_US.UTF-8 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \\
    "$APP" >"$SESSION/app.out" 2>"$SESSION/app.err" &
echo \$! >"$SESSION/app.pid.tmp" && mv "$SESSION/app.pid.tmp" "$SESSION/app.pid"
wait \$!
echo \$? >"$SESSION/status.tmp" && mv "$SESSION/status.tmp" "$SESSION/status"
EOF
    chmod +x "$SESSION/bin/dayvane"
    # The desktop entry as built, found where the session looks for them.
    mkdir -p "$SESSION/data/applications"
    cp "$(dirname "$APP")/resources/com.ordwyn.Dayvane.desktop" "$SESSION/data/applications/"
}

# start_buses: a stand-in system bus (GNOME Shell exits without one, over
# logind) and a session bus that activates nothing, with the AT-SPI bus.
start_buses() {
    local bus
    for bus in system session; do
        cat >"$SESSION/$bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$bus</type>
  <listen>unix:path=$SESSION/$bus-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
EOF
        dbus-daemon --nofork --config-file="$SESSION/$bus.conf" >"$SESSION/$bus-bus.log" 2>&1 &
        PIDS+=($!)
    done
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$SESSION/system-bus
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$SESSION/session-bus
    within 5 test -S "$SESSION/system-bus" -a -S "$SESSION/session-bus" ||
        fail "the buses did not start: $(cat "$SESSION"/*-bus.log)"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$SESSION/atspi.log" 2>&1 &
    PIDS+=($!)
}

has_name() {
    timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# shell_eval JS: the value of JS in GNOME Shell (which runs in unsafe mode),
# as JSON; fails where the shell does not answer.
shell_eval() {
    local out
    out=$(timeout 5 gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
    [[ $out == "(true, '"*"')" ]] || return 1
    out=${out#"(true, '"}
    printf '%s\n' "${out%"')"}"
}

# start_gnome DESKTOP MODE: DESKTOP is "shell" (GNOME Shell) or "mutter" (bare
# mutter), each headless on a virtual monitor, with Xwayland, or without it
# when DESKTOP ends in "-no-x11". MODE "xwayland" has the session set
# QT_QPA_PLATFORM=xcb, as a user would who asks Qt programs for X11.
# Exports the session's environment for the clients: WAYLAND_DISPLAY,
# DISPLAY and XAUTHORITY where X runs, XDG_RUNTIME_DIR, the buses.
start_gnome() {
    local desktop=${1%-no-x11} mode=$2 x11=()
    [ "$1" = "$desktop" ] || x11=(--no-x11)
    SESSION_COUNT=$((SESSION_COUNT + 1))
    SESSION=$WORK/session$SESSION_COUNT
    mkdir -p "$SESSION/home"
    mkdir -m 0700 "$SESSION/run"
    write_launcher
    # The AT-SPI bus makes its socket in the runtime folder.
    export XDG_RUNTIME_DIR=$SESSION/run
    start_buses
    # Xwayland refuses a shared X socket folder that anyone could replace;
    # this is the mode that Debian's x11-common gives it at boot.
    if [ ${#x11[@]} -eq 0 ] && [ -d /tmp/.X11-unix ] && [ "$(stat -c %a /tmp/.X11-unix)" != 1777 ] &&
        [ "$(id -u)" -eq 0 ]; then
        chmod 1777 /tmp/.X11-unix
    fi

    local session_env=(PATH="$SESSION/bin:$PATH" HOME="$SESSION/home" XDG_RUNTIME_DIR="$SESSION/run"
        XDG_DATA_DIRS="$SESSION/data:/usr/share" XDG_CONFIG_HOME="$SESSION/home/.config"
        XDG_CACHE_HOME="$SESSION/home/.cache" XDG_DATA_HOME="$SESSION/home/.local/share"
        DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS"
        XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
        GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0)
    [ "$mode" != xwayland ] || session_env+=(QT_QPA_PLATFORM=xcb)
    if [ "$desktop" = shell ]; then
        env -i "${session_env[@]}" gnome-shell --wayland --headless --virtual-monitor 1280x800 \
            --unsafe-mode "${x11[@]}" >"$SESSION/compositor.log" 2>&1 &
        COMPOSITOR_PID=$!
    else
        # Bare mutter runs one command of the session's; this one tells the
        # session's environment, and stays until the test ends.
        env -i "${session_env[@]}" mutter --wayland --headless --virtual-monitor 1280x800 \
            "${x11[@]}" -- /bin/sh -c 'echo $$ >"$0.pid"; env >"$0.tmp" && mv "$0.tmp" "$0"; exec sleep 600' \
            "$SESSION/session.env" >"$SESSION/compositor.log" 2>&1 &
        COMPOSITOR_PID=$!
    fi
    PIDS+=("$COMPOSITOR_PID")
    # The session's environment, for the programs that the test starts.
    export WAYLAND_DISPLAY=wayland-0
    unset DISPLAY XAUTHORITY QT_QPA_PLATFORM
    [ "$mode" != xwayland ] || export QT_QPA_PLATFORM=xcb

    within 30 compositor_up "$desktop" || fail "$1 did not come up"
    if [ "$desktop" = mutter ]; then
        PIDS+=("$(cat "$SESSION/session.env.pid")")
    fi
    if [ ${#x11[@]} -eq 0 ]; then
        if [ "$desktop" = shell ]; then
            DISPLAY=$(shell_eval 'GLib.getenv("DISPLAY")' | tr -d '"')
            XAUTHORITY=$(shell_eval 'GLib.getenv("XAUTHORITY")' | tr -d '"')
        else
            DISPLAY=$(sed -n 's/^DISPLAY=//p' "$SESSION/session.env")
            XAUTHORITY=$(sed -n 's/^XAUTHORITY=//p' "$SESSION/session.env")
        fi
        [ -n "$DISPLAY" ] || fail "$1 runs no Xwayland"
        export DISPLAY XAUTHORITY
    fi
    start_keyboard
    if [ "$desktop" = shell ]; then
        # The shell starts in the overview.
        key Escape
        within 10 overview_closed || fail "the overview stayed open"
    fi
}

# compositor_up DESKTOP: the compositor takes clients and remote-desktop
# sessions, and GNOME Shell has finished starting up.
compositor_up() {
    kill -0 "$COMPOSITOR_PID" 2>/dev/null || fail "$1 ended at start"
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && has_name org.gnome.Mutter.RemoteDesktop || return 1
    if [ "$1" = shell ]; then
        [ "$(shell_eval 'Main.layoutManager._startingUp')" = false ]
    else
        [ -s "$SESSION/session.env" ]
    fi
}

overview_closed() {
    [ "$(shell_eval 'Main.overview.visible || Main.overview.animationInProgress')" = false ]
}

stop_gnome() {
    exec {KEYBOARD_IN}>&- {KEYBOARD_OUT}<&-
    kill "$COMPOSITOR_PID" 2>/dev/null || true
    within 5 compositor_gone || kill -KILL "$COMPOSITOR_PID" 2>/dev/null || true
    wait "$COMPOSITOR_PID" 2>/dev/null || true
}

compositor_gone() {
    ! alive "$COMPOSITOR_PID"
}

# start_keyboard: the session's keyboard, held from before the program
# starts (the headless seat has none of its own).
start_keyboard() {
    mkfifo "$SESSION/keys.in" "$SESSION/keys.out"
    /usr/bin/python3 "$HERE/gnome_keyboard.py" <"$SESSION/keys.in" >"$SESSION/keys.out" \
        2>"$SESSION/keyboard.log" &
    PIDS+=($!)
    exec {KEYBOARD_IN}>"$SESSION/keys.in" {KEYBOARD_OUT}<"$SESSION/keys.out"
    local line=
    read -r -t 10 -u "$KEYBOARD_OUT" line || true
    [ "$line" = ready ] || fail "no keyboard on the seat: $(cat "$SESSION/keyboard.log")"
    # The seat gets its keyboard with the first key, which no client sees.
    key shift
}

# key CHORD...: types each chord (see gnome_keyboard.py) in turn, and
# returns once the compositor has them.
key() {
    local chord line=
    for chord in "$@"; do
        echo "$chord" >&"$KEYBOARD_IN"
        read -r -t 10 -u "$KEYBOARD_OUT" line || true
        [ "$line" = ok ] || fail "the keyboard did not type '$chord': $(cat "$SESSION/keyboard.log")"
    done
}

# start_app: the program, started by the session with the environment that
# mutter gives the programs it starts. Sets APP_PID once it runs.
start_app() {
    local environment
    mapfile -t environment <"$SESSION/session.env"
    (cd "$SESSION/home" && exec env -i "${environment[@]}" dayvane) &
    PIDS+=($!)
    wait_app_pid
}

wait_app_pid() {
    within 10 test -s "$SESSION/app.pid" || fail "the program did not start"
    APP_PID=$(cat "$SESSION/app.pid")
    PIDS+=("$APP_PID")
}

# wait_gone SECONDS: sets STATUS to the program's exit status, or fails
# when it runs on.
wait_gone() {
    within "$1" test -s "$SESSION/status" || fail "the program was still running after ${1}s"
    STATUS=$(cat "$SESSION/status")
}

# atspi WHAT: the program's window over AT-SPI (see atspi_window.py).
atspi() {
    timeout 10 /usr/bin/python3 "$HERE/atspi_window.py" "$1" 2>/dev/null || true
}

# until_eq WHAT COMMAND EXPECTED: COMMAND's output becomes EXPECTED within
# a few seconds.
until_eq() {
    local value= end=$((SECONDS + 5))
    while :; do
        value=$($2) || true
        [ "$value" = "$3" ] || [ "$SECONDS" -ge "$end" ] && break
        sleep 0.1
    done
    expect_eq "$1" "$value" "$3"
}

# Shared by the Wayland tests and benchmark, after lib.sh: a headless sway
# with its Xwayland, and the program's window as sway sees it.

SWAY_DIRS=()
trap 'cleanup; rm -rf "${SWAY_DIRS[@]}"' EXIT

# sway refuses to run as root; the compositor then runs as nobody, in a
# runtime folder of its own. The clients (root) may use its socket anyway.
as_compositor_user=()
[ "$(id -u)" -ne 0 ] || as_compositor_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# start_sway: a headless sway with its Xwayland, and one wtype client that
# stays connected: the seat has no keyboard until a client brings one, and
# the keys of a client that has just brought it can be lost. Sets SWAY_PID,
# WAYLAND_DISPLAY, SWAYSOCK and XWAYLAND_DISPLAY.
start_sway() {
    # Outside the test's own folder, which only its user may enter.
    SWAY_DIR=$(mktemp -d /tmp/dayvane-sway.XXXXXX)
    SWAY_DIRS+=("$SWAY_DIR")
    [ "$(id -u)" -ne 0 ] || chown 65534:65534 "$SWAY_DIR"
    # Xwayland starts with the first X client; this one asks for it at once
    # and says which display it is.
    printf '%s\n' 'exec echo "$DISPLAY" >"$XDG_RUNTIME_DIR/x-display"' >"$SWAY_DIR/config"
    "${as_compositor_user[@]}" env -i PATH="$PATH" HOME="$SWAY_DIR" XDG_RUNTIME_DIR="$SWAY_DIR" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$SWAY_DIR/config" >"$WORK/sway.log" 2>&1 &
    SWAY_PID=$!
    PIDS+=("$SWAY_PID")
    local i
    for i in $(seq 200); do
        [ -s "$SWAY_DIR/x-display" ] && compgen -G "$SWAY_DIR/sway-ipc.*" >/dev/null && break
        sleep 0.05
    done
    [ -s "$SWAY_DIR/x-display" ] || fail "sway did not start: $(cat "$WORK/sway.log")"
    export WAYLAND_DISPLAY SWAYSOCK
    WAYLAND_DISPLAY=$(compgen -G "$SWAY_DIR/wayland-[0-9]" | head -n1)
    SWAYSOCK=$(compgen -G "$SWAY_DIR/sway-ipc.*" | head -n1)
    XWAYLAND_DISPLAY=$(cat "$SWAY_DIR/x-display")
    # Xwayland lets in no other user than the compositor's.
    DISPLAY=$XWAYLAND_DISPLAY "${as_compositor_user[@]}" /usr/bin/python3 -c '
from Xlib import X, display
d = display.Display(); d.set_access_control(X.DisableAccess); d.sync()'
    # The clients' own runtime folder.
    export XDG_RUNTIME_DIR=$WORK/runtime
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

    mkfifo "$WORK/keyboard.$SWAY_PID"
    exec {KEYBOARD_FD}<>"$WORK/keyboard.$SWAY_PID"
    wtype - <&"$KEYBOARD_FD" >"$WORK/wtype.log" 2>&1 &
    PIDS+=($!)
}

stop_sway() {
    kill "$SWAY_PID" 2>/dev/null || true
    wait "$SWAY_PID" 2>/dev/null || true
    exec {KEYBOARD_FD}>&-
}

# The program's window as sway sees it: "SHELL FOCUSED", or nothing.
app_window() {
    swaymsg -t get_tree 2>/dev/null | /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]) and node.get("visible"):
        print(node.get("shell"), node.get("focused"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$APP_PID"
}

# wait_focused SHELL: the program's window is up, focused, with that shell.
wait_focused() {
    local i window=
    for i in $(seq 200); do
        window=$(app_window)
        [ "$window" = "$1 True" ] && return
        sleep 0.05
    done
    fail "no focused $1 window of the program (sway saw '$window'): $(cat "$WORK/app.err")"
}

wait_unmapped() {
    local i
    for i in $(seq 100); do
        [ -z "$(app_window)" ] && return
        sleep 0.05
    done
    fail "the window stayed"
}

# start_app_on ROW: the program, pinned, as APP_PID itself (not a shell
# around it), so that it is the process that the test ends.
start_app_on() {
    if [ "$1" = native ]; then
        unset DISPLAY QT_QPA_PLATFORM
        pinned exec "$APP" >"$WORK/app.out" 2>"$WORK/app.err" &
        APP_PID=$!
        PIDS+=("$APP_PID")
        wait_focused xdg_shell
    else
        DISPLAY=$XWAYLAND_DISPLAY QT_QPA_PLATFORM=xcb pinned exec "$APP" \
            >"$WORK/app.out" 2>"$WORK/app.err" &
        APP_PID=$!
        PIDS+=("$APP_PID")
        wait_focused xwayland
    fi
}


# Shared by the KWin tests, after lib.sh: a headless kwin_wayland with its
# Xwayland, a user's keys and launcher through kwinuser, and the program's
# window as KWin itself lists it.

KWINUSER=${KWINUSER:?set KWINUSER to the kwinuser helper before sourcing}

# A session of KDE's own: its settings, its desktop entries and its runtime
# folder, all inside the test's folder. The locker would swallow every key
# after five idle minutes.
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
printf '[Daemon]\nAutolock=false\nLockOnResume=false\n' >"$XDG_CONFIG_HOME/kscreenlockerrc"
# KWin hands its privileged protocols only to a program whose desktop entry
# asks for them; plasmashell's asks for the same, and window management
# makes a launcher's token requests its own to grant.
cat >"$XDG_DATA_HOME/applications/kwinuser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=kwinuser
Exec=$KWINUSER
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_activation_feedback,org_kde_plasma_window_management
EOF
# The installed kwin_wayland carries a file capability that a container may
# refuse to exec; a copy carries none.
cp /usr/bin/kwin_wayland "$WORK/kwin_wayland"

KWIN_SESSIONS=0

# start_kwin: kwin_wayland on its virtual backend with its Xwayland. Sets
# KWIN_PID, WAYLAND_DISPLAY and XWAYLAND_DISPLAY; needs a session bus.
start_kwin() {
    KWIN_SESSIONS=$((KWIN_SESSIONS + 1))
    local socket=wayland-kwin$KWIN_SESSIONS xdisplay=$WORK/xdisplay$KWIN_SESSIONS
    # KWin starts this once its Xwayland is up, with DISPLAY pointing there
    # (and passes it no arguments).
    printf '#!/bin/sh\necho "$DISPLAY" >"%s.tmp" && mv "%s.tmp" "%s"\n' "$xdisplay" "$xdisplay" "$xdisplay" \
        >"$xdisplay.sh"
    chmod +x "$xdisplay.sh"
    # KWin itself is no client of the accessibility bus; its scripts' print
    # goes to its log.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QT_ACCESSIBILITY \
        -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_LOGGING_RULES='kwin_scripting.debug=true' \
        "$WORK/kwin_wayland" --virtual --xwayland --socket "$socket" -- "$xdisplay.sh" \
        >"$WORK/kwin$KWIN_SESSIONS.log" 2>&1 &
    KWIN_PID=$!
    KWIN_LOG=$WORK/kwin$KWIN_SESSIONS.log
    PIDS+=("$KWIN_PID")
    # Up in well under a second; a loaded machine can take many.
    local i
    for i in $(seq 600); do
        [ -s "$xdisplay" ] && [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
        kill -0 "$KWIN_PID" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$xdisplay" ] || fail "kwin_wayland did not start: $(cat "$KWIN_LOG")"
    export WAYLAND_DISPLAY=$socket
    XWAYLAND_DISPLAY=$(cat "$xdisplay")
}

stop_kwin() {
    kill "$KWIN_PID" 2>/dev/null || true
    wait "$KWIN_PID" 2>/dev/null || true
}

# kwin_windows: KWin's own list of windows, one JSON object a line, from a
# script that KWin runs: what its task manager and Alt+Tab go by. Each
# script has a name of its own, counted in a file: the callers are often
# subshells, whose variables die with them.
kwin_windows() {
    local n name script
    n=$(($(cat "$WORK/kwin-scripts" 2>/dev/null || echo 0) + 1))
    echo "$n" >"$WORK/kwin-scripts"
    name=dayvane-e2e-$n script=$WORK/windows$n.js
    cat >"$script" <<EOF
var windows = workspace.clientList();
var lines = [];
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    lines.push(JSON.stringify({pid: w.pid, caption: w.caption, skipTaskbar: w.skipTaskbar,
        skipSwitcher: w.skipSwitcher, desktopFileName: w.desktopFileName,
        active: workspace.activeClient === w}));
}
print("$name " + JSON.stringify(lines));
EOF
    gdbus call --session --timeout 5 -d org.kde.KWin -o /Scripting \
        -m org.kde.kwin.Scripting.loadScript "$script" "$name" >/dev/null &&
        gdbus call --session --timeout 5 -d org.kde.KWin -o /Scripting \
            -m org.kde.kwin.Scripting.start >/dev/null ||
        fail "KWin took no script: $(tail -n 5 "$KWIN_LOG")"
    local i line=
    for i in $(seq 100); do
        line=$(grep -a -m1 "$name " "$KWIN_LOG" || true)
        [ -n "$line" ] && break
        sleep 0.02
    done
    gdbus call --session --timeout 5 -d org.kde.KWin -o /Scripting \
        -m org.kde.kwin.Scripting.unloadScript "$name" >/dev/null || true
    [ -n "$line" ] || fail "KWin's script printed nothing"
    /usr/bin/python3 -c '
import json, sys
for window in json.loads(sys.argv[1].split(" ", 2)[2]):
    print(window)' "$line"
}

# window_of PID [FIELD]: that process's window in KWin's list, as JSON, or
# one field of it; nothing when it has none.
window_of() {
    kwin_windows | /usr/bin/python3 -c '
import json, sys
for line in sys.stdin:
    window = json.loads(line)
    if window["pid"] == int(sys.argv[1]):
        print(json.dumps(window[sys.argv[2]]) if len(sys.argv) > 2 else line.strip())
        break' "$@"
}

# wait_window_of PID WHAT [SECONDS]: waits until PID's window is listed, and
# with WHAT "active", until it is also KWin's active window.
wait_window_of() {
    local end=$((SECONDS + ${3:-30})) window=
    while [ "$SECONDS" -lt "$end" ]; do
        window=$(window_of "$1")
        if [ -n "$window" ]; then
            [ "$2" != active ] || [ "$(window_of "$1" active)" = true ] && return 0
        fi
        sleep 0.05
    done
    return 1
}

wait_no_window_of() {
    local i
    for i in $(seq 100); do
        [ -z "$(window_of "$1")" ] && return 0
        sleep 0.05
    done
    return 1
}

# The active window's caption and pid, as KWin has it.
active_window() {
    kwin_windows | /usr/bin/python3 -c '
import json, sys
for line in sys.stdin:
    window = json.loads(line)
    if window["active"]:
        print(window["caption"], window["pid"])'
}

keys() {
    "$KWINUSER" "$@" || fail "kwinuser could not type $*"
}

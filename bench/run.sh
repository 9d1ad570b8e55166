#!/usr/bin/env bash
# Start-up, memory and key-to-repaint benchmark of Dayvane against the
# toolkit floor (bench/floor.cpp: a Qt window holding one QLabel) and against
# Debian's general calendar popups, run as black boxes: gsimplecal,
# yad --calendar and zenity --calendar.
#
#   bench/run.sh                 the full run: a warm-up round and 7 rounds
#   bench/run.sh --rounds N      N measured rounds (at least 1)
#   bench/run.sh --keys N        N timed Right presses per Dayvane round (200)
#   bench/run.sh --quick         3 rounds of 50 presses, to try the set-up
#
# Installs whatever is missing from Debian's archive, builds the application
# and the benchmark's own programs in build-bench/, starts a private X server
# with a D-Bus session and the AT-SPI bus, as on a desktop, and measures the
# programs in turn, each once in every round, in an order that moves round
# by round. It prints one table; the raw figures of the run stay in
# build-bench/bench-results/.
#
# The figures are medians over the rounds of one run, and the ratios compare
# figures of that same run: on a shared machine only figures taken side by
# side mean anything. bench/xmeasure.cpp says how each figure is taken.
#
# Every program gets the same font configuration: the system's, with a
# cache of its own built before the first round, so that no start pays for
# a rescan after something else on the machine rewrote the system's cache.
# gsimplecal ends "the running instance" through a semaphore shared by the
# whole machine; it runs in an IPC namespace of its own (unshare --ipc), so
# that it can't touch any other instance.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build-bench
TOOLS=$BUILD/bench-tools
RESULTS=$BUILD/bench-results

rounds=7
keys=200
first_frame_quiet_ms=200
key_quiet_ms=50
inside=0
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --keys) keys=${2:?}; shift 2 ;;
    --quick) rounds=3; keys=50; shift ;;
    --inside) inside=1; shift ;;
    *)
        sed -n '2,10s/^# \{0,1\}//p' "$0" >&2
        exit 2
        ;;
    esac
done
[[ $rounds =~ ^[1-9][0-9]*$ && $keys =~ ^[0-9]+$ ]] || { echo "bad --rounds or --keys" >&2; exit 2; }

# ---------------------------------------------------------------- clean-up
# Shared by the two halves of the script: the outer one (packages, build, X
# server, report) and the one it runs inside the D-Bus session (AT-SPI bus
# and the measuring), which it calls with --inside.

# PID and everything under it, deepest first.
tree_of() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        tree_of "$child"
    done
    echo "$1"
}

alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

# wait_gone PID SECONDS
wait_gone() {
    local i
    for ((i = 0; i < $2 * 20; i++)); do
        alive "$1" || return 0
        sleep 0.05
    done
    return 1
}

# Ends PID and what it started, children before parents (so that every
# process is reaped by its own parent): SIGTERM, then SIGKILL after 3 s.
stop_tree() {
    local pid
    for pid in $(tree_of "$1"); do
        alive "$pid" || continue
        kill -TERM "$pid" 2>/dev/null || continue
        wait_gone "$pid" 3 || kill -KILL "$pid" 2>/dev/null || true
    done
    return 0
}

fail() {
    echo "bench: $*" >&2
    exit 1
}

STARTED=() # what this half started, in the order started
stopped() {
    [ "$inside" = 1 ] || echo "bench: stopped by a signal; cleaning up" >&2
    exit "$1"
}
trap 'stopped 130' INT
trap 'stopped 143' TERM
trap 'stopped 129' HUP

if [ "$inside" = 1 ]; then
    # ------------------------------------------------------------ inside
    cleanup_inside() {
        local status=$? i
        trap - EXIT INT TERM HUP
        for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
            stop_tree "${STARTED[i]}"
        done
        wait 2>/dev/null || true
        exit "$status"
    }
    trap cleanup_inside EXIT
    # Our own messages go where the outer half's go; the bus daemon's stay in
    # its log.
    exec 2>&9 9>&-
    echo $$ >"$WORK/inside.pid"
    # The bus daemon is our sibling under dbus-run-session; should that one
    # be killed first, the outer half still finds the daemon by this.
    ps -o pid=,comm= --ppid "$PPID" | awk '$2 == "dbus-daemon" { print $1 }' >"$WORK/bus.pid"
    bus_pid=$(head -n1 "$WORK/bus.pid")
    [ -n "$bus_pid" ] || fail "no session bus daemon under dbus-run-session"

    spi=
    for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [ -x "$candidate" ] && { spi=$candidate; break; }
    done
    [ -n "$spi" ] || fail "no at-spi-bus-launcher (package at-spi2-core)"
    "$spi" --launch-immediately >"$WORK/at-spi.log" 2>&1 &
    spi_pid=$!
    STARTED+=("$spi_pid")
    # Asked of the bus itself, so that the question does not start a second
    # launcher through D-Bus activation.
    a11y_up() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
    }
    for _ in $(seq 100); do
        a11y_up && break
        sleep 0.05
    done
    a11y_up || fail "the AT-SPI bus did not come up: $(cat "$WORK/at-spi.log")"

    log=$RESULTS/results.txt
    # measure ROUND PROGRAM: one start, measured, appended to the results.
    measure() {
        local round=$1 name=$2 line pid status=0
        # The desktop's processes, with whatever they start: the only other
        # users of the program's pages that its PSS counts.
        local args=(--quiet "$first_frame_quiet_ms" --log "$RESULTS/$name.log"
            --share-with "$XVFB_PID" --share-with "$bus_pid" --share-with "$spi_pid")
        local cmd
        case $name in
        dayvane) cmd=("$DAYVANE") ;;
        floor) cmd=("$FLOOR") ;;
        gsimplecal) cmd=(unshare --ipc gsimplecal) ;;
        yad) cmd=(yad --calendar) ;;
        zenity) cmd=(zenity --calendar) ;;
        esac
        if [ "$name" = dayvane ] && [ "$keys" -gt 0 ]; then
            args+=(--keys "$keys" --key-quiet "$key_quiet_ms" --key-log "$RESULTS/keys-$round.txt")
        fi
        local try
        for try in 1 2 3; do
            # In the background, so that a signal to this script is handled
            # at once, not after the measurement.
            "$XMEASURE" "${args[@]}" -- "${cmd[@]}" >"$WORK/line" &
            pid=$!
            STARTED+=("$pid")
            status=0
            wait "$pid" || status=$?
            unset 'STARTED[${#STARTED[@]}-1]'
            line=$(cat "$WORK/line")
            [ "$status" -eq 0 ] || fail "round $round, $name: no settled window: $line (see $RESULTS/$name.log)"
            [[ $line == *" late=0 "* ]] && break
            # The window was mapped before its damage watch was in place:
            # a first paint may have gone unseen, so this start is measured
            # again.
            echo "round=$round program=$name try=$try $line" >>"$RESULTS/late.txt"
            printf '  %-10s (the damage watch came late; measuring this start again)\n' "$name"
        done
        [[ $line == *" late=0 "* ]] || fail "round $round, $name: the damage watch came late three times: $line"
        echo "round=$round program=$name $line" >>"$log"
        printf '  %-10s %s\n' "$name" "$line"
    }

    programs=(dayvane floor gsimplecal yad zenity)
    n=${#programs[@]}
    echo "Measuring on $DISPLAY: a warm-up round, then $rounds rounds"
    for ((r = 0; r <= rounds; r++)); do
        if [ $r -eq 0 ]; then echo "round 0 (warm-up, not counted)"; else echo "round $r"; fi
        # Each program goes first in one round of every n, and Dayvane and
        # the floor take turns at following each other.
        for ((i = 0; i < n; i++)); do
            if ((r % 2)); then
                measure $r "${programs[(r + n - i) % n]}"
            else
                measure $r "${programs[(r + i) % n]}"
            fi
        done
    done
    exit 0
fi

# ---------------------------------------------------------------- packages
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-private-dev qt6-qpa-plugins
    qt6-wayland libxcb1-dev libwayland-dev libfontconfig-dev librsvg2-bin libxkbcommon-dev fonts-dejavu-core fontconfig
    libxcb-damage0-dev libxcb-xtest0-dev xvfb dbus at-spi2-core locales procps util-linux
    gsimplecal yad zenity)
source "$ROOT/bench/packages.sh"
install_missing "${packages[@]}"

# ---------------------------------------------------------------- build
# The tests are not needed here, and leaving them out keeps the benchmark
# building while they are being changed.
echo "Building the application and the benchmark programs in $BUILD"
mkdir -p "$BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    >"$BUILD/configure.log" 2>&1 || { cat "$BUILD/configure.log" >&2; exit 1; }
cmake --build "$BUILD" --target dayvane
cmake -S "$ROOT/bench" -B "$TOOLS" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$TOOLS"
DAYVANE=$BUILD/dayvane
FLOOR=$TOOLS/floor
XMEASURE=$TOOLS/xmeasure

# ---------------------------------------------------------------- locale
# Every run is in US English. Where the system has not generated that
# locale, a private copy is compiled once and found through LOCPATH.
if ! locale -a 2>/dev/null | grep -qix 'en_US\.utf-\{0,1\}8'; then
    if [ ! -e "$BUILD/locale/en_US.UTF-8/LC_CTYPE" ]; then
        echo "Compiling the en_US.UTF-8 locale into $BUILD/locale"
        mkdir -p "$BUILD/locale"
        localedef -i en_US -f UTF-8 "$BUILD/locale/en_US.UTF-8"
    fi
    export LOCPATH=$BUILD/locale
fi
# (This shell itself may not see a private locale; it need not.)
{ export LC_ALL=en_US.UTF-8; } 2>/dev/null

# ---------------------------------------------------------------- desktop
WORK=$(mktemp -d)
cleanup() {
    local status=$? i pid
    trap - EXIT INT TERM HUP
    # The inner half first: it ends the program being measured and the
    # AT-SPI bus; dbus-run-session then ends the session bus.
    if [ -s "$WORK/inside.pid" ]; then
        pid=$(cat "$WORK/inside.pid")
        if alive "$pid"; then
            kill -TERM "$pid" 2>/dev/null || true
            wait_gone "$pid" 10 || stop_tree "$pid"
        fi
    fi
    for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
        stop_tree "${STARTED[i]}"
    done
    if [ -s "$WORK/bus.pid" ]; then
        pid=$(cat "$WORK/bus.pid")
        [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = dbus-daemon ] && stop_tree "$pid"
    fi
    wait 2>/dev/null || true
    rm -rf "$WORK"
    exit "$status"
}
trap cleanup EXIT

# Only what the measured programs are given.
for v in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$v"; done
unset WAYLAND_DISPLAY SESSION_MANAGER XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DESKTOP_SESSION \
    GTK_MODULES GTK_THEME GDK_BACKEND GDK_SCALE XMODIFIERS LANGUAGE LANG LC_TIME \
    DBUS_SESSION_BUS_ADDRESS FONTCONFIG_PATH FONTCONFIG_SYSROOT
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No user's settings, fonts or caches: an empty home for every program.
export XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache XDG_DATA_HOME=$WORK/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

# The system's font configuration with a private cache, and no user font
# directories.
mkdir -p "$WORK/fonts/cache"
sed -e '/<cachedir/d' -e '/<dir prefix="xdg"/d' -e '/<dir>~/d' \
    -e 's|<include ignore_missing="yes">conf.d</include>|<include ignore_missing="yes">/etc/fonts/conf.d</include>|' \
    -e "s|</fontconfig>|<cachedir>$WORK/fonts/cache</cachedir></fontconfig>|" \
    /etc/fonts/fonts.conf >"$WORK/fonts/fonts.conf"
export FONTCONFIG_FILE=$WORK/fonts/fonts.conf
echo "Building a private font cache in $WORK/fonts/cache"
fc-cache >"$WORK/fonts/fc-cache.log" 2>&1 || fail "fc-cache failed: $(cat "$WORK/fonts/fc-cache.log")"
[ -n "$(ls "$WORK/fonts/cache")" ] || fail "fc-cache wrote no cache"

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$WORK/display" \
    >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
STARTED+=("$XVFB_PID")
for _ in $(seq 200); do
    [ -s "$WORK/display" ] && break
    sleep 0.05
done
[ -s "$WORK/display" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
export DISPLAY=":$(head -n1 "$WORK/display")"

rm -rf "$RESULTS"
mkdir -p "$RESULTS"
log=$RESULTS/results.txt
export WORK RESULTS DAYVANE FLOOR XMEASURE XVFB_PID
dbus-run-session -- bash "$ROOT/bench/run.sh" --inside --rounds "$rounds" --keys "$keys" \
    9>&2 2>"$RESULTS/session-bus.log" &
STARTED+=($!)
wait $! || fail "the measuring stopped"

# ---------------------------------------------------------------- report
# field PROGRAM NAME: the figure NAME of every counted round of PROGRAM.
field() {
    awk -v p="program=$1" -v k="$2" '$1 != "round=0" && $2 == p {
        for (i = 3; i <= NF; i++) { n = index($i, "="); if (substr($i, 1, n - 1) == k) print substr($i, n + 1) } }' "$log"
}
# The median of the numbers on standard input, or n/a.
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The nearest-rank 95th percentile of the numbers on standard input.
p95() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "n/a"; exit } r = int(0.95 * NR); if (r < 0.95 * NR) r++; print v[r] }'
}
fmt() { [ "$1" = n/a ] && echo n/a || printf "%.${2}f" "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }

programs=(dayvane floor gsimplecal yad zenity)
declare -A label=([dayvane]="Dayvane" [floor]="one-label Qt window (floor)" [gsimplecal]="gsimplecal"
    [yad]="yad --calendar" [zenity]="zenity --calendar")
declare -A ff pss kpss rss cpu
for p in "${programs[@]}"; do
    ff[$p]=$(field "$p" first_frame_ms | median)
    # -1: the pages' frames could not be read (not root).
    pss[$p]=$(field "$p" pss_mib | awk '$1 >= 0' | median)
    kpss[$p]=$(field "$p" kernel_pss_mib | median)
    rss[$p]=$(field "$p" rss_mib | median)
    cpu[$p]=$(field "$p" cpu_ms | median)
done
key_files=()
for ((r = 1; r <= rounds; r++)); do
    [ -f "$RESULTS/keys-$r.txt" ] && key_files+=("$RESULTS/keys-$r.txt")
done
if [ ${#key_files[@]} -gt 0 ]; then
    key_med=$(awk '{ print $1 }' "${key_files[@]}" | median)
    key_p95=$(awk '{ print $1 }' "${key_files[@]}" | p95)
    key_n=$(cat "${key_files[@]}" | wc -l)
else
    key_med=n/a key_p95=n/a key_n=0
fi
key_missed=$(field dayvane key_missed | awk '{ s += $1 } END { print s + 0 }')
# A first-frame ratio round by round, each from two starts of one round.
paired() {
    paste <(field "$1" first_frame_ms) <(field "$2" first_frame_ms) | awk '{ print $1 / $2 }' | median
}

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
mem=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
qt=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo '?')
version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo '?'; }
rev=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?')
[ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no -- src resources CMakeLists.txt 2>/dev/null)" ] && rev="$rev+changes"

{
    echo
    echo "Dayvane $rev, $(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) CPUs, $cpu_model, $mem;"
    echo "Debian $(cat /etc/debian_version), kernel $(uname -r), Qt $qt, gsimplecal $(version_of gsimplecal),"
    echo "yad $(version_of yad), zenity $(version_of zenity), Xvfb 1280x1024x24 with a D-Bus session and the AT-SPI bus;"
    late=0
    [ -f "$RESULTS/late.txt" ] && late=$(wc -l <"$RESULTS/late.txt")
    echo "$rounds rounds after a warm-up, $key_n timed Right presses ($key_missed missed), $late starts measured again;"
    echo "start-up settles after ${first_frame_quiet_ms} ms without damage, a key's repaint after ${key_quiet_ms} ms."
    echo "PSS: shared pages charged among the benchmark's own processes only; kernel PSS: among all on the machine."
    echo
    echo "| program | first frame, ms | ÷ gsimplecal | ÷ floor | PSS, MiB | ÷ gsimplecal | ÷ floor | kernel PSS, MiB | RSS, MiB |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    for p in "${programs[@]}"; do
        echo "| ${label[$p]} | $(fmt "${ff[$p]}" 1) | $(ratio "${ff[$p]}" "${ff[gsimplecal]}") | $(ratio "${ff[$p]}" "${ff[floor]}") |" \
            "$(fmt "${pss[$p]}" 1) | $(ratio "${pss[$p]}" "${pss[gsimplecal]}") | $(ratio "${pss[$p]}" "${pss[floor]}") |" \
            "$(fmt "${kpss[$p]}" 1) | $(fmt "${rss[$p]}" 1) |"
    done
    echo
    echo "Key to settled repaint in Dayvane: median $(fmt "$key_med" 2) ms, p95 $(fmt "$key_p95" 2) ms."
    # With key presses in its run, Dayvane's CPU time is not start-up alone.
    if [ "$keys" -eq 0 ]; then
        printf 'CPU time of a whole run, start to close, median ms:'
        for p in "${programs[@]}"; do printf ' %s %s;' "$p" "$(fmt "${cpu[$p]}" 1)"; done
        echo
    fi
    echo
    verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { if (v == "n/a") { print "n/a"; exit }
        ok = op == "le" ? v <= t : v < t; print ok ? "met" : "NOT met" }'; }
    r=$(ratio "${ff[dayvane]}" "${ff[floor]}")
    echo "first frame, Dayvane / floor: $r (median of the per-round ratios $(fmt "$(paired dayvane floor)" 2)); target <= 1.00: $(verdict "$r" 1.00 le)"
    r=$(ratio "${ff[dayvane]}" "${ff[gsimplecal]}")
    echo "first frame, Dayvane / gsimplecal: $r (median of the per-round ratios $(fmt "$(paired dayvane gsimplecal)" 2)); target <= 0.80: $(verdict "$r" 0.80 le)"
    if [ "$key_med" != n/a ]; then
        echo "key-to-repaint median: $(fmt "$key_med" 2) ms (p95 $(fmt "$key_p95" 2) ms); target <= 1.5 ms: $(verdict "$key_med" 1.5 le)"
    fi
    r=$(ratio "${pss[dayvane]}" "${pss[floor]}")
    echo "PSS, Dayvane / floor: $r; target <= 1.02: $(verdict "$r" 1.02 le)"
} | tee "$RESULTS/table.md"
echo
echo "Raw figures: $RESULTS"

#!/usr/bin/env bash
# What a start and a key cost, counted in instructions, which a shared
# machine can't blur as it blurs time: the real program and the toolkit floor
# (bench/floor.cpp, a Qt window holding one label) run in turn under
# valgrind's callgrind, on an X server of the test's own with openbox
# managing the windows and the AT-SPI bus up, as on a desktop.
#
#   instructions.sh path/to/dayvane path/to/floor [KEYS]
#
# The first frame counts everything from the exec to the end of the last
# frame that the program sends before it goes quiet: callgrind dumps its
# counts after every QBackingStore::flush, so the count stops where the
# frame went out, and work done after it is not part of it. A key counts
# everything that KEYS Right presses start, to the last repaint, divided by
# KEYS. The presses go to whatever window has the focus, as a user's do, and
# the copy of the date they reach is checked against Python's calendar.
#
# With KEEP_CALLGRIND=DIR the dumps are kept in DIR for callgrind_annotate.
#
# No time is measured: a count is the same on a fast or a loaded machine.

# The budgets, in one place. Set on 2026-12-13 under Debian 12's Qt 6.4.2,
# when a Right key counted 0.38 M instructions and the first frame 1.12 of
# the floor's. The key's is the goal it was set to meet; the first frame's
# stands a little above that day's count, short of the goal of 1.05: what
# separates the two is the twelve months' glyphs, rendered and blended.
KEY_BUDGET=400000
FIRST_FRAME_BUDGET=1.15

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
FLOOR=${2:?usage: $0 path/to/dayvane path/to/floor [KEYS]}
KEYS=${3:-50}

command -v valgrind >/dev/null || fail "valgrind is not installed"

# The system's fonts with a cache of the test's own, built before the first
# start, so that neither program rescans fonts that something else on the
# machine has touched since the system's cache was written.
mkdir -p "$WORK/fonts/cache" "$WORK/cache" "$WORK/config" "$WORK/data"
sed -e '/<cachedir/d' -e '/<dir prefix="xdg"/d' -e '/<dir>~/d' \
    -e 's|<include ignore_missing="yes">conf.d</include>|<include ignore_missing="yes">/etc/fonts/conf.d</include>|' \
    -e "s|</fontconfig>|<cachedir>$WORK/fonts/cache</cachedir></fontconfig>|" \
    /etc/fonts/fonts.conf >"$WORK/fonts/fonts.conf"
export FONTCONFIG_FILE=$WORK/fonts/fonts.conf
export XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache XDG_DATA_HOME=$WORK/data
fc-cache >"$WORK/fonts/fc-cache.log" 2>&1 || fail "fc-cache: $(cat "$WORK/fonts/fc-cache.log")"
unset SESSION_MANAGER XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DESKTOP_SESSION LANGUAGE

export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_x 1280x1024
start_atspi
start_manager openbox --sm-disable

# part_ir FILE: the instructions that one of callgrind's dumps counted.
part_ir() {
    sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$1"
}

# The sum of the counts of the dumps of PROGRAM whose number lies in FIRST..LAST.
sum_parts() {
    local program=$1 first=$2 last=$3 sum=0 n file
    for ((n = first; n <= last; n++)); do
        file=$WORK/$program.out.$n
        [ -f "$file" ] || continue
        sum=$((sum + $(part_ir "$file")))
    done
    echo "$sum"
}

# The number of the last dump written, 0 before any.
last_part() {
    local last=0 file n
    for file in "$WORK/$1".out.*; do
        [ -f "$file" ] || continue
        n=${file##*.}
        [ "$n" -gt "$last" ] && last=$n
    done
    echo "$last"
}

# settle PROGRAM PID AFTER: returns once PROGRAM has written a dump past
# number AFTER and then sent no frame for 2 seconds, a long time under
# valgrind.
settle() {
    local before=-1 now i
    for i in $(seq 120); do
        now=$(last_part "$1")
        [ "$now" = "$before" ] && [ "$now" -gt "$3" ] && return 0
        before=$now
        sleep 2
        kill -0 "$2" 2>/dev/null || fail "$1 ended: $(cat "$WORK/$1.err")"
    done
    fail "$1 never settled"
}

# The date that the copy holds after the keys: a month before the day of the
# start, clamped to the month's length, and KEYS days on. libfaketime can't
# pin the day here: it costs either program more instructions at its start
# than the program's own start does.
expected_copy() {
    /usr/bin/python3 - "$KEYS" <<'PY'
import calendar, datetime, sys
today = datetime.date.today()
year, month = (today.year, today.month - 1) if today.month > 1 else (today.year - 1, 12)
start = datetime.date(year, month, min(today.day, calendar.monthrange(year, month)[1]))
print(f"{start + datetime.timedelta(days=int(sys.argv[1])):%A, %B %-d, %Y}")
PY
}

# ended PID: whether the process has ended (it may await its parent's wait).
ended() {
    ! ps -o stat= -p "$1" | grep -qv '^Z'
}

# window_kind TITLE: what a window manager reads of the kind of the window
# titled TITLE: its type, whether it stands for another window, the frame and
# buttons it asks for, its fixed size. Its place is left out: Dayvane centres
# itself.
window_kind() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] || fail "no window titled $1"
    xprop -id "$id" _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR _MOTIF_WM_HINTS WM_NORMAL_HINTS |
        sed -n -e 's/^WM_TRANSIENT_FOR(WINDOW).*/stands for another window/p' \
            -e '/^_NET_WM_WINDOW_TYPE\|^_MOTIF_WM_HINTS\|minimum size\|maximum size/p'
}

# measure PROGRAM PATH TITLE: runs it under callgrind and sets FRAME_IR, KIND
# and, for dayvane, KEY_IR.
measure() {
    local program=$1 path=$2 title=$3 pid frame_parts key_first key_last want got
    want=$(expected_copy)
    LC_ALL=en_US.UTF-8 exec valgrind --tool=callgrind --callgrind-out-file="$WORK/$program.out" \
        --dump-instr=no --dump-line=no --compress-strings=no \
        --dump-after='QBackingStore::flush*' \
        "$path" >"$WORK/$program.stdout" 2>"$WORK/$program.err" &
    pid=$!
    PIDS+=("$pid")
    local end=$((SECONDS + 120))
    until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$end" ] || fail "no window titled $title: $(tail -n 5 "$WORK/$program.err")"
        kill -0 "$pid" 2>/dev/null || fail "$program ended: $(tail -n 5 "$WORK/$program.err")"
        sleep 0.2
    done
    settle "$program" "$pid" 0
    frame_parts=$(last_part "$program")
    [ "$frame_parts" -gt 0 ] || fail "$program sent no frame"
    FRAME_IR=$(sum_parts "$program" 1 "$frame_parts")
    KIND=$(window_kind "$title")

    if [ "$program" = dayvane ]; then
        # The counts since the last frame (the quiet after it) go into a dump
        # of their own, so that the keys' start from nothing.
        callgrind_control --dump=before-keys "$pid" >/dev/null 2>&1
        key_first=$(($(last_part "$program") + 1))
        xdotool key --delay 150 $(printf 'Right %.0s' $(seq "$KEYS"))
        settle "$program" "$pid" "$key_first"
        callgrind_control --dump=after-keys "$pid" >/dev/null 2>&1
        key_last=$(last_part "$program")
        KEY_IR=$(($(sum_parts "$program" "$key_first" "$key_last") / KEYS))

        xdotool key ctrl+c
        # A start just before midnight may have selected the next day's date.
        poll 60 bash -c "got=\$(xclip -o -selection clipboard 2>/dev/null); [ \"\$got\" = '$want' ] || [ \"\$got\" = '$(expected_copy)' ]" ||
            fail "the keys did not all arrive: the copy is '$(xclip -o -selection clipboard 2>/dev/null)', not '$want'"
    fi
    if [ "$program" = dayvane ]; then
        # Closed, it would go on serving the copy.
        kill "$pid"
    else
        # Closed as a window manager's close box closes it, it has to end,
        # as Dayvane does without a copy: the benchmark ends both so.
        close_box "$(xdotool search --onlyvisible --name "$title" | head -n1)"
        poll 60 ended "$pid" || fail "$program did not end when its window was closed"
    fi
    wait "$pid" 2>/dev/null || true
    if [ -n "${KEEP_CALLGRIND:-}" ]; then
        mkdir -p "$KEEP_CALLGRIND"
        cp "$WORK/$program".out* "$KEEP_CALLGRIND/"
    fi
}

measure floor "$FLOOR" '^Dayvane floor$'
FLOOR_IR=$FRAME_IR
FLOOR_KIND=$KIND
measure dayvane "$APP" '^Dayvane$'
DAYVANE_IR=$FRAME_IR
DAYVANE_KIND=$KIND
# The floor stands for what the toolkit costs a window like Dayvane's; a
# window of another kind costs the window manager and Qt other work.
expect_eq "the floor's window is of Dayvane's kind and size" "$FLOOR_KIND" "$DAYVANE_KIND"

ratio=$(awk -v a="$DAYVANE_IR" -v b="$FLOOR_IR" 'BEGIN { printf "%.3f", a / b }')
echo "first frame: Dayvane $DAYVANE_IR, floor $FLOOR_IR instructions: $ratio of the floor's (budget $FIRST_FRAME_BUDGET)"
echo "a Right key: $KEY_IR instructions (budget $KEY_BUDGET)"
awk -v r="$ratio" -v b="$FIRST_FRAME_BUDGET" 'BEGIN { exit !(r <= b) }' ||
    fail "the first frame costs $ratio of the floor's instructions, over the budget of $FIRST_FRAME_BUDGET"
pass "first frame within the budget"
[ "$KEY_IR" -le "$KEY_BUDGET" ] || fail "a key costs $KEY_IR instructions, over the budget of $KEY_BUDGET"
pass "a key within the budget"

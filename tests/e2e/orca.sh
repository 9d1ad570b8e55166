#!/usr/bin/env bash
# What a blind user hears: the real Orca, at its default settings, reading
# the calendar on a desktop of the test's own. Speech Dispatcher hands every
# utterance to a script that appends it to a file, and the test compares
# what was spoken after each action with what should be heard. Orca's own
# debug log, written to a terminal so that nothing waits in a buffer, is
# kept as a second witness. KEEP_WORK=DIR keeps a copy of the run's files
# (speech, logs) for a look after a failure.
source "$(dirname "$0")/lib.sh"

# How many further starts must each be announced.
STARTS=12

mkdir -m 700 -p "$WORK/run" "$WORK/home/.config" "$WORK/home/.local/share" "$WORK/home/.cache" \
    "$WORK/speechd/modules"
export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/run XDG_CONFIG_HOME=$WORK/home/.config \
    XDG_DATA_HOME=$WORK/home/.local/share XDG_CACHE_HOME=$WORK/home/.cache
# No sound device here: what would be played goes nowhere.
echo default_driver=null >"$HOME/.libao"

ORCA_PID= SPEECHD_PID=
finish() {
    # Orca may shrug off SIGTERM; killing its namespace's first process ends
    # every process in the namespace.
    [ -z "$ORCA_PID" ] || kill -KILL "$ORCA_PID" 2>/dev/null || true
    # Speech Dispatcher, told to end, can wait for good on a speech module
    # that has already gone.
    [ -z "$SPEECHD_PID" ] || kill -KILL "$SPEECHD_PID" 2>/dev/null || true
    [ -z "${KEEP_WORK:-}" ] || cp -r "$WORK" "$KEEP_WORK"
    cleanup
}
trap finish EXIT

start_x
# An X server whose last client leaves resets and forgets the accessibility
# bus's address, so the window manager comes first and stays, as on a desktop.
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
for i in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
start_atspi

SPEECH=$WORK/speech
: >"$SPEECH"
# A line for each piece that the speech module is given: it cuts an
# utterance at its line ends. The line goes out in one write: the module may
# end the script of an utterance that a key press cuts short, and a line
# left without its end would run into the next one.
cat >"$WORK/capture" <<SH
#!/bin/sh
line=\$(printf '%s' "\$1" | tr '\n' ' ')
printf '%s\n' "\$line" >>"$SPEECH"
SH
chmod +x "$WORK/capture"
# The system's symbol tables, as a user has them: they make "#" "number".
grep -E '^(SymbolsPreproc|DefaultVolume)' /etc/speech-dispatcher/speechd.conf \
    >"$WORK/speechd/speechd.conf"
cat >>"$WORK/speechd/speechd.conf" <<CONF
AudioOutputMethod "libao"
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
CONF
cat >"$WORK/speechd/modules/capture.conf" <<CONF
GenericExecuteSynth "$WORK/capture \'\$DATA\'"
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "capture"
CONF
speech-dispatcher --run-single --timeout 0 --communication-method unix_socket \
    --socket-path "$WORK/speechd.sock" --config-dir "$WORK/speechd" --log-dir "$WORK/speechd" \
    --module-dir /usr/lib/speech-dispatcher-modules >"$WORK/speechd.out" 2>&1 &
SPEECHD_PID=$!
PIDS+=($!)
export SPEECHD_ADDRESS="unix_socket:$WORK/speechd.sock"
for i in $(seq 200); do
    [ -S "$WORK/speechd.sock" ] && break
    sleep 0.05
done
[ -S "$WORK/speechd.sock" ] || fail "speech-dispatcher did not start: $(cat "$WORK/speechd.out")"

# Orca will not start while another Orca of the same user runs anywhere on
# the machine, so it gets a PID namespace of its own.
unshare --pid --fork --kill-child --mount-proc \
    script --quiet --flush --command "orca --debug-file /dev/stdout" "$WORK/orca.log" \
    </dev/null >/dev/null 2>"$WORK/orca.err" &
ORCA_PID=$!

# The utterances from line $1 on, each with its spaces collapsed.
spoken_since() {
    tail -n +"$1" "$SPEECH" | sed -e 's/  */ /g' -e 's/^ //' -e 's/ $//'
}

# wait_for_speech FROM TEXT: waits until TEXT is spoken from line FROM on.
wait_for_speech() {
    local i
    for i in $(seq 300); do
        spoken_since "$1" | grep -qxF -- "$2" && return 0
        sleep 0.1
    done
    return 1
}

wait_for_speech 1 "Screen reader on." ||
    fail "Orca did not start: $(tail -n 5 "$WORK/orca.err" "$WORK/speechd.out")"

# heard NAME FROM EXPECTED...: what was spoken from line FROM on, once its
# last utterance has come, is exactly EXPECTED.
heard() {
    local name=$1 from=$2
    shift 2
    local expected
    expected=$(printf '%s\n' "$@")
    wait_for_speech "$from" "${!#}" || true
    expect_eq "$name" "$(spoken_since "$from")" "$expected"
}

mark() {
    echo $(($(wc -l <"$SPEECH") + 1))
}

# Today is Tuesday 31 March 2026; the calendar opens a month earlier,
# clamped to the end of February. On opening, the title and what the
# window is come first, then the date in full and the panel's information.
opening=("Dayvane frame." "Calendar." "Saturday, February 28, 2026."
    "is day number 59 of the year." "That was colon: 31 days ago.")
from=$(mark)
start_app
heard "the opening: the title, what the window is, the date in full, then the panel's information" \
    "$from" "${opening[@]}"

# Each row: the key, then what is heard after it. Orca echoes some keys by
# name.
rows=(
    "Right|the next day, then its information, each once|Sunday, March 1, 2026.|is day number 60 of the year.|That was colon: 30 days ago."
    "Next|a month on, after the key's name|page down|Wednesday, April 1, 2026.|is day number 91 of the year.|Days until then colon: 1."
    "h|today, after the key's name|h|Tuesday, March 31, 2026.|is day number 90 of the year.|That's today!"
    "KP_Enter|where am I: the date, then the same information|return|table.|table cell.|Tuesday, March 31, 2026.|is day number 90 of the year.|That's today!"
)
for row in "${rows[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    from=$(mark)
    xdotool key "${fields[0]}"
    heard "${fields[0]}: ${fields[1]}" "$from" "${fields[@]:2}"
done

grep -q 'SPEECH OUTPUT:.*Saturday, February 28, 2026' "$WORK/orca.log" ||
    fail "Orca's debug log does not show the opening"
pass "Orca's debug log shows the opening"

if grep -i 'accessib' "$WORK/app.err"; then
    fail "accessibility warnings on stderr"
fi
pass "no accessibility warnings on stderr"

xdotool key Escape
wait_exit 20

# Every start is announced, as the first one was.
heard_starts=0
for n in $(seq "$STARTS"); do
    from=$(mark)
    start_app
    if wait_for_speech "$from" "${opening[-1]}" &&
        [ "$(spoken_since "$from" | grep -vxF escape)" = "$(printf '%s\n' "${opening[@]}")" ]; then
        heard_starts=$((heard_starts + 1))
    else
        echo "start $n: heard: $(spoken_since "$from" | tr '\n' '|')" >&2
    fi
    xdotool key Escape
    wait_exit 20
done
expect_eq "every start is announced (heard of $STARTS)" "$heard_starts" "$STARTS"

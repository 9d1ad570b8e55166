#!/usr/bin/env bash
# No environment write once a second thread runs: getenv takes no lock, and
# a write while fontconfig reads the environment on another thread can crash
# the start. The library preloaded with the program ends it with status 86
# at the first such write; each row starts the program and closes it.
source "$(dirname "$0")/lib.sh"
PRELOAD=${2:?usage: $0 path/to/dayvane path/to/libenvwrites.so}

start_x
# name | environment for the program
rows=(
    "a start from a terminal|"
    "a start from a launcher, with a startup-notification id|DESKTOP_STARTUP_ID=launcher-1_TIME0"
    "a start with accessibility on|atspi"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name setting <<<"$row"
    case $setting in
    atspi) start_atspi ;;
    ?*) export "${setting?}" ;;
    esac
    start_app
    win=$(wait_window)
    close_box "$win"
    wait_exit 10
    grep -q '^envwrites:' "$WORK/app.err" && fail "$name: $(grep '^envwrites:' "$WORK/app.err")"
    expect_eq "$name: no environment write after the first thread" "$STATUS" 0
    unset DESKTOP_STARTUP_ID
done

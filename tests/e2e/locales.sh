#!/usr/bin/env bash
# The program started in glibc locales of each kind that Qt alone gets
# wrong: read back through a clipboard client and over AT-SPI, against
# glibc's own names for the locale.
source "$(dirname "$0")/lib.sh"

start_x
start_atspi

rows=(
    "sr_RS.UTF-8@latin script"
    "uz_UZ.UTF-8@cyrillic script"
    "ber_DZ.UTF-8 glibc"
    "oc_FR.UTF-8 glibc"
    "wa_BE@euro glibc"
    "ru_RU.KOI8-R script"
    "ar_EG.UTF-8 rtl"
    "he_IL.UTF-8 rtl"
    "bo_CN.UTF-8 tall"
    "my_MM.UTF-8 tall"
)
taken="(taken by another program)"
for row in "${rows[@]}"; do
    read -r name kind <<<"$row"
    LOCALE=$name start_app
    win=$(wait_window)
    xdotool windowfocus --sync "$win"
    xdotool key ctrl+c
    copy=
    for i in $(seq 100); do
        copy=$(timeout 5 xclip -o -selection clipboard 2>/dev/null) || true
        [ -n "$copy" ] && [ "$copy" != "$taken" ] && break
        sleep 0.05
    done
    /usr/bin/python3 "$HERE/locales.py" "$name" "$kind" "$copy" 2>"$WORK/locales.err" ||
        fail "$(cat "$WORK/locales.err") (program: $(cat "$WORK/app.err"))"
    # After Esc it serves the copy until another program takes the clipboard.
    xdotool key Escape
    # In the foreground, so that it stays this script's own child; it ends
    # when the next row's copy takes the clipboard from it.
    echo "$taken" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
    PIDS+=($!)
    wait_exit 5
done

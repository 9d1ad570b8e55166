#!/usr/bin/env bash
# The real window on a real X server: caption, class, fixed size, centring,
# the panel drawn without any image-format plugin, and the close box ending
# the program with status 0.
source "$(dirname "$0")/lib.sh"

start_x 1000x800
start_app
win=$(wait_window)

expect_eq "WM_NAME" "$(xprop -id "$win" WM_NAME)" 'WM_NAME(STRING) = "Dayvane"'
expect_eq "_NET_WM_NAME" "$(xprop -id "$win" _NET_WM_NAME)" '_NET_WM_NAME(UTF8_STRING) = "Dayvane"'
expect_eq "WM_CLASS" "$(xprop -id "$win" WM_CLASS)" 'WM_CLASS(STRING) = "dayvane", "Ordwyn Dayvane"'
# A normal window, which every desktop lists and switches to, tied to no
# other window.
expect_eq "a normal window" "$(xprop -id "$win" _NET_WM_WINDOW_TYPE)" \
    '_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL'
expect_eq "transient for no window" "$(xprop -id "$win" WM_TRANSIENT_FOR)" 'WM_TRANSIENT_FOR:  not found.'
# A close box as its only button: the Motif functions (flag 1) allow
# closing (0x20) and neither minimising (0x08) nor maximising (0x10).
read -r motif_flags motif_functions <<<"$(xprop -id "$win" _MOTIF_WM_HINTS | sed 's/.*= //' | cut -d, -f1-2 | tr -d ,)"
expect_eq "the manager may close it, and neither minimise nor maximise it" \
    "$((motif_flags & 1)) $((motif_functions & 0x38))" "1 $((0x20))"

icons=$(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort | tr '\n' ' ')
expect_eq "the application icon in both sizes" "$icons" "Icon (16 x 16) Icon (32 x 32) "
# Desktops on X11 match the window to its desktop entry by class.
grep -qx 'StartupWMClass=Ordwyn Dayvane' "$HERE/../../resources/com.ordwyn.Dayvane.desktop.in" ||
    fail "the desktop entry's StartupWMClass is not the window's class"
pass "the desktop entry names the window's class"
# Menus, docks and GNOME's top bar call the program by the entry's Name; the
# maker belongs in the metadata.
entry=$HERE/../../resources/com.ordwyn.Dayvane.desktop.in
expect_eq "the desktop entry's Name is the window's title" "$(sed -n 's/^Name=//p' "$entry")" Dayvane
expect_eq "the desktop entry says what the program is" "$(sed -n 's/^GenericName=//p' "$entry")" Calendar

hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q 'program specified minimum size: 564 by 671' <<<"$hints" || fail "minimum size: $hints"
grep -q 'program specified maximum size: 564 by 671' <<<"$hints" || fail "maximum size: $hints"
pass "fixed size 564 x 671"

eval "$(xdotool getwindowgeometry --shell "$win")"
expect_eq "size" "${WIDTH}x${HEIGHT}" "564x671"
# Centred on the 1000 x 800 screen, to the pixel that rounding allows.
[ "$X" -ge 217 ] && [ "$X" -le 219 ] && [ "$Y" -ge 63 ] && [ "$Y" -le 66 ] ||
    fail "not centred: at $X,$Y"
pass "centred at $X,$Y"

# The panel is drawn, its frame's left edge standing out from the fill
# beside it; and no image-format plugin was loaded for it (each would cost
# the start time and memory of a plugin and its decoder library).
/usr/bin/python3 - "$win" <<'PY' || fail "the panel's frame was not drawn"
import sys, time
from Xlib import X, display
w = display.Display().create_resource_object('window', int(sys.argv[1]))
pixel = lambda x, y: w.get_image(x, y, 1, 1, X.ZPixmap, 0xffffffff).data[:3]
deadline = time.monotonic() + 10
while pixel(1, 650) == pixel(280, 650):
    if time.monotonic() > deadline:
        sys.exit(1)
    time.sleep(0.05)
PY
pass "the panel's frame is drawn"
program=
for pid in $(ps -o pid= --ppid "$APP_PID") "$APP_PID"; do
    [ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$APP")" ] && program=$pid
done
[ -n "$program" ] || fail "the program's process was not found"
plugins=$(grep -o '[^ ]*/imageformats/[^ ]*' "/proc/$program/maps" | sort -u | tr '\n' ' ' || true)
expect_eq "image-format plugins loaded" "$plugins" ""

close_box "$win"
wait_exit 5
expect_eq "close box ends the program with status 0" "$STATUS" 0

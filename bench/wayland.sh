#!/usr/bin/env bash
# Dayvane on Wayland: natively against the same build through XWayland,
# under one headless sway.
#
#   bench/wayland.sh                    a warm-up round and 7 rounds, build-bench/dayvane
#   bench/wayland.sh --rounds N         N rounds (at least 1)
#   bench/wayland.sh --app PATH         another build of the program
#
# Installs whatever is missing from Debian's archive, builds the program
# into build-bench/ unless --app names one and the benchmark's memory counter
# (bench/pss.cpp) into build-bench/bench-tools/, starts a headless sway with
# its Xwayland (tests/e2e/sway.sh) and starts the program natively and
# through XWayland, once each per round, the order swapped every round, in
# US English with today pinned. It prints the medians of the run and the
# native/XWayland ratios; compare only figures from the same run. The raw
# figures stay in build-bench/wayland-results.txt.
#
# The first frame is taken the same way in both modes, from what the
# compositor puts on the screen. Each start is watched by a client of sway's
# screen capture (wlr-screencopy, copy_with_damage): sway copies the output
# into a buffer of the watcher's whenever it has drawn something new on it,
# and stamps the copy with the time of that output frame (CLOCK_MONOTONIC,
# the clock that the exec is timed on). The first frame is the time, from
# the exec, of the last output frame whose picture differs from the one
# before it, up to one second after the window is mapped; it must be
# followed by 200 ms without a change, or the start counts as unsettled and
# the run fails. So each mode is timed to the moment the screen shows the
# window as it stays, whoever drew it last: Qt's first committed buffer
# natively, Xwayland's copy of the X window's first paint through XWayland.
# A committed buffer that sway does not show yet, or a repaint that changes
# no pixel, is no change. The watcher costs the program nothing: sway makes
# the copy, in sway, only on frames that changed; the output is headless,
# 1280x720 at 60 Hz, so a change shows at sway's next frame, at most 16.7 ms
# after the commit, in both modes alike. Beside it the table gives the first
# change (the first output frame that differs) and the time at which sway
# announced the window as mapped over its IPC.
#
# The memory is read one second after the map: the PSS counted among the
# benchmark's own processes, as bench/run.sh counts it (bench/pss.h), here
# the program, sway and Xwayland (which runs in both modes); beside it the
# kernel's PSS, divided among every process on the machine, and RSS.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=7
app=
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --app) app=${2:?}; shift 2 ;;
    *)
        sed -n '2,7s/^# \{0,1\}//p' "$0" >&2
        exit 2
        ;;
    esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "bad --rounds" >&2; exit 2; }

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-private-dev qt6-qpa-plugins
    qt6-wayland libxcb1-dev libwayland-dev libfontconfig-dev librsvg2-bin libxkbcommon-dev fonts-dejavu-core fontconfig
    libxcb-damage0-dev libxcb-xtest0-dev sway xwayland wtype libfaketime python3 python3-xlib
    locales-all procps util-linux)
source "$ROOT/bench/packages.sh"
install_missing "${packages[@]}"

BUILD=$ROOT/build-bench
mkdir -p "$BUILD"
if [ -z "$app" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$BUILD" --target dayvane >/dev/null
    app=$BUILD/dayvane
fi
cmake -S "$ROOT/bench" -B "$BUILD/bench-tools" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD/bench-tools" --target pss >/dev/null
export PSS_TOOL=$BUILD/bench-tools/pss
# The library that keeps libfaketime from leaving objects behind, built with
# the tests; build-bench has no tests, so it gets one of its own.
if [ -z "${DAYVANE_FAKETIME_LOCAL:-}" ]; then
    export DAYVANE_FAKETIME_LOCAL=$BUILD/libfaketimelocal.so
    g++ -std=c++20 -O2 -shared -fPIC -Wall -Wextra -o "$DAYVANE_FAKETIME_LOCAL" \
        "$ROOT/tests/faketimelocal.cpp" -ldl
fi

source "$ROOT/tests/e2e/lib.sh" "$(realpath "$app")"
source "$ROOT/tests/e2e/sway.sh"
start_sway

# Xwayland, which wlroots starts apart from sway (it is not sway's child):
# the X server of sway's display, found by that display on its command line.
xwayland_pid=
for _ in $(seq 100); do
    xwayland_pid=$(ps -eo pid=,args= | awk -v d="$XWAYLAND_DISPLAY" '$2 ~ /Xwayland$/ {
        for (i = 3; i <= NF; i++) if ($i == d) { print $1; exit } }')
    [ -n "$xwayland_pid" ] && break
    sleep 0.05
done
[ -n "$xwayland_pid" ] || fail "no Xwayland for display $XWAYLAND_DISPLAY"
export SHARE_WITH="$SWAY_PID $xwayland_pid"

# The program runs pinned, as in the tests; the measuring does not.
mapfile -t pinned_environment < <(pinned env | grep -E '^(LD_PRELOAD|FAKETIME|LC_ALL)')

# measure ROUND ROW: one start; prints "ROUND ROW name=value...".
measure() {
    local round=$1 row=$2 environment=(env -u DISPLAY -u QT_QPA_PLATFORM)
    [ "$row" = native ] || environment=(env DISPLAY="$XWAYLAND_DISPLAY" QT_QPA_PLATFORM=xcb)
    echo -n "$round $row "
    "${environment[@]}" /usr/bin/python3 - "$APP" "${pinned_environment[@]}" <<'PY'
import json, mmap, os, select, socket, struct, subprocess, sys, time, zlib

app, pinned = sys.argv[1], sys.argv[2:]
QUIET = 0.2      # s without a change that ends a frame
AFTER_MAP = 1.0  # s from the map to the memory reading and the end of the watch


def fail(message):
    sys.exit(f'wayland bench: {message}')


# ---- sway's IPC: the window's map
ipc = socket.socket(socket.AF_UNIX)
ipc.connect(os.environ['SWAYSOCK'])


def ipc_send(kind, payload):
    data = payload.encode()
    ipc.sendall(b'i3-ipc' + struct.pack('=II', len(data), kind) + data)


def ipc_receive():
    head = b''
    while len(head) < 14:
        chunk = ipc.recv(14 - len(head))
        if not chunk:
            fail('sway went away')
        head += chunk
    length, kind = struct.unpack('=II', head[6:])
    body = b''
    while len(body) < length:
        body += ipc.recv(length - len(body))
    return kind, json.loads(body)


ipc_send(2, '["window"]')  # SUBSCRIBE
ipc_receive()

# ---- sway's screen capture: what the output shows, and when
path = os.environ['WAYLAND_DISPLAY']
if not path.startswith('/'):
    path = os.path.join(os.environ['XDG_RUNTIME_DIR'], path)
wl = socket.socket(socket.AF_UNIX)
wl.connect(path)
wl_pending = b''
next_id = 2


def new_id():
    global next_id
    next_id += 1
    return next_id - 1


def wl_send(obj, opcode, payload=b'', fds=()):
    message = struct.pack('=II', obj, (8 + len(payload)) << 16 | opcode) + payload
    if fds:
        socket.send_fds(wl, [message], list(fds))
    else:
        wl.sendall(message)


def wl_string(text):
    data = text.encode() + b'\0'
    return struct.pack('=I', len(data)) + data + b'\0' * (-len(data) % 4)


def wl_events():
    """The messages that have come in: (object, opcode, arguments)."""
    global wl_pending
    data = wl.recv(1 << 16)
    if not data:
        fail('the compositor closed the capture connection')
    wl_pending += data
    while len(wl_pending) >= 8:
        obj, word = struct.unpack_from('=II', wl_pending)
        size = word >> 16
        if len(wl_pending) < size:
            break
        yield obj, word & 0xffff, wl_pending[8:size]
        wl_pending = wl_pending[size:]


registry = new_id()
wl_send(1, 1, struct.pack('=I', registry))  # wl_display.get_registry
sync = new_id()
wl_send(1, 0, struct.pack('=I', sync))  # wl_display.sync
offered = {}
while sync:
    for obj, opcode, args in wl_events():
        if obj == registry and opcode == 0:  # global
            name, length = struct.unpack_from('=II', args)
            interface = args[8:8 + length - 1].decode()
            version, = struct.unpack_from('=I', args, 8 + length + (-length % 4))
            offered.setdefault(interface, (name, version))
        elif obj == sync and opcode == 0:  # done
            sync = 0
        elif obj == 1 and opcode == 0:
            fail('the compositor refused the capture client')


def bind(interface, version):
    if interface not in offered or offered[interface][1] < version:
        fail(f'the compositor offers no {interface} of version {version}')
    obj = new_id()
    wl_send(registry, 0, struct.pack('=I', offered[interface][0]) + wl_string(interface)
            + struct.pack('=II', version, obj))
    return obj


shm = bind('wl_shm', 1)
output = bind('wl_output', 1)
manager = bind('zwlr_screencopy_manager_v1', 3)
frame = buffer = 0
picture = None
size = None


def capture():
    global frame
    frame = new_id()
    wl_send(manager, 0, struct.pack('=IiI', frame, 0, output))  # capture_output, no cursor


def on_capture_event(opcode, args):
    """A picture's time and checksum once one is ready, else None."""
    global buffer, picture, size
    if opcode == 0:  # buffer: format, width, height, stride
        size = struct.unpack('=IIII', args)
    elif opcode == 6:  # buffer_done: copy as soon as damage comes
        if not buffer:
            form, width, height, stride = size
            fd = os.memfd_create('dayvane-bench-capture')
            os.ftruncate(fd, stride * height)
            picture = mmap.mmap(fd, stride * height)
            pool = new_id()
            wl_send(shm, 0, struct.pack('=Ii', pool, stride * height), fds=[fd])  # create_pool
            os.close(fd)
            buffer = new_id()
            wl_send(pool, 0, struct.pack('=IiiiiI', buffer, 0, width, height, stride, form))
        wl_send(frame, 2, struct.pack('=I', buffer))  # copy_with_damage
    elif opcode == 2:  # ready: the output frame's time
        high, low, nanoseconds = struct.unpack('=III', args)
        ready = ((high << 32) | low) + nanoseconds / 1e9, zlib.crc32(picture)
        wl_send(frame, 1)  # destroy
        capture()
        return ready
    elif opcode == 3:  # failed
        wl_send(frame, 1)
        capture()
    return None


# The screen as it stands, once nothing has changed for a while: the last
# start's window is gone.
capture()
screen = None
quiet_since = time.monotonic()
while time.monotonic() - quiet_since < 0.3:
    if select.select([wl], [], [], 0.3)[0]:
        for obj, opcode, args in wl_events():
            if obj == frame and (ready := on_capture_event(opcode, args)):
                screen = ready[1]
                quiet_since = time.monotonic()
if screen is None:
    fail('the capture never showed the screen')

start = time.monotonic()
program = subprocess.Popen(['env', *pinned, app], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
mapped = None
changes = []
deadline = start + 60  # a program that never maps a window fails the round
while (now := time.monotonic()) < deadline:
    readable = select.select([ipc, wl], [], [], deadline - now)[0]
    if ipc in readable:
        kind, event = ipc_receive()
        if (mapped is None and event.get('change') == 'new'
                and event['container'].get('pid') == program.pid):
            mapped = time.monotonic()
            deadline = mapped + AFTER_MAP
    if wl in readable:
        for obj, opcode, args in wl_events():
            if obj == frame and (ready := on_capture_event(opcode, args)):
                if ready[1] != screen:
                    changes.append(ready[0])
                    screen = ready[1]
if mapped is None:
    program.kill()
    fail(f'{app} mapped no window within 60 s')
memory = subprocess.run([os.environ['PSS_TOOL'], str(program.pid)]
                        + [arg for pid in os.environ['SHARE_WITH'].split()
                           for arg in ('--share-with', pid)],
                        capture_output=True, text=True)
program.terminate()
program.wait()
if memory.returncode != 0:
    fail(f'no memory figures: {memory.stderr.strip()}')
if not changes:
    fail('the window never showed on the screen')
if changes[-1] > deadline - QUIET:
    fail(f'the window still changed {(deadline - changes[-1]) * 1000:.0f} ms before the end of the watch')
print(f'first_frame_ms={(changes[-1] - start) * 1000:.1f} first_change_ms={(changes[0] - start) * 1000:.1f}'
      f' changes={len(changes)} mapped_ms={(mapped - start) * 1000:.1f} {memory.stdout.strip()}')
PY
}

results=$BUILD/wayland-results.txt
: >"$results"
echo "Measuring on a headless sway: a warm-up round, then $rounds rounds"
for round in $(seq 0 "$rounds"); do
    rows=(native xwayland)
    ((round % 2)) && rows=(xwayland native)
    for row in "${rows[@]}"; do
        line=$(measure "$round" "$row") || fail "round $round, $row: the measuring failed"
        echo "  $line"
        echo "$line" >>"$results"
    done
done

echo
/usr/bin/python3 - "$results" <<'PY'
import statistics, sys

rounds = {}
for line in open(sys.argv[1]):
    round_, row, *pairs = line.split()
    if round_ != '0':  # the warm-up
        rounds.setdefault(row, {})[int(round_)] = {k: float(v) for k, v in (p.split('=') for p in pairs)}


def column(row, key):
    return [figures[key] for figures in rounds[row].values()]


def median(row, key):
    return statistics.median(column(row, key))


print(f'{len(rounds["native"])} rounds after a warm-up; first frame: the last change on the screen,'
      ' from the exec, before 200 ms without one')
print('PSS: shared pages charged among the program, sway and Xwayland; kernel PSS: among all on the machine')
print()
print('| row | first frame, ms | min–max | first change, ms | window announced, ms'
      ' | PSS, MiB | kernel PSS, MiB | RSS, MiB |')
print('|---|---:|---:|---:|---:|---:|---:|---:|')
for row in ('native', 'xwayland'):
    frames = column(row, 'first_frame_ms')
    print(f'| {row} | {median(row, "first_frame_ms"):.1f} | {min(frames):.1f}–{max(frames):.1f}'
          f' | {median(row, "first_change_ms"):.1f} | {median(row, "mapped_ms"):.1f}'
          f' | {median(row, "pss_mib"):.1f} | {median(row, "kernel_pss_mib"):.1f} | {median(row, "rss_mib"):.1f} |')
ratios = {key: median('native', key) / median('xwayland', key)
          for key in ('first_frame_ms', 'first_change_ms', 'mapped_ms', 'pss_mib', 'kernel_pss_mib', 'rss_mib')}
print(f'| native / xwayland | {ratios["first_frame_ms"]:.2f} | | {ratios["first_change_ms"]:.2f}'
      f' | {ratios["mapped_ms"]:.2f} | {ratios["pss_mib"]:.2f} | {ratios["kernel_pss_mib"]:.2f}'
      f' | {ratios["rss_mib"]:.2f} |')
print()
paired = statistics.median(rounds['native'][r]['first_frame_ms'] / rounds['xwayland'][r]['first_frame_ms']
                           for r in rounds['native'] if r in rounds['xwayland'])


def verdict(value):
    return 'met' if value <= 1.0 else 'NOT met'


print(f'first frame, native / XWayland: {ratios["first_frame_ms"]:.2f} (median of the per-round ratios'
      f' {paired:.2f}); target <= 1.00: {verdict(ratios["first_frame_ms"])}')
print(f'PSS, native / XWayland: {ratios["pss_mib"]:.2f}; target <= 1.00: {verdict(ratios["pss_mib"])}')
PY

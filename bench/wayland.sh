#!/usr/bin/env bash
# Dayvane on Wayland: natively against the same build through XWayland,
# under one headless sway.
#
#   bench/wayland.sh                    7 rounds, build-bench/dayvane
#   bench/wayland.sh --rounds N         N rounds (at least 1)
#   bench/wayland.sh --app PATH         another build of the program
#
# Builds the program into build-bench/ unless --app names one, starts a
# headless sway with its Xwayland (tests/e2e/sway.sh) and starts the program
# in turn natively and through XWayland, once each per round, in US English
# with today pinned. For each start it takes the time from the exec to
# sway's announcement of the mapped window (natively the first frame the
# program commits; through XWayland the X map, which comes before the first
# paint, so that figure flatters XWayland), then PSS and RSS one second
# after the map. It prints the medians of the run and the native/XWayland
# ratios; compare only figures from the same run. It needs the build and
# test packages of build.sh (./build.sh test installs them).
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

if [ -z "$app" ]; then
    cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$ROOT/build-bench" --target dayvane >/dev/null
    app=$ROOT/build-bench/dayvane
fi
# The library that keeps libfaketime from leaving objects behind, built with
# the tests; build-bench has no tests, so it gets one of its own.
if [ -z "${DAYVANE_FAKETIME_LOCAL:-}" ]; then
    mkdir -p "$ROOT/build-bench"
    export DAYVANE_FAKETIME_LOCAL=$ROOT/build-bench/libfaketimelocal.so
    g++ -std=c++20 -O2 -shared -fPIC -Wall -Wextra -o "$DAYVANE_FAKETIME_LOCAL" \
        "$ROOT/tests/faketimelocal.cpp" -ldl
fi

source "$ROOT/tests/e2e/lib.sh" "$(realpath "$app")"
source "$ROOT/tests/e2e/sway.sh"
start_sway

# The program runs pinned, as in the tests; the measuring does not.
mapfile -t pinned_environment < <(pinned env | grep -E '^(LD_PRELOAD|FAKETIME|LC_ALL)')

# measure ROW: one start; prints "ROW MILLISECONDS PSS_KIB RSS_KIB".
measure() {
    local row=$1 environment=(env -u DISPLAY -u QT_QPA_PLATFORM)
    [ "$row" = native ] || environment=(env DISPLAY="$XWAYLAND_DISPLAY" QT_QPA_PLATFORM=xcb)
    "${environment[@]}" /usr/bin/python3 - "$row" "$APP" "${pinned_environment[@]}" <<'PY'
import json, os, socket, struct, subprocess, sys, time

row, app, pinned = sys.argv[1], sys.argv[2], sys.argv[3:]
ipc = socket.socket(socket.AF_UNIX)
# A program that never maps a window fails the round instead of hanging it.
ipc.settimeout(60)
ipc.connect(os.environ['SWAYSOCK'])
MAGIC = b'i3-ipc'

def send(kind, payload):
    data = payload.encode()
    ipc.sendall(MAGIC + struct.pack('=II', len(data), kind) + data)

def receive():
    head = b''
    while len(head) < 14:
        head += ipc.recv(14 - len(head))
    length, kind = struct.unpack('=II', head[6:])
    body = b''
    while len(body) < length:
        body += ipc.recv(length - len(body))
    return kind, json.loads(body)

send(2, '["window"]')  # SUBSCRIBE
receive()
start = time.monotonic()
program = subprocess.Popen(['env', *pinned, app], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while True:
    kind, event = receive()
    if event.get('change') == 'new' and event['container'].get('pid') == program.pid:
        mapped = time.monotonic()
        break
time.sleep(1)
memory = {}
with open(f'/proc/{program.pid}/smaps_rollup') as rollup:
    for line in rollup:
        key, _, value = line.partition(':')
        memory[key] = int(value.split()[0])
program.terminate()
program.wait()
print(row, f'{(mapped - start) * 1000:.1f}', memory['Pss'], memory['Rss'])
PY
}

results=$WORK/results
for round in $(seq "$rounds"); do
    for row in native xwayland; do
        measure $row >>"$results"
    done
done

/usr/bin/python3 - "$results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    row, ms, pss, rss = line.split()
    rows.setdefault(row, []).append((float(ms), int(pss) / 1024, int(rss) / 1024))
median = {row: [statistics.median(v[i] for v in values) for i in range(3)]
          for row, values in rows.items()}
print(f'{len(rows["native"])} rounds')
print('| row | window mapped, median ms | PSS, median MiB | RSS, median MiB |')
print('|---|---:|---:|---:|')
for row in ('native', 'xwayland'):
    print(f'| {row} | {median[row][0]:.1f} | {median[row][1]:.1f} | {median[row][2]:.1f} |')
n, x = median['native'], median['xwayland']
print(f'| native / xwayland | {n[0] / x[0]:.2f} | {n[1] / x[1]:.2f} | {n[2] / x[2]:.2f} |')
PY

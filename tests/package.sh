#!/usr/bin/env bash
# The Debian package as a user meets it: built from a clean copy of the
# source tree, passed by lintian, installed with apt, started from PATH and
# from its desktop entry on an X server of the test's own, then purged
# without a trace.
#
#   tests/package.sh SOURCE_DIR
#
# Installs into the system, so it needs root, and it leaves alone a machine
# where Dayvane is installed already.
SRC=$(cd "${1:?usage: $0 SOURCE_DIR}" && pwd)
# lib.sh's program is the name a user types, found on PATH.
source "$SRC/tests/e2e/lib.sh" dayvane

SKIP=77
LOCK=/run/lock/dayvane-package-test.lock
DESKTOP_ENTRY=/usr/share/applications/com.ordwyn.Dayvane.desktop
INSTALLED=

skip() {
    echo "SKIP: $*"
    exit "$SKIP"
}

# Purged on every way out once installed, after the programs started here
# have been ended.
finish() {
    cleanup
    if [ -n "$INSTALLED" ]; then
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 purge -y -q dayvane \
            >/dev/null 2>&1 || echo "could not purge dayvane" >&2
    fi
}
trap finish EXIT

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"

# dpkg-buildpackage writes into the parent of the tree it builds, so the
# copy gets a folder of its own; apt reads the .deb as its _apt user.
chmod 755 "$WORK"
mkdir "$WORK/dayvane"
if git -C "$SRC" rev-parse --git-dir >/dev/null 2>&1; then
    # What a clone holds, with the work in progress but without build trees.
    git -C "$SRC" ls-files -z --cached --others --exclude-standard |
        tar -C "$SRC" --null --files-from=- --ignore-failed-read -cf - |
        tar -C "$WORK/dayvane" -xf -
else
    tar -C "$SRC" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$WORK/dayvane" -xf -
fi

start=$SECONDS
(cd "$WORK/dayvane" && dpkg-buildpackage -us -uc -b) >"$WORK/build.log" 2>&1 ||
    fail "dpkg-buildpackage: $(tail -n 40 "$WORK/build.log")"
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$WORK/dayvane/debian/changelog" -S Version)
deb="$WORK/dayvane_${version}_${arch}.deb"
changes="$WORK/dayvane_${version}_${arch}.changes"
[ -f "$deb" ] || fail "no $(basename "$deb") was built: $(ls "$WORK")"
pass "dpkg-buildpackage built $(basename "$deb") in $((SECONDS - start)) s"

# Infos and pedantic findings are shown for the log; errors and warnings fail.
lintian --info --pedantic --fail-on error,warning "$changes" >"$WORK/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$WORK/lintian.log")"
grep -v '^running with root privileges' "$WORK/lintian.log" || true
pass "lintian: no errors, no warnings"

# Other runs of this test on the machine install the same package: one at a
# time from here to the purge. The lock's descriptor is kept from every
# process started below, so none of them can hold it on.
exec 8>"$LOCK"
flock -w 900 8 || fail "another run held $LOCK for 15 minutes"

status=$(dpkg-query -W -f='${db:Status-Status}' dayvane 2>/dev/null) || true
case $status in
"" | not-installed) ;;
*) skip "dayvane is on this machine already ($status); the test would remove it" ;;
esac
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -tf - | sed -n 's|^\./|/|; /[^/]$/p')
for f in $files; do
    if [ -e "$f" ]; then
        skip "$f is on this machine already; the test would remove it"
    fi
done

INSTALLED=1
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
    --no-install-recommends "$deb" >"$WORK/install.log" 2>&1 ||
    fail "apt-get install: $(tail -n 40 "$WORK/install.log")"
expect_eq "installed" "$(dpkg-query -W -f='${db:Status-Abbrev}' dayvane)" "ii "
expect_eq "dayvane on PATH" "$(command -v dayvane)" /usr/bin/dayvane
expect_eq "man dayvane finds its page" "$(man -w dayvane)" /usr/share/man/man1/dayvane.1.gz

icon=$(sed -n 's/^Icon=//p' "$DESKTOP_ENTRY")
for size in 16x16 32x32 48x48 64x64 128x128 256x256; do
    [ -f "/usr/share/icons/hicolor/$size/apps/$icon.png" ] || fail "no $size icon named $icon"
done
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
pass "the desktop entry's icon at every size"

# A session bus of the test's own, so that neither the launcher nor the
# program reaches the desktop that runs the tests.
start_x 1000x800 8>&-
eval "$(dbus-launch --sh-syntax 8>&-)"
PIDS+=("$DBUS_SESSION_BUS_PID")

# wait_gone PID SECONDS: fails unless the process PID ends in time, and
# then says what it was doing.
wait_gone() {
    local i
    for i in $(seq $(($2 * 20))); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.05
    done
    fail "process $1 was still running after ${2}s:" \
        "$(grep -h '^State' "/proc/$1/status" 2>/dev/null)" \
        "$(ps -L -o tid=,stat=,wchan:32=,comm= -p "$1" 2>/dev/null | tr '\n' ';')" \
        "$(cat "$WORK/app.err" 2>/dev/null)"
}

# The package build beside the other tests loads the machine heavily, so the
# waits for a window to go are long.
start_app 8>&-
win=$(wait_window)
pass "dayvane from PATH shows its window"
close_box "$win"
wait_gone "$APP_PID" 60
STATUS=0
wait "$APP_PID" || STATUS=$?
expect_eq "closed, dayvane from PATH ends with status" "$STATUS" 0

# The desktop entry's Exec, started the way a GLib desktop starts it.
pinned gio launch "$DESKTOP_ENTRY" 8>&- >"$WORK/app.err" 2>&1 ||
    fail "gio launch: $(cat "$WORK/app.err")"
win=$(wait_window)
pid=$(xdotool getwindowpid "$win")
PIDS+=("$pid")
expect_eq "the desktop entry's window belongs to" "$(readlink "/proc/$pid/exe")" /usr/bin/dayvane
pass "the desktop entry's Exec shows the window"
close_box "$win"
wait_gone "$pid" 60
pass "closed, the desktop entry's program ends"

start=$SECONDS
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 purge -y -q dayvane \
    >"$WORK/purge.log" 2>&1 || fail "apt-get purge: $(tail -n 40 "$WORK/purge.log")"
INSTALLED=
pass "apt-get purge in $((SECONDS - start)) s"
status=$(dpkg-query -W -f='${db:Status-Status}' dayvane 2>/dev/null) || true
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still knows dayvane: $status"
left=()
for f in $files /usr/share/doc/dayvane /var/lib/dpkg/info/dayvane.list \
    /var/lib/dpkg/info/dayvane.md5sums; do
    if [ -e "$f" ] || [ -L "$f" ]; then
        left+=("$f")
    fi
done
[ ${#left[@]} -eq 0 ] || fail "left behind by the purge: ${left[*]}"
pass "the purge left none of its files"

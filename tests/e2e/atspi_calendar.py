#!/usr/bin/python3
"""The calendar as a screen reader reads it, over AT-SPI.

Finds the application "Ordwyn Dayvane" on the accessibility bus and in it the
calendar, and prints the name of its selected day: the date written out.
Given a command after "--", it then runs the command and waits for the focus
to move to a new day of the calendar, and prints that day's name too.

Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS set and the AT-SPI bus running.
"""

import re
import subprocess
import sys
import time

import pyatspi

from atspi_tree import descendants
from gi.repository import GLib

APPLICATION = "Ordwyn Dayvane"
CALENDAR_ID = "oCal"
SEARCH_SECONDS = 10
ANNOUNCE_SECONDS = 5


def accessible_id(acc):
    try:
        return acc.get_accessible_id() or ""
    except Exception:
        return ""


def selected_day(calendar):
    return calendar.getChildAtIndex(0) if calendar.childCount else None


def is_calendar(acc):
    """The widget named oCal where the toolkit tells object names, else a
    table whose one child is a day named by a date, with a year of four
    digits in any script."""
    if accessible_id(acc) == CALENDAR_ID:
        return True
    if acc.getRole() != pyatspi.ROLE_TABLE:
        return False
    day = selected_day(acc)
    return day is not None and re.search(r"\d{4}", day.name or "") is not None


def find_calendar():
    deadline = time.monotonic() + SEARCH_SECONDS
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.name != APPLICATION:
                continue
            for acc in descendants(app):
                if is_calendar(acc):
                    return acc
        time.sleep(0.2)
    sys.exit('no calendar found in an application named "%s" on the AT-SPI bus' % APPLICATION)


def announced_after(calendar, command):
    """Runs command and returns the name of the first day of the calendar
    that the focus moves to."""
    names = []

    def on_focused(event):
        if event.detail1 != 1 or event.source.getRole() != pyatspi.ROLE_TABLE_CELL:
            return
        parent = event.source.parent
        if parent == calendar and event.source.name:
            names.append(event.source.name)
            pyatspi.Registry.stop()

    def run():
        subprocess.run(command, check=True)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focused, "object:state-changed:focused")
    GLib.idle_add(run)
    GLib.timeout_add_seconds(ANNOUNCE_SECONDS, give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_focused, "object:state-changed:focused")
    if not names:
        sys.exit("the focus moved to no day of the calendar within %d s after %s" % (ANNOUNCE_SECONDS, command))
    return names[0]


def main(argv):
    command = argv[argv.index("--") + 1:] if "--" in argv else []
    calendar = find_calendar()
    day = selected_day(calendar)
    if day is None:
        sys.exit("the calendar has no selected day")
    print(day.name, flush=True)
    if command:
        print(announced_after(calendar, command), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])

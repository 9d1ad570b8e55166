#!/usr/bin/python3
"""The information panel as a user of a locale sees it, over AT-SPI.

Usage: locales.py LOCALE CLASS COPY

Finds the panel's two lines in the application "Ordwyn Dayvane" and checks
them, and COPY (what Ctrl+C put on the clipboard), against glibc's own names
for LOCALE, read here through Python's locale module. CLASS is what the row
shows: "script" (the date in the script of glibc's day names), "glibc" (the
date in glibc's names), "rtl" (a right-to-left date inside the English line)
or "tall" (a tall script's lines inside the panel, apart from each other).
Today is pinned to 31 March 2026, so the selected day is 28 February 2026.

Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS set and the AT-SPI bus running.
"""

import locale
import sys
import time
import unicodedata

import pyatspi

from atspi_tree import descendants

APPLICATION = "Ordwyn Dayvane"
SEARCH_SECONDS = 10
REST = " is day #59 of the year."
SELECTED = (2026, 2, 28, 12, 0, 0, 5, 59, -1)


def find_lines():
    deadline = time.monotonic() + SEARCH_SECONDS
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != APPLICATION:
                continue
            first = second = None
            for acc in descendants(app):
                name = acc.name or ""
                if acc.getRole() != pyatspi.ROLE_LABEL:
                    continue
                if name.endswith(REST):
                    first = acc
                elif name.startswith("That"):
                    second = acc
            if first is not None and second is not None:
                return first, second
        time.sleep(0.2)
    sys.exit('no panel lines found in "%s" on the AT-SPI bus' % APPLICATION)


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def glibc(name, fmt):
    locale.setlocale(locale.LC_TIME, name)
    try:
        return time.strftime(fmt, SELECTED)
    finally:
        locale.setlocale(locale.LC_TIME, "C")


def scripts(text):
    """The scripts of text's letters, by the first word of their names."""
    return {unicodedata.name(c).split()[0] for c in text if unicodedata.category(c).startswith("L")}


def check(what, ok, detail):
    if not ok:
        sys.exit("%s: %s" % (what, detail))
    print("PASS: %s" % what)


def main(name, kind, copy):
    first, second = find_lines()
    line = first.name
    check("%s: the copy is the bare date" % name,
          all(unicodedata.category(c) != "Cf" for c in copy) and copy != "", repr(copy))
    check("%s: the line reads as the date and the English rest, nothing else" % name,
          line == copy + REST, repr(line))
    if kind == "script":
        day = glibc(name, "%A")
        check("%s: the date is in the script of glibc's %r" % (name, day),
              scripts(copy) == scripts(day), "%r is in %s" % (copy, scripts(copy)))
    elif kind == "glibc":
        check("%s: the date in glibc's names" % name, copy == glibc(name, "%A, %-d %B %Y"),
              repr(copy))
    elif kind == "rtl":
        check("%s: the date is right to left" % name,
              unicodedata.bidirectional(next(c for c in copy if c.isalpha())) in ("R", "AL"),
              repr(copy))
    elif kind == "tall":
        panel = extents(first.parent)
        a, b = extents(first), extents(second)
        check("%s: the first line starts 20 or more below the panel's top" % name,
              a[1] - panel[1] >= 20, "%s in %s" % (a, panel))
        check("%s: the lines do not overlap" % name, a[1] + a[3] <= b[1], "%s, %s" % (a, b))
        check("%s: the second line ends inside the panel" % name,
              b[1] + b[3] <= panel[1] + panel[3], "%s in %s" % (b, panel))


if __name__ == "__main__":
    main(*sys.argv[1:4])

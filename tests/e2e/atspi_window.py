#!/usr/bin/python3
"""The program's window as a screen reader meets it, over AT-SPI.

    atspi_window.py frame    the top-level's role and name: "frame Dayvane"
    atspi_window.py panel    the panel's two lines, one a line
    atspi_window.py active   "yes" while the window has the focus, else "no"

Finds the application "Ordwyn Dayvane" on the accessibility bus; prints
nothing where it has no window yet. Needs DBUS_SESSION_BUS_ADDRESS and the
AT-SPI bus.
"""

import os
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_tree import descendants  # noqa: E402

APPLICATION = "Ordwyn Dayvane"


def top_level():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APPLICATION and app.childCount:
            return app.getChildAtIndex(0)
    return None


def main(mode):
    window = top_level()
    if window is None:
        return
    if mode == "frame":
        print(window.getRoleName(), window.name)
    elif mode == "active":
        print("yes" if window.getState().contains(pyatspi.STATE_ACTIVE) else "no")
    elif mode == "panel":
        # Qt 6.4 tells no object names over AT-SPI: the panel's lines are
        # its labels, in order.
        for panel in descendants(window):
            if panel.getRole() == pyatspi.ROLE_PANEL:
                for line in descendants(panel):
                    if line.getRole() == pyatspi.ROLE_LABEL:
                        print(line.name)
                break
    else:
        sys.exit("unknown mode %r" % mode)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Exception as error:
        # The program may come and go while it is read: no answer then.
        print("atspi_window: %s" % error, file=sys.stderr)

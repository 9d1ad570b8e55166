#!/usr/bin/python3
"""A keyboard for a headless mutter or GNOME Shell.

Holds one org.gnome.Mutter.RemoteDesktop session for as long as it runs:
the headless seat has a keyboard only while such a session lives, and a
session created just before a key may lose it. Reads one chord a line from
standard input and types it into whatever window has the focus, then
answers "ok" on standard output, so the caller knows that the compositor
has the keys:

    Right            a key, pressed and released
    ctrl+c           modifiers held around the last key
    type Dayvane     the characters of a text, one by one

Prints "ready" once the session has started.
"""

import sys

import dbus
from Xlib import XK

BUS_NAME = "org.gnome.Mutter.RemoteDesktop"

MODIFIERS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}


def keysym(name):
    name = MODIFIERS.get(name, name)
    code = XK.string_to_keysym(name)
    if code == 0 and len(name) == 1:
        code = ord(name)
    if code == 0:
        sys.exit("no keysym named %r" % name)
    return code


def main():
    bus = dbus.SessionBus()
    remote = dbus.Interface(bus.get_object(BUS_NAME, "/org/gnome/Mutter/RemoteDesktop"),
                            "org.gnome.Mutter.RemoteDesktop")
    path = remote.CreateSession()
    session = dbus.Interface(bus.get_object(BUS_NAME, path), "org.gnome.Mutter.RemoteDesktop.Session")
    session.Start()
    print("ready", flush=True)

    def tap(names):
        codes = [keysym(n) for n in names]
        for code in codes:
            session.NotifyKeyboardKeysym(dbus.UInt32(code), True)
        for code in reversed(codes):
            session.NotifyKeyboardKeysym(dbus.UInt32(code), False)

    for line in sys.stdin:
        line = line.rstrip("\n")
        if line.startswith("type "):
            for char in line[5:]:
                tap([char])
        elif line:
            tap(line.split("+"))
        print("ok", flush=True)
    session.Stop()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A display server's socket whose peer is not one: it accepts and then
stays silent, closes at once, or answers with garbage.

    hostile_server.py MODE unix PATH   a socket file, as a Wayland compositor's
    hostile_server.py MODE x11-unix    an X display's local socket
    hostile_server.py MODE x11-tcp     an X display's TCP port on 127.0.0.1

MODE is silent, close, garbage, or refuse: a Wayland compositor's protocol
error, as one that admits no such client sends it. For the X forms it picks a display number
that nothing else uses (the local socket in the abstract namespace, so no
file appears in /tmp/.X11-unix) and prints it; then it serves until killed.
"""
import random
import socket
import struct
import sys

# wl_display.error (object 1, event 0): the object, a code, and a string with
# its NUL, padded to 32 bits.
REASON = b"no clients admitted here\0"
REASON += b"\0" * (-len(REASON) % 4)
REFUSAL = struct.pack("<IIIII", 1, (20 + len(REASON)) << 16, 1, 1, len(REASON.rstrip(b"\0")) + 1) + REASON

mode, kind = sys.argv[1], sys.argv[2]
if kind == "unix":
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(sys.argv[3])
    number = None
else:
    for _ in range(200):
        number = random.randrange(2000, 9000)
        try:
            if kind == "x11-unix":
                server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                server.bind("\0/tmp/.X11-unix/X%d" % number)
            else:
                server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                server.bind(("127.0.0.1", 6000 + number))
            break
        except OSError:
            server.close()
    else:
        sys.exit("no free display number")
server.listen(8)
print(number if number is not None else "ready", flush=True)
held = []
while True:
    peer, _ = server.accept()
    if mode == "close":
        peer.close()
        continue
    try:
        if mode == "garbage":
            peer.sendall(b"\xff\x00\x13\x37" * 64)
        elif mode == "refuse":
            peer.sendall(REFUSAL)
    except OSError:
        pass  # a client that has hung up already
    held.append(peer)

#!/usr/bin/python3
"""wl_offer.py [--stuck | --slow] TYPE=HEX ...: copies to the Wayland clipboard as a program does, offering
each MIME type TYPE with the bytes HEX (hexadecimal, so that any bytes can be given), through the
data-control protocol (the compositor must offer it). Prints "ready" once the copy is made and
serves it until another copy replaces it (exit 0) or it is ended.

--stuck: takes each request for the data and never answers it, neither writing nor closing: a
program that hangs while it is pasted from.
--slow: answers each request half a second late (only one at a time), as a busy program does.
"""

import importlib.util
import os
import select
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "clipboard_bridge", os.path.join(HERE, "..", "..", "desktop", "clipboard-bridge.py"))
bridge = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bridge)


def main():
    args = sys.argv[1:]
    stuck, slow = "--stuck" in args, "--slow" in args
    offers = dict(a.rsplit("=", 1) for a in args if not a.startswith("--"))
    offers = {mime: bytes.fromhex(data) for mime, data in offers.items()}
    held = []

    def send(mime, fd):
        if stuck:
            held.append(fd)
            return
        if slow:
            time.sleep(0.5)
        try:
            os.write(fd, offers.get(mime, b""))
        except OSError:
            pass
        os.close(fd)

    wl = bridge.Wayland()
    wl.on_send = send
    if not wl.connect():
        print("the compositor offers no data-control", file=sys.stderr)
        return 2
    wl.set_selection(list(offers))
    print("ready", flush=True)
    while not wl.cancelled:
        select.select([wl.sock], [], [])
        wl.read()
    return 0


if __name__ == "__main__":
    sys.exit(main())

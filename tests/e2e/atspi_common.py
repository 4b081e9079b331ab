"""What the walks over the accessibility bus share: waiting on a condition
with a deadline while the bus's events are taken, and an object's children."""

import time

from gi.repository import GLib

TIMEOUT = 20


class Failure(Exception):
    pass


def pump():
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def wait_for(what, probe, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while True:
        pump()
        try:
            found = probe()
        except Exception:  # an object that went away meanwhile: look again
            found = None
        if found:
            return found
        if time.monotonic() > end:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.05)


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]

#!/usr/bin/env python3
"""Does once, before the flows on a private X server, what a first start on a fresh machine
would otherwise do inside their waits.

Every flow runs in a private home. A font cache that fontconfig finds missing or out of date
is therefore built again by every program of every flow (the tray program, openbox, each
start), while the suite runs its tests side by side; on a loaded machine that multiplies the
start of openbox several times over. fc-cache brings the caches up to date once (the
system's when this runs as root, as CI does; the user's otherwise). Then an X server and
openbox start once, so that their first reading of libraries, keymaps, cursors and fonts
happens here and not inside a flow's wait. openbox's start is awaited until it says itself
that it manages the screen, or until it ends (then its exit status and output are shown).

Usage: xvfb_warm_up.py
Exits 77 (skipped) when Xvfb or fc-cache is missing; without openbox only the caches are
brought up to date.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)


def main():
    xvfb_flow.arguments(__doc__)
    xvfb_flow.skip_unless_installed("Xvfb", "fc-cache")
    began = time.monotonic()
    xvfb_flow.run_tool(["fc-cache"], timeout=xvfb_flow.START_SECONDS)
    print("fc-cache: the font caches are up to date (%.1f s)" % (time.monotonic() - began))
    if xvfb_flow.missing_tool("openbox"):
        print("openbox is not installed: no window manager to start")
        return 0
    with xvfb_flow.Desktop() as desktop:
        began = time.monotonic()
        desktop.start_window_manager()
        print("openbox manages a private screen (%.1f s)" % (time.monotonic() - began))
    return 0


if __name__ == "__main__":
    sys.exit(main())

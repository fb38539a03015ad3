#!/usr/bin/env python3
"""The tray program on a classic tray, on a private X server and session bus.

A small X tray takes in the icon, as the panels of desktops without a status-notifier tray
do. When the desktop's notification service is on the session bus, the welcome balloon goes
to it, with the classic tray's text (double-click the icon), and the program draws no
balloon window of its own; a service that reads markup gets the text escaped. Without the
service, the program draws the balloon itself.

Usage: xvfb_classic_tray.py BIN_DIR TRAY_HOST NOTIFICATION_HOST SOURCE_DIR
Exits 77 (skipped) when Xvfb, dbus-daemon or xwininfo is missing.
"""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)


def docked(tray):
    line = tray.next_line("the icon to dock in the X tray")
    assert line.startswith("dock "), "the icon never docked: %r" % line
    return line.split()[1]


def balloon_windows(desktop):
    # The drawn balloon is a small top-level window; the docked icon is inside the tray.
    return desktop.windows(min_size=40)


def main():
    args = xvfb_flow.arguments(__doc__, "BIN_DIR", "TRAY_HOST", "NOTIFICATION_HOST",
                               "SOURCE_DIR")
    xvfb_flow.skip_unless_installed("Xvfb", "dbus-daemon", "xwininfo", "iconv")
    with open(os.path.join(args.source_dir, "src/res/language.utf8.json"),
              encoding="utf-8") as f:
        english = json.load(f)["eng"]
    with xvfb_flow.Desktop(args.bin_dir, session_bus=True) as desktop:
        home = desktop.home
        tray = desktop.start([args.tray_host], name="the X tray", lines=True)
        assert tray.next_line("the X tray to start").strip() == "ready", "the X tray did not start"
        server = desktop.start_dev_server()
        desktop.enrol(server)

        # No notification service yet: the program draws the balloon itself.
        program = desktop.start_program()
        docked(tray)
        drawn = desktop.wait_for(lambda: balloon_windows(desktop),
                                 "the balloon drawn by the program")
        assert len(drawn) == 1, drawn
        program.stop()

        # With the desktop's notification service, the service shows it.
        host = desktop.start([args.notification_host, "--notifications-only"],
                             name="the notification service", lines=True, stdin=True)
        host.expect("ready", timeout=30)
        program = desktop.start_program()
        docked(tray)
        summary, _, body = host.expect("notify ", timeout=30).partition("\t")
        assert summary == english["tray_title"], summary
        assert body == english["tray_welcome"], \
            "the balloon says %r on a tray that opens with a double click" % body
        assert not balloon_windows(desktop), "the program drew a balloon of its own as well"
        assert program.running, "the program ended"
        program.stop()
        host.stop()

        # A service that reads markup in the text gets the text escaped: a catalogue whose
        # balloon text looks like markup, beside a copy of the program.
        host = desktop.start([args.notification_host, "--notifications-only", "--markup"],
                             name="the notification service", lines=True, stdin=True)
        host.expect("ready", timeout=30)
        copy_dir = os.path.join(home, "program")
        os.mkdir(copy_dir)
        shutil.copy2(desktop.program, copy_dir)
        with open(os.path.join(args.source_dir, "src/res/language.utf8.json"),
                  encoding="utf-8") as f:
            catalogue = json.load(f)
        catalogue["eng"]["tray_welcome"] = "Double-click <b>here</b> & see"
        utf8 = os.path.join(home, "language.utf8.json")
        with open(utf8, "w", encoding="utf-8") as f:
            json.dump(catalogue, f, ensure_ascii=False)
        xvfb_flow.run_tool(["iconv", "-f", "UTF-8", "-t", "CP936", "-o",
                            os.path.join(copy_dir, "language.json"), utf8])
        desktop.start_program(program=os.path.join(copy_dir, "zentrel-otp"))
        docked(tray)
        _, _, body = host.expect("notify ", timeout=30).partition("\t")
        assert body == "Double-click &lt;b&gt;here&lt;/b&gt; &amp; see", body
    print("classic tray flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

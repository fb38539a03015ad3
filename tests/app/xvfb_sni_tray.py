#!/usr/bin/env python3
"""The tray program on a status-notifier tray, on a private X server and session bus.

A private dbus-daemon carries a small status-notifier host (the watcher with a host
registered, and the notification service that shows balloons on such desktops), as KDE
Plasma or GNOME with the AppIndicator extension provide them. The real program, enrolled
and started, must put its QSystemTrayIcon on that tray and show no dialog; its welcome
balloon must tell to click the icon (the catalogue's text for such trays). One activation
of the icon, which is what these trays send for a click, must open the unlock dialog,
named after the product title.

Usage: xvfb_sni_tray.py BIN_DIR HOST_PROGRAM SOURCE_DIR
Exits 77 (skipped) when Xvfb, dbus-daemon or xwininfo is missing.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)


def main():
    args = xvfb_flow.arguments(__doc__, "BIN_DIR", "HOST_PROGRAM", "SOURCE_DIR")
    xvfb_flow.skip_unless_installed("Xvfb", "dbus-daemon", "xwininfo", "xprop")
    with open(os.path.join(args.source_dir, "src/res/language.utf8.json"),
              encoding="utf-8") as f:
        english = json.load(f)["eng"]
    with xvfb_flow.Desktop(args.bin_dir, session_bus=True) as desktop:
        host = desktop.start([args.host_program], name="the status-notifier host", lines=True,
                             stdin=True)
        host.expect("ready", timeout=30)
        server = desktop.start_dev_server()
        desktop.enrol(server)

        program = desktop.start_program()
        item = host.expect("item ", timeout=30)
        assert item, "the program registered no tray icon"
        summary, _, body = host.expect("notify ", timeout=30).partition("\t")
        assert summary == english["tray_title"], summary
        assert body == english["tray_welcomeClick"], \
            "the balloon says %r on a tray that opens with one click" % body
        # The icon is on a tray: the enrolled program starts there, with no dialog shown.
        assert not desktop.windows(), "a dialog showed at start"

        host.send("activate 10 10")
        unlock = desktop.wait_for_windows("the unlock dialog after one activation")
        assert len(unlock) == 1, unlock
        title = english["main_title"].strip()
        name = xvfb_flow.window_name(desktop.env, unlock[0])
        assert name.startswith(title), "the dialog is named %r" % name
        assert program.running, "the program ended"
    print("status-notifier tray flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

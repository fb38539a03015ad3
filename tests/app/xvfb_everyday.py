#!/usr/bin/env python3
"""Everyday use of the real program on a private X server and private buses.

Copy code from the tray: on a status-notifier tray (the small host of the tests, on a
private session bus), the enrolled program is unlocked, its window closed, and the tray
menu's first item, Copy code, must put a code on the clipboard that the server accepts and
say so in a notification, without opening a window.

Locking: with the lock policy screen-lock, a stand-in for logind on a private system bus
sends the session's Lock; the open code window must close, and the next Show must open the
unlock dialog instead of the code.

Usage: xvfb_everyday.py BIN_DIR HOST_PROGRAM FAKE_LOGIND SOURCE_DIR
Exits 77 (skipped) when Xvfb, dbus-daemon, xwininfo, xprop or xclip is missing.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)


def unlock(desktop):
    """Types the PIN into the one dialog shown; (the unlock dialog, the code window)."""
    dialog = desktop.wait_for_window("the unlock dialog")
    desktop.type_pin(dialog)
    code = desktop.wait_for_window("the code window", where=lambda w: w[1:3] != dialog[1:3])
    return dialog, code


def copy_from_tray(args, english):
    with xvfb_flow.Desktop(args.bin_dir, session_bus=True) as desktop:
        host = desktop.start([args.host_program], name="the status-notifier host", lines=True,
                             stdin=True)
        host.expect("ready", timeout=30)
        server = desktop.start_dev_server()
        desktop.enrol(server)
        desktop.start_program()
        host.expect("item ", timeout=30)
        host.expect("notify ", timeout=30)  # the welcome
        host.send("activate 10 10")
        unlock(desktop)
        desktop.keyboard.press("Escape")  # the window goes back to the tray
        desktop.wait_for(lambda: not desktop.windows(), "the window to close")

        # The tray's menu; its first item is Copy code.
        host.send("context 10 10")
        desktop.wait_for_window("the tray menu", among=lambda: desktop.windows(min_size=20))
        # The open menu takes the keyboard: Down reaches its first item.
        desktop.keyboard.press("Down")
        desktop.keyboard.press("Return")
        summary, _, body = host.expect("notify ", timeout=30).partition("\t")
        assert summary == english["tray_title"], summary
        assert body == english["copydata_success"], "the notification says %r" % body
        code = desktop.wait_for(desktop.clipboard_code, "the code on the clipboard")
        assert server.verify(code), "the server refused the copied code " + code
        assert not desktop.windows(), "the copy opened a window"


def lock_on_logind(args):
    with xvfb_flow.Desktop(args.bin_dir, session_bus=True) as desktop:
        _, address = xvfb_flow.start_session_bus(start=desktop.start)
        desktop.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        desktop.env["ZOTP_LOCK"] = "screen-lock"
        logind = desktop.start([args.fake_logind], name="the stand-in for logind", lines=True,
                               stdin=True)
        logind.expect("ready ", timeout=30)
        server = desktop.start_dev_server()
        desktop.enrol(server)
        # No notification area here: the unlock dialog shows at start.
        program = desktop.start_program()
        dialog, _ = unlock(desktop)

        logind.send("lock")
        logind.expect("sent lock", timeout=30)
        desktop.wait_for(lambda: not desktop.windows(),
                         "the code window to close at the session's lock")
        desktop.second_start("--show")
        shown = desktop.wait_for_window("a dialog after Show")
        assert shown[1:3] == dialog[1:3], \
            "Show after the lock opened %r, not the unlock dialog %r" % (shown, dialog)
        assert program.running, "the program ended"


def main():
    args = xvfb_flow.arguments(__doc__, "BIN_DIR", "HOST_PROGRAM", "FAKE_LOGIND", "SOURCE_DIR")
    xvfb_flow.skip_unless_installed("Xvfb", "dbus-daemon", "xwininfo", "xprop", "xclip")
    with open(os.path.join(args.source_dir, "src/res/language.utf8.json"),
              encoding="utf-8") as f:
        english = json.load(f)["eng"]
    copy_from_tray(args, english)
    lock_on_logind(args)
    print("everyday flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

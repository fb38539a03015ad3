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
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the X server, the development server and the enrolment)

SKIP = 77


class Host:
    """The status-notifier host; its events arrive as lines on a queue."""

    def __init__(self, program, env, args=()):
        self.proc = subprocess.Popen([program, *args], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, prefix, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the tray host saw no '%s'" % prefix)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line[len(prefix):]

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def start_bus():
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = proc.stdout.readline().strip()
    if not address:
        proc.kill()
        raise AssertionError("dbus-daemon gave no address")
    return proc, address


def desktop_env(display, home, address):
    """A private desktop session with the session bus at address, and no desktop's own
    theme or tray integration."""
    env = xvfb_flow.session_env(home, display)
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    for name in ("XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"):
        env.pop(name, None)
    return env


def window_name(env, window):
    out = subprocess.run(["xprop", "-id", window[0], "_NET_WM_NAME"], env=env,
                         capture_output=True, text=True).stdout
    return out.partition("=")[2].strip().strip('"')


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    bin_dir, host_program, source_dir = sys.argv[1:]
    for tool in ("Xvfb", "dbus-daemon", "xwininfo", "xprop"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    with open(os.path.join(source_dir, "src/res/language.utf8.json"), encoding="utf-8") as f:
        english = json.load(f)["eng"]
    xvfb, display = xvfb_flow.start_xvfb()
    bus = host = program = server = None
    try:
        bus, address = start_bus()
        with tempfile.TemporaryDirectory() as home:
            env = desktop_env(display, home, address)
            host = Host(host_program, env)
            host.expect("ready")
            server = xvfb_flow.DevServer(bin_dir, os.path.join(home, "server"), env)
            env["ZOTP_SERVER"] = "localhost:%d" % server.port
            env["ZOTP_TRUST_ANCHOR"] = server.ca
            xvfb_flow.enrol(bin_dir, server, env)

            program = subprocess.Popen([os.path.join(bin_dir, "zentrel-otp")], env=env)
            item = host.expect("item ")
            assert item, "the program registered no tray icon"
            summary, _, body = host.expect("notify ").partition("\t")
            assert summary == english["tray_title"], summary
            assert body == english["tray_welcomeClick"], \
                "the balloon says %r on a tray that opens with one click" % body
            # The icon is on a tray: the enrolled program starts there, with no dialog shown.
            assert not xvfb_flow.viewable_windows(env), "a dialog showed at start"

            host.send("activate 10 10")
            unlock = xvfb_flow.wait_for(lambda: xvfb_flow.viewable_windows(env),
                                        what="the unlock dialog after one activation")
            assert len(unlock) == 1, unlock
            title = english["main_title"].strip()
            name = window_name(env, unlock[0])
            assert name.startswith(title), "the dialog is named %r" % name
            assert program.poll() is None, "the program ended"
    finally:
        for proc in (host, server):
            if proc is not None:
                proc.stop()
        for proc in (program, bus, xvfb):
            xvfb_flow.stop_process(proc)
    print("status-notifier tray flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

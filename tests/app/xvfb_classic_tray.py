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
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the X server, the development server and the enrolment)
import xvfb_sni_tray  # noqa: E402  (the private session bus and the host's event lines)

SKIP = 77


def start_tray(program, env):
    tray = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, text=True)
    if tray.stdout.readline().strip() != "ready":
        tray.kill()
        raise AssertionError("the X tray did not start")
    return tray


def docked(tray):
    line = tray.stdout.readline()
    assert line.startswith("dock "), "the icon never docked: %r" % line
    return line.split()[1]


def balloon_windows(env):
    # The drawn balloon is a small top-level window; the docked icon is inside the tray.
    return xvfb_flow.viewable_windows(env, min_size=40)


def run_program(bin_dir, env):
    return subprocess.Popen([os.path.join(bin_dir, "zentrel-otp")], env=env)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    bin_dir, tray_program, host_program, source_dir = sys.argv[1:]
    for tool in ("Xvfb", "dbus-daemon", "xwininfo", "iconv"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    with open(os.path.join(source_dir, "src/res/language.utf8.json"), encoding="utf-8") as f:
        english = json.load(f)["eng"]
    xvfb, display = xvfb_flow.start_xvfb()
    bus = host = tray = program = server = None
    try:
        bus, address = xvfb_sni_tray.start_bus()
        with tempfile.TemporaryDirectory() as home:
            env = xvfb_sni_tray.desktop_env(display, home, address)
            tray = start_tray(tray_program, env)
            server = xvfb_flow.DevServer(bin_dir, os.path.join(home, "server"), env)
            env["ZOTP_SERVER"] = "localhost:%d" % server.port
            env["ZOTP_TRUST_ANCHOR"] = server.ca
            xvfb_flow.enrol(bin_dir, server, env)

            # No notification service yet: the program draws the balloon itself.
            program = run_program(bin_dir, env)
            docked(tray)
            drawn = xvfb_flow.wait_for(lambda: balloon_windows(env),
                                       what="the balloon drawn by the program")
            assert len(drawn) == 1, drawn
            xvfb_flow.stop_process(program)

            # With the desktop's notification service, the service shows it.
            host = xvfb_sni_tray.Host(host_program, env, ["--notifications-only"])
            host.expect("ready")
            program = run_program(bin_dir, env)
            docked(tray)
            summary, _, body = host.expect("notify ").partition("\t")
            assert summary == english["tray_title"], summary
            assert body == english["tray_welcome"], \
                "the balloon says %r on a tray that opens with a double click" % body
            assert not balloon_windows(env), "the program drew a balloon of its own as well"
            assert program.poll() is None, "the program ended"
            xvfb_flow.stop_process(program)
            host.stop()

            # A service that reads markup in the text gets the text escaped: a catalogue whose
            # balloon text looks like markup, beside a copy of the program.
            host = xvfb_sni_tray.Host(host_program, env, ["--notifications-only", "--markup"])
            host.expect("ready")
            copy_dir = os.path.join(home, "program")
            os.mkdir(copy_dir)
            shutil.copy2(os.path.join(bin_dir, "zentrel-otp"), copy_dir)
            with open(os.path.join(source_dir, "src/res/language.utf8.json"),
                      encoding="utf-8") as f:
                catalogue = json.load(f)
            catalogue["eng"]["tray_welcome"] = "Double-click <b>here</b> & see"
            utf8 = os.path.join(home, "language.utf8.json")
            with open(utf8, "w", encoding="utf-8") as f:
                json.dump(catalogue, f, ensure_ascii=False)
            subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP936", "-o",
                            os.path.join(copy_dir, "language.json"), utf8], check=True)
            program = subprocess.Popen([os.path.join(copy_dir, "zentrel-otp")], env=env)
            docked(tray)
            _, _, body = host.expect("notify ").partition("\t")
            assert body == "Double-click &lt;b&gt;here&lt;/b&gt; &amp; see", body
    finally:
        for proc in (host, server):
            if proc is not None:
                proc.stop()
        for proc in (program, tray, bus, xvfb):
            xvfb_flow.stop_process(proc)
    print("classic tray flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

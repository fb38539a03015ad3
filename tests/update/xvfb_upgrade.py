#!/usr/bin/env python3
"""The upgrade end to end with the real program on a private X server.

A development OTP server is started on loopback, this PC is enrolled against it. The
per-user installer of this build (scripts/make-installer.sh) installs the program for the
user, and the server's publish-installer command signs the same installer made as version
2.0.10 (newer than the program's own 2.0.2 only as dotted numbers) and announces it. The
installed program starts with the server's code-signing root as its signing anchor; once
its start-up check has found the newer version, bringing the unlock dialog forward asks
whether to upgrade. Yes opens the upgrade dialog, which downloads, checks and runs the
installer: the installation must become 2.0.10 while the program runs on from its old,
replaced file, and the dialog must still be on screen.

Usage: xvfb_upgrade.py BIN_DIR OUTPUT_DIR SOURCE_DIR BUILD_DIR
Exits 77 (skipped) when Xvfb, ImageMagick or the X tools are missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))

from xvfb_flow import (SKIP, DevServer, Keyboard, enrol, screenshot, session_env,  # noqa: E402
                       start_xvfb, viewable_windows, wait_for)

VERSION = "2.0.10"


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    bin_dir, out_dir, source_dir, build_dir = sys.argv[1:]
    for tool in ("Xvfb", "import", "identify", "xwininfo", "xprop"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    os.makedirs(out_dir, exist_ok=True)
    xvfb, display = start_xvfb()
    first = None
    server = None
    try:
        with tempfile.TemporaryDirectory() as home:
            env = session_env(home, display)
            server = DevServer(bin_dir, os.path.join(home, "server"), env)
            env["ZOTP_SERVER"] = "localhost:%d" % server.port
            env["ZOTP_TRUST_ANCHOR"] = server.ca
            env["ZOTP_SIGNING_ANCHOR"] = os.path.join(server.data, "codesign-ca.pem")
            enrol(bin_dir, server, env)

            # This build installed for the user, and the same files as the next version.
            make = os.path.join(source_dir, "scripts", "make-installer.sh")
            current = os.path.join(home, "installer-current")
            setup = os.path.join(home, "installer-%s" % VERSION)
            for args in ([build_dir, current], ["--version", VERSION, build_dir, setup]):
                subprocess.run(["bash", make] + args, env=env, check=True, timeout=120,
                               stderr=subprocess.DEVNULL)
            subprocess.run(["sh", current], env=env, check=True, timeout=120,
                           stdout=subprocess.DEVNULL)
            program = os.path.join(home, ".local", "bin", "zentrel-otp")
            installed = os.path.join(home, ".local", "libexec", "zentrel-otp")
            record = os.path.join(installed, "installed-version")
            with open(record) as text:
                before = text.read()
            subprocess.run([server.program, "publish-installer", setup, VERSION, "--data",
                            server.data], env=env, check=True, stdout=subprocess.DEVNULL,
                           timeout=60)

            first = subprocess.Popen([program], env=env)
            # No notification area here: the unlock dialog shows at start.
            unlock = wait_for(lambda: viewable_windows(env), what="the unlock dialog")
            assert len(unlock) == 1, unlock

            # Once the start-up check has found the newer version, showing the unlock dialog
            # again (a second start brings it forward) asks the upgrade question.
            question = None
            for _ in range(40):
                subprocess.run([program], env=env, timeout=30, check=True)
                try:
                    question = wait_for(lambda: len(viewable_windows(env, 40)) >= 2 and
                                        viewable_windows(env, 40), timeout=1.0,
                                        what="the upgrade question")
                    break
                except AssertionError:
                    continue
            assert question, "the upgrade was never offered"
            with open(record) as text:
                assert text.read() == before, "the installer ran before anyone said yes"
            time.sleep(0.5)
            box = min(question, key=lambda w: w[1] * w[2])
            screenshot(env, box, os.path.join(out_dir, "upgrade-question.png"))

            # The focus rests on No, the default; Tab goes to Yes and Space presses it.
            keyboard = Keyboard(display)
            _, width, height, x, y = box
            keyboard.move_pointer(x + width // 2, y + height // 2)
            keyboard.press("Tab")
            keyboard.press("space")

            def upgraded():
                with open(record) as text:
                    return text.read() == VERSION + "\n"
            wait_for(upgraded, timeout=60, what="the installation of %s" % VERSION)
            # The dialog stays up with the finished state; the program goes on.
            shown = wait_for(lambda: viewable_windows(env), what="the upgrade dialog")
            assert len(shown) == 1, shown
            time.sleep(1.0)
            screenshot(env, shown[0], os.path.join(out_dir, "upgrade-finished.png"))
            assert first.poll() is None, "the program ended during the upgrade"
            # It runs on from its old file, which the installer replaced by a rename.
            exe = os.readlink("/proc/%d/exe" % first.pid)
            assert exe == os.path.join(installed, "zentrel-otp") + " (deleted)", exe
            kept = os.path.join(home, "data")
            assert not any("ZentrelOtp64SetUp.exe" in files for _, _, files in os.walk(kept)), \
                "the download was left in the data folder after the installer had run"
    finally:
        if server is not None:
            server.stop()
        if first is not None and first.poll() is None:
            first.terminate()
            first.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
    print("upgrade flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

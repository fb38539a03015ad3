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
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)
from xvfb_flow import run_tool  # noqa: E402

VERSION = "2.0.10"


def main():
    args = xvfb_flow.arguments(__doc__, "BIN_DIR", "OUTPUT_DIR", "SOURCE_DIR", "BUILD_DIR")
    xvfb_flow.skip_unless_installed("Xvfb", "import", "identify", "xwininfo", "xprop")
    with xvfb_flow.Desktop(args.bin_dir, args.output_dir) as desktop:
        env, home = desktop.env, desktop.home
        server = desktop.start_dev_server()
        env["ZOTP_SIGNING_ANCHOR"] = os.path.join(server.data, "codesign-ca.pem")
        desktop.enrol(server)

        # This build installed for the user, and the same files as the next version.
        make = os.path.join(args.source_dir, "scripts", "make-installer.sh")
        current = os.path.join(home, "installer-current")
        setup = os.path.join(home, "installer-%s" % VERSION)
        for make_args in ([args.build_dir, current],
                          ["--version", VERSION, args.build_dir, setup]):
            run_tool(["bash", make] + make_args, env, timeout=120)
        run_tool(["sh", current], env, timeout=120)
        program = os.path.join(home, ".local", "bin", "zentrel-otp")
        installed = os.path.join(home, ".local", "libexec", "zentrel-otp")
        record = os.path.join(installed, "installed-version")
        with open(record) as text:
            before = text.read()
        server.publish_installer(setup, VERSION)

        first = desktop.start_program(program=program)
        # No notification area here: the unlock dialog shows at start.
        unlock = desktop.wait_for_windows("the unlock dialog")
        assert len(unlock) == 1, unlock

        # Once the start-up check has found the newer version, showing the unlock dialog
        # again (a second start brings it forward) asks the upgrade question.
        question = None
        for _ in range(40):
            desktop.second_start(program=program)
            try:
                question = desktop.wait_for(
                    lambda: len(desktop.windows(40)) >= 2 and desktop.windows(40),
                    "the upgrade question", timeout=1.0)
                break
            except xvfb_flow.TimedOut:
                continue
        assert question, "the upgrade was never offered"
        with open(record) as text:
            assert text.read() == before, "the installer ran before anyone said yes"
        box = min(question, key=lambda w: w.width * w.height)
        desktop.take_picture(box, "upgrade-question.png", settle=0.5)

        # The focus rests on No, the default; Tab goes to Yes and Space presses it.
        desktop.answer_question(box, "Tab", "space")

        def upgraded():
            with open(record) as text:
                return text.read() == VERSION + "\n"
        desktop.wait_for(upgraded, "the installation of %s" % VERSION, timeout=60)
        # The dialog stays up with the finished state; the program goes on.
        shown = desktop.wait_for_windows("the upgrade dialog")
        assert len(shown) == 1, shown
        desktop.take_picture(shown[0], "upgrade-finished.png", settle=1.0)
        assert first.running, "the program ended during the upgrade"
        # It runs on from its old file, which the installer replaced by a rename.
        exe = os.readlink("/proc/%d/exe" % first.pid)
        assert exe == os.path.join(installed, "zentrel-otp") + " (deleted)", exe
        kept = os.path.join(home, "data")
        assert not any("ZentrelOtp64SetUp.exe" in files for _, _, files in os.walk(kept)), \
            "the download was left in the data folder after the installer had run"
    print("upgrade flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

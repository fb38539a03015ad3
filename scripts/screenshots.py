#!/usr/bin/env python3
"""Screenshots of every dialog of the real program, in each language, into docs/screenshots.

On a private X server (Xvfb) the development OTP server is started with one user and the tray
program with an empty data folder, once per language (the language follows the locale on a
first start). The script registers through the dialogs, as a person at the keyboard would,
and takes each dialog as it comes: registration, set PIN, the OTP page, the information
page, then after a restart the unlock dialog, its re-registration question (the message
box), the change-PIN dialog, the language dialog and the upgrade dialog (both opened by a
second start with --configure and --upgrade). Each picture is cropped to its window and
stored as a small PNG named <language>-<dialog>.png.

Usage: screenshots.py BIN_DIR OUTPUT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
import xvfb_flow  # noqa: E402  (the X server, keyboard and window helpers of the tests)
from xvfb_flow import wait_for  # noqa: E402

LOGIN = "shotuser"
PASSWORD = "shot-passw0rd"
EMPLOYEE = "100234"
PIN = "135790"
LANGUAGES = {"eng": "C.UTF-8", "chs": "zh_CN.UTF-8"}


class DevServer(xvfb_flow.DevServer):
    """The development server with a user who has an employee number."""

    def __init__(self, bin_dir, data_dir, env):
        self.program = os.path.join(bin_dir, "zentrel-otp-devserver")
        self.data = data_dir
        subprocess.run([self.program, "init", "--data", data_dir], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        subprocess.run([self.program, "add-user", LOGIN, "--employee", EMPLOYEE, "--data",
                        data_dir], env=env, input=PASSWORD + "\n", text=True, check=True,
                       stdout=subprocess.DEVNULL, timeout=30)
        self.proc = subprocess.Popen([self.program, "serve", "--port", "0", "--data", data_dir],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on https://"):
            self.stop()
            raise AssertionError("the development server did not start: %r" % line)
        self.port = int(line.strip().rsplit(":", 1)[1])
        self.ca = os.path.join(data_dir, "ca.pem")

    def latest_captcha(self, env):
        done = subprocess.run([self.program, "captcha-answer", "--latest", "--data", self.data],
                              env=env, capture_output=True, text=True, timeout=30)
        return done.stdout.strip() if done.returncode == 0 else None


def dialogs(env):
    """Shown windows the size of a dialog (not a tip or the busy indicator)."""
    return [w for w in xvfb_flow.viewable_windows(env, 60) if w[1] >= 200 and w[2] >= 150]


def with_tips(env, window):
    """The window grown to take in the small windows (information tips) that overlap it."""
    wid, width, height, x, y = window
    left, top, right, bottom = x, y, x + width, y + height
    for _, w, h, wx, wy in xvfb_flow.viewable_windows(env, 10):
        if w < width and h < height and wx < right and wx + w > left and wy < bottom and \
                wy + h > top:
            left, top = min(left, wx), min(top, wy)
            right, bottom = max(right, wx + w), max(bottom, wy + h)
    return (wid, right - left, bottom - top, left, top)


def windows(env):
    return xvfb_flow.viewable_windows(env, 60)


class Session:
    def __init__(self, bin_dir, out_dir, lang, env, keyboard):
        self.program = os.path.join(bin_dir, "zentrel-otp")
        self.out_dir = out_dir
        self.lang = lang
        self.env = env
        self.keys = keyboard

    def shoot(self, window, name, settle=0.6):
        time.sleep(settle)  # let it paint
        raw = os.path.join(self.out_dir, ".raw.png")
        xvfb_flow.screenshot(self.env, with_tips(self.env, window), raw)
        path = os.path.join(self.out_dir, "%s-%s.png" % (self.lang, name))
        subprocess.run(["convert", raw, "-strip", "-colors", "256", "-define",
                        "png:compression-level=9", path], env=self.env, check=True)
        os.remove(raw)
        print("  " + path)

    def point_at(self, window):
        """The keyboard goes to the window under the pointer on this X server."""
        _, width, height, x, y = window
        self.keys.move_pointer(x + width // 2, y + height // 2)
        time.sleep(0.1)

    def type(self, text):
        for ch in text:
            self.keys.press({"-": "minus", ".": "period"}.get(ch, ch))

    def one_dialog(self, what, other_than=None):
        def found():
            shown = [w for w in dialogs(self.env) if other_than is None or
                     w[0] != other_than[0]]
            return shown[0] if len(shown) == 1 else None

        return wait_for(found, what=what)

    def second_start(self, *args):
        subprocess.run([self.program, *args], env=self.env, timeout=30, check=True)


def run_language(bin_dir, out_dir, lang, locale, display):
    with tempfile.TemporaryDirectory() as home:
        env = xvfb_flow.session_env(home, display, locale)
        server = DevServer(bin_dir, os.path.join(home, "server"), env)
        env["ZOTP_SERVER"] = "localhost:%d" % server.port
        env["ZOTP_TRUST_ANCHOR"] = server.ca
        s = Session(bin_dir, out_dir, lang, env, xvfb_flow.Keyboard(display))
        proc = None
        try:
            proc = subprocess.Popen([s.program], env=env)
            reg = s.one_dialog("the registration dialog")
            wait_for(lambda: server.latest_captcha(env), what="a captcha")
            s.shoot(reg, "registration", settle=1.5)

            # Login, password and employee number, then the captcha; a captcha replaced
            # after it was read is refused and read again.
            s.point_at(reg)
            for text in (LOGIN, PASSWORD, EMPLOYEE):
                s.type(text)
                s.keys.press("Tab")
            set_pin = None
            for _ in range(3):
                s.type(wait_for(lambda: server.latest_captcha(env), what="a captcha"))
                s.keys.press("Return")
                try:
                    set_pin = s.one_dialog("the set-PIN dialog", reg)
                    break
                except AssertionError:
                    pass
                for _ in range(4):
                    s.keys.press("BackSpace")
            assert set_pin, "registration did not lead to the set-PIN dialog"
            s.shoot(set_pin, "set-pin")

            s.point_at(set_pin)
            s.type(PIN)
            s.keys.press("Tab")
            s.type(PIN)
            s.keys.press("Return")
            main = s.one_dialog("the main tabbed window", set_pin)
            s.shoot(main, "otp-page", settle=1.2)
            # The information page, chosen from the tab bar.
            s.point_at(main)
            s.keys.press("Tab")
            s.keys.press("Right")
            s.shoot(main, "info-page")

            # A new start asks for the PIN.
            s.second_start("--quit")
            proc.wait(timeout=30)
            proc = subprocess.Popen([s.program], env=env)
            unlock = s.one_dialog("the unlock dialog")
            s.shoot(unlock, "unlock")

            # From the PIN field: Clear, Unlock, change PIN, re-register; Space asks.
            s.point_at(unlock)
            for _ in range(4):
                s.keys.press("Tab")
            s.keys.press("space")
            box = wait_for(lambda: [w for w in windows(env) if w[0] != unlock[0]],
                           what="the question box")[0]
            s.shoot(box, "message-box")
            s.point_at(box)
            s.keys.press("Return")  # "No"
            wait_for(lambda: [w[0] for w in windows(env)] == [unlock[0]], what="the box to go")

            s.point_at(unlock)
            for _ in range(3):
                s.keys.press("Tab")
            s.keys.press("space")
            change = s.one_dialog("the change-PIN dialog", unlock)
            s.shoot(change, "change-pin")

            s.second_start("--configure")
            language = wait_for(lambda: [w for w in dialogs(env) if w[0] != change[0]],
                                what="the language dialog")[0]
            s.shoot(language, "language")
            s.point_at(language)
            s.keys.press("Escape")

            s.second_start("--upgrade")
            upgrade = wait_for(
                lambda: [w for w in dialogs(env) if w[0] not in (change[0], language[0])],
                what="the upgrade dialog")[0]
            s.shoot(upgrade, "upgrade", settle=2.0)
            s.second_start("--quit")
            proc.wait(timeout=30)
        finally:
            server.stop()
            if proc is not None and proc.poll() is None:
                proc.terminate()
                proc.wait(timeout=10)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "import", "identify", "convert", "xwininfo"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/install-deps.sh installs it)" % tool)
            return 1
    os.makedirs(out_dir, exist_ok=True)
    for lang, locale in LANGUAGES.items():
        print(lang)
        xvfb, display = xvfb_flow.start_xvfb()
        try:
            run_language(bin_dir, out_dir, lang, locale, display)
        finally:
            xvfb.terminate()
            xvfb.wait(timeout=10)
    return 0


if __name__ == "__main__":
    sys.exit(main())

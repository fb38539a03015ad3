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
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)

ACCOUNT = xvfb_flow.Account("shotuser", "shot-passw0rd", "100234", "135790")
LANGUAGES = {"eng": "C.UTF-8", "chs": "zh_CN.UTF-8"}


def dialogs(desktop):
    """Shown windows the size of a dialog (not a tip or the busy indicator)."""
    return [w for w in desktop.windows(60) if w.width >= 200 and w.height >= 150]


def with_tips(desktop, window):
    """The window grown to take in the small windows (information tips) that overlap it."""
    wid, width, height, x, y = window
    left, top, right, bottom = x, y, x + width, y + height
    for _, w, h, wx, wy in desktop.windows(10):
        if w < width and h < height and wx < right and wx + w > left and wy < bottom and \
                wy + h > top:
            left, top = min(left, wx), min(top, wy)
            right, bottom = max(right, wx + w), max(bottom, wy + h)
    return xvfb_flow.Window(wid, right - left, bottom - top, left, top)


class Session:
    """One language's run: takes each dialog's picture as <language>-<dialog>.png."""

    def __init__(self, desktop, lang):
        self.desktop = desktop
        self.lang = lang

    def shoot(self, window, name, settle=0.6):
        time.sleep(settle)  # let it paint, and its tips show
        raw = self.desktop.take_picture(with_tips(self.desktop, window), ".raw.png")
        path = os.path.join(self.desktop.out_dir, "%s-%s.png" % (self.lang, name))
        xvfb_flow.run_tool(["convert", raw, "-strip", "-colors", "256", "-define",
                            "png:compression-level=9", path], self.desktop.env)
        os.remove(raw)
        print("  " + path)

    def one_dialog(self, what, other_than=None, timeout=xvfb_flow.WAIT_SECONDS):
        return self.desktop.wait_for_window(
            what, among=lambda: [w for w in dialogs(self.desktop)
                                 if other_than is None or w.id != other_than.id],
            timeout=timeout)


def run_language(bin_dir, out_dir, lang, locale):
    with xvfb_flow.Desktop(bin_dir, out_dir, locale) as desktop:
        server = desktop.start_dev_server(ACCOUNT)
        keys = desktop.keyboard
        s = Session(desktop, lang)
        proc = desktop.start_program()
        reg = s.one_dialog("the registration dialog")
        desktop.wait_for(server.latest_captcha, "a captcha")
        s.shoot(reg, "registration", settle=1.5)

        # Login, password and employee number, then the captcha; a captcha replaced
        # after it was read is refused and read again.
        keys.point_at(reg)
        for text in (ACCOUNT.login, ACCOUNT.password, ACCOUNT.employee):
            keys.type(text)
            keys.press("Tab")
        set_pin = None
        for _ in range(3):
            keys.type(desktop.wait_for(server.latest_captcha, "a captcha"))
            keys.press("Return")
            try:
                set_pin = s.one_dialog("the set-PIN dialog", reg)
                break
            except xvfb_flow.TimedOut:
                pass
            for _ in range(4):
                keys.press("BackSpace")
        assert set_pin, "registration did not lead to the set-PIN dialog"
        s.shoot(set_pin, "set-pin")

        desktop.type_pin(set_pin, ACCOUNT.pin, twice=True)
        main = s.one_dialog("the main tabbed window", set_pin)
        s.shoot(main, "otp-page", settle=1.2)
        # The information page, chosen from the tab bar.
        keys.point_at(main)
        keys.press("Tab")
        keys.press("Right")
        s.shoot(main, "info-page")

        # A new start asks for the PIN.
        desktop.second_start("--quit")
        proc.wait("--quit to end the program", timeout=30)
        proc = desktop.start_program()
        unlock = s.one_dialog("the unlock dialog")
        s.shoot(unlock, "unlock")

        # From the PIN field: Clear, Unlock, change PIN, re-register; Space asks.
        keys.point_at(unlock)
        for _ in range(4):
            keys.press("Tab")
        keys.press("space")
        box = desktop.wait_for(
            lambda: [w for w in desktop.windows(60) if w.id != unlock.id],
            "the question box")[0]
        s.shoot(box, "message-box")
        desktop.answer_question(box, "Return")  # "No"
        desktop.wait_for(lambda: [w.id for w in desktop.windows(60)] == [unlock.id],
                         "the box to go")

        keys.point_at(unlock)
        for _ in range(3):
            keys.press("Tab")
        keys.press("space")
        change = s.one_dialog("the change-PIN dialog", unlock)
        s.shoot(change, "change-pin")

        desktop.second_start("--configure")
        language = desktop.wait_for(
            lambda: [w for w in dialogs(desktop) if w.id != change.id],
            "the language dialog")[0]
        s.shoot(language, "language")
        keys.point_at(language)
        keys.press("Escape")

        desktop.second_start("--upgrade")
        upgrade = desktop.wait_for(
            lambda: [w for w in dialogs(desktop) if w.id not in (change.id, language.id)],
            "the upgrade dialog")[0]
        s.shoot(upgrade, "upgrade", settle=2.0)
        desktop.second_start("--quit")
        proc.wait("--quit to end the program", timeout=30)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    missing = xvfb_flow.missing_tool("Xvfb", "import", "identify", "convert", "xwininfo")
    if missing:
        print("%s is not installed (scripts/install-deps.sh installs it)" % missing)
        return 1
    for lang, locale in LANGUAGES.items():
        print(lang)
        run_language(bin_dir, out_dir, lang, locale)
    return 0


if __name__ == "__main__":
    sys.exit(main())

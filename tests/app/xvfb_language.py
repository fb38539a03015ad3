#!/usr/bin/env python3
"""Switching the language with no tray, on a private X server, and Chinese that renders.

A development OTP server is started on loopback and this PC is enrolled against it. This X
server has no notification area, so zentrel-otp shows its unlock dialog (in English) at
start. A second start with --configure must open the language dialog; the keyboard picks
Chinese there and answers Yes, and lanType.json must then hold "chs". A second start with
--show brings the unlock dialog back, now in Chinese; the PIN opens the OTP page. Both are
screenshotted, then --quit ends the program.

Whether the Chinese glyphs render (rather than as empty boxes) is judged against a control:
the program starts again, in Chinese from the stored choice, with every font that covers
Chinese hidden from fontconfig, and the same two windows are screenshotted. The windows must
have the same sizes (the Latin dialog font is unchanged), and the text of their caption bars
("Zentrel" and the Chinese product name) must differ clearly between the two runs: with no
font for Chinese in the first run both would show the same boxes.

Usage: xvfb_language.py BIN_DIR OUTPUT_DIR
Exits 77 (skipped) when Xvfb, ImageMagick or the X tools are missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_flow import (PIN, SKIP, DevServer, Keyboard, enrol, screenshot, session_env,  # noqa: E402
                       start_xvfb, viewable_windows, wait_for)
from xvfb_registration import pixels  # noqa: E402

# Caption-bar pixels whose ink differs between the two runs; four Chinese characters drawn
# as glyphs instead of boxes change several hundred.
MIN_CAPTION_DIFFERENCE = 80

NO_CHINESE_FONTS = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>
    <pattern><patelt name="lang"><string>zh-cn</string></patelt></pattern>
  </rejectfont></selectfont>
</fontconfig>
"""


def chinese_fonts(env):
    return subprocess.run(["fc-list", ":lang=zh-cn", "family"], env=env, capture_output=True,
                          text=True, check=True).stdout.strip()


def one_window(env, not_size=None, size=None):
    """The single dialog on screen, optionally of (or not of) a given size."""
    def check():
        shown = viewable_windows(env)
        if len(shown) != 1:
            return None
        if not_size is not None and shown[0][1:3] == not_size:
            return None
        if size is not None and shown[0][1:3] != size:
            return None
        return shown[0]
    return check


def caption_ink(path, env):
    """The caption bar's light (text) pixels, as a set of (x, y), and the bar's height."""
    rows = pixels(env, path)
    height = 0
    # The caption bar is dark blue; the dialog below it is light.
    while height < len(rows) and sum(rows[height][3]) < 300:
        height += 1
    assert 10 <= height < len(rows) // 3, "%s: no caption bar (%d)" % (path, height)
    ink = {(x, y) for y in range(height) for x, pixel in enumerate(rows[y]) if sum(pixel) > 300}
    return ink, height


def run_control(program, env, out_dir):
    """The program in Chinese with no font for Chinese: unlock and OTP page screenshots."""
    proc = subprocess.Popen([program], env=env)
    try:
        unlock = wait_for(one_window(env), what="the unlock dialog without Chinese fonts")
        time.sleep(0.5)
        screenshot(env, unlock, os.path.join(out_dir, "unlock-zh-no-font.png"))
        otp = open_otp_page(env, unlock)
        screenshot(env, otp, os.path.join(out_dir, "otp-zh-no-font.png"))
        assert subprocess.run([program, "--quit"], env=env, timeout=30).returncode == 0
        assert proc.wait(timeout=20) == 0, "the control run did not end cleanly"
        return unlock, otp
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def open_otp_page(env, unlock):
    keyboard = Keyboard(env["DISPLAY"])
    _, width, height, x, y = unlock
    keyboard.move_pointer(x + width // 2, y + height // 2)
    for digit in PIN:
        keyboard.press(digit)
    keyboard.press("Return")
    otp = wait_for(one_window(env, not_size=unlock[1:3]), what="the OTP page")
    time.sleep(1.0)  # let the page paint its first code
    return otp


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "import", "identify", "convert", "xwininfo", "fc-list"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    os.makedirs(out_dir, exist_ok=True)
    program = os.path.join(bin_dir, "zentrel-otp")
    xvfb, display = start_xvfb()
    first = None
    server = None
    try:
        with tempfile.TemporaryDirectory() as home:
            env = session_env(home, display)
            env.pop("FONTCONFIG_FILE", None)
            assert chinese_fonts(env), "no font for Chinese is installed (fonts-wqy-microhei)"
            control_env = dict(env)
            control_env["FONTCONFIG_FILE"] = os.path.join(home, "no-chinese-fonts.conf")
            with open(control_env["FONTCONFIG_FILE"], "w") as conf:
                conf.write(NO_CHINESE_FONTS)
            assert not chinese_fonts(control_env), "the control still has fonts for Chinese"

            server = DevServer(bin_dir, os.path.join(home, "server"), env)
            env["ZOTP_SERVER"] = control_env["ZOTP_SERVER"] = "localhost:%d" % server.port
            env["ZOTP_TRUST_ANCHOR"] = control_env["ZOTP_TRUST_ANCHOR"] = server.ca
            enrol(bin_dir, server, env)
            lan_type = os.path.join(home, "data", "Zentrel", "ZentrelOTP64", "lanType.json")

            first = subprocess.Popen([program], env=env)
            english = wait_for(one_window(env), what="the unlock dialog")

            # No tray: the language dialog is reached by a second start.
            assert subprocess.run([program, "--configure"], env=env,
                                  timeout=30).returncode == 0
            language = wait_for(one_window(env, not_size=english[1:3]),
                                what="the language dialog")
            keyboard = Keyboard(display)
            _, width, height, x, y = language
            keyboard.move_pointer(x + width // 2, y + height // 2)
            # The list has the focus on the first language that can be chosen: Chinese.
            keyboard.press("space")
            box = wait_for(lambda: [w for w in viewable_windows(env, 40) if w[0] != language[0]],
                           what="the change question")[0]
            keyboard.move_pointer(box[3] + box[1] // 2, box[4] + box[2] // 2)
            time.sleep(0.3)
            keyboard.press("Shift_L", "Tab")  # from No, the default, to Yes
            keyboard.press("space")

            def switched():
                try:
                    return json.load(open(lan_type)).get("lanType") == "chs"
                except (OSError, ValueError):
                    return False

            wait_for(switched, what='lanType.json to hold "chs"')
            wait_for(lambda: len(viewable_windows(env, 40)) == 1, what="the question to close")
            time.sleep(0.5)
            screenshot(env, viewable_windows(env)[0], os.path.join(out_dir, "language-zh.png"))

            assert subprocess.run([program, "--show"], env=env, timeout=30).returncode == 0
            unlock = wait_for(one_window(env, size=english[1:3]),
                              what="the unlock dialog in Chinese")
            time.sleep(0.5)
            screenshot(env, unlock, os.path.join(out_dir, "unlock-zh.png"))
            otp = open_otp_page(env, unlock)
            screenshot(env, otp, os.path.join(out_dir, "otp-zh.png"))

            assert subprocess.run([program, "--quit"], env=env, timeout=30).returncode == 0
            assert first.wait(timeout=20) == 0, "--quit did not end the program cleanly"

            control_unlock, control_otp = run_control(program, control_env, out_dir)
            for name, real, control in (("unlock", unlock, control_unlock),
                                        ("otp", otp, control_otp)):
                assert real[1:3] == control[1:3], (name, real, control)
                ink, bar = caption_ink(os.path.join(out_dir, name + "-zh.png"), env)
                control_ink, control_bar = caption_ink(
                    os.path.join(out_dir, name + "-zh-no-font.png"), env)
                assert bar == control_bar, (name, bar, control_bar)
                differing = len(ink ^ control_ink)
                print("%s: %d caption pixels differ from the run without Chinese fonts"
                      % (name, differing))
                assert differing >= MIN_CAPTION_DIFFERENCE, (
                    "%s: the Chinese caption looks the same as with no font for Chinese "
                    "(%d pixels differ)" % (name, differing))
    finally:
        if server is not None:
            server.stop()
        if first is not None and first.poll() is None:
            first.terminate()
            first.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
    print("language flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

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
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)
from xvfb_flow import caption_height, read_pixels, run_tool  # noqa: E402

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
    return run_tool(["fc-list", ":lang=zh-cn", "family"], env).stdout.strip()


def caption_ink(path, env):
    """The caption bar's light (text) pixels, as a set of (x, y), and the bar's height."""
    rows = read_pixels(env, path)
    height = caption_height(rows, path)
    ink = {(x, y) for y in range(height) for x, pixel in enumerate(rows[y]) if sum(pixel) > 300}
    return ink, height


def unlock_and_shoot(desktop, unlock, suffix):
    """Pictures of the unlock dialog, then of the OTP page its PIN opens."""
    desktop.take_picture(unlock, "unlock-%s.png" % suffix, settle=0.5)
    desktop.type_pin(unlock)
    otp = desktop.wait_for_window("the OTP page", where=lambda w: w[1:3] != unlock[1:3])
    desktop.take_picture(otp, "otp-%s.png" % suffix, settle=1.0)  # its first code painted
    return otp


def run_control(desktop, env):
    """The program in Chinese with no font for Chinese: unlock and OTP page pictures."""
    proc = desktop.start_program(env=env)
    unlock = desktop.wait_for_window("the unlock dialog without Chinese fonts")
    otp = unlock_and_shoot(desktop, unlock, "zh-no-font")
    desktop.second_start("--quit", env=env)
    assert proc.wait("the control run to end", timeout=20) == 0, \
        "the control run did not end cleanly"
    return unlock, otp


def main():
    args = xvfb_flow.arguments(__doc__, "BIN_DIR", "OUTPUT_DIR")
    xvfb_flow.skip_unless_installed("Xvfb", "import", "identify", "convert", "xwininfo",
                                    "fc-list")
    with xvfb_flow.Desktop(args.bin_dir, args.output_dir) as desktop:
        env = desktop.env
        env.pop("FONTCONFIG_FILE", None)
        assert chinese_fonts(env), "no font for Chinese is installed (fonts-wqy-microhei)"
        control_env = dict(env)
        control_env["FONTCONFIG_FILE"] = os.path.join(desktop.home, "no-chinese-fonts.conf")
        with open(control_env["FONTCONFIG_FILE"], "w") as conf:
            conf.write(NO_CHINESE_FONTS)
        assert not chinese_fonts(control_env), "the control still has fonts for Chinese"

        server = desktop.start_dev_server()
        for name in ("ZOTP_SERVER", "ZOTP_TRUST_ANCHOR"):
            control_env[name] = env[name]
        desktop.enrol(server)
        lan_type = desktop.data_file("lanType.json")

        first = desktop.start_program()
        english = desktop.wait_for_window("the unlock dialog")

        # No tray: the language dialog is reached by a second start.
        desktop.second_start("--configure")
        language = desktop.wait_for_window("the language dialog",
                                           where=lambda w: w[1:3] != english[1:3])
        keyboard = desktop.keyboard
        keyboard.point_at(language)
        # The list has the focus on the first language that can be chosen: Chinese.
        keyboard.press("space")
        box = desktop.wait_for(
            lambda: [w for w in desktop.windows(40) if w.id != language.id],
            "the change question")[0]
        desktop.answer_question(box, ("Shift_L", "Tab"), "space")  # from No, the default, to Yes

        def switched():
            try:
                with open(lan_type) as text:
                    return json.load(text).get("lanType") == "chs"
            except (OSError, ValueError):
                return False

        desktop.wait_for(switched, 'lanType.json to hold "chs"')
        desktop.wait_for(lambda: len(desktop.windows(40)) == 1, "the question to close")
        time.sleep(0.5)
        desktop.take_picture(desktop.windows()[0], "language-zh.png")

        desktop.second_start("--show")
        unlock = desktop.wait_for_window("the unlock dialog in Chinese",
                                         where=lambda w: w[1:3] == english[1:3])
        otp = unlock_and_shoot(desktop, unlock, "zh")

        desktop.second_start("--quit")
        assert first.wait("--quit to end the program", timeout=20) == 0, \
            "--quit did not end the program cleanly"

        control_unlock, control_otp = run_control(desktop, control_env)
        for name, real, control in (("unlock", unlock, control_unlock),
                                    ("otp", otp, control_otp)):
            assert real[1:3] == control[1:3], (name, real, control)
            ink, bar = caption_ink(os.path.join(args.output_dir, name + "-zh.png"), env)
            control_ink, control_bar = caption_ink(
                os.path.join(args.output_dir, name + "-zh-no-font.png"), env)
            assert bar == control_bar, (name, bar, control_bar)
            differing = len(ink ^ control_ink)
            print("%s: %d caption pixels differ from the run without Chinese fonts"
                  % (name, differing))
            assert differing >= MIN_CAPTION_DIFFERENCE, (
                "%s: the Chinese caption looks the same as with no font for Chinese "
                "(%d pixels differ)" % (name, differing))
    print("language flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A new user registers this PC in the tray program, on a private X server.

The development OTP server is started on loopback with one user. zentrel-otp starts with an
empty data folder; this X server has no notification area, so the program shows its first
dialog at start, which must be the registration dialog. The no-employee-number switch is
turned on (its pop-up must open at its place) and off again; login, password, employee
number and the captcha's digits (read with the server's `captcha-answer --latest`) are
typed and Enter registers. The set-PIN dialog follows; the PIN is typed twice, the main
tabbed window appears, and Ctrl+C there copies a code that the server's `verify` accepts.
Screenshots of the registration dialog, the pop-up and the set-PIN dialog are kept and
checked for their content.

Usage: xvfb_registration.py BIN_DIR OUTPUT_DIR
Exits 77 (skipped) when Xvfb, ImageMagick or xclip is missing.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_flow import (SKIP, Keyboard, screenshot, session_env, start_xvfb,  # noqa: E402
                       viewable_windows, wait_for)

LOGIN = "newcomer"
PASSWORD = "newcomer-passw0rd"
EMPLOYEE = "20481"
PIN = "135790"
# The registration dialog's size in dialog units and the places of two controls in it.
REG_DLU = (277, 169)
SWITCH_DLU = (71, 134, 21, 11)
CAPTCHA_DLU = (234, 86, 41, 15)


class Pointer(Keyboard):
    """Key presses, pointer moves and clicks through the XTEST extension."""

    def __init__(self, display):
        super().__init__(display)
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]

    def click(self, x, y):
        self.move_pointer(x, y)
        time.sleep(0.05)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x11.XFlush(self.dpy)
        time.sleep(0.05)

    def type(self, text):
        for ch in text:
            self.press({"-": "minus", ".": "period"}.get(ch, ch))


class DevServer:
    """The development OTP server on a free loopback port, with one user."""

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

    def verify(self, code, env):
        return subprocess.run([self.program, "verify", LOGIN, code, "--data", self.data],
                              env=env, capture_output=True, timeout=30).returncode == 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def pixels(env, path):
    """The picture's pixels as rows of (r, g, b), read through ImageMagick."""
    width, height = (int(v) for v in subprocess.run(
        ["identify", "-format", "%w %h", path], env=env, capture_output=True, text=True,
        check=True).stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], env=env,
                         capture_output=True, check=True).stdout
    return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


class Layout:
    """Screen places of the registration dialog's controls, from its size and caption."""

    def __init__(self, window, rows):
        _, self.width, self.height, self.x, self.y = window
        self.caption = 0
        # The caption bar is dark blue, darker still while the program is active.
        while self.caption < len(rows) and sum(rows[self.caption][3]) < 300:
            self.caption += 1
        assert 10 <= self.caption < self.height // 3, "no caption bar: %d" % self.caption
        self.unit_x = self.width / REG_DLU[0]
        self.unit_y = (self.height - self.caption) / REG_DLU[1]

    def rect(self, dlu):
        """Window-relative (left, top, right, bottom) of a rectangle in dialog units."""
        left, top, w, h = dlu
        return (round(left * self.unit_x), self.caption + round(top * self.unit_y),
                round((left + w) * self.unit_x), self.caption + round((top + h) * self.unit_y))

    def centre_on_screen(self, dlu):
        left, top, right, bottom = self.rect(dlu)
        return self.x + (left + right) // 2, self.y + (top + bottom) // 2


def dialogs(env):
    """Viewable windows the size of a dialog (not the busy indicator or a tip)."""
    return [w for w in viewable_windows(env) if w[1] >= 200 and w[2] >= 150]


def dark_pixels(rows, box, limit=330):
    left, top, right, bottom = box
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if sum(rows[y][x]) < limit)


def inked_quarters(rows, box, limit=330):
    """How many quarters of a box, side by side, hold ink.

    The server draws one digit in each quarter of its picture, with a margin to the quarter's
    edges; the picture fills the control's width. Counting separate runs of inked columns
    instead would split a pale digit whose thin strokes the scaling lightens past the limit.
    The placeholder holds no ink at all."""
    left, top, right, bottom = box
    edges = [left + (right - left) * i // 4 for i in range(5)]
    return sum(1 for i in range(4)
               if any(sum(rows[y][x]) < limit
                      for x in range(edges[i], edges[i + 1]) for y in range(top, bottom)))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "import", "identify", "convert", "xwininfo", "xclip"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    os.makedirs(out_dir, exist_ok=True)
    program = os.path.join(bin_dir, "zentrel-otp")
    xvfb, display = start_xvfb()
    proc = None
    server = None
    try:
        with tempfile.TemporaryDirectory() as home:
            env = session_env(home, display)
            server = DevServer(bin_dir, os.path.join(home, "server"), env)
            env["ZOTP_SERVER"] = "localhost:%d" % server.port
            env["ZOTP_TRUST_ANCHOR"] = server.ca
            config = os.path.join(home, "data", "Zentrel", "ZentrelOTP64", "config.json")

            proc = subprocess.Popen([program], env=env)
            shown = wait_for(lambda: dialogs(env), what="the first dialog")
            assert len(shown) == 1, shown
            reg = shown[0]
            pointer = Pointer(display)

            # The picture arrives from the server; its digits are the ones the server holds.
            wait_for(lambda: server.latest_captcha(env), what="a captcha")
            reg_png = os.path.join(out_dir, "registration.png")

            def captcha_on_screen():
                screenshot(env, reg, reg_png)
                rows = pixels(env, reg_png)
                layout = Layout(reg, rows)
                box = layout.rect(CAPTCHA_DLU)
                return (rows, layout) if inked_quarters(rows, box) == 4 else None

            rows, layout = wait_for(captcha_on_screen, what="the captcha picture on screen")
            assert not os.path.exists(config)
            # Labels, fields and buttons: dark text in the column of labels and on the buttons.
            assert dark_pixels(rows, layout.rect((88, 22, 50, 80))) > 100, "no labels"
            assert dark_pixels(rows, layout.rect((92, 112, 136, 17))) > 50, "no button texts"

            # The switch opens the no-employee-number pop-up at its place, over the dialog;
            # it closes itself after six seconds, and the switch goes off again.
            switch = layout.centre_on_screen(SWITCH_DLU)
            pointer.click(*switch)

            def popup():
                found = [w for w in dialogs(env) if w[0] != reg[0]]
                return found if len(found) == 1 else None

            tip = wait_for(popup, what="the no-employee-number pop-up")[0]
            assert (tip[3], tip[4]) == (reg[3] + 2, reg[4] + reg[4] // 15), (tip, reg)
            time.sleep(0.5)  # let it paint
            popup_png = os.path.join(out_dir, "no-employee-popup.png")
            screenshot(env, tip, popup_png)
            tip_rows = pixels(env, popup_png)
            assert dark_pixels(tip_rows, (0, 0, tip[1], tip[2])) > 200, "the pop-up has no text"
            wait_for(lambda: not popup(), what="the pop-up to close itself")
            pointer.click(*switch)

            # The entries, each field clicked first.
            for dlu, text in (((141, 22, 87, 14), LOGIN), ((141, 42, 87, 14), PASSWORD),
                              ((141, 63, 87, 14), EMPLOYEE)):
                pointer.click(*layout.centre_on_screen(dlu))
                pointer.type(text)
            screenshot(env, reg, os.path.join(out_dir, "registration-typed.png"))

            def set_pin_dialog():
                found = [w for w in dialogs(env) if w[1:3] != reg[1:3]]
                return found if len(found) == 1 else None

            # A captcha replaced after it was read is refused without a request and the
            # newer picture is shown: read and type again.
            dialog = None
            for _ in range(3):
                pointer.click(*layout.centre_on_screen((141, 86, 87, 14)))
                answer = wait_for(lambda: server.latest_captcha(env), what="a captcha")
                pointer.type(answer)
                pointer.press("Return")
                try:
                    dialog = wait_for(set_pin_dialog, timeout=15, what="the set-PIN dialog")
                    break
                except AssertionError:
                    screenshot(env, reg, os.path.join(out_dir, "registration-refused.png"))
            assert dialog, "registration did not lead to the set-PIN dialog"
            set_pin = dialog[0]
            assert (set_pin[3], set_pin[4]) == (reg[3], reg[4]), (set_pin, reg)
            time.sleep(0.5)
            set_pin_png = os.path.join(out_dir, "set-pin.png")
            screenshot(env, set_pin, set_pin_png)
            pin_rows = pixels(env, set_pin_png)
            assert dark_pixels(pin_rows, (0, set_pin[2] // 8, set_pin[1], set_pin[2])) > 200, \
                "the set-PIN dialog shows no text"
            assert not os.path.exists(config), "written before a PIN was chosen"

            pointer.move_pointer(set_pin[3] + set_pin[1] // 2, set_pin[4] + set_pin[2] // 2)
            pointer.type(PIN)
            pointer.press("Tab")
            pointer.type(PIN)
            pointer.press("Return")

            def main_window():
                found = [w for w in dialogs(env) if w[1:3] != set_pin[1:3]]
                return found if len(found) == 1 else None

            otp = wait_for(main_window, what="the main tabbed window")[0]
            assert os.path.exists(config), "no enrolment was stored"
            assert os.stat(config).st_mode & 0o077 == 0, "config.json is readable by others"
            time.sleep(1.0)
            pointer.move_pointer(otp[3] + otp[1] // 2, otp[4] + otp[2] // 2)
            pointer.press("Control_L", "c")

            def copied():
                text = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env,
                                      capture_output=True, text=True, timeout=10).stdout
                if len(text) == 6 and text.isdigit():
                    return text
                # A code copied just before its minute ended has left the clipboard again:
                # copy the new one.
                pointer.press("Control_L", "c")
                return None

            code = wait_for(copied, what="the code on the clipboard")
            assert server.verify(code, env), "the server refused the copied code " + code
            assert proc.poll() is None, "the program ended during the flow"
    finally:
        if server is not None:
            server.stop()
        if proc is not None and proc.poll() is None:
            proc.terminate()
            proc.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
    print("registration flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

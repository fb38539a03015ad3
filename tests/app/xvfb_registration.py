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
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)
from xvfb_flow import caption_height, read_pixels  # noqa: E402

ACCOUNT = xvfb_flow.Account("newcomer", "newcomer-passw0rd", "20481", "135790")
# The registration dialog's size in dialog units and the places of two controls in it.
REG_DLU = (277, 169)
SWITCH_DLU = (71, 134, 21, 11)
CAPTCHA_DLU = (234, 86, 41, 15)


class Layout:
    """Screen places of the registration dialog's controls, from its size and caption."""

    def __init__(self, window, rows):
        _, self.width, self.height, self.x, self.y = window
        self.caption = caption_height(rows, "the registration dialog")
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


def dialogs(desktop):
    """Viewable windows the size of a dialog (not the busy indicator or a tip)."""
    return [w for w in desktop.windows() if w.width >= 200 and w.height >= 150]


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
    args = xvfb_flow.arguments(__doc__, "BIN_DIR", "OUTPUT_DIR")
    xvfb_flow.skip_unless_installed("Xvfb", "import", "identify", "convert", "xwininfo",
                                    "xclip")
    with xvfb_flow.Desktop(args.bin_dir, args.output_dir) as desktop:
        server = desktop.start_dev_server(ACCOUNT)
        config = desktop.data_file("config.json")

        proc = desktop.start_program()
        shown = desktop.wait_for(lambda: dialogs(desktop), "the first dialog")
        assert len(shown) == 1, shown
        reg = shown[0]
        pointer = desktop.keyboard

        # The picture arrives from the server; its digits are the ones the server holds.
        desktop.wait_for(server.latest_captcha, "a captcha")

        def captcha_on_screen():
            rows = read_pixels(desktop.env, desktop.take_picture(reg, "registration.png"))
            layout = Layout(reg, rows)
            box = layout.rect(CAPTCHA_DLU)
            return (rows, layout) if inked_quarters(rows, box) == 4 else None

        rows, layout = desktop.wait_for(captcha_on_screen, "the captcha picture on screen")
        assert not os.path.exists(config)
        # Labels, fields and buttons: dark text in the column of labels and on the buttons.
        assert dark_pixels(rows, layout.rect((88, 22, 50, 80))) > 100, "no labels"
        assert dark_pixels(rows, layout.rect((92, 112, 136, 17))) > 50, "no button texts"

        # The switch opens the no-employee-number pop-up at its place, over the dialog;
        # it closes itself after six seconds, and the switch goes off again.
        switch = layout.centre_on_screen(SWITCH_DLU)
        pointer.click(*switch)

        def others(window):
            return lambda: [w for w in dialogs(desktop) if w.id != window.id]

        tip = desktop.wait_for_window("the no-employee-number pop-up", among=others(reg))
        assert (tip.x, tip.y) == (reg.x + 2, reg.y + reg.y // 15), (tip, reg)
        popup_png = desktop.take_picture(tip, "no-employee-popup.png", settle=0.5)
        tip_rows = read_pixels(desktop.env, popup_png)
        assert dark_pixels(tip_rows, (0, 0, tip.width, tip.height)) > 200, \
            "the pop-up has no text"
        desktop.wait_for(lambda: len(others(reg)()) != 1, "the pop-up to close itself")
        pointer.click(*switch)

        # The entries, each field clicked first.
        for dlu, text in (((141, 22, 87, 14), ACCOUNT.login),
                          ((141, 42, 87, 14), ACCOUNT.password),
                          ((141, 63, 87, 14), ACCOUNT.employee)):
            pointer.click(*layout.centre_on_screen(dlu))
            pointer.type(text)
        desktop.take_picture(reg, "registration-typed.png")

        def other_size(window):
            return lambda: [w for w in dialogs(desktop) if w[1:3] != window[1:3]]

        # A captcha replaced after it was read is refused without a request and the
        # newer picture is shown: read and type again.
        set_pin = None
        for _ in range(3):
            pointer.click(*layout.centre_on_screen((141, 86, 87, 14)))
            pointer.type(desktop.wait_for(server.latest_captcha, "a captcha"))
            pointer.press("Return")
            try:
                set_pin = desktop.wait_for_window("the set-PIN dialog", among=other_size(reg),
                                                  timeout=15)
                break
            except xvfb_flow.TimedOut:
                desktop.take_picture(reg, "registration-refused.png")
        assert set_pin, "registration did not lead to the set-PIN dialog"
        assert (set_pin.x, set_pin.y) == (reg.x, reg.y), (set_pin, reg)
        set_pin_png = desktop.take_picture(set_pin, "set-pin.png", settle=0.5)
        pin_rows = read_pixels(desktop.env, set_pin_png)
        assert dark_pixels(pin_rows, (0, set_pin.height // 8, set_pin.width,
                                      set_pin.height)) > 200, \
            "the set-PIN dialog shows no text"
        assert not os.path.exists(config), "written before a PIN was chosen"

        desktop.type_pin(set_pin, ACCOUNT.pin, twice=True)
        otp = desktop.wait_for_window("the main tabbed window", among=other_size(set_pin))
        assert os.path.exists(config), "no enrolment was stored"
        assert os.stat(config).st_mode & 0o077 == 0, "config.json is readable by others"
        time.sleep(1.0)
        pointer.point_at(otp)
        desktop.copy_accepted_code(server)
        assert proc.running, "the program ended during the flow"
    print("registration flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A question over a top-most dialog opens on top of it, under a real window manager.

On a private X server with openbox, the enrolled program shows its unlock dialog; a second
start brings it forward top-most. The re-registration link, reached from the keyboard, asks
its question: the box must be the dialog's transient, centred over it, above it in the window
manager's stacking order, and must take the keyboard (Return answers its default "No", after
which the dialog is still there and the enrolment kept).

Usage: xvfb_message_box.py BIN_DIR OUTPUT_DIR
Exits 77 (skipped) when Xvfb, openbox, xprop, xwininfo or ImageMagick is missing.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the driver of the flows on a private X server)
from xvfb_flow import root_property, window_property  # noqa: E402

# The message box's own background colour.
BOX_BACKGROUND = "#f5f7fa"


def window_ids(xprop_line):
    """The window ids an xprop line lists ("... # 0x1a00007, 0x1c00005")."""
    if "#" not in xprop_line:
        return []
    return [int(w.strip(), 16) for w in xprop_line.split("#", 1)[1].split(",") if w.strip()]


def stacking(env):
    """Client windows as the window manager stacks them, bottom first."""
    return window_ids(root_property(env, "_NET_CLIENT_LIST_STACKING"))


def main():
    args = xvfb_flow.arguments(__doc__, "BIN_DIR", "OUTPUT_DIR")
    xvfb_flow.skip_unless_installed("Xvfb", "openbox", "xprop", "xwininfo", "import",
                                    "identify", "convert")
    with xvfb_flow.Desktop(args.bin_dir, args.output_dir) as desktop:
        env = desktop.env
        desktop.start_window_manager()
        server = desktop.start_dev_server()
        desktop.enrol(server)
        config = desktop.data_file("config.json")

        first = desktop.start_program()
        desktop.wait_for(lambda: len(stacking(env)) == 1, "the unlock dialog")
        desktop.second_start()

        def forward():
            shown = stacking(env)
            if len(shown) == 1 and "_NET_WM_STATE_ABOVE" in window_property(
                    env, shown[0], "_NET_WM_STATE"):
                return shown[0]
            return None

        dialog = desktop.wait_for(forward, "the unlock dialog to come forward")
        desktop.wait_for(lambda: window_ids(root_property(env, "_NET_ACTIVE_WINDOW")) == [
            dialog], "the unlock dialog to take the keyboard", timeout=10)
        time.sleep(0.3)

        # From the PIN field: Clear, Unlock, change PIN, re-register; Space asks.
        keyboard = desktop.keyboard
        for _ in range(4):
            keyboard.press("Tab")
        keyboard.press("space")

        def box_opened():
            shown = stacking(env)
            return [w for w in shown if w != dialog] if len(shown) == 2 else None

        box = desktop.wait_for(box_opened, "the question box")[0]
        time.sleep(0.5)  # let both paint
        order = stacking(env)
        assert order.index(box) > order.index(dialog), "the box opened under its dialog"
        transient = window_property(env, box, "WM_TRANSIENT_FOR")
        assert window_ids(transient) == [dialog], "the box does not belong to its dialog: " + \
            transient
        box_window = xvfb_flow.window_geometry(env, hex(box))
        dialog_window = xvfb_flow.window_geometry(env, hex(dialog))
        assert box_window and dialog_window, "the box or its dialog went away"
        _, bw, bh, bx, by = box_window
        _, dw, dh, dx, dy = dialog_window
        off = (abs((bx + bw // 2) - (dx + dw // 2)), abs((by + bh // 2) - (dy + dh // 2)))
        assert off[0] <= 4 and off[1] <= 24, "the box is not centred over its dialog: %r" % (
            off,)
        # What the screen shows where the box is, is the box: mostly its own plain
        # background, not the dialog's picture.
        desktop.take_picture(dialog_window, "question-over-dialog.png")
        shot = desktop.take_picture(box_window, "box-area.png", min_colours=0)
        plain = float(xvfb_flow.run_tool(
            ["convert", shot, "-alpha", "off", "-fill", "white", "-opaque", BOX_BACKGROUND,
             "-fill", "black", "+opaque", "white", "-format", "%[fx:mean]", "info:"],
            env).stdout)
        assert plain > 0.3, "the box is covered: %.2f of it shows its background" % plain

        keyboard.press("Return")  # the default answer, "No"
        desktop.wait_for(lambda: stacking(env) == [dialog], "the box to close")
        assert os.path.exists(config), "answering No cancelled the enrolment"
        assert first.running, "the program ended"
    print("message box passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

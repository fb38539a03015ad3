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
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the X server, the development server and the enrolment)

SKIP = 77


# The message box's own background colour.
BOX_BACKGROUND = "#f5f7fa"


def window_ids(xprop_line):
    """The window ids an xprop line lists ("... # 0x1a00007, 0x1c00005")."""
    if "#" not in xprop_line:
        return []
    return [int(w.strip(), 16) for w in xprop_line.split("#", 1)[1].split(",") if w.strip()]


def root_property(env, name):
    return subprocess.run(["xprop", "-root", "-notype", name], env=env, capture_output=True,
                          text=True).stdout


def stacking(env):
    """Client windows as the window manager stacks them, bottom first."""
    return window_ids(root_property(env, "_NET_CLIENT_LIST_STACKING"))


def window_property(env, window, name):
    return subprocess.run(["xprop", "-id", hex(window), "-notype", name], env=env,
                          capture_output=True, text=True).stdout


def geometry(env, window):
    """(x, y, width, height) of the client area on the screen."""
    info = subprocess.run(["xwininfo", "-id", hex(window)], env=env, capture_output=True,
                          text=True, check=True).stdout
    fields = {}
    for entry in info.splitlines():
        if ":" in entry:
            key, _, value = entry.partition(":")
            fields[key.strip()] = value.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def start_openbox(env):
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    xvfb_flow.wait_for(lambda: "window id" in root_property(env, "_NET_SUPPORTING_WM_CHECK"),
                       what="openbox to manage the screen")
    return wm


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "openbox", "xprop", "xwininfo", "import", "identify", "convert"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    os.makedirs(out_dir, exist_ok=True)
    program = os.path.join(bin_dir, "zentrel-otp")
    xvfb, display = xvfb_flow.start_xvfb()
    first = server = wm = None
    try:
        with tempfile.TemporaryDirectory() as home:
            env = xvfb_flow.session_env(home, display)
            wm = start_openbox(env)
            server = xvfb_flow.DevServer(bin_dir, os.path.join(home, "server"), env)
            env["ZOTP_SERVER"] = "localhost:%d" % server.port
            env["ZOTP_TRUST_ANCHOR"] = server.ca
            xvfb_flow.enrol(bin_dir, server, env)
            config = os.path.join(home, "data", "Zentrel", "ZentrelOTP64", "config.json")

            first = subprocess.Popen([program], env=env)
            xvfb_flow.wait_for(lambda: len(stacking(env)) == 1, what="the unlock dialog")
            second = subprocess.run([program], env=env, timeout=30)
            assert second.returncode == 0, "second start exited %d" % second.returncode

            def forward():
                shown = stacking(env)
                if len(shown) == 1 and "_NET_WM_STATE_ABOVE" in window_property(
                        env, shown[0], "_NET_WM_STATE"):
                    return shown[0]
                return None

            dialog = xvfb_flow.wait_for(forward, what="the unlock dialog to come forward")
            xvfb_flow.wait_for(lambda: window_ids(root_property(env, "_NET_ACTIVE_WINDOW")) == [
                dialog], timeout=10, what="the unlock dialog to take the keyboard")
            time.sleep(0.3)

            # From the PIN field: Clear, Unlock, change PIN, re-register; Space asks.
            keyboard = xvfb_flow.Keyboard(display)
            for _ in range(4):
                keyboard.press("Tab")
            keyboard.press("space")

            def box_opened():
                shown = stacking(env)
                return [w for w in shown if w != dialog] if len(shown) == 2 else None

            box = xvfb_flow.wait_for(box_opened, what="the question box")[0]
            time.sleep(0.5)  # let both paint
            order = stacking(env)
            assert order.index(box) > order.index(dialog), "the box opened under its dialog"
            transient = window_property(env, box, "WM_TRANSIENT_FOR")
            assert window_ids(transient) == [dialog], "the box does not belong to its dialog: " + \
                transient
            bx, by, bw, bh = geometry(env, box)
            dx, dy, dw, dh = geometry(env, dialog)
            off = (abs((bx + bw // 2) - (dx + dw // 2)), abs((by + bh // 2) - (dy + dh // 2)))
            assert off[0] <= 4 and off[1] <= 24, "the box is not centred over its dialog: %r" % (
                off,)
            # What the screen shows where the box is, is the box: mostly its own plain
            # background, not the dialog's picture.
            xvfb_flow.screenshot(env, (None, dw, dh, dx, dy),
                                 os.path.join(out_dir, "question-over-dialog.png"))
            shot = os.path.join(out_dir, "box-area.png")
            subprocess.run(["import", "-window", "root", "-crop",
                            "%dx%d+%d+%d" % (bw, bh, bx, by), "+repage", shot], env=env,
                           check=True)
            plain = float(subprocess.run(
                ["convert", shot, "-alpha", "off", "-fill", "white", "-opaque", BOX_BACKGROUND,
                 "-fill", "black", "+opaque", "white", "-format", "%[fx:mean]", "info:"],
                env=env, capture_output=True, text=True, check=True).stdout)
            assert plain > 0.3, "the box is covered: %.2f of it shows its background" % plain

            keyboard.press("Return")  # the default answer, "No"
            xvfb_flow.wait_for(lambda: stacking(env) == [dialog], what="the box to close")
            assert os.path.exists(config), "answering No cancelled the enrolment"
            assert first.poll() is None, "the program ended"
    finally:
        if server is not None:
            server.stop()
        if first is not None and first.poll() is None:
            first.terminate()
            first.wait(timeout=10)
        if wm is not None:
            wm.terminate()
            wm.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
    print("message box passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

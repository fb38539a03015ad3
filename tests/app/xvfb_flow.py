#!/usr/bin/env python3
"""End-to-end flow of the tray program on a private X server.

First, a copy of the program without language.json beside it must show its box and
end. Then a development OTP server is started on loopback and this PC is enrolled against
it with the command-line companion. zentrel-otp starts with that private data folder, is
started a second time (which must end at once and bring the first forward with the unlock
dialog), the PIN is typed, and the main tabbed window must replace the unlock dialog.
Ctrl+C there copies the code, which the server must accept. Screenshots of both dialogs
are kept and must show more than a handful of colours.

Usage: xvfb_flow.py BIN_DIR OUTPUT_DIR
Exits 77 (skipped) when Xvfb, ImageMagick or xclip is missing.
"""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
PIN = "246810"
LOGIN = "flowtester"
PASSWORD = "flow-password"


def wait_for(predicate, timeout=20.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        proc.kill()
        raise AssertionError("Xvfb reported no display")
    return proc, ":" + number.decode().strip()


class Keyboard:
    """Key presses and pointer moves through the XTEST extension."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError("cannot open " + display)

    def move_pointer(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XFlush(self.dpy)

    def press(self, *keysym_names):
        """Presses the keys in order and releases them in reverse: a key or a chord."""
        codes = [self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
                 for name in keysym_names]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)
        time.sleep(0.05)


class DevServer:
    """The development OTP server on a free loopback port, with one user."""

    def __init__(self, bin_dir, data_dir, env):
        self.program = os.path.join(bin_dir, "zentrel-otp-devserver")
        self.data = data_dir
        subprocess.run([self.program, "init", "--data", data_dir], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        subprocess.run([self.program, "add-user", LOGIN, "--data", data_dir], env=env,
                       input=PASSWORD + "\n", text=True, check=True, stdout=subprocess.DEVNULL,
                       timeout=30)
        self.proc = subprocess.Popen([self.program, "serve", "--port", "0", "--data", data_dir],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on https://"):
            self.stop()
            raise AssertionError("the development server did not start: %r" % line)
        self.port = int(line.strip().rsplit(":", 1)[1])
        self.ca = os.path.join(data_dir, "ca.pem")

    def captcha_answer(self, session, env):
        return subprocess.run([self.program, "captcha-answer", session, "--data", self.data],
                              env=env, capture_output=True, text=True, check=True,
                              timeout=30).stdout.strip()

    def verify(self, code, env):
        return subprocess.run([self.program, "verify", LOGIN, code, "--data", self.data],
                              env=env, capture_output=True, timeout=30).returncode == 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def session_env(home, display, locale="C.UTF-8"):
    """The environment of a private desktop session in home on display: its own data,
    configuration and runtime folders (the runtime one private), one locale, X11 only."""
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ)
    env.update({
        "DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_RUNTIME_DIR": runtime, "LANG": locale, "LC_ALL": locale,
    })
    env.pop("WAYLAND_DISPLAY", None)
    return env


def stop_process(proc):
    """Ends a program that may still run; nothing for one that has ended or never started."""
    if proc is not None and proc.poll() is None:
        proc.terminate()
        proc.wait(timeout=10)


def enrol(bin_dir, server, env):
    """Registers this PC for LOGIN and sets the PIN, as a person at a terminal would."""
    cli = subprocess.Popen([os.path.join(bin_dir, "zentrel-otp-cli"), "enrol", LOGIN], env=env,
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    cli.stdin.write(PASSWORD + "\n")
    cli.stdin.flush()
    line = cli.stdout.readline()
    assert line.startswith("session="), "no captcha session: %r" % line
    answer = server.captcha_answer(line.strip()[len("session="):], env)
    out, _ = cli.communicate("%s\n%s\n%s\n" % (answer, PIN, PIN), timeout=60)
    assert cli.returncode == 0 and out.strip() == "OK", (cli.returncode, out)


def viewable_windows(env, min_size=100):
    """Top-level windows that are mapped, as (id, width, height, x, y)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True,
                          text=True, check=True).stdout
    found = []
    for line in tree.splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        wid = line.split()[0]
        info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True,
                              text=True).stdout
        if "IsViewable" not in info:
            continue
        fields = {}
        for entry in info.splitlines():
            if ":" in entry:
                key, _, value = entry.partition(":")
                fields[key.strip()] = value.strip()
        width, height = int(fields["Width"]), int(fields["Height"])
        if width < min_size or height < min_size:
            continue
        found.append((wid, width, height, int(fields["Absolute upper-left X"]),
                      int(fields["Absolute upper-left Y"])))
    return found


def window_state(env, window):
    return subprocess.run(["xprop", "-id", window[0], "_NET_WM_STATE"], env=env,
                          capture_output=True, text=True).stdout


def screenshot(env, window, path):
    wid, width, height, x, y = window
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                    "+repage", path], env=env, check=True)
    colours = int(subprocess.run(["identify", "-format", "%k", path], env=env,
                                 capture_output=True, text=True, check=True).stdout.strip())
    if colours < 16:
        raise AssertionError("%s looks blank: %d colours" % (path, colours))
    return colours


def missing_catalogue(env, program, out_dir):
    """Without language.json beside it the program says so in a box and ends."""
    with tempfile.TemporaryDirectory() as alone:
        copy = os.path.join(alone, "zentrel-otp")
        shutil.copy(program, copy)
        proc = subprocess.Popen([copy], env=env)
        try:
            box = wait_for(lambda: viewable_windows(env, 40), what="the missing-catalogue box")
            assert len(box) == 1, box
            time.sleep(0.5)
            screenshot(env, box[0], os.path.join(out_dir, "missing-catalogue.png"))
            keyboard = Keyboard(env["DISPLAY"])
            _, width, height, x, y = box[0]
            keyboard.move_pointer(x + width // 2, y + height // 2)
            keyboard.press("Return")
            code = proc.wait(timeout=20)
            assert code != 0, "the program went on without its catalogue"
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "import", "identify", "xwininfo", "xprop", "xclip"):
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
            missing_catalogue(env, program, out_dir)
            server = DevServer(bin_dir, os.path.join(home, "server"), env)
            env["ZOTP_SERVER"] = "localhost:%d" % server.port
            env["ZOTP_TRUST_ANCHOR"] = server.ca
            enrol(bin_dir, server, env)

            first = subprocess.Popen([program], env=env)
            # This X server has no notification area, so the first dialog shows at start
            # and the program stays within reach.
            unlock = wait_for(lambda: viewable_windows(env), what="the unlock dialog")
            assert len(unlock) == 1, unlock
            assert "_NET_WM_STATE_ABOVE" not in window_state(env, unlock[0])

            # A second start ends at once and brings the first forward, top-most.
            second = subprocess.run([program], env=env, timeout=30)
            assert second.returncode == 0, "second start exited %d" % second.returncode
            assert first.poll() is None, "the first run ended"
            # Making it top-most gives the dialog a new native window at the same place.
            def forward():
                shown = viewable_windows(env)
                if len(shown) == 1 and "_NET_WM_STATE_ABOVE" in window_state(env, shown[0]):
                    return shown
                return None

            before = unlock
            unlock = wait_for(forward, what="the first run to come forward")
            assert unlock[0][1:] == before[0][1:], (unlock, before)
            time.sleep(0.5)  # let the dialog paint
            screenshot(env, unlock[0], os.path.join(out_dir, "unlock.png"))

            point = json.load(open(os.path.join(home, "data", "Zentrel", "ZentrelOTP64",
                                                "point.json")))
            _, width, height, x, y = unlock[0]
            assert (point["cx"], point["cy"]) == (x, y), (point, unlock[0])

            keyboard = Keyboard(display)
            keyboard.move_pointer(x + width // 2, y + height // 2)
            for digit in PIN:
                keyboard.press(digit)
            keyboard.press("Return")

            def main_window():
                shown = viewable_windows(env)
                if len(shown) == 1 and shown[0][1:3] != unlock[0][1:3]:
                    return shown
                return None

            otp = wait_for(main_window, what="the main tabbed window")
            # Every dialog opens at the shared corner.
            assert otp[0][3:5] == unlock[0][3:5], (otp, unlock)
            time.sleep(1.0)
            screenshot(env, otp[0], os.path.join(out_dir, "otp.png"))

            # Ctrl+C copies the code shown; the server accepts it.
            keyboard.press("Control_L", "c")

            def copied():
                text = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env,
                                      capture_output=True, text=True, timeout=10).stdout
                if len(text) == 6 and text.isdigit():
                    return text
                # A code copied just before its minute ended has left the clipboard again:
                # copy the new one.
                keyboard.press("Control_L", "c")
                return None

            code = wait_for(copied, what="the code on the clipboard")
            assert server.verify(code, env), "the server refused the copied code " + code
            assert first.poll() is None, "the program ended during the flow"
    finally:
        if server is not None:
            server.stop()
        if first is not None and first.poll() is None:
            first.terminate()
            first.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
    print("flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

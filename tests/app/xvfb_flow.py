#!/usr/bin/env python3
"""End-to-end flow of the tray program on a private X server, and the driver of every flow.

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
# The driver: everything above main() serves every flow on a private X server
# (tests/app/xvfb_*.py, tests/update/xvfb_upgrade.py, scripts/screenshots.py and
# bench/bench.py). A flow reads as the steps a person takes:
#
#     args = xvfb_flow.arguments(__doc__, "BIN_DIR", "OUTPUT_DIR")
#     xvfb_flow.skip_unless_installed("Xvfb", "xwininfo", "import", "identify", "xclip")
#     with xvfb_flow.Desktop(args.bin_dir, args.output_dir) as desktop:
#         server = desktop.start_dev_server()         # and points the environment at it
#         desktop.enrol(server)                        # with the command-line companion
#         program = desktop.start_program()
#         unlock = desktop.wait_for_window("the unlock dialog")
#         desktop.take_picture(unlock, "unlock.png", settle=0.5)
#         desktop.type_pin(unlock)
#         desktop.wait_for_window("the OTP page", where=lambda w: w.id != unlock.id)
#         desktop.copy_accepted_code(server)
#         assert program.running
#     print("my flow passed")
#
# The other steps: Desktop(session_bus=True) for a private session bus;
# desktop.start_window_manager() for openbox; desktop.start([...], lines=True, stdin=True)
# for any helper program whose lines the flow reads (expect, next_line) or writes (send);
# desktop.second_start("--show") for a command to the running copy; start_program(
# program=..., env=...) for another copy or environment; answer_question(box, "Tab",
# "space"); wait_for(predicate, "what") for anything else; data_file("config.json").
#
# Every wait says what it waits for. It fails at once when a program of the desktop ends
# that nobody asked to end (the X server, the window manager, the development server, the
# program under test, a tray host...), and after its time otherwise; either way its text
# says how each of those programs stands: still running or its exit status, the end of its
# error output and its last lines of output. A program that is to end by itself is awaited
# with Program.wait, one that the flow ends is ended with Program.stop. Leaving the
# with-block ends every program, the last started first, then the X server, and removes the
# private home.
import collections
import ctypes
import json
import os
import queue
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import types

SKIP = 77
# Waits for what the program does at once (a window, a file, the clipboard).
WAIT_SECONDS = 20.0
# Waits for an outside program's own word that it is ready; its death ends them sooner.
START_SECONDS = 120.0
# Written by openbox's start-up command once it manages the screen.
WM_READY = "zotp-window-manager-ready"

Account = collections.namedtuple("Account", "login password employee pin")
FLOW_ACCOUNT = Account("flowtester", "flow-password", None, "246810")

# A top-level window: its id as xwininfo writes it ("0x1a00007"), size and place on screen.
Window = collections.namedtuple("Window", "id width height x y")


class TimedOut(AssertionError):
    """A wait ran out of time; the text says what it waited for and how the programs stand."""


class ProgramEnded(AssertionError):
    """A program ended while a flow waited; the text says its exit status and error output."""


# ------------------------------------------------------------------------- the command line
def arguments(usage, *names):
    """The command line's arguments by name (BIN_DIR as .bin_dir). With another number of
    arguments, prints usage and exits 2."""
    if len(sys.argv) != len(names) + 1:
        print(usage)
        sys.exit(2)
    return types.SimpleNamespace(**{n.lower(): v for n, v in zip(names, sys.argv[1:])})


def missing_tool(*tools):
    """The first of the tools that is not installed, or None."""
    return next((tool for tool in tools if shutil.which(tool) is None), None)


def skip_unless_installed(*tools):
    """Exits 77 (the test is skipped), saying which, when one of the tools is missing."""
    tool = missing_tool(*tools)
    if tool is not None:
        print("SKIP: %s is not installed" % tool)
        sys.exit(SKIP)


# ------------------------------------------------------------------------- programs
class Program:
    """A program a flow started: an outside program or the program under test.

    Its error output goes to a file, so that a failure can quote it. With lines=True its
    standard output is read line by line as it comes (next_line and expect wait for a line,
    bounded by its death); with stdin=True, send writes lines to it. companions, when given,
    returns the other programs whose death also ends those waits (a Desktop's programs)."""

    def __init__(self, argv, env=None, name=None, lines=False, stdin=False, stdout=None,
                 pass_fds=(), companions=None):
        self.name = name or os.path.basename(argv[0])
        self.awaited = False  # set once the flow waits for its end or ends it
        self._companions = companions or (lambda: [])
        self._errors = tempfile.TemporaryFile()
        self._lines = queue.Queue() if lines else None
        self._recent = collections.deque(maxlen=20)  # its last lines of output, for reports
        self.proc = subprocess.Popen(
            argv, env=env, pass_fds=pass_fds, stderr=self._errors, text=True,
            stdin=subprocess.PIPE if stdin else None,
            stdout=subprocess.PIPE if lines else stdout)
        if lines:
            self._reader = threading.Thread(target=self._read, daemon=True)
            self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self._recent.append(line.rstrip("\n"))
            self._lines.put(line.rstrip("\n"))
        self._lines.put(None)  # the end of its output

    @property
    def pid(self):
        return self.proc.pid

    @property
    def running(self):
        return self.proc.poll() is None

    def error_output(self, limit=3000):
        """The end of what it wrote on standard error so far."""
        if self._errors.closed:  # it was stopped: what it wrote was kept
            return self._final_errors[-limit:]
        fd = self._errors.fileno()  # read without moving the offset the program writes at
        size = os.fstat(fd).st_size
        start = max(0, size - limit)
        text = os.pread(fd, size - start, start).decode(errors="replace")
        return "..." + text if start else text

    def describe(self):
        """How it stands and the end of its error output, for a failure's text."""
        status = self.proc.poll()
        if status is None:
            state = "still runs"
        elif status < 0:
            state = "was ended by signal %d" % -status
        else:
            state = "ended with exit status %d" % status
        errors = self.error_output().strip()
        said = "its error output:\n    " + errors.replace("\n", "\n    ") if errors else \
            "no error output"
        if self._recent:  # some programs (openbox) write their complaints here
            said += "\n    its last lines of output:\n      " + "\n      ".join(self._recent)
        return "%s (pid %d) %s; %s" % (self.name, self.proc.pid, state, said)

    def next_line(self, what, timeout=START_SECONDS):
        """The next line of its output. Fails when it (or a companion) ends first, or after
        timeout seconds."""
        return self._line_by(time.monotonic() + timeout, what, timeout)

    def expect(self, prefix, what=None, timeout=START_SECONDS):
        """The rest of the first line that starts with prefix; lines before it are passed
        over."""
        what = what or "a line '%s' from %s" % (prefix, self.name)
        deadline = time.monotonic() + timeout
        while True:
            line = self._line_by(deadline, what, timeout)
            if line.startswith(prefix):
                return line[len(prefix):]

    def _line_by(self, deadline, what, timeout):
        while True:
            try:
                line = self._lines.get(timeout=0.05)
            except queue.Empty:
                watched = [self] + self._companions()
                check_running(watched, what)
                if time.monotonic() >= deadline:
                    raise TimedOut("timed out after %gs waiting for %s\n%s"
                                   % (timeout, what, report(watched)))
                continue
            if line is None:
                self._lines.put(None)  # later readers see the end too
                try:
                    self.proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
                raise ProgramEnded("%s %s while waiting for %s\n%s" % (
                    self.name, "closed its output" if self.running else "ended", what,
                    report([self] + self._companions())))
            return line

    def rest_of_output(self):
        """Every line not read yet, once it has closed its output."""
        self._reader.join(timeout=10)
        lines = []
        while not self._lines.empty():
            line = self._lines.get()
            if line is not None:
                lines.append(line)
        self._lines.put(None)
        return "\n".join(lines)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def wait(self, what, timeout=WAIT_SECONDS):
        """Its exit status once it has ended by itself."""
        self.awaited = True
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimedOut("timed out after %gs waiting for %s\n  %s"
                           % (timeout, what, self.describe())) from None

    def stop(self):
        """Ends it if it still runs (SIGTERM, SIGKILL after 10 s) and reaps it."""
        self.awaited = True
        stop_process(self.proc)
        if not self._errors.closed:
            self._final_errors = self.error_output(limit=1 << 20)
            self._errors.close()


def stop_process(proc):
    """Ends a process that may still run (SIGTERM, SIGKILL after 10 s) and reaps it; nothing
    for one that has ended or never started."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def report(programs):
    return "\n".join("  " + program.describe() for program in programs)


def check_running(programs, what):
    """Fails when one of the programs has ended, saying what was awaited."""
    ended = [program for program in programs if not program.running]
    if ended:
        raise ProgramEnded("%s ended while waiting for %s\n%s"
                           % (ended[0].name, what, report(programs)))


def wait_for(predicate, what, timeout=WAIT_SECONDS, watch=()):
    """Polls predicate until it returns something true, and returns that. Fails at once when
    one of the watched programs has ended, and after timeout seconds otherwise; the text
    says what was awaited and how each watched program stands."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        check_running(watch, what)
        if time.monotonic() >= deadline:
            raise TimedOut("timed out after %gs waiting for %s%s"
                           % (timeout, what, "\n" + report(watch) if watch else ""))
        time.sleep(0.05)


def run_tool(argv, env=None, check=True, timeout=60, **options):
    """Runs a program to its end and returns the finished process (output as text). With
    check, an exit status other than 0 fails with the status and the error output."""
    done = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout,
                          **options)
    if check and done.returncode != 0:
        raise AssertionError("%s ended with exit status %d; its error output:\n    %s"
                             % (" ".join(argv), done.returncode,
                                done.stderr.strip().replace("\n", "\n    ")))
    return done


# ------------------------------------------------------------------------- the desktop
def start_xvfb():
    """A private X server (1280x1024, 24 bits, no TCP) on a free display, once it has said
    which: (program, display)."""
    read_fd, write_fd = os.pipe()
    xvfb = Program(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp"], name="Xvfb", stdout=subprocess.DEVNULL,
                   pass_fds=(write_fd,))
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + START_SECONDS
    with os.fdopen(read_fd, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([pipe], [], [], 0.1)[0]:
                chunk = pipe.read(16)
                if not chunk:  # it ended
                    break
                number += chunk
    if not number.strip():
        xvfb.stop()
        raise ProgramEnded("Xvfb reported no display\n  " + xvfb.describe())
    return xvfb, ":" + number.decode().strip()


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


def start_session_bus(env=None, start=Program):
    """A private session bus: (dbus-daemon, its address)."""
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                name="dbus-daemon", lines=True)
    address = bus.next_line("dbus-daemon to give its address").strip()
    assert address, "dbus-daemon gave no address\n  " + bus.describe()
    return bus, address


class DevServer:
    """The development OTP server on a free loopback port, with one user (account), and its
    administration commands on the same data. announce, when given, is the (version, URL)
    of an update it announces."""

    def __init__(self, bin_dir, data_dir, env, account=FLOW_ACCOUNT, announce=None,
                 start=Program):
        self.program = os.path.join(bin_dir, "zentrel-otp-devserver")
        self.data = data_dir
        self.env = dict(env)
        self.account = account
        self.command("init")
        employee = ["--employee", account.employee] if account.employee else []
        self.command("add-user", account.login, *employee, input=account.password + "\n")
        if announce:
            self.command("announce", *announce)
        self.process = start([self.program, "serve", "--port", "0", "--data", data_dir],
                             env=env, name="the development server", lines=True)
        address = self.process.expect("listening on https://",
                                      what="the development server to listen")
        self.port = int(address.strip().rsplit(":", 1)[1])
        self.ca = os.path.join(data_dir, "ca.pem")

    def command(self, *args, check=True, input=None):
        """Runs one of its administration commands on its data; the finished process."""
        return run_tool([self.program, *args, "--data", self.data], self.env, check=check,
                        input=input)

    def captcha_answer(self, session):
        return self.command("captcha-answer", session).stdout.strip()

    def latest_captcha(self):
        """The digits of the newest captcha, or None while there is none."""
        done = self.command("captcha-answer", "--latest", check=False)
        return done.stdout.strip() if done.returncode == 0 else None

    def verify(self, code):
        """Whether the server takes code as the user's current one."""
        return self.command("verify", self.account.login, code, check=False).returncode == 0

    def publish_installer(self, path, version):
        self.command("publish-installer", path, version)

    def stop(self):
        self.process.stop()


def enrol(bin_dir, server, env, account=None):
    """Registers this PC for the account (the server's user) and sets its PIN with the
    command-line companion, as a person at a terminal would."""
    account = account or server.account
    cli = Program([os.path.join(bin_dir, "zentrel-otp-cli"), "enrol", account.login], env,
                  name="zentrel-otp-cli enrol", lines=True, stdin=True)
    try:
        cli.send(account.password)
        line = cli.next_line("the captcha session of the enrolment")
        assert line.startswith("session="), "no captcha session: %r\n  %s" % (
            line, cli.describe())
        answer = server.captcha_answer(line[len("session="):])
        for text in (answer, account.pin, account.pin):
            cli.send(text)
        cli.close_input()
        status = cli.wait("the enrolment to end", timeout=60)
        out = cli.rest_of_output()
        assert status == 0 and out.strip() == "OK", "the enrolment failed: %r\n  %s" % (
            out, cli.describe())
    finally:
        cli.stop()


class Keyboard:
    """Key presses, pointer moves and clicks through the XTEST extension. With no window
    manager the keyboard goes to the window under the pointer."""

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
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError("cannot open " + display)

    def move_pointer(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XFlush(self.dpy)

    def point_at(self, window):
        """Moves the pointer to the middle of the window."""
        self.move_pointer(window[3] + window[1] // 2, window[4] + window[2] // 2)

    def click(self, x, y):
        self.move_pointer(x, y)
        time.sleep(0.05)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x11.XFlush(self.dpy)
        time.sleep(0.05)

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

    def type(self, text):
        """Types letters, digits, '-' and '.', one key each."""
        for ch in text:
            self.press({"-": "minus", ".": "period"}.get(ch, ch))


# ------------------------------------------------------------------------- windows, pictures
def window_geometry(env, window_id):
    """The window's size and place on screen, or None when it is not viewable."""
    info = run_tool(["xwininfo", "-id", window_id], env, check=False).stdout
    if "IsViewable" not in info:
        return None
    fields = {}
    for entry in info.splitlines():
        if ":" in entry:
            key, _, value = entry.partition(":")
            fields[key.strip()] = value.strip()
    return Window(window_id, int(fields["Width"]), int(fields["Height"]),
                  int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]))


def viewable_windows(env, min_size=100):
    """Top-level windows that are mapped and at least min_size pixels each way."""
    tree = run_tool(["xwininfo", "-root", "-children"], env).stdout
    found = []
    for line in tree.splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        window = window_geometry(env, line.split()[0])
        if window and window.width >= min_size and window.height >= min_size:
            found.append(window)
    return found


def window_property(env, window_id, name):
    """xprop's line for the window's property ("NAME = value"); window_id as text or a
    number."""
    wid = hex(window_id) if isinstance(window_id, int) else window_id
    return run_tool(["xprop", "-id", wid, "-notype", name], env, check=False).stdout


def root_property(env, name):
    return run_tool(["xprop", "-root", "-notype", name], env, check=False).stdout


def window_state(env, window):
    return window_property(env, window[0], "_NET_WM_STATE")


def window_name(env, window):
    return window_property(env, window[0], "_NET_WM_NAME").partition("=")[2].strip().strip('"')


def screenshot(env, window, path, min_colours=16):
    """Crops the window (any (id, width, height, x, y)) from the screen into path; the
    picture must show at least min_colours colours. Returns how many it shows."""
    _, width, height, x, y = window
    run_tool(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
              "+repage", path], env)
    if not min_colours:
        return None
    colours = int(run_tool(["identify", "-format", "%k", path], env).stdout.strip())
    if colours < min_colours:
        raise AssertionError("%s looks blank: %d colours" % (path, colours))
    return colours


def read_pixels(env, path):
    """The picture's pixels as rows of (r, g, b), read through ImageMagick."""
    width, height = (int(v) for v in run_tool(
        ["identify", "-format", "%w %h", path], env).stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], env=env,
                         capture_output=True, check=True).stdout
    return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def caption_height(rows, what):
    """The height of the dialog's caption bar, which is dark blue (darker still while the
    program is active) over the light dialog, from its pixels."""
    height = 0
    while height < len(rows) and sum(rows[height][3]) < 300:
        height += 1
    assert 10 <= height < len(rows) // 3, "%s: no caption bar (%d)" % (what, height)
    return height


class Desktop:
    """A private X server and home for one flow, their session environment (env), and every
    program started on them. Leaving the with-block ends those programs, the last started
    first, then the X server, and removes the home.

    session_bus=True adds a private session bus to the environment, with no desktop's own
    theme or tray integration, as status-notifier and classic trays are tested on."""

    def __init__(self, bin_dir=None, out_dir=None, locale="C.UTF-8", session_bus=False):
        self.bin_dir = bin_dir
        self.out_dir = out_dir
        self.program = os.path.join(bin_dir, "zentrel-otp") if bin_dir else None
        self.programs = []
        self._locale = locale
        self._session_bus = session_bus
        self._keyboard = None
        self._home = None
        self.xserver = None

    def __enter__(self):
        if self.out_dir:
            os.makedirs(self.out_dir, exist_ok=True)
        self.xserver, self.display = start_xvfb()
        try:
            self._home = tempfile.TemporaryDirectory()
            self.home = self._home.name
            self.env = session_env(self.home, self.display, self._locale)
            if self._session_bus:
                _, address = start_session_bus(start=self.start)
                self.env["DBUS_SESSION_BUS_ADDRESS"] = address
                for name in ("XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"):
                    self.env.pop(name, None)
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, kind, error, trace):
        if error is not None and not isinstance(error, (TimedOut, ProgramEnded)):
            print("The programs of the desktop at the failure:\n" + report(self.watched()),
                  file=sys.stderr)
        for program in reversed(self.programs):
            program.stop()
        self.xserver.stop()
        if self._home is not None:
            self._home.cleanup()
        return False

    # -- programs
    def watched(self):
        """The X server and every program that nobody asked to end or awaited the end of."""
        return [self.xserver] + [p for p in self.programs if not p.awaited]

    def start(self, argv, env=None, name=None, **options):
        """Starts a program on this desktop (in its environment unless env is given)."""
        program = Program(argv, self.env if env is None else env, name=name,
                          companions=lambda: [p for p in self.watched() if p is not program],
                          **options)
        self.programs.append(program)
        return program

    def start_program(self, *args, program=None, env=None):
        """Starts the tray program (or another copy of it) with args."""
        path = program or self.program
        return self.start([path, *args], env=env, name=os.path.basename(path))

    def second_start(self, *args, program=None, env=None):
        """Starts the program again with args: it hands them to the running copy and must end
        at once with status 0."""
        path = program or self.program
        done = run_tool([path, *args], self.env if env is None else env, check=False,
                        timeout=30)
        assert done.returncode == 0, "second start %s exited %d; its error output:\n    %s" % (
            " ".join(args), done.returncode, done.stderr.strip())

    def start_dev_server(self, account=FLOW_ACCOUNT, announce=None):
        """The development server in the home, which the environment then points the program
        at (its address and its CA as the trust anchor)."""
        server = DevServer(self.bin_dir, os.path.join(self.home, "server"), self.env, account,
                           announce, start=self.start)
        self.env["ZOTP_SERVER"] = "localhost:%d" % server.port
        self.env["ZOTP_TRUST_ANCHOR"] = server.ca
        return server

    def enrol(self, server):
        enrol(self.bin_dir, server, self.env, server.account)

    def start_window_manager(self):
        """openbox, once it has set itself up and manages the screen: it says so itself by
        running its start-up command, which writes a line on its output. Its death ends the
        wait at once, with its exit status and error output."""
        wm = self.start(["openbox", "--sm-disable", "--startup", "echo " + WM_READY],
                        name="openbox", lines=True)
        wm.expect(WM_READY, what="openbox to manage the screen")
        check = root_property(self.env, "_NET_SUPPORTING_WM_CHECK")
        assert "window id" in check, "openbox is ready but does not manage the screen: %r" % check
        return wm

    # -- the screen
    @property
    def keyboard(self):
        if self._keyboard is None:
            self._keyboard = Keyboard(self.display)
        return self._keyboard

    def windows(self, min_size=100):
        return viewable_windows(self.env, min_size)

    def wait_for(self, predicate, what, timeout=WAIT_SECONDS):
        """wait_for, bounded also by the death of the desktop's programs."""
        return wait_for(predicate, what, timeout, watch=self.watched())

    def wait_for_windows(self, what, min_size=100, timeout=WAIT_SECONDS):
        """The windows shown (of at least min_size pixels each way), once there is one."""
        return self.wait_for(lambda: self.windows(min_size), what, timeout)

    def wait_for_window(self, what, where=None, among=None, timeout=WAIT_SECONDS):
        """The window shown, once exactly one is (of the windows among() returns, by default
        those of at least 100 pixels each way) and where(window) holds for it."""
        def one():
            shown = among() if among else self.windows()
            if len(shown) == 1 and (where is None or where(shown[0])):
                return shown[0]
            return None

        return self.wait_for(one, what, timeout)

    def data_file(self, name):
        """A file of the program's data folder in the private home."""
        return os.path.join(self.home, "data", "Zentrel", "ZentrelOTP64", name)

    # -- a person's steps
    def type_pin(self, window, pin=FLOW_ACCOUNT.pin, twice=False):
        """Types the PIN into the dialog (the pointer on it gives it the keyboard) and
        presses Return; twice, into both fields of the set-PIN dialog."""
        self.keyboard.point_at(window)
        self.keyboard.type(pin)
        if twice:
            self.keyboard.press("Tab")
            self.keyboard.type(pin)
        self.keyboard.press("Return")

    def answer_question(self, box, *keys):
        """Answers a question box from the keyboard: points at it, lets it settle and presses
        the keys in turn (each a key's name, or a tuple for a chord)."""
        self.keyboard.point_at(box)
        time.sleep(0.3)
        for key in keys:
            self.keyboard.press(*(key if isinstance(key, tuple) else (key,)))

    def take_picture(self, window, name, settle=0.0, min_colours=16):
        """A picture of the window, cropped from the screen into the output folder after
        settle seconds to paint; it must show at least min_colours colours. Its path."""
        time.sleep(settle)
        path = os.path.join(self.out_dir, name)
        screenshot(self.env, window, path, min_colours)
        return path

    def clipboard_code(self):
        """The six-digit code on the clipboard, or None."""
        text = run_tool(["xclip", "-o", "-selection", "clipboard"], self.env, check=False,
                        timeout=10).stdout
        return text if len(text) == 6 and text.isdigit() else None

    def copy_code(self):
        """Presses Ctrl+C and returns the code once it is on the clipboard."""
        self.keyboard.press("Control_L", "c")

        def copied():
            code = self.clipboard_code()
            if code is None:
                # A code copied just before its minute ended has left the clipboard again:
                # copy the new one.
                self.keyboard.press("Control_L", "c")
            return code

        return self.wait_for(copied, "the code on the clipboard")

    def copy_accepted_code(self, server):
        """Presses Ctrl+C; the code that reaches the clipboard must be one the server takes."""
        code = self.copy_code()
        assert server.verify(code), "the server refused the copied code " + code
        return code


# ------------------------------------------------------------------------- this file's flow
def missing_catalogue(desktop):
    """Without language.json beside it the program says so in a box and ends."""
    with tempfile.TemporaryDirectory() as alone:
        copy = os.path.join(alone, "zentrel-otp")
        shutil.copy(desktop.program, copy)
        proc = desktop.start_program(program=copy)
        try:
            box = desktop.wait_for_windows("the missing-catalogue box", min_size=40)
            assert len(box) == 1, box
            desktop.take_picture(box[0], "missing-catalogue.png", settle=0.5)
            desktop.keyboard.point_at(box[0])
            desktop.keyboard.press("Return")
            code = proc.wait("the program to end after its box", timeout=20)
            assert code != 0, "the program went on without its catalogue"
        finally:
            proc.stop()


def main():
    args = arguments(__doc__, "BIN_DIR", "OUTPUT_DIR")
    skip_unless_installed("Xvfb", "import", "identify", "xwininfo", "xprop", "xclip")
    with Desktop(args.bin_dir, args.output_dir) as desktop:
        env = desktop.env
        missing_catalogue(desktop)
        server = desktop.start_dev_server()
        desktop.enrol(server)

        first = desktop.start_program()
        # This X server has no notification area, so the first dialog shows at start and
        # the program stays within reach.
        unlock = desktop.wait_for_windows("the unlock dialog")
        assert len(unlock) == 1, unlock
        assert "_NET_WM_STATE_ABOVE" not in window_state(env, unlock[0])

        # A second start ends at once and brings the first forward, top-most.
        desktop.second_start()
        assert first.running, "the first run ended"
        # Making it top-most gives the dialog a new native window at the same place.
        before = unlock[0]
        unlock = desktop.wait_for_window(
            "the first run to come forward",
            where=lambda w: "_NET_WM_STATE_ABOVE" in window_state(env, w))
        assert unlock[1:] == before[1:], (unlock, before)
        desktop.take_picture(unlock, "unlock.png", settle=0.5)

        with open(desktop.data_file("point.json")) as text:
            point = json.load(text)
        assert (point["cx"], point["cy"]) == (unlock.x, unlock.y), (point, unlock)

        desktop.type_pin(unlock)
        otp = desktop.wait_for_window("the main tabbed window",
                                      where=lambda w: w[1:3] != unlock[1:3])
        # Every dialog opens at the shared corner.
        assert otp[3:5] == unlock[3:5], (otp, unlock)
        desktop.take_picture(otp, "otp.png", settle=1.0)

        # Ctrl+C copies the code shown; the server accepts it.
        desktop.copy_accepted_code(server)
        assert first.running, "the program ended during the flow"
    print("flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

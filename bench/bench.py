#!/usr/bin/env python3
"""Runs the benchmark and prints one table: metric | ours | anchor | ratio | goal.

Every figure of ours is compared with an anchor measured in the same run, the two run
one after the other (interleaved) in every round; a figure is the median over the rounds
(starts, which are short and noisy, take three pairs a round).
The spread column gives the lowest and highest ratio seen, as a measure of the noise.

Usage: bench.py BIN_DIR [--rounds N] [--idle SECONDS] [--quick]
"""
import argparse
import os
import re
import resource
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "app"))
import xvfb_flow  # noqa: E402  (the X server, the development server and the enrolment)
from xvfb_flow import stop_process as stop  # noqa: E402

ACCOUNT = xvfb_flow.Account("benchuser", "bench-password", None, "135790")
PIN = ACCOUNT.pin
OATH_KEY = "00112233445566778899AABBCCDDEEFF"


# ---------------------------------------------------------------- processes and /proc
def tasks(pid):
    try:
        return os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []


def counters(pid):
    """Per thread: voluntary context switches (wake-ups) and CPU time in ms."""
    result = {}
    for tid in tasks(pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            wakeups = 0
            with open(base + "status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        wakeups = int(line.split()[1])
            with open(base + "schedstat") as f:
                cpu_ms = int(f.read().split()[0]) / 1e6
            result[tid] = (wakeups, cpu_ms)
        except OSError:
            pass
    return result


def counter_delta(before, after):
    """Wake-ups and CPU ms between two readings: threads that lived through the window count
    their increase, threads born in it all they did; a thread that ended in it is left out
    (its counts went with it), so no window reads less than nothing."""
    wakeups = cpu = 0
    for tid, (w1, c1) in after.items():
        w0, c0 = before.get(tid, (0, 0.0))
        wakeups += w1 - w0
        cpu += c1 - c0
    return wakeups, cpu


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def parse_values(text):
    values = {}
    for line in text.splitlines():
        if "=" in line:
            key, _, value = line.partition("=")
            try:
                values[key.strip()] = float(value)
            except ValueError:
                pass
    return values


class Started:
    """A program started with the ready descriptor; optionally waits for the tray host to
    dock its icon."""

    def __init__(self, argv, env, tray_host=None, timeout=20.0):
        read_fd, write_fd = os.pipe()
        env = dict(env, ZOTP_READY_FD=str(write_fd))
        start = time.perf_counter()
        self.proc = subprocess.Popen(argv, env=env, pass_fds=(write_fd,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.ready_s = None
        self.docked_s = None
        watched = [read_fd] + ([tray_host.stdout.fileno()] if tray_host else [])
        deadline = start + timeout
        while time.perf_counter() < deadline:
            if self.ready_s is not None and (tray_host is None or self.docked_s is not None):
                break
            ready, _, _ = select.select(watched, [], [], max(0.0, deadline - time.perf_counter()))
            now = time.perf_counter()
            if read_fd in ready:
                if os.read(read_fd, 1):
                    self.ready_s = now - start
                watched.remove(read_fd)
            if tray_host and tray_host.stdout.fileno() in ready:
                line = tray_host.stdout.readline()
                if line.startswith("dock") and self.docked_s is None:
                    self.docked_s = now - start
                    watched.remove(tray_host.stdout.fileno())
        os.close(read_fd)
        if self.ready_s is None:
            stop(self.proc)
            raise RuntimeError("%s never became ready" % argv[0])

    def idle(self, seconds):
        """Wake-ups and CPU ms over `seconds` of doing nothing."""
        before = counters(self.proc.pid)
        time.sleep(seconds)
        return counter_delta(before, counters(self.proc.pid))


def children_cpu_s():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed_run(argv, env, stdin_text=None, cpu=False):
    """Runs a program to its end; returns its wall time in seconds and its output, and with
    cpu=True also the CPU time (user + system) it used, in seconds. On a shared machine the
    CPU time is what the program itself costs; the wall time adds whatever else ran."""
    cpu_before = children_cpu_s()
    start = time.perf_counter()
    result = subprocess.run(argv, env=env, input=stdin_text, capture_output=True, text=True,
                            timeout=60)
    elapsed = time.perf_counter() - start
    used = children_cpu_s() - cpu_before  # the only child reaped meanwhile is this one
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(argv), result.stderr.strip()))
    if cpu:
        return elapsed, result.stdout, used
    return elapsed, result.stdout


# ---------------------------------------------------------------- environment
def start_notification_service(program, env):
    """The notification service alone, as a desktop with a classic tray has it; its lines
    (one per balloon) are read and dropped."""
    service = xvfb_flow.Program([program, "--notifications-only"], env,
                                name="the notification service", lines=True, stdin=True)
    service.expect("ready", what="the notification service to start")
    return service


def openssl_speed(args, integer_only):
    """Nanoseconds per 64-byte operation for each algorithm of `openssl speed`."""
    env = dict(os.environ)
    if integer_only:
        env["OPENSSL_ia32cap"] = "0:0"  # no SSE/AVX/AES-NI/SHA extensions: integer code
    out = subprocess.run(["openssl", "speed", "-seconds", "1", "-bytes", "64"] + args,
                         env=env, capture_output=True, text=True, timeout=120).stdout
    result = {}
    for line in out.splitlines():
        m = re.match(r"^(\S+(?:-\S+)*)\s+([\d.]+)k\s*$", line.strip())
        if m:
            result[m.group(1).lower()] = 64.0 / (float(m.group(2)) * 1000.0) * 1e9
    return result


# Start pairs a round (each start figure is the median over all of them).
START_PAIRS = 3


# ---------------------------------------------------------------- the table
class Table:
    def __init__(self):
        self.rows = []
        self.samples = {}

    def add(self, key, ours, anchor):
        self.samples.setdefault(key, []).append((ours, anchor))

    def row(self, key, label, unit, goal_ratio=None, goal_abs=None, goal_text=None, scale=1.0,
            floor=0.0):
        pairs = self.samples.get(key, [])
        if not pairs:
            self.rows.append((label, "n/a", "n/a", "n/a", goal_text or "", "", "not measured"))
            return
        ours = statistics.median(p[0] for p in pairs) * scale
        anchor = statistics.median(p[1] for p in pairs) * scale
        ratios = [p[0] / max(p[1], floor) if max(p[1], floor) > 0 else float("inf")
                  for p in pairs]
        ratio = ours / max(anchor, floor * scale) if max(anchor, floor * scale) > 0 else float("inf")
        met = ""
        if goal_ratio is not None:
            met = "yes" if ratio <= goal_ratio else "NO"
        if goal_abs is not None:
            met = "yes" if ours <= goal_abs else "NO"
        spread = "%.2f-%.2f (n=%d)" % (min(ratios), max(ratios), len(ratios))
        self.rows.append((label, "%.*f %s" % (digits(ours), ours, unit),
                          "%.*f %s" % (digits(anchor), anchor, unit), "%.2fx" % ratio,
                          goal_text or "", met, spread))

    def print(self):
        header = ("metric", "ours", "anchor", "ratio", "goal", "met", "ratio spread")
        widths = [max(len(str(r[i])) for r in self.rows + [header]) for i in range(7)]
        line = lambda r: "| " + " | ".join(str(r[i]).ljust(widths[i]) for i in range(7)) + " |"
        print(line(header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


# ---------------------------------------------------------------- key protection
def key_protection_rows(b, base_env, off_env, work, table, idle, bare_unlock_ms):
    """Offline guesses per second on a copied file, compatible against hardened; wrong PINs
    a tpm slot takes before the TPM locks out; PIN Enter to code painted for each kind, on
    a software TPM of the bench's own."""
    _, out = timed_run([b("zotp_core_bench"), "keys"], base_env)
    guesses = parse_values(out)
    table.add("key_guesses", guesses["guesses_hardened_per_s"],
              guesses["guesses_compatible_per_s"])
    # Folders of this round's own: every round starts a fresh software TPM.
    tpm_dir = tempfile.mkdtemp(prefix="tpm-", dir=work)
    sock = os.path.join(tpm_dir, "tpm.sock")
    subprocess.run(["swtpm", "socket", "--tpm2", "--server", "type=unixio,path=" + sock,
                    "--ctrl", "type=unixio,path=%s.ctrl" % sock, "--tpmstate",
                    "dir=" + tpm_dir, "--flags", "startup-clear", "--daemon", "--pid",
                    "file=%s/pid" % tpm_dir], check=True, timeout=30)
    try:
        tpm_env = dict(base_env, ZOTP_TPM="swtpm:path=" + sock)
        _, out = timed_run([b("zotp_core_bench"), "lockout"], tpm_env)
        tries = parse_values(out)["tpm_guesses_before_lockout"]
        table.add("tpm_lockout", tries, tries)
        subprocess.run(["tpm2_dictionarylockout", "-c"], env=dict(
            tpm_env, TPM2TOOLS_TCTI=tpm_env["ZOTP_TPM"]), check=True, timeout=30,
            stdout=subprocess.DEVNULL)
        for kind in ("hardened", "tpm"):
            # A data folder of its own: the enrolment the other rows use stays compatible.
            data = tempfile.mkdtemp(prefix="data-%s-" % kind, dir=work)
            env = dict(off_env, ZOTP_KEY_PROTECTION=kind, ZOTP_TPM=tpm_env["ZOTP_TPM"],
                       XDG_DATA_HOME=data)
            _, out = timed_run([b("zotp_gui_bench"), str(idle)], env)
            table.add("unlock_ms_" + kind, parse_values(out)["unlock_ms"], bare_unlock_ms)
    finally:
        with open(os.path.join(tpm_dir, "pid")) as pid:
            os.kill(int(pid.read().strip()), 15)


def digits(value):
    return 0 if abs(value) >= 100 else (1 if abs(value) >= 10 else 2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--idle", type=float, default=20.0)
    parser.add_argument("--quick", action="store_true", help="3 rounds, 5 s idle windows")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.idle = 3, 5.0
    bin_dir = os.path.abspath(args.bin_dir)
    b = lambda name: os.path.join(bin_dir, name)
    for tool in ("Xvfb", "oathtool", "curl", "openssl", "dbus-daemon"):
        if shutil.which(tool) is None:
            sys.exit("bench: %s is missing; run scripts/install-deps.sh" % tool)

    work = tempfile.mkdtemp(prefix="zotp-bench-")
    os.chmod(work, 0o700)
    base_env = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "QT_QPA_PLATFORM")}
    base_env.update(HOME=work, XDG_DATA_HOME=os.path.join(work, "data"),
                    XDG_CONFIG_HOME=os.path.join(work, "config"),
                    XDG_RUNTIME_DIR=os.path.join(work, "run"), LC_ALL="C.UTF-8")
    for d in ("data", "config", "run"):
        os.makedirs(os.path.join(work, d), mode=0o700)
    server = xvfb = host = bus = notifications = None
    table = Table()
    try:
        server = xvfb_flow.DevServer(bin_dir, os.path.join(work, "server"), base_env, ACCOUNT,
                                     announce=("2.0.2", "https://localhost/download/x"))
        base_env.update(ZOTP_SERVER="localhost:%d" % server.port, ZOTP_TRUST_ANCHOR=server.ca)
        xvfb_flow.enrol(bin_dir, server, base_env)
        xvfb, display = xvfb_flow.start_xvfb()
        # A desktop's session bus with its notification service, which shows tray balloons
        # (the tray host below is the panel). The same start without them is measured too.
        bus, bus_address = xvfb_flow.start_session_bus(base_env)
        notifications = start_notification_service(b("zotp_test_sni_host"),
                                                   dict(base_env, DBUS_SESSION_BUS_ADDRESS=bus_address))
        bare_x_env = dict(base_env, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        x_env = dict(bare_x_env, DBUS_SESSION_BUS_ADDRESS=bus_address)
        off_env = dict(base_env, QT_QPA_PLATFORM="offscreen")
        host = subprocess.Popen([b("zotp_tray_host")], env=x_env, stdout=subprocess.PIPE,
                                text=True)
        if host.stdout.readline().strip() != "ready":
            raise RuntimeError("the tray host did not start")
        url = "https://localhost:%d/otp/pcotp/pcotp!checkPC64Version.action" % server.port

        for round_no in range(args.rounds):
            print("round %d of %d" % (round_no + 1, args.rounds), file=sys.stderr)
            # Starts are short and move with the machine: two more interleaved pairs a round.
            for _ in range(START_PAIRS - 1):
                ours = Started([b("zentrel-otp")], x_env, host)
                ours_rss = rss_kb(ours.proc.pid)
                stop(ours.proc)
                anchor = Started([b("zotp_anchor_tray")], x_env, host)
                if ours.docked_s and anchor.docked_s:
                    table.add("start_x", ours.docked_s * 1000, anchor.docked_s * 1000)
                table.add("rss_start", ours_rss, rss_kb(anchor.proc.pid))
                stop(anchor.proc)
            # Start to tray ready under X with the tray host; memory after start; idle.
            ours = Started([b("zentrel-otp")], x_env, host)
            ours_rss = rss_kb(ours.proc.pid)
            anchor = Started([b("zotp_anchor_tray")], x_env, host)
            anchor_rss = rss_kb(anchor.proc.pid)
            if ours.docked_s and anchor.docked_s:
                table.add("start_x", ours.docked_s * 1000, anchor.docked_s * 1000)
            table.add("rss_start", ours_rss, anchor_rss)
            stop(anchor.proc)
            floor = Started([b("zotp_anchor_idle")], x_env)
            w_ours, c_ours = ours.idle(args.idle)
            w_floor, c_floor = floor.idle(args.idle)
            stop(floor.proc)
            table.add("idle_tray_w", w_ours, w_floor)
            table.add("idle_tray_c", c_ours, c_floor)
            stop(ours.proc)
            # Without a notification service the program draws the balloon itself.
            drawn = Started([b("zentrel-otp")], bare_x_env, host)
            drawn_rss = rss_kb(drawn.proc.pid)
            stop(drawn.proc)
            anchor = Started([b("zotp_anchor_tray")], bare_x_env, host)
            table.add("rss_start_drawn", drawn_rss, rss_kb(anchor.proc.pid))
            stop(anchor.proc)
            if round_no == 0:
                poll = Started([b("zotp_anchor_idle"), "10"], x_env)
                w_poll, c_poll = poll.idle(args.idle)
                stop(poll.proc)
                table.add("idle_poll_w", w_poll, w_floor)

            # Start offscreen (no tray: the program's first dialog shows).
            for _ in range(START_PAIRS):
                ours = Started([b("zentrel-otp")], off_env)
                anchor = Started([b("zotp_anchor_tray")], off_env)
                table.add("start_off", ours.ready_s * 1000, anchor.ready_s * 1000)
                stop(ours.proc)
                stop(anchor.proc)
                ours = Started([b("zentrel-otp")], off_env)
                window = Started([b("zotp_anchor_digits"), "--start"], off_env)
                table.add("start_off_window", ours.ready_s * 1000, window.ready_s * 1000)
                stop(ours.proc)
                stop(window.proc)

            # Unlock, memory after it, the OTP page idle and a change of minute, offscreen.
            _, out = timed_run([b("zotp_gui_bench"), str(args.idle)], off_env)
            mine = parse_values(out)
            _, out = timed_run([b("zotp_anchor_digits"), str(args.idle)], off_env)
            bare = parse_values(out)
            for key in ("unlock_ms", "rss_unlocked_kb", "page_wakeups", "page_cpu_ms",
                        "minute_wakeups", "minute_cpu_ms"):
                if key in mine and key in bare:
                    table.add(key, mine[key], bare[key])
            key_protection_rows(b, base_env, off_env, work, table, 1, bare["unlock_ms"])

            # One code per process against oathtool.
            for _ in range(10):
                t_ours, code, c_ours = timed_run([b("zentrel-otp-cli"), "code"], base_env,
                                                 PIN + "\n", cpu=True)
                t_oath, _, c_oath = timed_run(["oathtool", "--totp", "-s", "60", "-d", "6",
                                               OATH_KEY], base_env, cpu=True)
                table.add("code_proc", c_ours * 1000, c_oath * 1000)
                table.add("code_proc_wall", t_ours * 1000, t_oath * 1000)

            # One request against curl doing the same request.
            for _ in range(5):
                t_ours, _ = timed_run([b("zentrel-otp-cli"), "request", "GetVersion"], base_env)
                t_curl, _ = timed_run(["curl", "-sf", "--cacert", server.ca, "-o", "/dev/null",
                                       url], base_env)
                _, out = timed_run([b("zotp_core_bench"), "request"], base_env)
                table.add("request_proc", t_ours * 1000, t_curl * 1000)
                table.add("request_inproc", parse_values(out)["request_ms"], t_curl * 1000)

            # Digests and AES on 64 bytes against openssl speed, integer-only and full.
            _, out = timed_run([b("zotp_core_bench"), "crypto"], base_env)
            core = parse_values(out)
            for integer_only in (True, False):
                speed = openssl_speed(["md5", "sha1", "sha256"], integer_only)
                speed.update(openssl_speed(["-evp", "aes-256-ecb"], integer_only))
                tag = "int" if integer_only else "hw"
                for ours_key, theirs in (("md5_64_ns", "md5"), ("sha1_64_ns", "sha1"),
                                         ("sha256_64_ns", "sha256"),
                                         ("aes256_enc_64_ns", "aes-256-ecb")):
                    if theirs in speed:
                        table.add("%s_%s" % (ours_key, tag), core[ours_key], speed[theirs])
                if integer_only:
                    for ours_key, theirs in (("md5_hex_64_ns", "md5"), ("sha1_hex_64_ns", "sha1"),
                                             ("sha256_hex_64_ns", "sha256"),
                                             ("aes_hex_64_ns", "aes-256-ecb")):
                        if theirs in speed:
                            table.add(ours_key, core[ours_key], speed[theirs])
            table.add("otp_code", core["otp_code_ns"], core["openssl_code_ns"])
    finally:
        stop(host)
        for program in (notifications, bus, xvfb, server.process if server else None):
            if program is not None:
                program.stop()
        shutil.rmtree(work, ignore_errors=True)

    t = table
    t.row("start_x", "start to tray ready, Xvfb + tray host (bare tray program)", "ms", 1.1,
          goal_text="<= 1.1x")
    t.row("start_off", "start to loop running, offscreen (bare tray program)", "ms", 1.1,
          goal_text="<= 1.1x")
    t.row("start_off_window", "  reference: the same against a bare PIN window shown at start",
          "ms", goal_text="-")
    t.row("rss_start", "resident memory after start (bare tray program)", "MiB", 1.15,
          goal_text="<= 1.15x", scale=1 / 1024)
    t.row("rss_start_drawn", "  the same, no notification service: balloon drawn in process",
          "MiB", goal_text="-", scale=1 / 1024)
    t.row("rss_unlocked_kb", "resident memory after unlock (bare digits window)", "MiB", 1.25,
          goal_text="<= 1.25x", scale=1 / 1024)
    t.row("unlock_ms", "PIN Enter -> right code painted, offscreen (bare digits window)", "ms",
          goal_abs=50, goal_text="<= 50 ms")
    t.row("unlock_ms_hardened", "  the same, key sealed in a hardened slot", "ms",
          goal_abs=500, goal_text="<= 500 ms")
    t.row("unlock_ms_tpm", "  the same, key sealed by the TPM (swtpm)", "ms", goal_abs=500,
          goal_text="<= 500 ms")
    t.row("key_guesses", "offline PIN guesses/s on a copied file, 1 core: hardened (compatible)",
          "/s", 1e-5, goal_text="<= 1/100000x")
    t.row("tpm_lockout", "wrong PINs before a tpm slot locks out (swtpm's limit)", "",
          goal_text="-")
    t.row("idle_tray_w", "idle wake-ups / %gs in the tray (bare no-timer program)" % args.idle,
          "", 1.5, goal_text="<= 1.5x", floor=1)
    t.row("idle_tray_c", "idle CPU / %gs in the tray (bare no-timer program)" % args.idle, "ms",
          goal_text="-", floor=0.01)
    t.row("idle_poll_w", "  reference: bare 10 ms timer program vs no-timer", "", floor=1,
          goal_text="-")
    t.row("page_wakeups", "wake-ups / %gs, OTP page shown (bare window, 1 s timer)" % args.idle,
          "", goal_text="-", floor=1)
    t.row("page_cpu_ms", "CPU / %gs, OTP page shown (bare window, 1 s timer)" % args.idle, "ms",
          goal_text="-", floor=0.01)
    t.row("minute_wakeups", "wake-ups over a change of minute, 1 s (bare 6-digit animation)", "",
          2.0, goal_text="<= 2x", floor=1)
    t.row("minute_cpu_ms", "CPU over a change of minute, 1 s (bare 6-digit animation)", "ms",
          goal_text="-", floor=0.01)
    t.row("request_proc", "one request, whole process (curl)", "ms", 1.0, goal_text="<= 1.0x")
    t.row("request_inproc", "one request, in process, first of the process (curl process)", "ms",
          goal_text="-")
    t.row("code_proc", "zentrel-otp-cli code per process, CPU time (oathtool)", "ms", 1.5,
          goal_text="<= 1.5x")
    t.row("code_proc_wall", "zentrel-otp-cli code per process, wall time (oathtool)", "ms",
          goal_text="-")
    for name, label in (("md5", "MD5"), ("sha1", "SHA-1"), ("sha256", "SHA-256"),
                        ("aes256_enc", "AES-256 encrypt")):
        t.row("%s_64_ns_int" % name, "%s 64 B (openssl speed, integer-only)" % label, "ns", 1.1,
              goal_text="<= 1.1x")
        t.row("%s_64_ns_hw" % name, "%s 64 B (openssl speed, hardware paths)" % label, "ns",
              goal_text="-")
    for name, label in (("md5_hex", "Md5Hex8"), ("sha1_hex", "Sha1Hex32"),
                        ("sha256_hex", "Sha256Hex"), ("aes_hex", "AesEncryptHex incl. key")):
        t.row("%s_64_ns" % name, "%s, 64 B text (openssl raw, integer-only)" % label, "ns",
              goal_text="-")
    t.row("otp_code", "one code in process (OpenSSL HMAC + truncation)", "ns", goal_abs=400,
          goal_text="<= 400 ns")
    t.print()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A package-installed program set up by the administrator's settings file alone.

The Debian package is built from the build folder's install rules and unpacked with
dpkg -x into a root-owned folder. A development OTP server is started on loopback; the
only thing that points the package's programs at it is a root-owned settings file (the
server and the trust anchor, a root-owned copy of the server's CA) at its real place,
/etc/zentrel-otp/zentrel-otp.conf: the test runs in a mount namespace of its own with a
throw-away layer over /etc, so the machine's /etc is never touched and no ZOTP_* variable
is set at all. Where no such namespace can be made (a container without the right), the
file is named through ZOTP_SYSTEM_SETTINGS instead, and the test says so. The package's companion registers this PC and sets the PIN; the package's tray
program starts on a private X server, the PIN unlocks it, and Ctrl+C copies a code that
the server accepts. doctor, from the package, finds nothing failed.

Usage: xvfb_package_flow.py CPACK BUILD_DIR OUTPUT_DIR
Exits 77 (skipped) when not root (the settings file must be root's) or a tool is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from xvfb_flow import (FLOW_ACCOUNT, SKIP, DevServer, Keyboard, enrol,  # noqa: E402
                       screenshot, session_env, start_xvfb, viewable_windows, wait_for)

PIN = FLOW_ACCOUNT.pin


def root_chain(path):
    """Whether path and every folder above it are root's and closed to group and others."""
    while True:
        st = os.lstat(path)
        if st.st_uid != 0 or st.st_mode & 0o022:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


PRIVATE_ETC = "--private-etc"
SYSTEM_FOLDER = "/etc/zentrel-otp"


def in_private_etc():
    """Re-runs this script in its own mount namespace; None when that cannot be done."""
    if shutil.which("unshare") is None:
        return None
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True, timeout=30)
    if probe.returncode != 0:
        return None
    layer = tempfile.mkdtemp(prefix="etc-layer-")
    try:
        return subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__)] + sys.argv[1:] +
                              [PRIVATE_ETC + "=" + layer]).returncode
    finally:
        os.rmdir(layer)  # its mounts went with the namespace


def lay_over_etc(layer):
    """In this namespace, a writable tmpfs layer over /etc; False when mounting fails."""
    steps = [["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", layer],
             ["mkdir", os.path.join(layer, "upper"), os.path.join(layer, "work")],
             ["mount", "-t", "overlay", "overlay", "-o",
              "lowerdir=/etc,upperdir=%s/upper,workdir=%s/work" % (layer, layer), "/etc"]]
    for step in steps:
        if subprocess.run(step, capture_output=True, timeout=30).returncode != 0:
            return False
    return not os.path.exists(SYSTEM_FOLDER) or os.path.isdir(SYSTEM_FOLDER)


def build_package(cpack, build_dir, out_dir):
    subprocess.run([cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                    "-B", out_dir], check=True, stdout=subprocess.DEVNULL, timeout=240)
    debs = [f for f in os.listdir(out_dir) if f.endswith(".deb")]
    assert len(debs) == 1, debs
    return os.path.join(out_dir, debs[0])


def main():
    private = sys.argv[-1].startswith(PRIVATE_ETC + "=")
    args = sys.argv[1:-1] if private else sys.argv[1:]
    if len(args) != 3:
        print(__doc__)
        return 2
    cpack, build_dir, out_dir = args
    if os.geteuid() != 0:
        print("SKIP: the settings file must be root's")
        return SKIP
    if not private:
        status = in_private_etc()
        if status is not None:
            return status
        print("note: no mount namespace here; the settings file is named by ZOTP_SYSTEM_SETTINGS")
    elif not lay_over_etc(sys.argv[-1].split("=", 1)[1]):
        print("note: /etc could not be overlaid; the settings file is named by ZOTP_SYSTEM_SETTINGS")
        private = False
    for tool in ("Xvfb", "import", "identify", "xwininfo", "xclip", "dpkg"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    base = os.path.realpath(build_dir)
    if not root_chain(base):
        base = "/root"
    os.makedirs(out_dir, exist_ok=True)
    bin_dir = os.path.join(build_dir, "bin")
    xvfb, display = start_xvfb()
    server = None
    program = None
    work = tempfile.mkdtemp(prefix="package-flow-", dir=base)
    try:
        os.chmod(work, 0o755)
        deb = build_package(cpack, build_dir, os.path.join(work, "out"))
        root = os.path.join(work, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        conf = os.path.join(root, "etc", "zentrel-otp", "zentrel-otp.conf")
        with open(conf, encoding="utf-8") as f:
            shipped = f.read()
        active = [line for line in shipped.splitlines() if line and line[0] not in "#;"]
        assert active == ["updates = package"], active

        with tempfile.TemporaryDirectory() as home:
            env = session_env(home, display)
            for name in [n for n in env if n.startswith("ZOTP_")]:
                del env[name]
            server = DevServer(bin_dir, os.path.join(home, "server"), env)
            if private:
                # The package's file at its real place, as dpkg would have put it.
                os.makedirs(SYSTEM_FOLDER, mode=0o755, exist_ok=True)
                shutil.copy(conf, os.path.join(SYSTEM_FOLDER, "zentrel-otp.conf"))
                conf = os.path.join(SYSTEM_FOLDER, "zentrel-otp.conf")
                os.chmod(conf, 0o644)
            anchor = os.path.join(os.path.dirname(conf), "server-ca.pem")
            shutil.copy(server.ca, anchor)
            os.chmod(anchor, 0o644)
            with open(conf, "a", encoding="utf-8") as f:
                f.write("server = localhost:%d\ntrust-anchor = %s\n" % (server.port, anchor))
            if not private:
                env["ZOTP_SYSTEM_SETTINGS"] = conf
            else:
                assert not any(n.startswith("ZOTP_") for n in env), "a ZOTP_* variable is set"

            usr_bin = os.path.join(root, "usr", "bin")
            enrol(usr_bin, server, env)
            doctor = subprocess.run([os.path.join(usr_bin, "zentrel-otp-cli"), "doctor"],
                                    env=env, capture_output=True, text=True, timeout=60)
            print(doctor.stdout)
            assert doctor.returncode == 0, doctor.stdout + doctor.stderr
            assert "from " + conf in doctor.stdout, "the server did not come from the file"

            program = subprocess.Popen([os.path.join(usr_bin, "zentrel-otp")], env=env)
            # No notification area on this X server: the unlock dialog shows at start.
            unlock = wait_for(lambda: viewable_windows(env), what="the unlock dialog")
            assert len(unlock) == 1, unlock
            time.sleep(0.5)
            screenshot(env, unlock[0], os.path.join(out_dir, "package-unlock.png"))
            _, width, height, x, y = unlock[0]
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
            time.sleep(1.0)
            screenshot(env, otp[0], os.path.join(out_dir, "package-otp.png"))
            keyboard.press("Control_L", "c")

            def copied():
                text = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env,
                                      capture_output=True, text=True, timeout=10).stdout
                if len(text) == 6 and text.isdigit():
                    return text
                keyboard.press("Control_L", "c")
                return None

            code = wait_for(copied, what="the code on the clipboard")
            assert server.verify(code), "the server refused the copied code " + code
            assert program.poll() is None, "the program ended during the flow"
    finally:
        if server is not None:
            server.stop()
        if program is not None and program.poll() is None:
            program.terminate()
            program.wait(timeout=10)
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("package flow passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

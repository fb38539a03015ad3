#!/usr/bin/env python3
"""The per-user installer, made from the build folder and signed like a release.

A code-signing root and signer are made with the OpenSSL command line; the installer is
made for the build's own version and, with the version set at make time, for an older
and a newer one. Each case runs a signed file the way a user does (sh FILE) in a
temporary home:

- a fresh install puts the package's files under ~/.local and ~/.config with their modes,
  entries that pass desktop-file-validate and start the per-user starter, and programs
  that answer --version through it;
- an older installer over a newer installation is refused (status 3) and changes nothing;
- a newer installer replaces an older installation while the old program runs: the
  running program keeps its old file, the new one is in place, files the newer version
  no longer has are gone;
- the same version installs again and repairs a missing file;
- a home folder with spaces, quotes and percent signs gets entries that still name it;
- a damaged archive installs nothing; --uninstall leaves nothing of the installation;
- scripts/verify-installer.sh trusts it under the anchor alone and refuses changed,
  truncated, foreign and non-code-signing files.

Usage: user_installer_test.py SOURCE_DIR BUILD_DIR VERSION
"""
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

PRIVATE = ".local/libexec/zentrel-otp"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
EXPECTED_FILES = {
    PRIVATE + "/zentrel-otp": 0o755,
    PRIVATE + "/zentrel-otp-cli": 0o755,
    PRIVATE + "/zentrel-otp-cli-full": 0o755,
    PRIVATE + "/language.json": 0o644,
    PRIVATE + "/installed-version": 0o644,
    PRIVATE + "/installed-files": 0o644,
    ".local/bin/zentrel-otp": 0o755,
    ".local/bin/zentrel-otp-cli": 0o755,
    ".local/share/applications/zentrel-otp.desktop": 0o644,
    ".local/share/metainfo/com.zentrel.otp.metainfo.xml": 0o644,
    ".config/autostart/zentrel-otp.desktop": 0o644,
    ".local/share/icons/hicolor/scalable/apps/zentrel-otp.svg": 0o644,
    ".local/share/man/man1/zentrel-otp.1.gz": 0o644,
    ".local/share/man/man1/zentrel-otp-cli.1.gz": 0o644,
    ".local/share/doc/zentrel-otp/changelog.gz": 0o644,
    ".local/share/doc/zentrel-otp/copyright": 0o644,
}
EXPECTED_FILES.update({
    ".local/share/icons/hicolor/%dx%d/apps/zentrel-otp.png" % (s, s): 0o644 for s in ICON_SIZES})
EXPECTED_LINKS = {}

# The packaging tests keep their own small check-and-run helpers instead of sharing a module:
# each runs as a script on its own, with nothing of the program or of the Xvfb driver, as an
# independent check of what a user or dpkg sees.
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def make_signer(work, name="test", code_signing=True):
    """A root and a signer certificate it issued, with the codeSigning usage or without.
    Returns (signer cert, signer key, root cert)."""
    p = lambda file: os.path.join(work, "%s-%s" % (name, file))  # noqa: E731
    with open(p("leaf.cnf"), "w") as f:
        f.write("[leaf]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                + ("extendedKeyUsage=codeSigning\n" if code_signing else ""))
    steps = [
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-keyout", p("root.key"), "-out", p("root.pem"), "-days", "2",
         "-subj", "/CN=%s code-signing root" % name,
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"],
        ["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", p("signer.key"), "-out", p("signer.csr"), "-subj", "/CN=%s signer" % name],
        ["openssl", "x509", "-req", "-in", p("signer.csr"), "-CA", p("root.pem"),
         "-CAkey", p("root.key"), "-CAcreateserial", "-days", "2", "-out", p("signer.pem"),
         "-extfile", p("leaf.cnf"), "-extensions", "leaf"],
    ]
    for step in steps:
        result = run(step)
        if result.returncode != 0:
            sys.exit("openssl failed: %s\n%s" % (" ".join(step), result.stderr))
    return p("signer.pem"), p("signer.key"), p("root.pem")


def make_installer(source_dir, build_dir, work, signer, version):
    out = os.path.join(work, "zentrel-otp-installer-%s.run" % version)
    result = run(["bash", os.path.join(source_dir, "scripts/make-installer.sh"), "--version",
                  version, "--sign", signer[0], signer[1], build_dir, out])
    if result.returncode != 0:
        sys.exit("make-installer.sh failed:\n" + result.stdout + result.stderr)
    return out


def environment(home, **extra):
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "LC_ALL": "C.UTF-8", "TMPDIR": os.environ.get("TMPDIR", "/tmp")}
    env.update(extra)
    return env


def install(installer, home, *args, **env):
    return run(["sh", installer] + list(args), env=environment(home, **env), timeout=120)


def tree(home):
    """Every file and link under home, with its mode or target."""
    files, links = {}, {}
    for folder, dirs, names in os.walk(home):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, home)
            if os.path.islink(path):
                links[rel] = os.readlink(path)
            else:
                files[rel] = stat.S_IMODE(os.lstat(path).st_mode)
    return files, links


def desktop_exec_argv(value):
    """The arguments of an Exec value: the entry's string escapes first, then its quoting
    (in double quotes a backslash escapes one of " ` $ \\), then the field code %%."""
    unescaped, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(value[i + 1], value[i + 1])
            i += 2
        else:
            unescaped += value[i]
            i += 1
    words, word, quoted, i = [], None, False, 0
    while i < len(unescaped):
        c = unescaped[i]
        if quoted and c == "\\" and i + 1 < len(unescaped) and unescaped[i + 1] in '"`$\\':
            word += unescaped[i + 1]
            i += 1
        elif c == '"':
            quoted = not quoted
            word = word or ""
        elif c == " " and not quoted:
            if word is not None:
                words.append(word)
            word = None
        else:
            word = (word or "") + c
        i += 1
    if word is not None:
        words.append(word)
    return [w.replace("%%", "%") for w in words]


def entry_values(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                values[key] = value
    return values


def check_installed(home, version, build_dir, label):
    files, links = tree(home)
    check(files == EXPECTED_FILES,
          "%s: files differ: extra %r, missing %r, modes %r" % (
              label, sorted(set(files) - set(EXPECTED_FILES)),
              sorted(set(EXPECTED_FILES) - set(files)),
              {k: oct(v) for k, v in files.items() if EXPECTED_FILES.get(k, v) != v}))
    check(links == EXPECTED_LINKS, "%s: links %r" % (label, links))
    with open(os.path.join(home, PRIVATE, "installed-version")) as f:
        check(f.read() == version + "\n", "%s: recorded version is not %s" % (label, version))
    with open(os.path.join(home, PRIVATE, "language.json"), "rb") as installed, \
            open(os.path.join(build_dir, "bin", "language.json"), "rb") as built:
        check(installed.read() == built.read(), "%s: language.json differs from the build's" % label)

    program = os.path.join(home, ".local/bin/zentrel-otp")
    for entry in (".local/share/applications/zentrel-otp.desktop",
                  ".config/autostart/zentrel-otp.desktop"):
        path = os.path.join(home, entry)
        result = run(["desktop-file-validate", path])
        check(result.returncode == 0 and not (result.stdout + result.stderr).strip(),
              "%s: desktop-file-validate %s: %s%s" % (label, entry, result.stdout, result.stderr))
        values = entry_values(path)
        check(desktop_exec_argv(values.get("Exec", "")) == [program],
              "%s: %s starts %r, not %r" % (label, entry, values.get("Exec"), program))
        check(values.get("TryExec", "").replace("\\\\", "\\") == program,
              "%s: %s TryExec=%r" % (label, entry, values.get("TryExec")))
        check(values.get("Icon") == "zentrel-otp" and "Name[zh_CN]" in values,
              "%s: %s lost its icon or names" % (label, entry))

    env = environment(home)
    for name in ("zentrel-otp", "zentrel-otp-cli"):
        result = run([os.path.join(home, ".local/bin", name), "--version"], env=env, timeout=30)
        check(result.returncode == 0 and result.stdout.startswith(name + " "),
              "%s: installed %s --version: %r %r" % (label, name, result.stdout, result.stderr))


def snapshot(home):
    """Content and inode of every installed file, to see that a refusal changed nothing."""
    state = {}
    for rel in tree(home)[0]:
        path = os.path.join(home, rel)
        with open(path, "rb") as f:
            state[rel] = (os.lstat(path).st_ino, f.read())
    return state


def case_fresh_and_refused_downgrade(work, installers, build_dir):
    home = os.path.join(work, "fresh")
    os.mkdir(home)
    result = install(installers["current"][1], home)
    check(result.returncode == 0 and "installed version %s" % installers["current"][0]
          in result.stdout, "fresh install: %d %s%s" % (result.returncode, result.stdout,
                                                         result.stderr))
    check_installed(home, installers["current"][0], build_dir, "fresh install")

    before = snapshot(home)
    result = install(installers["older"][1], home)
    check(result.returncode == 3, "an older installer was not refused: %d" % result.returncode)
    check(installers["current"][0] in result.stderr and installers["older"][0] in result.stderr,
          "the refusal does not name both versions: %r" % result.stderr)
    check(snapshot(home) == before, "the refused older installer changed the installation")


def start_program(home):
    """The installed program, running on the offscreen platform with no server."""
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    env = environment(home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
                      ZOTP_SERVER="127.0.0.1:9")
    program = os.path.join(home, PRIVATE, "zentrel-otp")
    process = subprocess.Popen([os.path.join(home, ".local/bin/zentrel-otp")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    exe = "/proc/%d/exe" % process.pid
    for _ in range(300):
        try:
            if os.readlink(exe) == program:
                break
        except OSError:
            pass
        if process.poll() is not None:
            break
        time.sleep(0.05)
    return process


def case_upgrade_while_running(work, installers, build_dir):
    home = os.path.join(work, "upgrade")
    os.mkdir(home)
    result = install(installers["older"][1], home)
    check(result.returncode == 0, "older install: %s%s" % (result.stdout, result.stderr))
    # A file the older installation had and the newer one has not.
    leftover = os.path.join(home, ".local/share/doc/zentrel-otp/OLD-NOTES")
    with open(leftover, "w") as f:
        f.write("old\n")
    with open(os.path.join(home, PRIVATE, "installed-files"), "a") as f:
        f.write("file %s %s\n" % (hashlib.sha256(b"old\n").hexdigest(), leftover))

    program = os.path.join(home, PRIVATE, "zentrel-otp")
    old_inode = os.stat(program).st_ino
    # Every rm the installer runs is logged: the version record and the file list are
    # replaced by a rename, never removed, so no moment lacks them.
    shims = os.path.join(work, "shims")
    os.mkdir(shims)
    rm_log = os.path.join(work, "rm.log")
    with open(os.path.join(shims, "rm"), "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> \'%s\'\nexec /bin/rm "$@"\n' % rm_log)
    os.chmod(os.path.join(shims, "rm"), 0o755)
    process = start_program(home)
    try:
        exe = "/proc/%d/exe" % process.pid
        running = check(process.poll() is None and os.readlink(exe) == program,
                        "the installed older program did not start")
        result = install(installers["current"][1], home,
                         PATH=shims + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        with open(rm_log) as f:
            removed = f.read().splitlines()
        check(os.path.join(home, PRIVATE, "installed-files") not in removed and
              os.path.join(home, PRIVATE, "installed-version") not in removed,
              "the upgrade removed its records before replacing them: %r" % removed)
        check(result.returncode == 0 and "replaced version %s with %s" % (
            installers["older"][0], installers["current"][0]) in result.stdout,
            "upgrade over a running program: %d %s%s" % (result.returncode, result.stdout,
                                                          result.stderr))
        if running:
            check(process.poll() is None, "the running program ended during the upgrade")
            # The running program still has its old file, now unnamed; the name is the new one.
            check(os.readlink(exe) == program + " (deleted)",
                  "the running program's file was not replaced by a rename: %r" % os.readlink(exe))
            check(os.stat(program).st_ino != old_inode, "the program file was written in place")
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    shutil.rmtree(os.path.join(home, "runtime"), ignore_errors=True)
    for extra in (".local/share/Zentrel", ".config/Zentrel"):
        shutil.rmtree(os.path.join(home, extra), ignore_errors=True)
    check(not os.path.exists(leftover), "a file the newer version does not have was kept")
    check_installed(home, installers["current"][0], build_dir, "upgrade")

    # The same version again: allowed, and it repairs what is missing.
    os.unlink(os.path.join(home, PRIVATE, "language.json"))
    result = install(installers["current"][1], home)
    check(result.returncode == 0 and "again" in result.stdout,
          "reinstalling the same version: %d %s%s" % (result.returncode, result.stdout,
                                                       result.stderr))
    check_installed(home, installers["current"][0], build_dir, "reinstall")

    # A newer one over it, then removal.
    result = install(installers["newer"][1], home)
    check(result.returncode == 0, "newer install: %s%s" % (result.stdout, result.stderr))
    result = install(installers["newer"][1], home, "--uninstall")
    check(result.returncode == 0, "uninstall: %s%s" % (result.stdout, result.stderr))
    files, links = tree(home)
    check(not files and not links, "uninstall left %r %r" % (sorted(files), sorted(links)))


def case_odd_home_and_xdg_folders(work, installers, build_dir):
    home = os.path.join(work, "a home with spaces, \"quotes\", $dollar, 100% and \\")
    os.mkdir(home)
    result = install(installers["current"][1], home)
    check(result.returncode == 0, "install into an odd home: %s%s" % (result.stdout, result.stderr))
    check_installed(home, installers["current"][0], build_dir, "odd home")

    # XDG folders are followed; ZOTP_INSTALL_HOME puts everything under another home.
    home = os.path.join(work, "xdg")
    os.mkdir(home)
    data, config = os.path.join(work, "xdg-data"), os.path.join(work, "xdg-config")
    result = install(installers["current"][1], home, XDG_DATA_HOME=data, XDG_CONFIG_HOME=config)
    check(result.returncode == 0, "install with XDG folders: %s" % result.stderr)
    check(os.path.isfile(os.path.join(data, "applications/zentrel-otp.desktop")) and
          os.path.isfile(os.path.join(config, "autostart/zentrel-otp.desktop")) and
          os.path.isfile(os.path.join(home, PRIVATE, "zentrel-otp")),
          "XDG_DATA_HOME or XDG_CONFIG_HOME not followed")
    other = os.path.join(work, "other-home")
    os.mkdir(other)
    result = install(installers["current"][1], home, XDG_DATA_HOME=data, ZOTP_INSTALL_HOME=other)
    check(result.returncode == 0, "install with ZOTP_INSTALL_HOME: %s" % result.stderr)
    check_installed(other, installers["current"][0], build_dir, "ZOTP_INSTALL_HOME")


def case_damaged_archive(work, installers):
    with open(installers["current"][1], "rb") as f:
        data = bytearray(f.read())
    marker = data.index(b"\n__ZOTP_ARCHIVE_BELOW__\n") + len(b"\n__ZOTP_ARCHIVE_BELOW__\n")
    data[marker + 200] ^= 0x01
    damaged = os.path.join(work, "damaged.run")
    with open(damaged, "wb") as f:
        f.write(data)
    home = os.path.join(work, "damaged")
    os.mkdir(home)
    result = install(damaged, home)
    check(result.returncode == 1 and "damaged" in result.stderr,
          "a damaged archive: %d %r" % (result.returncode, result.stderr))
    check(tree(home) == ({}, {}), "a damaged installer installed %r" % (tree(home),))


def case_verify_before_install(source_dir, build_dir, work, installers, signer):
    """scripts/verify-installer.sh trusts the installer signed under the anchor alone, and
    refuses a changed byte, a foreign signer and a signer without the code-signing usage,
    also when OpenSSL's default CA file and folder hold the foreign root."""
    verify = os.path.join(source_dir, "scripts/verify-installer.sh")
    anchor = signer[2]
    good = installers["current"][1]
    result = run(["bash", verify, good, anchor])
    check(result.returncode == 0 and "version %s" % installers["current"][0] in result.stdout,
          "verify-installer refused a good installer: %s%s" % (result.stdout, result.stderr))

    with open(good, "rb") as f:
        data = bytearray(f.read())
    data[100] ^= 0x01
    tampered = os.path.join(work, "tampered.run")
    with open(tampered, "wb") as f:
        f.write(data)
    foreign = make_signer(work, "foreign")
    no_usage = make_signer(work, "plain", code_signing=False)
    # The file of a signer without the code-signing usage, under the right anchor's name.
    cases = {
        "a changed byte": (tampered, anchor),
        "a truncated file": (None, anchor),
        "a foreign signer": (make_installer(source_dir, build_dir, work, foreign, "9.0.1"), anchor),
        "no code-signing usage": (make_installer(source_dir, build_dir, work, no_usage, "9.0.2"),
                                  no_usage[2]),
    }
    truncated = os.path.join(work, "truncated.run")
    with open(truncated, "wb") as f:
        f.write(bytes(data[:-1]))
    cases["a truncated file"] = (truncated, anchor)
    # OpenSSL's default CA file and folder both name the foreign root.
    cert_dir = os.path.join(work, "default-cas")
    os.mkdir(cert_dir)
    subject_hash = run(["openssl", "x509", "-hash", "-noout", "-in", foreign[2]]).stdout.strip()
    shutil.copy(foreign[2], os.path.join(cert_dir, subject_hash + ".0"))
    env = dict(os.environ, SSL_CERT_FILE=foreign[2], SSL_CERT_DIR=cert_dir)
    for label, (path, trusted) in cases.items():
        result = run(["bash", verify, path, trusted], env=env)
        check(result.returncode == 1 and "not trusted" in result.stderr,
              "verify-installer trusted %s: %d %s%s" % (label, result.returncode, result.stdout,
                                                         result.stderr))

    # --install runs the checked payload.
    home = os.path.join(work, "verified")
    os.mkdir(home)
    result = run(["bash", verify, "--install", good, anchor], env=environment(home), timeout=120)
    check(result.returncode == 0 and os.path.isfile(os.path.join(home, PRIVATE, "zentrel-otp")),
          "verify-installer --install: %s%s" % (result.stdout, result.stderr))
    result = run(["bash", verify, "--install", tampered, anchor], env=environment(home + "2"))
    check(result.returncode == 1 and not os.path.exists(home + "2"),
          "verify-installer --install ran a changed file")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source_dir, build_dir, version = sys.argv[1:]
    parts = version.split(".")
    older = ".".join(parts[:-1] + [str(int(parts[-1]) - 1)]) if int(parts[-1]) > 0 else "0.1"
    newer = ".".join(parts[:-1] + [str(int(parts[-1]) + 10)])
    work = tempfile.mkdtemp(prefix="zotp-user-installer-")
    try:
        signer = make_signer(work)
        installers = {name: (v, make_installer(source_dir, build_dir, work, signer, v))
                      for name, v in (("current", version), ("older", older), ("newer", newer))}
        for name, (v, path) in installers.items():
            check(stat.S_IMODE(os.stat(path).st_mode) == 0o755, "%s installer is not 0755" % name)
        case_fresh_and_refused_downgrade(work, installers, build_dir)
        case_upgrade_while_running(work, installers, build_dir)
        case_odd_home_and_xdg_folders(work, installers, build_dir)
        case_damaged_archive(work, installers)
        case_verify_before_install(source_dir, build_dir, work, installers, signer)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("per-user installer checks passed")


if __name__ == "__main__":
    main()

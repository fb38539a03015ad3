#!/usr/bin/env python3
"""The per-user installer's care for what is not its own, its records and its stops.

Installers are made by scripts/make-installer.sh --tree from small trees of the package's
layout, whose programs are scripts that print their version, so each run is quick and any
file shows which version wrote it. Every case runs `sh INSTALLER` in temporary homes:

- files the user had at the installer's paths (an autostart entry switched off with
  Hidden=true, an own menu entry, an own starter in ~/.local/bin) are never replaced nor
  removed, also when the user switched off the installed autostart entry before an upgrade;
- a stop by SIGKILL or SIGTERM to the installer's process group before the Nth command it
  runs that changes files (cp, mv, rm, mkdir, mktemp, chmod, ln, tar, cat, counted by
  stand-ins on the PATH, so stops fall at the same points on every run, without timing)
  leaves whole files of the old or new version only, a working installation, nothing in
  $TMPDIR, and a state from which a rerun completes and --uninstall removes every file;
- links planted at the temporary names an older installer used lead nowhere;
- a record naming paths outside the installed folders, or an uninstall under other XDG
  folders, removes exactly the installed files;
- home and XDG folders with control characters or bytes that are not UTF-8 are refused;
- a record of the installer before this one is taken over;
- the zentrel-otp package of the same or a newer version is not shadowed: the installer
  refuses, and the starters run the package's program once it is newer.

Usage: installer_safety_test.py SOURCE_DIR
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

NAME = "zentrel-otp"
PRIVATE = ".local/libexec/zentrel-otp"
RECORD = PRIVATE + "/installed-files"
VERSION_RECORD = PRIVATE + "/installed-version"
MENU = ".local/share/applications/zentrel-otp.desktop"
AUTOSTART = ".config/autostart/zentrel-otp.desktop"
STARTER = ".local/bin/zentrel-otp"
CLI_STARTER = ".local/bin/zentrel-otp-cli"

# The packaging tests keep their own small check-and-run helpers instead of sharing a module:
# each runs as a script on its own, with nothing of the program or of the Xvfb driver, as an
# independent check of what a user or dpkg sees.
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def text(result):
    return (result.stdout + result.stderr).decode("utf-8", "replace")


class Installers:
    """Installers of small trees, one per version; the trees stay for comparisons."""

    def __init__(self, source_dir, work):
        self.source_dir = source_dir
        self.work = work
        self.paths = {}
        self.trees = {}

    def tree(self, version):
        root = os.path.join(self.work, "tree-" + version)
        files = {
            "libexec/zentrel-otp/language.json": ('{"version": "%s"}\n' % version, 0o644),
            "share/metainfo/com.zentrel.otp.metainfo.xml": ("<component>%s</component>\n" % version,
                                                            0o644),
            "share/icons/hicolor/16x16/apps/zentrel-otp.png": ("png %s\n" % version, 0o644),
            "share/icons/hicolor/scalable/apps/zentrel-otp.svg": ("<svg>%s</svg>\n" % version, 0o644),
            "share/doc/zentrel-otp/copyright": ("copyright %s\n" % version, 0o644),
        }
        for program in ("zentrel-otp", "zentrel-otp-cli", "zentrel-otp-cli-full"):
            files["libexec/zentrel-otp/" + program] = (
                '#!/bin/sh\necho "%s %s $*"\n' % (program, version), 0o755)
        with open(os.path.join(self.source_dir, "packaging/zentrel-otp.desktop")) as f:
            files["share/applications/zentrel-otp.desktop"] = (f.read(), 0o644)
        with open(os.path.join(self.source_dir, "packaging/zentrel-otp-autostart.desktop")) as f:
            files["share/zentrel-otp/autostart/zentrel-otp.desktop"] = (f.read(), 0o644)
        for rel, (content, mode) in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(content)
            os.chmod(path, mode)
        return root, files

    def get(self, version):
        if version not in self.paths:
            root, files = self.tree(version)
            out = os.path.join(self.work, "installer-%s.run" % version)
            result = run(["bash", os.path.join(self.source_dir, "scripts/make-installer.sh"),
                          "--version", version, "--tree", root, out])
            if result.returncode != 0:
                sys.exit("make-installer.sh --tree failed:\n" + text(result))
            self.paths[version] = out
            self.trees[version] = files
        return self.paths[version]

    def installed_content(self, version):
        """What the version puts at each home-relative path, for the files not written
        by the installer itself (starters, entries)."""
        self.get(version)
        content = {}
        for rel, (data, _) in self.trees[version].items():
            if rel.startswith("libexec/"):
                content[".local/" + rel] = data
            elif not rel.startswith(("share/applications/", "share/zentrel-otp/")):
                content[".local/" + rel] = data
        return content


def environment(home, tmpdir, **extra):
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8",
           "TMPDIR": tmpdir, "ZOTP_PACKAGE_ROOT": os.path.join(tmpdir, "no-system")}
    env.update(extra)
    return env


def install(installer, home, tmpdir, *args, **env):
    return run(["sh", installer] + list(args), env=environment(home, tmpdir, **env), timeout=600)


STOPPING_COMMANDS = ("cp", "mv", "rm", "mkdir", "mktemp", "chmod", "ln", "tar", "cat")


def make_stoppers(work):
    """Stand-ins for the commands that change files: each counts its calls, and the Nth
    sends the signal to the whole process group of the installer, itself included."""
    folder = os.path.join(work, "stoppers")
    os.makedirs(folder, exist_ok=True)
    for command in STOPPING_COMMANDS:
        real = shutil.which(command)
        path = os.path.join(folder, command)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    "read -r calls < \"$ZOTP_TEST_CALLS\"; calls=$((calls + 1))\n"
                    "echo \"$calls\" > \"$ZOTP_TEST_CALLS\"\n"
                    "[ \"$calls\" != \"$ZOTP_TEST_STOP_AT\" ] || kill -s \"$ZOTP_TEST_SIGNAL\" 0\n"
                    "exec %s \"$@\"\n" % real)
        os.chmod(path, 0o755)
    return folder


def install_stopped(installer, home, tmpdir, stoppers, stop_at, signame):
    calls = os.path.join(stoppers, "calls")
    with open(calls, "w") as f:
        f.write("0\n")
    env = environment(home, tmpdir, PATH=stoppers + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                      ZOTP_TEST_CALLS=calls, ZOTP_TEST_STOP_AT=str(stop_at),
                      ZOTP_TEST_SIGNAL=signame)
    return subprocess.run(["sh", installer], capture_output=True, env=env, timeout=600,
                          start_new_session=True)


def tree(folder):
    """Every file and link under folder: relative path -> bytes (or 'link:' target)."""
    found = {}
    for parent, dirs, names in os.walk(folder):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(parent, d))]:
            path = os.path.join(parent, name)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[rel] = "link:" + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    found[rel] = f.read()
    return found


def read(path):
    """The bytes of a file, or None when there is none."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
    os.chmod(path, mode)


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def temporary(rel):
    """A temporary file or work folder of the installer, or a file in one."""
    return any(part.startswith(".zentrel-otp-") for part in rel.split("/"))


def check_version_installed(home, installers, version, label, kept=()):
    """The installation of version is complete: its files, starters that run its programs,
    entries that start the starter, no temporary names left anywhere."""
    found = tree(home)
    for rel, data in installers.installed_content(version).items():
        check(found.get(rel) == data.encode(), "%s: %s is not version %s's" % (label, rel, version))
    check(found.get(VERSION_RECORD) == (version + "\n").encode(),
          "%s: version record %r" % (label, found.get(VERSION_RECORD)))
    env = environment(home, home)
    for starter, program in ((STARTER, NAME), (CLI_STARTER, NAME + "-cli")):
        if starter in kept:
            continue
        result = run([os.path.join(home, starter), "--version"], env=env, timeout=30)
        check(result.returncode == 0 and text(result).strip() == "%s %s --version" % (program, version),
              "%s: %s --version: %r" % (label, starter, text(result)))
    for entry in (MENU, AUTOSTART):
        if entry in kept:
            continue
        starter = os.path.join(home, STARTER).encode()
        lines = found.get(entry, b"").splitlines()
        check(b"Exec=" + starter in lines or b'Exec="' + starter + b'"' in lines,
              "%s: %s does not start the starter: %r" % (label, entry, found.get(entry)))
    leftovers = [rel for rel in found if temporary(rel)]
    check(not leftovers, "%s: temporary files left: %r" % (label, leftovers[:5]))


def case_own_files(installers, work):
    """Files that were there before, or that the user changed, are the user's."""
    tmpdir = fresh_folder(os.path.join(work, "tmp-own"))
    home = fresh_folder(os.path.join(work, "own"))
    own = {
        AUTOSTART: "[Desktop Entry]\nType=Application\nName=Zentrel OTP\nExec=zentrel-otp\n"
                   "Hidden=true\n",
        MENU: "[Desktop Entry]\nType=Application\nName=My OTP\nExec=/opt/otp/run\n",
        STARTER: "#!/bin/sh\nexec /opt/otp/run \"$@\"\n",
    }
    for rel, data in own.items():
        write(os.path.join(home, rel), data, 0o755 if rel == STARTER else 0o644)
    inodes = {rel: os.lstat(os.path.join(home, rel)).st_ino for rel in own}
    result = install(installers.get("1.0.1"), home, tmpdir)
    check(result.returncode == 0, "install beside own files: %s" % text(result))
    for rel, data in own.items():
        path = os.path.join(home, rel)
        check(read(path) == data.encode() and os.lstat(path).st_ino == inodes[rel],
              "the user's own %s was replaced" % rel)
        check(rel in text(result), "the installer does not say it kept %s: %s" % (rel, text(result)))
    # Without its own starter the entries are the user's anyway; the companion's starter
    # and the programs are in place.
    result = run([os.path.join(home, CLI_STARTER), "--version"], env=environment(home, tmpdir))
    check(text(result).strip() == "zentrel-otp-cli 1.0.1 --version",
          "companion beside own files: %r" % text(result))
    result = install(installers.get("1.0.2"), home, tmpdir)
    check(result.returncode == 0, "upgrade beside own files: %s" % text(result))
    result = install(installers.get("1.0.2"), home, tmpdir, "--uninstall")
    check(result.returncode == 0, "uninstall beside own files: %s" % text(result))
    check(tree(home) == {rel: data.encode() for rel, data in own.items()},
          "uninstall did not leave exactly the user's own files: %r" % sorted(tree(home)))

    # The installed autostart entry, switched off by the desktop, stays off across an
    # upgrade and is the user's from then on.
    home = fresh_folder(os.path.join(work, "switched-off"))
    result = install(installers.get("1.0.1"), home, tmpdir)
    check(result.returncode == 0, "install before switching off: %s" % text(result))
    entry = os.path.join(home, AUTOSTART)
    with open(entry, "a") as f:
        f.write("Hidden=true\n")
    switched_off = read(entry)
    result = install(installers.get("1.0.2"), home, tmpdir)
    check(result.returncode == 0, "upgrade after switching off: %s" % text(result))
    check(read(entry) == switched_off, "the upgrade switched the autostart entry on again")
    check_version_installed(home, installers, "1.0.2", "upgrade after switching off",
                            kept=(AUTOSTART,))
    result = install(installers.get("1.0.2"), home, tmpdir, "--uninstall")
    check(result.returncode == 0 and tree(home) == {AUTOSTART: switched_off},
          "uninstall after switching off left %r" % sorted(tree(home)))
    check(os.listdir(tmpdir) == [], "the installer left %r in TMPDIR" % os.listdir(tmpdir))


def check_stopped_state(home, installers, old, new, label):
    """What a stopped run leaves: whole files of the old or the new version, each file
    where the record can find it, and a working installation when there was one."""
    found = tree(home)
    record = found.get(RECORD, b"").decode("utf-8", "replace")
    recorded = {line.split(" ", 2)[2] for line in record.splitlines() if line.startswith("file ")}
    pending = any(line.startswith("pending ") for line in record.splitlines())
    versions = [v for v in (old, new) if v]
    contents = [installers.installed_content(v) for v in versions]
    named = found.get(VERSION_RECORD, b"").decode().strip()
    if old:
        check(named in (old, new), "%s: version record %r" % (label, named))
    for rel, data in found.items():
        if rel in (RECORD, VERSION_RECORD) or temporary(rel):
            continue
        path = os.path.join(home, rel)
        check(path in recorded, "%s: %s is not in the record" % (label, rel))
        expected = [c[rel].encode() for c in contents if rel in c]
        if expected:
            check(data in expected, "%s: %s is not whole" % (label, rel))
        if not pending and named and rel in installers.installed_content(named):
            check(data == installers.installed_content(named)[rel].encode(),
                  "%s: %s is not of version %s, which the record names" % (label, rel, named))
    # What is there starts: the entries name the starter, the starter runs a program.
    if STARTER in found or MENU in found or AUTOSTART in found:
        result = run([os.path.join(home, STARTER), "--version"], env=environment(home, home),
                     timeout=30)
        check(result.returncode == 0 and text(result).split()[:2] in
              [["zentrel-otp", v] for v in versions],
              "%s: the installation does not start: %r" % (label, text(result)))
    return pending


def case_interruptions(installers, work):
    """Stopped before each change on disk, by SIGKILL and by SIGTERM, in a first install
    and in an upgrade: a rerun completes, an uninstall removes everything."""
    tmpdir = fresh_folder(os.path.join(work, "tmp-stop"))
    home = os.path.join(work, "stopped")
    template = os.path.join(work, "stopped-template")
    fresh_folder(home)
    result = install(installers.get("1.0.1"), home, tmpdir)
    check(result.returncode == 0, "install before the stops: %s" % text(result))
    shutil.rmtree(template, ignore_errors=True)
    shutil.copytree(home, template, symlinks=True)
    new = installers.get("1.0.2")
    stoppers = make_stoppers(work)
    counts = {}
    # A spread of stops with strides that share no factor, so that together they reach
    # each kind of step (first install and upgrade, SIGKILL and SIGTERM) while the suite's
    # run stays short. After every other stop the run again must complete, after the others
    # an uninstall must remove everything. ZOTP_INSTALLER_STOP_STRIDE=1 stops at every
    # point of every kind (a few minutes on an idle machine).
    every = os.environ.get("ZOTP_INSTALLER_STOP_STRIDE")
    for old, signame, stride, first in ((None, "KILL", 13, 1), (None, "TERM", 17, 4),
                                        ("1.0.1", "KILL", 5, 1), ("1.0.1", "TERM", 11, 2)):
        if True:
            stride = int(every) if every else stride
            stop = first - stride
            pending_stops = 0
            tried = 0
            while True:
                stop += stride
                tried += 1
                label = "%s at %d (%s)" % (signame, stop, "upgrade" if old else "first install")
                shutil.rmtree(home, ignore_errors=True)
                if old:
                    shutil.copytree(template, home, symlinks=True)
                else:
                    os.makedirs(home)
                result = install_stopped(new, home, tmpdir, stoppers, stop, signame)
                if result.returncode == 0:
                    break
                expected = -signal.SIGKILL if signame == "KILL" else 1
                if not check(result.returncode in (expected, -signal.SIGTERM),
                             "%s: status %d %s" % (label, result.returncode, text(result))):
                    break
                pending_stops += check_stopped_state(home, installers, old, "1.0.2", label)
                check(os.listdir(tmpdir) == [], "%s: TMPDIR holds %r" % (label, os.listdir(tmpdir)))
                if tried % 2:
                    result = install(new, home, tmpdir)
                    check(result.returncode == 0, "%s: rerun: %s" % (label, text(result)))
                    check_version_installed(home, installers, "1.0.2", label + ", rerun")
                    check(os.listdir(tmpdir) == [], "%s: TMPDIR holds %r" % (label, os.listdir(tmpdir)))
                    continue
                result = install(new, home, tmpdir, "--uninstall")
                left = tree(home)
                check((result.returncode == 0 or not left) and not left,
                      "%s: uninstall: %d %s, left %r" % (label, result.returncode, text(result),
                                                         sorted(left)))
                check(os.listdir(tmpdir) == [], "%s: TMPDIR holds %r" % (label, os.listdir(tmpdir)))
            counts[(old, signame)] = (stop, tried, pending_stops)
    for (old, signame), (steps, tried, pending) in counts.items():
        check(steps > 40, "only %d steps for %s %s" % (steps, signame, old))
    print("stops per run: %s" % {"%s %s" % k: v for k, v in counts.items()})


def case_planted_links(installers, work):
    """Links at the names of an older installer's temporary files, for the next few
    hundred process ids, in every folder it writes into: nothing outside is written."""
    tmpdir = fresh_folder(os.path.join(work, "tmp-planted"))
    outside = os.path.join(work, "outside.txt")
    write(outside, "outside\n")
    home = fresh_folder(os.path.join(work, "planted"))
    folders = [PRIVATE, ".local/bin", ".local/share/applications", ".config/autostart",
               ".local/share/metainfo", ".local/share/doc/zentrel-otp",
               ".local/share/icons/hicolor/16x16/apps", ".local/share/icons/hicolor/scalable/apps"]
    with open("/proc/sys/kernel/ns_last_pid") as f:
        last = int(f.read())
    for folder in folders:
        os.makedirs(os.path.join(home, folder), exist_ok=True)
        for pid in range(last + 1, last + 400):
            for stem in ("new", "manifest", "version"):
                os.symlink(outside, os.path.join(home, folder, ".zentrel-otp-%s.%d" % (stem, pid)))
    for version in ("1.0.1", "1.0.2"):
        result = install(installers.get(version), home, tmpdir)
        check(result.returncode == 0, "install among planted links: %s" % text(result))
        check(read(outside) == b"outside\n", "the installer wrote through a planted link")
        links = [rel for rel, target in tree(home).items() if isinstance(target, str) and
                 not os.path.basename(rel).startswith(".zentrel-otp-")]
        check(not links, "the installation holds links: %r" % links[:5])
    for folder in folders:
        for name in os.listdir(os.path.join(home, folder)):
            if name.startswith(".zentrel-otp-"):
                os.unlink(os.path.join(home, folder, name))
    check_version_installed(home, installers, "1.0.2", "among planted links")


def case_record(installers, work):
    """The record names paths outside the installed folders: they stay. An uninstall under
    other XDG folders than the install removes the install's files."""
    tmpdir = fresh_folder(os.path.join(work, "tmp-record"))
    base = fresh_folder(os.path.join(work, "record"))
    home = os.path.join(base, "home")
    os.makedirs(home)
    data, config = os.path.join(base, "data"), os.path.join(base, "config")
    result = install(installers.get("1.0.1"), home, tmpdir, XDG_DATA_HOME=data,
                     XDG_CONFIG_HOME=config)
    check(result.returncode == 0, "install with XDG folders: %s" % text(result))
    outside = os.path.join(base, "outside-home.txt")
    write(outside, "keep me\n")
    also = os.path.join(base, "also-outside.txt")
    write(also, "keep me too\n")
    digest = subprocess.run(["sha256sum", outside], capture_output=True, text=True).stdout[:64]
    digest_also = subprocess.run(["sha256sum", also], capture_output=True, text=True).stdout[:64]
    with open(os.path.join(home, RECORD), "a") as f:
        f.write("%s/../outside-home.txt\n" % home)
        f.write("file %s %s/../outside-home.txt\n" % (digest, home))
        f.write("file %s %s\n" % (digest_also, also))
        f.write("file %s %s/.local/bin/../../../also-outside.txt\n" % (digest_also, home))
    result = install(installers.get("1.0.1"), home, tmpdir, "--uninstall")
    check(result.returncode == 0, "uninstall under other XDG folders: %s" % text(result))
    check(read(outside) == b"keep me\n" and read(also) == b"keep me too\n",
          "the uninstall removed a file outside the installed folders")
    check(os.listdir(home) == [] and tree(data) == {} and tree(config) == {},
          "the uninstall under other XDG folders left %r %r %r" % (
              sorted(tree(home)), sorted(tree(data)), sorted(tree(config))))


def case_folder_names(installers, work):
    """Folder names a desktop entry cannot hold are refused before anything is written;
    other non-ASCII names install, with entries that pass desktop-file-validate."""
    tmpdir = fresh_folder(os.path.join(work, "tmp-names")).encode()
    base = fresh_folder(os.path.join(work, "names")).encode()
    installer = installers.get("1.0.1").encode()
    cases = {"TAB": b"a\tb", "CR": b"a\rb", "0x01": b"a\x01b", "DEL": b"a\x7fb",
             "0xFF 0xFE": b"a\xff\xfeb", "C1 (NEL)": b"a\xc2\x85b"}
    for label, odd in cases.items():
        for variable in (b"HOME", b"XDG_DATA_HOME", b"XDG_CONFIG_HOME"):
            home = base + b"/home-" + label.split()[0].encode()
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(home)
            env = {b"HOME": home, b"PATH": os.environ.get("PATH", "/usr/bin:/bin").encode(),
                   b"LC_ALL": b"C.UTF-8", b"TMPDIR": tmpdir}
            target = base + b"/" + odd
            env[variable] = target if variable != b"HOME" else target
            if variable == b"HOME":
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(target)
            result = run([b"sh", installer], env=env, timeout=60)
            message = text(result)
            check(result.returncode == 1 and ("control character" in message or
                                              "not UTF-8" in message),
                  "%s in %s: %d %s" % (label, variable.decode(), result.returncode, message))
            written = [p for p in (home, target) if os.path.isdir(p) and os.listdir(p)]
            check(not written, "%s in %s: files were written" % (label, variable.decode()))
            shutil.rmtree(target, ignore_errors=True)
    home = os.path.join(work, "names", "家 é ü")
    os.makedirs(home)
    result = install(installers.get("1.0.1"), home, tmpdir.decode())
    check(result.returncode == 0, "install into a non-ASCII home: %s" % text(result))
    check_version_installed(home, installers, "1.0.1", "non-ASCII home")
    if shutil.which("desktop-file-validate"):
        for entry in (MENU, AUTOSTART):
            result = run(["desktop-file-validate", os.path.join(home, entry)])
            check(result.returncode == 0 and not text(result).strip(),
                  "desktop-file-validate %s: %s" % (entry, text(result)))


def case_old_record(installers, work):
    """An installation of the installer before this one: one path a line, links in
    ~/.local/bin, temporary files named by process id. An upgrade takes it over."""
    tmpdir = fresh_folder(os.path.join(work, "tmp-old-record"))
    home = fresh_folder(os.path.join(work, "old-record"))
    result = install(installers.get("1.0.1"), home, tmpdir)
    check(result.returncode == 0, "install before the old record: %s" % text(result))
    paths = []
    for line in read(os.path.join(home, RECORD)).decode().splitlines():
        if line.startswith("file "):
            paths.append(line.split(" ", 2)[2])
    for starter in (STARTER, CLI_STARTER):
        os.unlink(os.path.join(home, starter))
        os.symlink("../libexec/zentrel-otp/" + os.path.basename(starter), os.path.join(home, starter))
    paths += [os.path.join(home, RECORD), os.path.join(home, VERSION_RECORD)]
    write(os.path.join(home, RECORD), "".join(p + "\n" for p in paths))
    write(os.path.join(home, ".local/bin/.zentrel-otp-new.4242"), "half")
    write(os.path.join(home, PRIVATE, ".zentrel-otp-manifest.4242"), "half")
    with open(os.path.join(home, AUTOSTART), "a") as f:
        f.write("Hidden=true\n")
    switched_off = read(os.path.join(home, AUTOSTART))
    result = install(installers.get("1.0.2"), home, tmpdir)
    check(result.returncode == 0, "upgrade over the old record: %s" % text(result))
    check_version_installed(home, installers, "1.0.2", "upgrade over the old record",
                            kept=(AUTOSTART,))
    check(read(os.path.join(home, AUTOSTART)) == switched_off,
          "the upgrade over the old record switched the autostart entry on")
    result = install(installers.get("1.0.2"), home, tmpdir, "--uninstall")
    check(result.returncode == 0 and tree(home) == {AUTOSTART: switched_off},
          "uninstall after the old record left %r" % sorted(tree(home)))


def fake_package(root, version, status="install ok installed"):
    """A system with the zentrel-otp package of version under root."""
    write(os.path.join(root, "var/lib/dpkg/status"),
          "Package: zentrel-otp\nStatus: %s\nPriority: optional\nSection: utils\n"
          "Maintainer: Packaging <p@example.invalid>\nArchitecture: amd64\nVersion: %s\n"
          "Description: test\n package\n\n" % (status, version))
    for program in ("zentrel-otp", "zentrel-otp-cli"):
        write(os.path.join(root, "usr/libexec/zentrel-otp", program),
              '#!/bin/sh\necho "package %s $*"\n' % program, 0o755)


def case_package(installers, work):
    tmpdir = fresh_folder(os.path.join(work, "tmp-package"))
    root = fresh_folder(os.path.join(work, "system"))
    home = fresh_folder(os.path.join(work, "package-home"))
    installer = installers.get("1.0.2")
    if not shutil.which("dpkg-query"):
        print("SKIP: the package cases need dpkg-query")
        return
    for packaged in ("1.0.2", "1:1.0.2-3", "1.1.0-1"):
        fake_package(root, packaged)
        result = install(installer, home, tmpdir, ZOTP_PACKAGE_ROOT=root)
        check(result.returncode == 3 and "package" in text(result) and "not newer" in text(result),
              "installed over the package %s: %d %s" % (packaged, result.returncode, text(result)))
        check(tree(home) == {}, "the refusal over the package %s wrote files" % packaged)

    fake_package(root, "1.0.1-1")
    result = install(installer, home, tmpdir, ZOTP_PACKAGE_ROOT=root)
    check(result.returncode == 0, "install over an older package: %s" % text(result))
    env = environment(home, tmpdir)

    def started(starter):
        return text(run([os.path.join(home, starter), "--version", "a b"], env=env)).strip()
    check(started(STARTER) == "zentrel-otp 1.0.2 --version a b",
          "an older package was started: %r" % started(STARTER))
    for packaged, status, expected in (
            ("1.0.3", "install ok installed", "package"),
            ("1.0.2", "install ok installed", "package"),
            ("1.0.3", "deinstall ok config-files", "own"),
            ("1.0.1", "install ok installed", "own")):
        fake_package(root, packaged, status)
        for starter, program in ((STARTER, NAME), (CLI_STARTER, NAME + "-cli")):
            want = ("package %s --version a b" % program if expected == "package"
                    else "%s 1.0.2 --version a b" % program)
            check(started(starter) == want, "package %s (%s): %s started %r" % (
                packaged, status, starter, started(starter)))
    fake_package(root, "1.0.3")
    os.unlink(os.path.join(root, "usr/libexec/zentrel-otp/zentrel-otp"))
    check(started(STARTER) == "zentrel-otp 1.0.2 --version a b",
          "a package without its program was started: %r" % started(STARTER))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source_dir = sys.argv[1]
    work = tempfile.mkdtemp(prefix="zotp-installer-safety-")
    try:
        installers = Installers(source_dir, work)
        for case in (case_own_files, case_planted_links, case_record, case_folder_names,
                     case_old_record, case_package, case_interruptions):
            if case.__name__ in os.environ.get("ZOTP_SKIP_CASES", ""):
                continue
            started = len(failures)
            case(installers, work)
            print("%s: %s" % (case.__name__, "ok" if len(failures) == started else "FAILED"),
                  flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("per-user installer safety checks passed")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Builds the Debian package from the build folder's install rules and checks it.

The content list must be exactly the program, its companion, language.json beside the
program, the menu and autostart entries, the theme icons, the man pages and the package
documents (no development server); every entry belongs to root. The control fields name
the package, its version and architecture, and depend on the package of every shared
library the two programs load directly (as dpkg -S says). The package is unpacked into a
throwaway root, its desktop entries pass desktop-file-validate, both programs answer
--version from there, the icons have the size their folder says, the man pages format
without warnings, the AppStream entry passes appstreamcli validate; dpkg installs it into an empty root and removes it without leaving a
file; lintian finds no error or warning.

Usage: package_test.py CPACK BUILD_DIR VERSION
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
PRIVATE = "usr/libexec/zentrel-otp"

EXPECTED_FILES = {
    PRIVATE + "/zentrel-otp": 0o755,
    PRIVATE + "/zentrel-otp-cli": 0o755,
    PRIVATE + "/zentrel-otp-cli-full": 0o755,
    PRIVATE + "/language.json": 0o644,
    "usr/share/applications/zentrel-otp.desktop": 0o644,
    "usr/share/metainfo/com.zentrel.otp.metainfo.xml": 0o644,
    "usr/share/zentrel-otp/autostart/zentrel-otp.desktop": 0o644,
    "usr/share/icons/hicolor/scalable/apps/zentrel-otp.svg": 0o644,
    "usr/share/man/man1/zentrel-otp.1.gz": 0o644,
    "usr/share/man/man1/zentrel-otp-cli.1.gz": 0o644,
    "usr/share/man/man5/zentrel-otp.conf.5.gz": 0o644,
    "etc/zentrel-otp/zentrel-otp.conf": 0o644,
    "usr/share/doc/zentrel-otp/changelog.gz": 0o644,
    "usr/share/doc/zentrel-otp/copyright": 0o644,
}
EXPECTED_FILES.update({
    "usr/share/icons/hicolor/%dx%d/apps/zentrel-otp.png" % (s, s): 0o644 for s in ICON_SIZES})
EXPECTED_LINKS = {
    "usr/bin/zentrel-otp": "../libexec/zentrel-otp/zentrel-otp",
    "usr/bin/zentrel-otp-cli": "../libexec/zentrel-otp/zentrel-otp-cli",
    "etc/xdg/autostart/zentrel-otp.desktop": "/usr/share/zentrel-otp/autostart/zentrel-otp.desktop",
}

CONFFILE = "etc/zentrel-otp/zentrel-otp.conf"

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


def build_package(cpack, build_dir, out_dir):
    result = run([cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                  "-B", out_dir])
    if result.returncode != 0:
        sys.exit("cpack failed:\n" + result.stdout + result.stderr)
    debs = [f for f in os.listdir(out_dir) if f.endswith(".deb")]
    if len(debs) != 1:
        sys.exit("cpack made %r, expected one .deb" % debs)
    return os.path.join(out_dir, debs[0])


def check_content_list(deb):
    listing = run(["dpkg-deb", "--contents", deb], check=True).stdout.splitlines()
    files, links = {}, {}
    for line in listing:
        # drwxr-xr-x root/root 0 2026-01-01 00:00 ./usr/ [-> target]
        parts = line.split(None, 5)
        mode_text, owner, path = parts[0], parts[1], parts[5]
        check(owner == "root/root", "%s is owned by %s" % (path, owner))
        target = None
        if " -> " in path:
            path, target = path.split(" -> ", 1)
        path = path[2:] if path.startswith("./") else path
        if mode_text[0] == "d":
            check(mode_text == "drwxr-xr-x", "folder %s has mode %s" % (path, mode_text))
        elif mode_text[0] == "l":
            links[path] = target
        else:
            files[path] = mode_text
    check(links == EXPECTED_LINKS, "links differ: %r" % links)
    check(set(files) == set(EXPECTED_FILES),
          "content differs: extra %r, missing %r" % (sorted(set(files) - set(EXPECTED_FILES)),
                                                     sorted(set(EXPECTED_FILES) - set(files))))
    for path, mode in EXPECTED_FILES.items():
        if path in files:
            check(files[path] == "-" + stat.filemode(mode)[1:],
                  "%s has mode %s" % (path, files[path]))
    check(not any("devserver" in p for p in list(files) + list(links)),
          "the development server is in the package")


def needed_libraries(binary):
    dynamic = run(["objdump", "-p", binary], check=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)", dynamic, re.M)


def owning_packages(sonames):
    """The Debian package of each library, found through the loader's cache and dpkg -S."""
    cache = run(["ldconfig", "-p"], check=True).stdout
    paths = {}
    for soname in sonames:
        match = re.search(r"^\s*%s \(libc6,x86-64[^)]*\) => (\S+)" % re.escape(soname), cache, re.M)
        if not match:
            match = re.search(r"^\s*%s \([^)]*\) => (\S+)" % re.escape(soname), cache, re.M)
        if match:
            # dpkg knows a library by the path its package ships, /lib or /usr/lib.
            paths[soname] = {match.group(1), os.path.realpath(match.group(1))}
    owners = {}
    if paths:
        listing = run(["dpkg", "-S"] + sorted(set().union(*paths.values()))).stdout
        for line in listing.splitlines():
            package, _, path = line.partition(": ")
            for soname, candidates in paths.items():
                if path.strip() in candidates:
                    owners[soname] = package.split(":")[0]
    return owners


def check_control(deb, version, root):
    fields = {}
    for name in ("Package", "Version", "Architecture", "Maintainer", "Section", "Priority",
                 "Depends", "Description", "Installed-Size"):
        fields[name] = run(["dpkg-deb", "--field", deb, name], check=True).stdout.strip()
    arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
    check(fields["Package"] == "zentrel-otp", "Package: %r" % fields["Package"])
    check(fields["Version"] == version, "Version: %r, expected %r" % (fields["Version"], version))
    check(fields["Architecture"] == arch, "Architecture: %r" % fields["Architecture"])
    check(re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", fields["Maintainer"]) is not None,
          "Maintainer: %r" % fields["Maintainer"])
    check(fields["Section"] == "utils" and fields["Priority"] == "optional",
          "Section/Priority: %r/%r" % (fields["Section"], fields["Priority"]))
    check(fields["Installed-Size"].isdigit(), "Installed-Size: %r" % fields["Installed-Size"])
    description = fields["Description"].splitlines()
    check(len(description) > 2 and description[1].startswith(" "),
          "Description has no extended text: %r" % fields["Description"])

    # Computed dependencies: every package owning a library either program loads directly,
    # each with a version bound; nothing of the development server's own libraries.
    depends = {}
    for item in fields["Depends"].split(","):
        item = item.strip()
        name = item.split()[0]
        depends[name] = item
    needed = set()
    for program in ("zentrel-otp", "zentrel-otp-cli", "zentrel-otp-cli-full"):
        needed.update(needed_libraries(os.path.join(root, PRIVATE, program)))
    owners = owning_packages(needed)
    check("libQt6Widgets.so.6" in needed and "libssl.so.3" in needed,
          "the programs load neither Qt Widgets nor OpenSSL: %r" % sorted(needed))
    for soname in sorted(needed):
        owner = owners.get(soname)
        if check(owner is not None, "no package owns %s" % soname):
            check(owner in depends, "%s (for %s) missing from Depends: %s"
                  % (owner, soname, fields["Depends"]))
    for name, item in depends.items():
        check("(>=" in item, "dependency without a version bound: %r" % item)
    check("libsqlite3-0" not in depends, "Depends carries the development server's sqlite")


def check_unpacked(root, version, build_dir):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    for program in ("zentrel-otp", "zentrel-otp-cli"):
        result = run([os.path.join(root, "usr/bin", program), "--version"], env=env, timeout=30)
        check(result.returncode == 0 and result.stdout == "%s %s\n" % (program, version),
              "%s --version said %r %r (status %d)"
              % (program, result.stdout, result.stderr, result.returncode))

    # The program reads language.json beside its own file, which the link in bin resolves to.
    program = os.path.realpath(os.path.join(root, "usr/bin/zentrel-otp"))
    catalogue = os.path.join(os.path.dirname(program), "language.json")
    with open(catalogue, "rb") as installed, \
            open(os.path.join(build_dir, "bin", "language.json"), "rb") as built:
        check(installed.read() == built.read(), "installed language.json differs from the build's")

    autostart = os.path.join(root, "etc/xdg/autostart/zentrel-otp.desktop")
    autostart_target = os.path.join(root, os.readlink(autostart).lstrip("/"))
    for entry in (os.path.join(root, "usr/share/applications/zentrel-otp.desktop"),
                  autostart_target):
        result = run(["desktop-file-validate", entry])
        check(result.returncode == 0 and not result.stdout.strip() and not result.stderr.strip(),
              "desktop-file-validate %s: %s%s" % (entry, result.stdout, result.stderr))
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        for key in ("Name", "Name[zh_CN]", "Comment", "Comment[zh_CN]"):
            check(re.search(r"^%s=\S" % re.escape(key), text, re.M) is not None,
                  "%s has no %s" % (entry, key))
        check(re.search(r"^Icon=zentrel-otp$", text, re.M) is not None, "%s: icon" % entry)
        check(re.search(r"^Exec=zentrel-otp$", text, re.M) is not None, "%s: Exec" % entry)
    with open(autostart_target, encoding="utf-8") as f:
        check("X-GNOME-Autostart-enabled=true" in f.read(), "autostart entry not enabled")

    metainfo = os.path.join(root, "usr/share/metainfo/com.zentrel.otp.metainfo.xml")
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    check(result.returncode == 0, "appstreamcli validate: " + result.stdout + result.stderr)
    with open(metainfo, encoding="utf-8") as f:
        text = f.read()
    check('<release version="%s"' % version in text, "the AppStream entry names no release %s" % version)
    check("<launchable type=\"desktop-id\">zentrel-otp.desktop</launchable>" in text,
          "the AppStream entry does not launch the menu entry")

    for size in ICON_SIZES:
        png = os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/zentrel-otp.png" % (size, size))
        info = run(["identify", "-format", "%w %h", png])
        check(info.stdout.strip() == "%d %d" % (size, size), "%s is %r" % (png, info.stdout))
        coverage = run(["convert", png, "-alpha", "extract", "-format", "%[fx:mean]", "info:"])
        check(coverage.returncode == 0 and float(coverage.stdout or 0) > 0.5,
              "%s is mostly empty (%r)" % (png, coverage.stdout))

    for page, program in (("zentrel-otp.1.gz", "zentrel-otp"),
                          ("zentrel-otp-cli.1.gz", "zentrel-otp-cli")):
        path = os.path.join(root, "usr/share/man/man1", page)
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        result = run(["man", "--warnings", "-l", path], env=env)
        check(result.returncode == 0 and not result.stderr.strip(),
              "man %s: %s" % (page, result.stderr))
        check(program in result.stdout and "--version" in result.stdout.replace("‐", "-"),
              "man %s does not describe %s --version" % (page, program))


def check_install_and_remove(deb, work):
    """dpkg installs the package into an empty root of its own and removes it again: the
    removal leaves no file behind (nothing but dpkg's own records under var)."""
    root = os.path.join(work, "dpkg-root")
    admin = os.path.join(root, "var/lib/dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder))
    open(os.path.join(admin, "status"), "w").close()
    dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-not-root"]
    # The libraries are the host's; this root only proves what dpkg itself does.
    installed = run(dpkg + ["--force-depends", "--install", deb])
    check(installed.returncode == 0, "dpkg --install: " + installed.stdout + installed.stderr)
    check(os.path.islink(os.path.join(root, "etc/xdg/autostart/zentrel-otp.desktop")),
          "dpkg did not install the autostart entry")
    removed = run(dpkg + ["--remove", "zentrel-otp"])
    check(removed.returncode == 0, "dpkg --remove: " + removed.stdout + removed.stderr)
    # The administrator's settings file is a configuration file: a removal keeps it, a
    # purge takes it.
    check(os.path.isfile(os.path.join(root, CONFFILE)), "dpkg --remove took the settings file")
    purged = run(dpkg + ["--purge", "zentrel-otp"])
    check(purged.returncode == 0, "dpkg --purge: " + purged.stdout + purged.stderr)
    left = []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == "var" or rel.startswith("var/"):
            continue
        left += [os.path.join(rel, name) for name in dirs + files if name != "var"]
    check(not left, "removing the package left %r" % sorted(left))
    status = run(dpkg + ["--status", "zentrel-otp"])
    check("Status: install ok" not in status.stdout and "config-files" not in status.stdout,
          "after removal dpkg still records: " + status.stdout)


def check_settings_file(deb, root):
    """The administrator's settings file: a configuration file of the package, every setting
    a commented example, only the update policy active; its man page formats cleanly."""
    conffiles = run(["dpkg-deb", "--info", deb, "conffiles"]).stdout.split()
    check(conffiles == ["/" + CONFFILE], "conffiles: %r" % conffiles)
    with open(os.path.join(root, CONFFILE), encoding="utf-8") as f:
        lines = f.read().splitlines()
    active = [line for line in lines if line.strip() and line.lstrip()[0] not in "#;"]
    check(active == ["updates = package"], "active settings: %r" % active)
    for key in ("server", "trust-anchor", "signing-anchor", "help-url", "client-key",
                "request-deadline", "updates"):
        check(any(re.match(r"#?%s = \S" % re.escape(key), line) for line in lines),
              "the settings file has no example of %s" % key)
    page = os.path.join(root, "usr/share/man/man5/zentrel-otp.conf.5.gz")
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    result = run(["man", "--warnings", "-l", page], env=env)
    check(result.returncode == 0 and not result.stderr.strip(),
          "man zentrel-otp.conf.5: " + result.stderr)
    for key in ("trust-anchor", "updates", "package"):
        check(key in result.stdout.replace("‐", "-"), "the man page does not describe " + key)


def check_lintian(deb):
    result = run(["lintian", "--tag-display-limit", "0", deb], timeout=240)
    errors = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    check(result.returncode == 0 and not errors,
          "lintian (status %d):\n%s%s" % (result.returncode, result.stdout, result.stderr))
    if result.stdout.strip():
        print("lintian notes:\n" + result.stdout)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cpack, build_dir, version = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="zotp-package-")
    try:
        deb = build_package(cpack, build_dir, os.path.join(work, "out"))
        root = os.path.join(work, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        check_content_list(deb)
        check_control(deb, version, root)
        check_unpacked(root, version, build_dir)
        check_install_and_remove(deb, work)
        check_settings_file(deb, root)
        check_lintian(deb)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("package checks passed")


if __name__ == "__main__":
    main()

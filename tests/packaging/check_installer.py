#!/usr/bin/env python3
"""The Windows installer as a user runs it, under Wine in a prefix of its own.

  check_installer.py INSTALLER VERSION WINE_RUN STATE_DIR FIND_WINDOW PROGRAM...

Installs silently (/S), checks the files, the Start-menu entry and the entry
under installed apps, starts the installed window program and finds it by
its title, uninstalls silently and checks that nothing is left; then once
more with /DESKTOP, which adds the desktop shortcut. PROGRAMs are the built
programs that the installed ones must equal byte for byte.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import time

NAME = "Kelto Textkonverter"
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KeltoTextkonverter"
FILES = {"KeltoTextkonverter.exe", "kelto.exe", "LIESMICH.txt", "LIZENZEN.txt", "Deinstallieren.exe"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


class Wine:
    def __init__(self, wine_run, state):
        self.wine_run, self.state = wine_run, state
        # A home of its own: Wine links the prefix's desktop and documents
        # into the home's folders.
        home = os.path.join(state, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("DISPLAY", None)
        self.drive_c = os.path.join(state, "prefix", "drive_c")
        self.folders = {}

    def run(self, *args, timeout=120):
        return subprocess.run([self.wine_run, self.state, *args], capture_output=True, text=True,
                              env=self.env, timeout=timeout)

    def start(self, *args):
        return subprocess.Popen([self.wine_run, self.state, *args], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=self.env)

    def unix_path(self, windows_path):
        rest = windows_path.replace("\\", "/")
        check(rest[:3].upper() == "C:/", f"not on drive C: {windows_path}")
        return os.path.join(self.drive_c, rest[3:])

    def folder(self, variable):
        """A folder of the user's, as Windows names it."""
        if variable not in self.folders:
            out = self.run("cmd", "/c", "echo", f"%{variable}%").stdout.strip().splitlines()
            self.folders[variable] = out[-1].strip() if out else ""
        return self.folders[variable]

    def uninstall_entry(self):
        result = self.run("reg", "query", KEY)
        if result.returncode != 0:
            return None
        return {m.group(1): (m.group(2), m.group(3).strip()) for m in
                re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", result.stdout, re.M)}


def wait_until(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def installed(wine, install_dir, programs, version, find_window, desktop):
    names = set(os.listdir(install_dir)) if os.path.isdir(install_dir) else set()
    check(names == FILES, f"installed files {sorted(names)}, expected {sorted(FILES)}")
    for program in programs:
        path = os.path.join(install_dir, os.path.basename(program))
        if os.path.exists(path):
            with open(path, "rb") as a, open(program, "rb") as b:
                check(a.read() == b.read(), f"{path} differs from the program the tests ran")
    with open(os.path.join(install_dir, "LIESMICH.txt"), "rb") as f:
        guide = f.read().decode("utf-8-sig")
    for name in FILES:
        check(name in guide, f"LIESMICH.txt does not name {name}")

    start_menu = wine.unix_path(wine.folder("APPDATA")) + "/Microsoft/Windows/Start Menu/Programs"
    shortcut = os.path.join(start_menu, f"{NAME}.lnk")
    if check(os.path.exists(shortcut), f"no Start-menu entry {shortcut}"):
        with open(shortcut, "rb") as f:
            link = f.read()
        check(link[:4] == b"L\0\0\0" and (b"KeltoTextkonverter.exe" in link or
                                         "KeltoTextkonverter.exe".encode("utf-16-le") in link),
              "the Start-menu entry does not start KeltoTextkonverter.exe")
    desktop_link = os.path.join(wine.unix_path(wine.folder("USERPROFILE")), "Desktop", f"{NAME}.lnk")
    check(os.path.exists(desktop_link) == desktop,
          f"desktop shortcut {'missing' if desktop else 'made without /DESKTOP'}")

    entry = wine.uninstall_entry()
    if check(entry is not None, "no entry under installed apps"):
        windows_dir = entry.get("InstallLocation", ("", ""))[1]
        expected = {
            "DisplayName": ("REG_SZ", NAME),
            "DisplayVersion": ("REG_SZ", version),
            "Publisher": ("REG_SZ", "Kelto-Projekt"),
            "DisplayIcon": ("REG_SZ", windows_dir + "\\KeltoTextkonverter.exe,0"),
            "UninstallString": ("REG_SZ", f'"{windows_dir}\\Deinstallieren.exe"'),
            "QuietUninstallString": ("REG_SZ", f'"{windows_dir}\\Deinstallieren.exe" /S'),
        }
        for value, want in expected.items():
            check(entry.get(value) == want, f"uninstall entry {value}: {entry.get(value)}, expected {want}")
        check(os.path.realpath(wine.unix_path(windows_dir)) == os.path.realpath(install_dir),
              f"InstallLocation {windows_dir}")
        kind, size = entry.get("EstimatedSize", ("", "0"))
        total = sum(os.path.getsize(os.path.join(install_dir, n)) for n in names) // 1024
        check(kind == "REG_DWORD" and abs(int(size, 0) - total) <= len(names),
              f"EstimatedSize {kind} {size}, the files have {total} KiB")

    # The installed window program starts, and its window is found by title.
    program = wine.start(wine.folder("LOCALAPPDATA") + f"\\Programs\\{NAME}\\KeltoTextkonverter.exe")
    found = wine.run(find_window, NAME)
    check(found.returncode == 0, f"the installed program's window: {found.stdout}")
    try:
        program.wait(60)
    except subprocess.TimeoutExpired:
        program.kill()
        check(False, "the installed program did not end")
    return shortcut, desktop_link


def user_files(wine):
    """Every file and folder in the users' part of the prefix."""
    users = os.path.join(wine.drive_c, "users")
    return {os.path.relpath(os.path.join(d, n), users) for d, dirs, files in os.walk(users)
            for n in dirs + files}


def round_trip(wine, installer, version, find_window, programs, options):
    desktop = "/DESKTOP" in options
    before = user_files(wine)
    result = wine.run(installer, "/S", *options, timeout=300)
    check(result.returncode == 0, f"silent install {options}: status {result.returncode} {result.stdout}")
    install_dir = wine.unix_path(wine.folder("LOCALAPPDATA")) + f"/Programs/{NAME}"
    shortcut, desktop_link = installed(wine, install_dir, programs, version, find_window, desktop)

    result = wine.run(wine.folder("LOCALAPPDATA") + f"\\Programs\\{NAME}\\Deinstallieren.exe", "/S")
    check(result.returncode == 0, f"silent uninstall: status {result.returncode} {result.stdout}")
    # The uninstaller goes on in a copy of itself, so that it can delete
    # its own file; it is done when the folder has gone.
    gone = wait_until(lambda: not os.path.exists(install_dir))
    check(gone, f"after uninstalling, {install_dir} holds {os.listdir(install_dir) if not gone else ''}")
    check(not os.path.exists(shortcut), "the Start-menu entry is left")
    check(not os.path.exists(desktop_link), "the desktop shortcut is left")
    check(wait_until(lambda: wine.uninstall_entry() is None, 30), "the uninstall entry is left")
    # The one trace NSIS leaves: the copy of the uninstaller that did the
    # work, in a folder of its own among the temporary files (a per-user
    # uninstaller cannot have it deleted at the next start of Windows).
    nsis_copy = re.compile(r"[^/]+/Temp/~nsu\w*\.tmp(/Un\w*\.exe)?")
    left = {p for p in user_files(wine) - before if not nsis_copy.fullmatch(p.replace(os.sep, "/"))}
    check(not left, f"left behind: {sorted(left)}")


def main():
    installer, version, wine_run, state, find_window, *programs = sys.argv[1:]
    # A prefix of this test's own, made afresh.
    shutil.rmtree(state, ignore_errors=True)
    wine = Wine(wine_run, state)
    setup = wine.run("--setup", timeout=300)
    if not check(setup.returncode == 0, f"Wine set-up: {setup.stdout} {setup.stderr}"):
        return 1
    try:
        windows_installer = "Z:" + os.path.abspath(installer).replace("/", "\\")
        windows_find = "Z:" + os.path.abspath(find_window).replace("/", "\\")
        for options in ([], ["/DESKTOP"]):
            round_trip(wine, windows_installer, version, windows_find, programs, options)
    finally:
        wine.run("--cleanup")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

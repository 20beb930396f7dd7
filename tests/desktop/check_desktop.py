#!/usr/bin/env python3
"""The window program as a desktop runs it.

  check_desktop.py arguments PROGRAM VERSION   --help and --version: a German text, and the end
  check_desktop.py x11 PROGRAM DESKTOP_ENTRY   WM_CLASS on a private Xvfb names the desktop entry
  check_desktop.py wayland PROGRAM DESKTOP_ENTRY
                                               on a headless sway: the app id, and a text put in
                                               with wl-copy, converted with the keyboard and read
                                               back with wl-paste, both ways

Every run has an environment of its own: a fresh runtime folder, the locale
C.UTF-8, and fontconfig with the Liberation fonts alone.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

APP_ID = "de.kelto.textkonverter"
TITLE = "Kelto Textkonverter"
FONTS = "/usr/share/fonts/truetype/liberation"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def base_environment(scratch):
    runtime = os.path.join(scratch, "runtime")
    os.mkdir(runtime, 0o700)
    fonts_conf = os.path.join(scratch, "fonts.conf")
    with open(fonts_conf, "w", encoding="utf-8") as f:
        f.write(f"<?xml version=\"1.0\"?>\n<fontconfig><dir>{FONTS}</dir>"
                f"<cachedir>{scratch}/fontcache</cachedir></fontconfig>\n")
    return {"PATH": os.environ["PATH"], "HOME": scratch, "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(scratch, "config"), "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8", "FONTCONFIG_FILE": fonts_conf}


def wait_for(what, probe, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = probe()
        if result:
            return result
        time.sleep(0.1)
    check(False, f"timed out waiting for {what}")
    return None


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def startup_wm_class(desktop_entry):
    with open(desktop_entry, encoding="utf-8") as f:
        found = re.search(r"^StartupWMClass=(.*)$", f.read(), re.M)
    check(found is not None and found.group(1) == APP_ID,
          f"{desktop_entry}: StartupWMClass {found and found.group(1)!r}, expected {APP_ID}")
    check(os.path.basename(desktop_entry) == APP_ID + ".desktop", f"desktop entry {desktop_entry}")


def arguments(program, version):
    with tempfile.TemporaryDirectory() as scratch:
        env = base_environment(scratch)
        # No display at all: the answer must not need the window system.
        for args, expected in [(["--help"], "Aufruf: kelto-textkonverter"),
                               (["--version"], f"kelto-textkonverter (Kelto Textkonverter) {version}\n"),
                               (["datei.txt", "--version", "--help"], f"{version}\n"),
                               (["--help", "--version"], "Aufruf:")]:
            result = subprocess.run([program, *args], capture_output=True, text=True, env=env, timeout=30)
            check(result.returncode == 0 and result.stderr == "",
                  f"{args}: status {result.returncode}, stderr {result.stderr!r}")
            if args[-1] == "--help" and args[0] != "--help":
                check(result.stdout.endswith(expected), f"{args}: {result.stdout!r}")
            elif expected.endswith("\n"):
                check(result.stdout == expected, f"{args}: {result.stdout!r}, expected {expected!r}")
            else:
                check(result.stdout.startswith(expected), f"{args}: {result.stdout!r}")
        help_text = subprocess.run([program, "--help"], capture_output=True, text=True, env=env,
                                   timeout=30).stdout
        for words in ["--help", "--version", "Text zu Kelto-Text konvertieren", "Öffnet", "kelto"]:
            check(words in help_text, f"--help lacks {words!r}: {help_text!r}")
        check(max(len(line) for line in help_text.splitlines()) <= 80, "--help: lines over 80 columns")
        # Output that cannot be written is a failure, said in German.
        with open("/dev/full", "w") as full:
            result = subprocess.run([program, "--version"], stdout=full, stderr=subprocess.PIPE,
                                    text=True, env=env, timeout=30)
        check(result.returncode == 1 and "nicht schreiben" in result.stderr,
              f"--version to a full disk: status {result.returncode}, stderr {result.stderr!r}")


def start_xvfb(env):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write_end], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    return xvfb, ":" + display


def x11(program, desktop_entry):
    startup_wm_class(desktop_entry)
    with tempfile.TemporaryDirectory() as scratch:
        env = base_environment(scratch)
        xvfb, display = start_xvfb(env)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        window = None
        try:
            if not check(display != ":", "Xvfb did not start"):
                return
            app = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                def search(*args):
                    result = subprocess.run(["xdotool", "search", "--onlyvisible", *args],
                                            capture_output=True, text=True, env=env)
                    return set(result.stdout.split())

                window = wait_for("the window", lambda: search("--name", f"^{TITLE}$"))
                if window:
                    exact = "^" + re.escape(APP_ID) + "$"
                    check(window <= search("--classname", exact),
                          f"the window's WM_CLASS instance is not {APP_ID}")
                    check(window <= search("--class", exact), f"the window's WM_CLASS class is not {APP_ID}")
            finally:
                stop(app)
                _, errors = app.communicate()
                check(window is None or errors.decode(errors="replace").strip() == "",
                      f"the program wrote: {errors!r}")
        finally:
            stop(xvfb)


def wayland(program, desktop_entry):
    startup_wm_class(desktop_entry)
    with tempfile.TemporaryDirectory() as scratch:
        env = base_environment(scratch)
        # The compositor has a runtime folder of its own; the clients reach
        # its sockets by their full paths.
        runtime = os.path.join(scratch, "compositor")
        os.mkdir(runtime, 0o700)
        config = os.path.join(scratch, "sway.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write("output HEADLESS-1 resolution 1024x768\nxwayland disable\n")
        sway_env = dict(env, XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless",
                        WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1")
        command = ["sway", "--config", config]
        if os.geteuid() == 0:
            # sway refuses to run as root: it runs as nobody, in folders it may read.
            os.chmod(scratch, 0o755)
            os.chmod(config, 0o644)
            os.chown(runtime, 65534, 65534)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        sway = subprocess.Popen(command, env=sway_env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            socket = wait_for("sway's socket", lambda: [n for n in os.listdir(runtime)
                                                        if re.fullmatch(r"wayland-\d+", n)])
            ipc = wait_for("sway's IPC socket", lambda: [n for n in os.listdir(runtime)
                                                         if n.startswith("sway-ipc.")])
            if not (socket and ipc):
                return
            env.update(WAYLAND_DISPLAY=os.path.join(runtime, socket[0]),
                       SWAYSOCK=os.path.join(runtime, ipc[0]), QT_QPA_PLATFORM="wayland")
            app = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                drive(env)
            finally:
                stop(app)
                _, errors = app.communicate()
                errors = errors.decode(errors="replace")
                check(app.returncode in (0, -signal.SIGTERM), f"the program ended with {app.returncode}")
                check("qt.qpa" not in errors, f"Qt's platform plugin reported: {errors}")
        finally:
            stop(sway)


def views(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)


def drive(env):
    def window():
        tree = subprocess.run(["swaymsg", "-t", "get_tree", "--raw"], capture_output=True, text=True,
                              env=env)
        if tree.returncode != 0:
            return None
        found = [v for v in views(json.loads(tree.stdout)) if v.get("name") == TITLE]
        return found[0] if found and found[0].get("focused") else None

    shown = wait_for("the focused window on Wayland", window)
    if not shown:
        return
    check(shown.get("app_id") == APP_ID, f"app id {shown.get('app_id')!r}, expected {APP_ID}")
    check(shown.get("shell") == "xdg_shell", f"shell {shown.get('shell')!r}: not a Wayland window")

    def keys(*args):
        # One virtual keyboard for the whole sequence: the first pause lets
        # the window take its key map, the last one lets it act.
        subprocess.run(["wtype", "-d", "30", "-s", "300", *args, "-s", "300"], check=True, env=env,
                       timeout=60)

    def clipboard():
        return subprocess.run(["wl-paste", "--no-newline"], capture_output=True, text=True,
                              env=env, timeout=30).stdout

    text = "Grüße aus Zeile 1\nNr. #2 in Zeile 2\nEnde"
    kelto = "Grüße aus Zeile 1#Nr. \\#2 in Zeile 2#Ende"
    subprocess.run(["wl-copy", "--", text], check=True, env=env, timeout=30)
    wait_for("the text in the clipboard", lambda: clipboard() == text, timeout=10)

    def ctrl(*k):
        return ["-M", "ctrl", *k, "-m", "ctrl"]

    back = ["-M", "shift", "-k", "Tab", "-m", "shift"]
    # The text area has the focus: paste, the first button by Tab and
    # Space, back with Shift+Tab, select all and copy.
    keys(*ctrl("v"), "-k", "Tab", "-k", "space", *back, *ctrl("a", "c"))
    result = wait_for("the Kelto-Text in the clipboard", lambda: clipboard() == kelto, timeout=10)
    check(result, f"Text zu Kelto-Text konvertieren: {clipboard()!r}, expected {kelto!r}")
    # The second button is two Tabs on.
    keys("-k", "Tab", "-k", "Tab", "-k", "space", *back, *back, *ctrl("a", "c"))
    result = wait_for("the text in the clipboard", lambda: clipboard() == text, timeout=10)
    check(result, f"Kelto-Text zu Text konvertieren: {clipboard()!r}, expected {text!r}")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    {"arguments": arguments, "x11": x11, "wayland": wayland}[command](*args)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

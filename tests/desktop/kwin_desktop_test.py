#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Kelvanu as KWin's virtual keyboard on a headless KDE Plasma Wayland desktop.

    kwin_desktop_test.py --bundle DIR --pointer FILE --points FILE --entry FILE --target FILE

One kwin_wayland (--virtual, with XWayland) is started for all cases, as an unprivileged
user when run as root. Its kwinrc names the program's desktop entry (the shipped one, its
Exec= pointed at the build) as the virtual keyboard before it starts, so that KWin itself
starts Kelvanu with its input-method connection. The panel is clicked through KWin's
fake-input global by kelvanu-kwin-pointer, which its own desktop entry allows to use it.

Prints one line per case; exits 0 when all pass, 1 when any fails, 77 when KWin or
XWayland is not installed.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, HTTPServer

USER = 65534


def wait_until(check, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(step)


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Process:
    """A program run as the desktop's user, its standard output read line by line."""

    def __init__(self, desktop, argv, env=None, stdin=False, stderr_file=None):
        self.lines = []
        self.errors = b""
        self._lock = threading.Lock()
        self.proc = subprocess.Popen(
            desktop.as_user(argv),
            env=desktop.environment(env or {}),
            stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=stderr_file if stderr_file is not None else subprocess.PIPE,
            cwd=desktop.root,
        )
        threading.Thread(target=self._read, daemon=True).start()
        if stderr_file is None:
            threading.Thread(target=self._read_errors, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def _read_errors(self):
        for raw in self.proc.stderr:
            with self._lock:
                self.errors += raw

    def snapshot(self):
        with self._lock:
            return list(self.lines)

    def wait_line(self, wanted, timeout=10.0):
        return wait_until(lambda: wanted in self.snapshot(), timeout)

    def send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class KwinDesktop:
    def __init__(self, args):
        self.as_root = os.geteuid() == 0
        self.root = tempfile.mkdtemp(prefix="kelvanu-kwin.")
        os.chmod(self.root, 0o755)
        self.runtime = os.path.join(self.root, "runtime")
        self.home = os.path.join(self.root, "home")
        self.bin = os.path.join(self.root, "bin")
        apps = os.path.join(self.home, ".local", "share", "applications")
        os.makedirs(apps)
        os.makedirs(os.path.join(self.home, ".config"))
        os.mkdir(self.runtime, 0o700)
        os.mkdir(self.bin)
        # A copy of kwin_wayland, still named so: the one in /usr/bin carries a file
        # capability that an unprivileged sandbox may refuse.
        shutil.copy(shutil.which("kwin_wayland"), os.path.join(self.bin, "kwin_wayland"))
        shutil.copytree(args.bundle, os.path.join(self.root, "bundle"))
        for tool in (args.pointer, args.points, args.target):
            shutil.copy(tool, self.bin)
        self.pointer_path = os.path.join(self.bin, os.path.basename(args.pointer))
        self.target_path = os.path.join(self.bin, os.path.basename(args.target))
        self.kelvanu_path = os.path.join(self.root, "bundle", "kelvanu")
        # KWin starts this instead of the program: it records the program's display, its
        # standard error and how it ended, and passes on the signals KWin sends; the
        # Wayland connection (WAYLAND_SOCKET) goes through it to the program.
        self.kelvanu_log = os.path.join(self.root, "kelvanu.err")
        self.kelvanu_ends = os.path.join(self.root, "kelvanu.ends")
        self.kelvanu_starts = os.path.join(self.root, "kelvanu.starts")
        wrapper = os.path.join(self.bin, "kelvanu-started-by-kwin")
        with open(wrapper, "w") as out:
            out.write(
                "#!/bin/sh\n"
                f'echo "$DISPLAY $$" >> "{self.kelvanu_starts}"\n'
                f'"{self.kelvanu_path}" "$@" 2>> "{self.kelvanu_log}" &\n'
                "child=$!\n"
                # What KWin sends to end its keyboard is meant for the program.
                "trap 'kill -TERM $child' TERM INT HUP\n"
                "while :; do wait $child; status=$?; kill -0 $child 2>/dev/null || break; done\n"
                f'echo $status >> "{self.kelvanu_ends}"\n'
            )
        os.chmod(wrapper, 0o755)
        # The shipped desktop entry, with Exec= at the build, is what KWin is told to use.
        with open(args.entry, encoding="utf-8") as source:
            entry = source.read()
        expect("X-KDE-Wayland-VirtualKeyboard=true" in entry.splitlines(),
               "the desktop entry does not mark Kelvanu as a virtual keyboard")
        entry = "\n".join("Exec=" + wrapper if line.startswith("Exec=") else line
                          for line in entry.splitlines())
        self.entry_path = os.path.join(apps, "org.kelvanu.Kelvanu.desktop")
        with open(self.entry_path, "w", encoding="utf-8") as out:
            out.write(entry + "\n")
        with open(os.path.join(apps, "org.kelvanu.tests.KwinPointer.desktop"), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Kelvanu test pointer\n"
                      f"Exec={self.pointer_path}\nNoDisplay=true\n"
                      "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
        with open(os.path.join(self.home, ".config", "kwinrc"), "w") as out:
            out.write(f"[Wayland]\nInputMethod[$e]={self.entry_path}\n")
        bus = os.path.join(self.root, "system-bus.conf")
        with open(bus, "w") as out:
            out.write(
                '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                f"<busconfig><type>system</type><listen>unix:path={self.runtime}/system_bus"
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
                '<allow own="*"/><allow receive_sender="*"/><allow user="*"/></policy>'
                "</busconfig>\n")
        # What the wrapper records, written by the desktop's user.
        for name in ("kelvanu.err", "kelvanu.ends", "kelvanu.starts"):
            open(os.path.join(self.root, name), "a").close()
            if self.as_root:
                os.chown(os.path.join(self.root, name), USER, USER)
        if self.as_root:
            for folder, _dirs, files in os.walk(self.root):
                if folder.startswith(self.home) or folder.startswith(self.runtime):
                    os.chown(folder, USER, USER)
                    for name in files:
                        os.chown(os.path.join(folder, name), USER, USER)

        self.socket = f"kelvanu-kwin-{os.getpid()}"
        self.daemons = []
        self.daemons.append(subprocess.Popen(
            self.as_user(["dbus-daemon", "--config-file=" + bus, "--nofork", "--nopidfile"]),
            env=self.base_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.daemons.append(subprocess.Popen(
            self.as_user(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                          f"--address=unix:path={self.runtime}/session_bus"]),
            env=self.base_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: os.path.exists(f"{self.runtime}/system_bus") and
                   os.path.exists(f"{self.runtime}/session_bus"), 5)
        self.kwin_log = open(os.path.join(self.root, "kwin.log"), "wb")
        self.kwin = subprocess.Popen(
            self.as_user([os.path.join(self.bin, "kwin_wayland"), "--virtual", "--width", "1280",
                          "--height", "800", "--xwayland", "--no-lockscreen",
                          "--socket", self.socket]),
            env=self.base_env(), stdout=self.kwin_log, stderr=subprocess.STDOUT, cwd=self.root)
        self.display = None

    def base_env(self):
        # The sanitizers' settings reach a sanitized build's programs as they are.
        passed = {name: os.environ[name] for name in ("ASAN_OPTIONS", "LSAN_OPTIONS",
                                                       "UBSAN_OPTIONS") if name in os.environ}
        return passed | {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={self.runtime}/system_bus",
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/session_bus",
            "XDG_CURRENT_DESKTOP": "KDE",
        }

    def environment(self, extra):
        env = self.base_env()
        env["WAYLAND_DISPLAY"] = self.socket
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def as_user(self, argv):
        if not self.as_root:
            return argv
        return ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups"] + argv

    def run(self, argv, env=None, timeout=10):
        return subprocess.run(self.as_user(argv), env=self.environment(env or {}),
                              capture_output=True, timeout=timeout, cwd=self.root)

    def read(self, name):
        with open(os.path.join(self.root, name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_tail(self):
        self.kwin_log.flush()
        return self.read("kwin.log")[-3000:]

    def close(self):
        for proc in [self.kwin] + self.daemons:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.kwin_log.close()
        # Programs KWin started (and Kelvanu, if it outlived KWin) are the user's own.
        shutil.rmtree(self.root, ignore_errors=True)


class Session:
    """The desktop with KWin's Kelvanu running, its panel found, and our pointer."""

    def __init__(self, desktop, points):
        self.desktop = desktop
        started = wait_until(lambda: desktop.read("kelvanu.starts").strip(), 20)
        expect(started, "KWin did not start Kelvanu\n" + desktop.log_tail())
        desktop.display = started.split()[0]
        self.panel = wait_until(self.find_panel, 10)
        expect(self.panel, "the panel did not show\n" + desktop.read("kelvanu.err"))
        # Chosen and started by KWin, it has all it needs: nothing to say.
        expect(desktop.read("kelvanu.err") == "",
               "KWin's Kelvanu said: " + desktop.read("kelvanu.err"))
        self.keys = []
        for line in subprocess.run([points], capture_output=True, check=True,
                                   text=True).stdout.splitlines():
            x, y, letter = line.split()
            self.keys.append((int(x), int(y), letter))
        self.letters = "".join(letter for _x, _y, letter in self.keys)
        self.pointer = Process(desktop, [desktop.pointer_path], stdin=True)
        expect(self.pointer.wait_line("ready"),
               "the fake-input pointer did not start: " + self.pointer.errors.decode())

    def panels(self):
        """The top-level windows titled Kelvanu on XWayland, with their places."""
        tree = self.desktop.run(["xwininfo", "-root", "-tree"]).stdout.decode()
        found = []
        for line in tree.splitlines():
            if '"Kelvanu": ("kelvanu"' in line:
                found.append(line.split()[-1])
        return found

    def find_panel(self):
        """The panel's place once KWin has put it where the program asked.

        KWin shows a newly managed window's frame at the screen's corner for a moment
        before it moves the frame to the window's place, so a panel seen viewable is not
        yet where clicks will find it: it is settled when its content is at the position
        the program gave in WM_NORMAL_HINTS (static gravity, so no frame offset)."""
        out = self.desktop.run(["xwininfo", "-name", "Kelvanu"]).stdout.decode()
        values = {}
        for line in out.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                values[key.strip()] = value.strip()
        try:
            x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
            window = values["xwininfo"].split()[2]
        except (KeyError, ValueError, IndexError):
            return None
        if values.get("Map State") != "IsViewable":
            return None
        hints = self.desktop.run(["xprop", "-id", window, "WM_NORMAL_HINTS"]).stdout.decode()
        for line in hints.splitlines():
            key, _, value = line.strip().partition(":")
            if key == "user specified location":
                asked = tuple(int(part) for part in value.split(","))
                return (x, y) if asked == (x, y) else None
        return (x, y)

    def click_keys(self, indices, gap_ms=0):
        x0, y0 = self.panel
        count = len([line for line in self.pointer.snapshot() if line == "synced"])
        commands = "".join(f"click {x0 + self.keys[i][0]} {y0 + self.keys[i][1]}\n"
                           + (f"wait {gap_ms}\n" if gap_ms else "") for i in indices)
        self.pointer.send(commands + "sync\n")
        expect(wait_until(lambda: len([line for line in self.pointer.snapshot()
                                       if line == "synced"]) > count, 30),
               "the pointer did not finish its clicks")


def check_native_target(session, toolkit, env):
    target = Process(session.desktop, ["/usr/bin/python3", session.desktop.target_path, toolkit],
                     env=env)
    try:
        expect(target.wait_line("ready", 15),
               f"the {toolkit} entry did not get the focus: {target.errors.decode()[-500:]}")
        session.click_keys(range(24))
        wanted = "text " + session.letters
        arrived = target.wait_line(wanted, 10)
        texts = [line for line in target.snapshot() if line.startswith("text ")]
        expect(arrived, f"{toolkit} got {texts[-1:] or 'nothing'}, not {session.letters}")
        expect("focus-out" not in target.snapshot(), f"{toolkit} lost the focus")
    finally:
        target.stop()


def case_gtk3(session):
    check_native_target(session, "gtk3", {"GDK_BACKEND": "wayland"})


def case_gtk4(session):
    check_native_target(session, "gtk4", {"GDK_BACKEND": "wayland", "GSK_RENDERER": "cairo"})


def case_qt5(session):
    check_native_target(session, "qt5", {"QT_QPA_PLATFORM": "wayland"})


def case_rapid_clicks_and_clipboard(session):
    # 100 clicks as fast as the pointer sends them, every key in turn; then the Wayland
    # clipboard holds the last letter.
    target = Process(session.desktop, ["/usr/bin/python3", session.desktop.target_path, "gtk3"],
                     env={"GDK_BACKEND": "wayland"})
    try:
        expect(target.wait_line("ready", 15), "the GTK 3 entry did not get the focus")
        order = [(i * 7) % 24 for i in range(100)]
        session.click_keys(order)
        wanted = "".join(session.keys[i][2] for i in order)
        arrived = target.wait_line("text " + wanted, 15)
        texts = [line for line in target.snapshot() if line.startswith("text ")]
        expect(arrived, f"got {texts[-1:] or 'nothing'}, not {wanted}")
        expect("focus-out" not in target.snapshot(), "the entry lost the focus")
        paste = session.desktop.run(["wl-paste", "-n"], timeout=5)
        expect(paste.returncode == 0 and paste.stdout.decode() == session.keys[order[-1]][2],
               f"wl-paste gave {paste.stdout.decode()!r} ({paste.returncode}), "
               f"not {session.keys[order[-1]][2]!r}")
    finally:
        target.stop()


def case_xterm(session):
    typed = os.path.join(session.desktop.home, "typed")
    target = Process(session.desktop, [
        "xterm", "-T", "kelvanu-kwin-xterm", "-e",
        f"sh -c 'stty -icanon -echo; exec cat > {typed}'"])
    try:
        def focused():
            found = session.desktop.run(["xdotool", "search", "--name", "kelvanu-kwin-xterm"])
            active = session.desktop.run(["xdotool", "getactivewindow"])
            ids = found.stdout.decode().split()
            return os.path.exists(typed) and ids and active.stdout.decode().strip() in ids
        expect(wait_until(focused, 15), "the xterm did not get the focus")
        # Clicks back to back, as fast as a person clicking fast or faster: while an X11
        # window has the focus KWin's XWayland takes the X11 clipboard at each letter put
        # on the Wayland one, and no letter may be lost to that race.
        session.click_keys(range(24))
        read = lambda: open(typed, encoding="utf-8", errors="replace").read()
        expect(wait_until(lambda: read() == session.letters, 10),
               f"the xterm got {read()!r}, not {session.letters!r}")
        expect(focused(), "the xterm lost the focus")
    finally:
        target.stop()


class PageText(BaseHTTPRequestHandler):
    """Serves a page with one focused text field and collects what it reports."""
    reports = []
    page = (b"<!DOCTYPE html><meta charset=utf-8><title>kelvanu-kwin-firefox</title>"
            b"<input id=t autofocus style='width:90%;font-size:30px'>"
            b"<script>const t=document.getElementById('t');"
            b"const say=(w,v)=>fetch('/'+w,{method:'POST',body:v});"
            b"t.addEventListener('input',()=>say('text',t.value));"
            b"window.addEventListener('blur',()=>say('blur',''));"
            b"window.addEventListener('focus',()=>{t.focus();say('focus','')});"
            b"t.focus();</script>")

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.end_headers()
        self.wfile.write(self.page)

    def do_POST(self):
        size = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(size).decode("utf-8", "replace")
        PageText.reports.append((self.path.strip("/"), body))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *_):
        pass


def case_firefox(session):
    firefox = shutil.which("firefox-esr") or shutil.which("firefox")
    expect(firefox, "Firefox is not installed (Debian package firefox-esr)")
    server = HTTPServer(("127.0.0.1", 0), PageText)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = os.path.join(session.desktop.home, "firefox-profile")
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(profile, "user.js"), "w") as out:
        for pref in ('"browser.shell.checkDefaultBrowser", false',
                     '"browser.startup.homepage_override.mstone", "ignore"',
                     '"datareporting.policy.dataSubmissionEnabled", false',
                     '"toolkit.telemetry.reportingpolicy.firstRun", false',
                     '"browser.aboutwelcome.enabled", false',
                     '"app.update.enabled", false',
                     '"browser.tabs.warnOnClose", false'):
            out.write(f"user_pref({pref});\n")
    if session.desktop.as_root:
        for folder, _dirs, files in os.walk(profile):
            os.chown(folder, USER, USER)
            for name in files:
                os.chown(os.path.join(folder, name), USER, USER)
    PageText.reports.clear()
    browser = Process(session.desktop, [
        firefox, "--no-remote", "--new-instance", "--profile", profile,
        f"http://127.0.0.1:{server.server_port}/"], env={"MOZ_ENABLE_WAYLAND": "1"})
    try:
        # The page says it has the focus once its window is active.
        expect(wait_until(lambda: ("focus", "") in PageText.reports, 60),
               "Firefox did not show the page focused: " + browser.errors.decode()[-500:])
        session.click_keys(range(24))
        texts = lambda: [body for kind, body in PageText.reports if kind == "text"]
        expect(wait_until(lambda: session.letters in texts(), 10),
               f"Firefox got {texts()[-1:] or 'nothing'}, not {session.letters}")
        lost = [kind for kind, _ in PageText.reports if kind == "blur"]
        expect(not lost, "Firefox lost the focus")
    finally:
        browser.stop()
        server.shutdown()


def case_second_start(session):
    # A start by hand (the menu, a shortcut) while KWin's runs: it hands over and ends, and
    # KWin's goes on with one panel.
    second = session.desktop.run([session.desktop.kelvanu_path], timeout=10)
    expect(second.returncode == 0, f"the second start ended with {second.returncode}: "
                                   f"{second.stderr.decode()}")
    expect(second.stderr.decode() == "", f"the second start said {second.stderr.decode()!r}")
    time.sleep(0.5)
    expect(len(session.panels()) == 1, f"{len(session.panels())} panels show")
    expect(session.desktop.read("kelvanu.ends") == "", "KWin's Kelvanu ended")
    expect(len(session.desktop.read("kelvanu.starts").splitlines()) == 1,
           "KWin started Kelvanu again")


def case_started_by_hand_elsewhere(session):
    # Started by hand on KWin without being chosen (here: a session of its own, so that it
    # is no second start): one line says how to choose it.
    runtime = os.path.join(session.desktop.root, "runtime-by-hand")
    os.mkdir(runtime, 0o700)
    if session.desktop.as_root:
        os.chown(runtime, USER, USER)
    by_hand = Process(session.desktop, [session.desktop.kelvanu_path], env={
        "XDG_RUNTIME_DIR": runtime,
        "WAYLAND_DISPLAY": os.path.join(session.desktop.runtime, session.desktop.socket)})
    try:
        expect(wait_until(lambda: len(session.panels()) == 2, 10),
               "the program started by hand showed no panel: " + by_hand.errors.decode())
        errors = by_hand.errors.decode().splitlines()
        expect(len(errors) == 1 and "System Settings" in errors[0],
               f"it said {errors!r}, not one line naming System Settings")
    finally:
        by_hand.stop()
    expect(wait_until(lambda: len(session.panels()) == 1, 5), "its panel stayed")


def set_virtual_keyboard(session, enabled):
    return session.desktop.run([
        "gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path",
        "/VirtualKeyboard", "--method", "org.freedesktop.DBus.Properties.Set",
        "org.kde.kwin.VirtualKeyboard", "enabled", f"<{'true' if enabled else 'false'}>"])


def case_kwin_restarts_its_keyboard(session):
    # Turned off in KWin, Kelvanu ends cleanly, with one line at most; turned on again, KWin
    # starts it again and it types.
    said_before = session.desktop.read("kelvanu.err")
    off = set_virtual_keyboard(session, False)
    expect(off.returncode == 0, "KWin refused to turn its keyboard off: " + off.stderr.decode())
    ended = wait_until(lambda: session.desktop.read("kelvanu.ends").strip(), 10)
    expect(ended, "Kelvanu still runs after KWin turned its keyboard off")
    # Ended by KWin's SIGTERM, as the signal ends it once the keymap is back.
    expect(int(ended) in (0, 128 + signal.SIGTERM), f"Kelvanu ended with status {ended}")
    said = session.desktop.read("kelvanu.err")[len(said_before):].splitlines()
    expect(len(said) <= 1, f"Kelvanu said {said!r} as it ended")
    expect(wait_until(lambda: not session.panels(), 5), "the panel stayed")
    # Meanwhile the user starts Kelvanu by hand; when KWin starts its own, that one takes
    # over (it alone has the input method) and the hand-started one ends.
    by_hand = Process(session.desktop, [session.desktop.kelvanu_path])
    try:
        expect(wait_until(lambda: len(session.panels()) == 1, 10),
               "the program started by hand showed no panel: " + by_hand.errors.decode())
        on = set_virtual_keyboard(session, True)
        expect(on.returncode == 0, "KWin refused to turn its keyboard on: " + on.stderr.decode())
        expect(wait_until(lambda: len(session.desktop.read("kelvanu.starts").splitlines()) == 2,
                          10), "KWin did not start Kelvanu again")
        expect(wait_until(lambda: by_hand.proc.poll() is not None, 10),
               "the program started by hand did not end when KWin's started")
        expect(by_hand.proc.returncode == 0,
               f"the program started by hand ended with {by_hand.proc.returncode}: "
               + by_hand.errors.decode()[-1500:])
    finally:
        by_hand.stop()
    expect(session.desktop.read("kelvanu.ends").split() == [ended],
           "KWin's new Kelvanu ended: " + session.desktop.read("kelvanu.err")[-300:])
    session.panel = wait_until(session.find_panel, 10)
    expect(session.panel, "the panel did not come back")
    expect(len(session.panels()) == 1, f"{len(session.panels())} panels show")
    check_native_target(session, "gtk3", {"GDK_BACKEND": "wayland"})


def activate_native_window(session, caption):
    # KWin activates a native window only for itself: a script of KWin's does it.
    script = os.path.join(session.desktop.root, "activate.js")
    with open(script, "w", encoding="utf-8") as f:
        f.write("for (const w of workspace.clientList()) {\n"
                f"  if (w.caption == {caption!r}) workspace.activeClient = w;\n"
                "}\n")
    os.chmod(script, 0o644)
    name = f"kelvanu-activate-{time.monotonic_ns()}"
    loaded = session.desktop.run([
        "gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
        "--method", "org.kde.kwin.Scripting.loadScript", script, name])
    expect(loaded.returncode == 0, "KWin did not load the script: " + loaded.stderr.decode())
    started = session.desktop.run([
        "gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
        "--method", "org.kde.kwin.Scripting.start"])
    expect(started.returncode == 0, "KWin did not run the script: " + started.stderr.decode())
    session.desktop.run([
        "gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
        "--method", "org.kde.kwin.Scripting.unloadScript", name])


def case_focus_moving_between_native_entry_and_xterm(session):
    # Back-to-back clicks, the focus moved between a native GTK entry (commit) and an
    # X11 xterm (XTest) between the bursts: each letter arrives once, where the focus was.
    typed = os.path.join(session.desktop.home, "typed-mixed")
    entry = Process(session.desktop, ["/usr/bin/python3", session.desktop.target_path, "gtk3"],
                    env={"GDK_BACKEND": "wayland"})
    xterm = None
    try:
        expect(entry.wait_line("ready", 15), "the GTK 3 entry did not get the focus")
        xterm = Process(session.desktop, [
            "xterm", "-T", "kelvanu-kwin-mixed", "-e",
            f"sh -c 'stty -icanon -echo; exec cat > {typed}'"])

        def xterm_focused():
            found = session.desktop.run(["xdotool", "search", "--name", "kelvanu-kwin-mixed"])
            active = session.desktop.run(["xdotool", "getactivewindow"])
            ids = found.stdout.decode().split()
            return os.path.exists(typed) and ids and active.stdout.decode().strip() in ids

        def read_xterm():
            return open(typed, encoding="utf-8", errors="replace").read()

        expect(wait_until(xterm_focused, 15), "the xterm did not get the focus")
        in_entry, in_xterm = "", ""
        bursts = [range(0, 6), range(6, 12), range(12, 18), range(18, 24),
                  range(0, 24, 2), range(1, 24, 2)]
        for number, keys in enumerate(bursts):
            letters = "".join(session.keys[i][2] for i in keys)
            if number % 2 == 1:
                focus_ins = entry.snapshot().count("focus-in")
                activate_native_window(session, "kelvanu-kwin-target")
                expect(wait_until(lambda: entry.snapshot().count("focus-in") > focus_ins, 10),
                       "the GTK 3 entry did not get the focus back")
                session.click_keys(keys)
                in_entry += letters
                expect(entry.wait_line("text " + in_entry, 10),
                       f"the entry got {[l for l in entry.snapshot() if l.startswith('text ')][-1:]}"
                       f", not {in_entry!r}")
            else:
                if number > 0:
                    found = session.desktop.run(["xdotool", "search", "--name",
                                                 "kelvanu-kwin-mixed"]).stdout.decode().split()
                    session.desktop.run(["xdotool", "windowactivate", found[0]])
                    expect(wait_until(xterm_focused, 10), "the xterm did not get the focus back")
                session.click_keys(keys)
                in_xterm += letters
                expect(wait_until(lambda: read_xterm() == in_xterm, 10),
                       f"the xterm got {read_xterm()!r}, not {in_xterm!r}")
        # Nothing came late to the other one.
        time.sleep(0.3)
        texts = [line for line in entry.snapshot() if line.startswith("text ")]
        expect(texts[-1] == "text " + in_entry, f"the entry ended with {texts[-1]!r}")
        expect(read_xterm() == in_xterm, f"the xterm ended with {read_xterm()!r}")
    finally:
        if xterm is not None:
            xterm.stop()
        entry.stop()


def case_kwin_killed(session):
    said_before = session.desktop.read("kelvanu.err")
    ends_before = len(session.desktop.read("kelvanu.ends").split())
    session.desktop.kwin.kill()
    session.desktop.kwin.wait()
    ended = wait_until(lambda: session.desktop.read("kelvanu.ends").split()[ends_before:], 10)
    expect(ended, "Kelvanu still runs after KWin was killed")
    status = int(ended[0])
    said = session.desktop.read("kelvanu.err")[len(said_before):].splitlines()
    expect(status in (0, 1), f"Kelvanu ended with status {status}")
    expect(len(said) <= 1, f"Kelvanu said {said!r} as it ended")


CASES = [
    ("NativeGtk3EntryGetsEveryLetterByCommit", case_gtk3),
    ("NativeGtk4EntryGetsEveryLetterByCommit", case_gtk4),
    ("NativeQt5LineEditGetsEveryLetterByCommit", case_qt5),
    ("X11XtermGetsEveryLetterByXTest", case_xterm),
    ("FocusMovingBetweenANativeEntryAndAnXtermLosesAndRepeatsNoLetter",
     case_focus_moving_between_native_entry_and_xterm),
    ("FirefoxOnWaylandGetsEveryLetter", case_firefox),
    ("HundredRapidClicksArriveInOrderAndTheLastIsOnTheWaylandClipboard",
     case_rapid_clicks_and_clipboard),
    ("SecondStartByHandLeavesOnePanel", case_second_start),
    ("StartByHandOnKwinSaysHowToChooseIt", case_started_by_hand_elsewhere),
    ("KwinTurningItsKeyboardOffAndOnEndsKelvanuAndBringsItBackOverOneStartedByHand",
     case_kwin_restarts_its_keyboard),
    # Last: it ends the desktop.
    ("KwinKilledEndsKelvanuCleanly", case_kwin_killed),
]


def main():
    parser = argparse.ArgumentParser()
    for name in ("bundle", "pointer", "points", "entry", "target"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--only", help="run only the cases whose name holds this")
    args = parser.parse_args()
    for program in ("kwin_wayland", "Xwayland", "dbus-daemon", "xwininfo", "xprop", "xdotool",
                    "wl-paste", "xterm"):
        if shutil.which(program) is None:
            print(f"kwin_desktop_test: {program} is not installed", file=sys.stderr)
            return 77
    desktop = KwinDesktop(args)
    failed = 0
    try:
        session = Session(desktop, os.path.join(desktop.bin, os.path.basename(args.points)))
        for name, case in CASES:
            if args.only and args.only not in name:
                continue
            started = time.monotonic()
            try:
                case(session)
                print(f"[ OK ] {name} ({time.monotonic() - started:.1f} s)", flush=True)
            except Failure as failure:
                failed += 1
                print(f"[FAIL] {name}: {failure}", flush=True)
            except Exception:  # noqa: BLE001 - a broken case is a failure, not the end
                failed += 1
                print(f"[FAIL] {name}:\n{traceback.format_exc()}", flush=True)
        session.pointer.stop()
    except Failure as failure:
        print(f"[FAIL] the desktop did not start: {failure}", flush=True)
        failed += 1
    finally:
        if failed:
            print("--- KWin's log (end):\n" + desktop.log_tail(), flush=True)
            print("--- Kelvanu's standard error:\n" + desktop.read("kelvanu.err"), flush=True)
        desktop.close()
    return 1 if failed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())

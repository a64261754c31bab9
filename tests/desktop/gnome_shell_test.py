#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Kelvanu on a headless GNOME Shell (Wayland, with XWayland), typing into native programs
through our Shell extension and into X11 programs by XTest.

    gnome_shell_test.py BUNDLE_DIR EXTENSION_DIR TOOLKIT_TARGET [CASE...]

BUNDLE_DIR holds the built program, EXTENSION_DIR the build's shell-extension folder (the
form that matches the installed gnome-shell is taken from it), TOOLKIT_TARGET
tests/desktop/toolkit_target.py. Cases: gtk3 gtk4 xterm firefox maximised workspace
disabled. One Shell serves every case, in
order; naming cases runs only those (the Shell and the first Kelvanu always start).
KELVANU_GNOME_SCREENSHOT=FILE.png saves a picture of the screen, taken by the Shell, with
the panel over a maximised native window.

The Shell runs as nobody (uid 65534) with a home, runtime folder, system bus and session
bus of its own, in a private /tmp and network (mutter takes the first free X display and
writes /tmp/.X0-lock; the Firefox page is served on the private loopback). Clicks go
through mutter's remote-desktop pointer, as a user's would. Exits 77 (skipped) when
gnome-shell is missing or a private /tmp cannot be made.
"""
import glob
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

LETTERS = list("ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ")
UUID = "kelvanu@kelvanu.org"
SCREEN = (1280, 800)
NOBODY = 65534
SKIP = 77
# The system's Python, which has the GObject bindings (and which nobody may run).
PYTHON = "/usr/bin/python3"


def say(text):
    sys.stderr.write(f"gnome-shell-test: {text}\n")
    sys.stderr.flush()


# --- Outside: copy what the test needs where nobody can read it, enter a namespace -----


def outside(argv, driver=None):
    """Runs `driver` (this file unless given: a script that imports this one from the
    folder it is copied to) as nobody in the private namespace, with the desktop's files."""
    for program in ("gnome-shell", "gnome-extensions", "dbus-daemon", "xdotool", "xwininfo",
                    "unshare", "setpriv"):
        if shutil.which(program) is None:
            say(f"{program} is not installed; skipping")
            return SKIP
    if os.getuid() != 0:
        say("a private /tmp for mutter needs root; skipping")
        return SKIP
    bundle, extensions, toolkit = argv[:3]
    version = subprocess.run(["gnome-shell", "--version"], capture_output=True,
                             text=True).stdout.split()[-1]
    form = "gnome-43" if int(version.split(".")[0]) < 45 else "gnome-45"
    extension = f"{extensions}/{form}/{UUID}"
    stage = tempfile.mkdtemp(prefix="kelvanu-gnome.", dir="/var/tmp")
    try:
        os.chmod(stage, 0o755)
        shutil.copytree(bundle, f"{stage}/bundle", symlinks=True)
        shutil.copytree(extension, f"{stage}/{UUID}")
        shutil.copy(toolkit, f"{stage}/toolkit_target.py")
        shutil.copy(__file__, f"{stage}/gnome_shell_test.py")
        shutil.copy(driver or __file__, f"{stage}/driver.py")
        os.makedirs(f"{stage}/shot")
        for root, dirs, files in os.walk(stage):
            for name in dirs + files:
                os.chmod(os.path.join(root, name),
                         0o755 if name in dirs or os.access(os.path.join(root, name), os.X_OK)
                         else 0o644)
        os.chown(f"{stage}/shot", NOBODY, NOBODY)
        status = subprocess.call(["unshare", "--mount", "--net", "--", PYTHON,
                                  f"{stage}/gnome_shell_test.py", "--inside", stage] + argv[3:])
        wanted = os.environ.get("KELVANU_GNOME_SCREENSHOT")
        if wanted and os.path.exists(f"{stage}/shot/screen.png"):
            shutil.copy(f"{stage}/shot/screen.png", wanted)
            say(f"the screen is in {wanted}")
        return status
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def inside(stage, cases):
    if subprocess.call(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"]) != 0:
        say("cannot mount a private /tmp; skipping")
        return SKIP
    subprocess.call(["ip", "link", "set", "lo", "up"])
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    os.chmod("/tmp/.X11-unix", 0o1777)
    work = "/tmp/kelvanu"
    for folder in (work, f"{work}/home", f"{work}/run"):
        os.makedirs(folder)
        os.chown(folder, NOBODY, NOBODY)
    os.chmod(f"{work}/run", 0o700)
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": f"{work}/home",
           "XDG_RUNTIME_DIR": f"{work}/run", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
           "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland",
           "XDG_SESSION_DESKTOP": "gnome", "NO_AT_BRIDGE": "1",
           "KELVANU_GNOME_SCREENSHOT": os.environ.get("KELVANU_GNOME_SCREENSHOT", "")}
    return subprocess.call(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                            "--clear-groups", PYTHON, f"{stage}/driver.py",
                            "--driver", stage] + cases, env=env)


# --- The desktop ------------------------------------------------------------------------


class Desktop:
    """gnome-shell and its buses, as nobody; ended with `close`."""

    def __init__(self, stage):
        self.stage = stage
        self.work = "/tmp/kelvanu"
        self.run = os.environ["XDG_RUNTIME_DIR"]
        self.processes = []
        self.env = dict(os.environ)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._bus("system")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._bus("session")
        os.environ.update(self.env)
        self.client_log = open(f"{self.work}/clients.log", "w+")
        try:
            self._install_extension()
            self._start_shell()
        except BaseException:
            self.close()
            raise

    def _bus(self, kind):
        config = f"{self.work}/{kind}-bus.conf"
        socket = f"{self.run}/{kind}-bus"
        with open(config, "w") as out:
            out.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {"<standard_session_servicedirs/>" if kind == "session" else ""}
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
""")
        daemon = subprocess.Popen(["dbus-daemon", "--nofork", f"--config-file={config}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(daemon)
        wait_for(lambda: os.path.exists(socket), 10, f"the {kind} bus")
        return f"unix:path={socket}"

    def _install_extension(self):
        target = f"{self.env['HOME']}/.local/share/gnome-shell/extensions/{UUID}"
        shutil.copytree(f"{self.stage}/{UUID}", target)
        for key, value in (("org.gnome.shell disable-user-extensions", "false"),
                           ("org.gnome.shell enabled-extensions", f"['{UUID}']"),
                           ("org.gnome.shell welcome-dialog-last-shown-version", "'999'")):
            subprocess.check_call(["gsettings", "set"] + key.split() + [value], env=self.env)

    def _start_shell(self):
        self.shell_log = open(f"{self.work}/gnome-shell.log", "w+")
        shell = subprocess.Popen(
            ["gnome-shell", "--wayland", "--headless", "--virtual-monitor",
             f"{SCREEN[0]}x{SCREEN[1]}", "--wayland-display", "kelvanu-wayland"],
            env=self.env, stdout=self.shell_log, stderr=subprocess.STDOUT)
        self.processes.append(shell)
        self.shell = shell
        wait_for(lambda: "GNOME Shell started" in self.log() or shell.poll() is not None, 60,
                 "GNOME Shell")
        if shell.poll() is not None:
            raise Failure("gnome-shell ended at start:\n" + self.log()[-3000:])
        self.env["WAYLAND_DISPLAY"] = "kelvanu-wayland"
        self.env["DISPLAY"] = ":0"
        wait_for(lambda: glob.glob(f"{self.run}/.mutter-Xwaylandauth.*"), 30, "XWayland's cookie")
        self.env["XAUTHORITY"] = glob.glob(f"{self.run}/.mutter-Xwaylandauth.*")[0]
        wait_for(lambda: subprocess.call(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL) == 0, 30, "XWayland")
        self.pointer = Pointer()
        # The Shell starts in the overview, where new windows get no focus: leave it.
        time.sleep(1)
        self.pointer.key(0xff1b)
        time.sleep(0.5)

    def log(self):
        self.shell_log.flush()
        with open(self.shell_log.name, errors="replace") as text:
            return text.read()

    def screenshot(self, path):
        """The Shell's own picture of the screen. It answers only a few programs, known by
        their bus names; on this private bus the test takes one of those names."""
        from gi.repository import GLib
        bus = self.pointer.bus
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "RequestName", GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), None,
                      0, 5000, None)
        reply = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                              "org.gnome.Shell.Screenshot", "Screenshot",
                              GLib.Variant("(bbs)", (False, False, path)), None, 0, 10000, None)
        say(f"screenshot: {reply.unpack()}")

    def extension(self, action):
        subprocess.check_call(["gnome-extensions", action, UUID], env=self.env)

    def focus_kind(self):
        """What the extension says has the focus, or None when it does not answer."""
        answer = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.kelvanu.ShellTyping", "--object-path",
             "/org/kelvanu/ShellTyping", "--method", "org.kelvanu.ShellTyping1.Focus"],
            env=self.env, capture_output=True, text=True)
        return answer.stdout.strip().strip("(),'") if answer.returncode == 0 else None

    def extension_answers(self):
        return self.focus_kind() is not None

    def wait_for_focus(self, kind, what):
        """Until the extension sees `kind` focused (a text input is enabled a moment after
        its window gets the focus); a moment when the extension is off."""
        if self.extension_answers():
            wait_for(lambda: self.focus_kind() == kind, 10, f"{what} as the {kind} focus")
        else:
            time.sleep(0.5)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


class Pointer:
    """mutter's remote-desktop pointer, placed from a known corner by relative moves."""

    def __init__(self):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = self._call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                           "CreateSession", None)
        self.session = reply.unpack()[0]
        self._session_call("Start", None)
        self.at = None

    def _call(self, path, interface, method, args):
        return self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method,
                                  args, None, 0, 5000, None)

    def _session_call(self, method, args):
        return self._call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", method, args)

    def move(self, x, y):
        V = self.GLib.Variant
        if self.at is None:
            # The bottom-right corner: the top-left one opens the overview.
            self._session_call("NotifyPointerMotionRelative", V("(dd)", (100000.0, 100000.0)))
            self.at = (SCREEN[0] - 1, SCREEN[1] - 1)
        self._session_call("NotifyPointerMotionRelative",
                           V("(dd)", (float(x - self.at[0]), float(y - self.at[1]))))
        self.at = (x, y)

    def key(self, *keysyms):
        """Presses the keys in order and lets them go in the reverse order."""
        V = self.GLib.Variant
        for keysym in keysyms:
            self._session_call("NotifyKeyboardKeysym", V("(ub)", (keysym, True)))
        for keysym in reversed(keysyms):
            self._session_call("NotifyKeyboardKeysym", V("(ub)", (keysym, False)))

    def click(self, x, y, hold=0.0):
        """Returns the CLOCK_MONOTONIC nanoseconds just before the release was sent."""
        V = self.GLib.Variant
        self.move(x, y)
        self._session_call("NotifyPointerButton", V("(ib)", (0x110, True)))
        if hold:
            time.sleep(hold)
        released = time.monotonic_ns()
        self._session_call("NotifyPointerButton", V("(ib)", (0x110, False)))
        return released


class Failure(Exception):
    pass


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise Failure(f"{what} did not come within {seconds} s")


# --- Kelvanu ------------------------------------------------------------------------------


class Kelvanu:
    """The program started as a user starts it: no backend forced."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.err = open(f"{desktop.work}/kelvanu-{time.monotonic_ns()}.log", "w+")
        self.process = subprocess.Popen([f"{desktop.stage}/bundle/kelvanu"], env=desktop.env,
                                        stdout=self.err, stderr=subprocess.STDOUT)
        self.window = None
        wait_for(self._find, 20, "Kelvanu's panel")
        time.sleep(0.3)
        self.left, self.top = self._place()
        # Onto the panel first, as a user's pointer comes: the Shell finds what lies under
        # the pointer at its next frame, and a press sent in the same instant as the move
        # onto a new window would go to what was under it before.
        desktop.pointer.move(*self.key_centre(0))
        time.sleep(0.2)

    def _find(self):
        if self.process.poll() is not None:
            raise Failure("Kelvanu ended at start:\n" + self.output())
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "kelvanu"],
                               env=self.desktop.env, capture_output=True, text=True).stdout.split()
        if found:
            self.window = found[0]
        return bool(found)

    def _place(self):
        info = subprocess.run(["xwininfo", "-id", self.window], env=self.desktop.env,
                              capture_output=True, text=True).stdout
        value = lambda key: int(info.split(key)[1].split()[0])
        return value("Absolute upper-left X:"), value("Absolute upper-left Y:")

    def key_centre(self, index):
        key_width = 53.39512162875
        step = key_width + (470 - 8 * key_width) / 7
        gap = (137 - 3 * 33) / 4
        row, column = divmod(index, 8)
        return (round(self.left + 10 + column * step + key_width / 2),
                round(self.top + 38 + gap + row * (33 + gap) + 16.5))

    def click(self, index):
        self.desktop.pointer.click(*self.key_centre(index))

    def output(self):
        self.err.flush()
        with open(self.err.name, errors="replace") as text:
            return text.read()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)


# --- Clients: each reports what it received and when it lost the focus --------------------


class Client:
    def __init__(self):
        self.text = ""
        # With KELVANU_STAMPS=1: the CLOCK_MONOTONIC nanoseconds of each key line.
        self.stamps = []
        self.focus_outs = 0
        self.ready = False
        self.lock = threading.Lock()

    def heard(self, line):
        with self.lock:
            if line.startswith("stamp "):
                self.stamp = int(line.split()[1])
            elif line == "ready":
                self.ready = True
            elif line == "focus-out":
                self.focus_outs += 1
            elif line.startswith("key:"):
                self.text += line[4:]
                self.stamps.append(getattr(self, "stamp", 0))

    def received(self):
        with self.lock:
            return self.text


class ToolkitClient(Client):
    """toolkit_target.py, natively on Wayland."""

    def __init__(self, desktop, toolkit, maximised=False, stamps=False):
        super().__init__()
        env = dict(desktop.env, GDK_BACKEND="wayland")
        if stamps:
            env["KELVANU_STAMPS"] = "1"
        if maximised:
            env["KELVANU_TARGET_MAXIMISED"] = "1"
        self.process = subprocess.Popen([PYTHON, f"{desktop.stage}/toolkit_target.py",
                                         toolkit], env=env, stdout=subprocess.PIPE,
                                        stderr=desktop.client_log, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: self.ready, 30, f"the {toolkit} entry's focus")
        desktop.wait_for_focus("commit", f"the {toolkit} entry")

    def _read(self):
        for line in self.process.stdout:
            self.heard(line.rstrip("\n"))

    def close(self):
        self.process.terminate()
        self.process.wait(5)


class XtermClient(Client):
    """An xterm on XWayland; the terminal reports its focus changes to `cat` (mode 1004)."""

    def __init__(self, desktop):
        super().__init__()
        self.out = f"{desktop.work}/xterm-{time.monotonic_ns()}.txt"
        open(self.out, "w").close()
        script = f"stty raw -echo; printf '\\033[?1004h'; exec cat > '{self.out}'"
        self.process = subprocess.Popen(["xterm", "-geometry", "60x5+40+40", "-e", "sh", "-c",
                                         script], env=desktop.env, stderr=subprocess.DEVNULL)
        wait_for(lambda: "\x1b[I" in self._raw(), 30, "the xterm's focus")
        desktop.wait_for_focus("x11", "the xterm")

    def _raw(self):
        with open(self.out, encoding="utf-8", errors="replace") as text:
            return text.read()

    def received(self):
        return self._raw().replace("\x1b[I", "").replace("\x1b[O", "")

    @property
    def focus_outs(self):
        return self._raw().count("\x1b[O")

    @focus_outs.setter
    def focus_outs(self, value):
        pass

    def close(self):
        self.process.terminate()
        self.process.wait(5)


PAGE = """<!doctype html><meta charset="utf-8"><title>kelvanu-firefox-target</title>
<textarea id="t" autofocus style="width:90%;height:200px"></textarea>
<script>
const t = document.getElementById("t");
const tell = line => fetch("/event", {method: "POST", body: line});
let ready = false;
window.addEventListener("focus", () => { if (!ready) { ready = true; tell("ready"); } });
window.addEventListener("blur", () => tell("focus-out"));
let count = 0;
t.addEventListener("input", () => tell("value:" + (++count) + ":" + t.value));
t.focus();
if (document.hasFocus()) { ready = true; tell("ready"); }
</script>"""


class FirefoxClient(Client):
    """Firefox ESR natively on Wayland, its page served on the private loopback. The page
    sends the whole text after each change, numbered: its requests may overtake one
    another."""

    def __init__(self, desktop):
        super().__init__()
        self.latest = 0
        client = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                line = self.rfile.read(int(self.headers["Content-Length"])).decode()
                if line.startswith("value:"):
                    client.heard_value(*line[6:].split(":", 1))
                else:
                    client.heard(line)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        profile = f"{desktop.work}/firefox-profile"
        os.makedirs(profile, exist_ok=True)
        with open(f"{profile}/user.js", "w") as prefs:
            for pref in ('"browser.shell.checkDefaultBrowser", false',
                         '"browser.startup.homepage_override.mstone", "ignore"',
                         '"browser.aboutwelcome.enabled", false',
                         '"datareporting.policy.dataSubmissionEnabled", false',
                         '"toolkit.telemetry.reportingpolicy.firstRun", false',
                         '"browser.tabs.warnOnClose", false',
                         '"app.update.auto", false'):
                prefs.write(f"user_pref({pref});\n")
        env = dict(desktop.env, MOZ_ENABLE_WAYLAND="1")
        env.pop("DISPLAY", None)
        self.process = subprocess.Popen(
            ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
             f"http://127.0.0.1:{self.server.server_port}/"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.ready, 90, "Firefox's page focus")
        desktop.wait_for_focus("commit", "Firefox's text area")

    def heard_value(self, number, text):
        with self.lock:
            if int(number) > self.latest:
                self.latest = int(number)
                self.text = text

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.server.shutdown()


# --- The cases ----------------------------------------------------------------------------


def type_letters(kelvanu, client, indices, gap=0.03):
    expected = "".join(LETTERS[i] for i in indices)
    before = len(client.received())
    for index in indices:
        kelvanu.click(index)
        time.sleep(gap)
    try:
        wait_for(lambda: len(client.received()) - before >= len(expected), 15, "the letters")
    except Failure:
        pass
    time.sleep(0.3)
    return client.received()[before:], expected


def check_all_letters(kelvanu, client, name, failures):
    got, expected = type_letters(kelvanu, client, range(24))
    if got != expected:
        failures.append(f"{name}: received {got!r}, expected {expected!r}")
    if client.focus_outs != 0:
        failures.append(f"{name}: the entry lost the focus {client.focus_outs} times")
    say(f"{name}: {len(got)}/24 letters, {client.focus_outs} focus-outs")


def main(stage, cases):
    failures = []
    kelvanu_output = ""
    desktop = Desktop(stage)
    kelvanu = None
    try:
        wait_for(desktop.extension_answers, 20, "the extension on the session bus")
        kelvanu = Kelvanu(desktop)
        if "does not answer" in kelvanu.output():
            failures.append("Kelvanu said the extension does not answer: " + kelvanu.output())
        wanted = lambda case: not cases or case in cases

        if wanted("gtk3"):
            client = ToolkitClient(desktop, "gtk3")
            check_all_letters(kelvanu, client, "GTK 3", failures)
            indices = [i % 24 for i in range(100)]
            got, expected = type_letters(kelvanu, client, indices, gap=0)
            if got != expected:
                failures.append(f"GTK 3, 100 rapid clicks: received {got!r}")
            say(f"GTK 3, 100 rapid clicks: {len(got)} letters, in order: {got == expected}")
            client.close()
        if wanted("gtk4"):
            client = ToolkitClient(desktop, "gtk4")
            check_all_letters(kelvanu, client, "GTK 4", failures)
            client.close()
        if wanted("xterm"):
            client = XtermClient(desktop)
            check_all_letters(kelvanu, client, "xterm (X11)", failures)
            client.close()
        if wanted("firefox"):
            client = FirefoxClient(desktop)
            check_all_letters(kelvanu, client, "Firefox (Wayland)", failures)
            client.close()
        if wanted("maximised"):
            client = ToolkitClient(desktop, "gtk3", maximised=True)
            time.sleep(0.5)
            got, expected = type_letters(kelvanu, client, [8, 9, 23])
            if got != expected or client.focus_outs != 0:
                failures.append(f"maximised GTK 3: received {got!r}, {client.focus_outs} focus-outs")
            say(f"maximised GTK 3 window: {got!r}")
            if os.environ.get("KELVANU_GNOME_SCREENSHOT"):
                desktop.screenshot(f"{stage}/shot/screen.png")
            client.close()
        if wanted("drag"):
            # Dragged by its title bar, the panel moves and still leaves the focus alone.
            client = ToolkitClient(desktop, "gtk3")
            pointer = desktop.pointer
            V = pointer.GLib.Variant
            before = (kelvanu.left, kelvanu.top)
            pointer.move(kelvanu.left + 120, kelvanu.top + 19)
            time.sleep(0.2)
            pointer._session_call("NotifyPointerButton", V("(ib)", (0x110, True)))
            for step in range(1, 11):
                time.sleep(0.03)
                pointer.move(kelvanu.left + 120 - 10 * step, kelvanu.top + 19 + 8 * step)
            time.sleep(0.1)
            pointer._session_call("NotifyPointerButton", V("(ib)", (0x110, False)))
            time.sleep(0.5)
            kelvanu.left, kelvanu.top = kelvanu._place()
            got, expected = type_letters(kelvanu, client, [4, 5])
            if (kelvanu.left, kelvanu.top) == before or got != expected or client.focus_outs:
                failures.append(f"drag: the panel from {before} to {(kelvanu.left, kelvanu.top)}, "
                                f"received {got!r}, {client.focus_outs} focus-outs")
            say(f"dragged from {before} to {(kelvanu.left, kelvanu.top)}: {got!r}, "
                f"{client.focus_outs} focus-outs")
            client.close()
        if wanted("workspace"):
            # A window keeps the first workspace in use, so the Shell adds a second one;
            # Super+Page Down goes there (the first window then loses the focus).
            first = ToolkitClient(desktop, "gtk3")
            desktop.pointer.key(0xffeb, 0xff56)
            wait_for(lambda: first.focus_outs > 0, 10, "the move to the second workspace")
            second = ToolkitClient(desktop, "gtk3")
            got, expected = type_letters(kelvanu, second, [2, 3])
            if got != expected or first.received():
                failures.append(f"second workspace: received {got!r}, the first window "
                                f"{first.received()!r}")
            say(f"second workspace: {got!r}")
            second.close()
            first.close()
        if wanted("disabled"):
            kelvanu_output = kelvanu.output()
            disabled_case(desktop, kelvanu, failures)
            kelvanu = None
    finally:
        if kelvanu is not None:
            kelvanu_output = kelvanu.output()
            kelvanu.close()
        if failures:
            say("the Shell's log ends with:\n" + desktop.log()[-2000:])
            desktop.client_log.seek(0)
            say("the clients said:\n" + desktop.client_log.read()[-2000:])
        desktop.close()
    for failure in failures:
        say("FAIL: " + failure)
    if failures:
        say("Kelvanu said:\n" + kelvanu_output[-2000:])
    return 1 if failures else 0


def clipboard(desktop):
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=desktop.env,
                          capture_output=True, text=True, timeout=5).stdout


def disabled_case(desktop, kelvanu, failures):
    """Without the extension: the one line, the clipboard alone; and the extension followed
    when it comes back."""
    kelvanu.close()
    desktop.extension("disable")
    wait_for(lambda: not desktop.extension_answers(), 10, "the extension's going")
    client = ToolkitClient(desktop, "gtk3")
    kelvanu = Kelvanu(desktop)
    lines = [line for line in kelvanu.output().splitlines() if "extension" in line]
    if len(lines) != 1 or f"gnome-extensions enable {UUID}" not in lines[0]:
        failures.append(f"disabled: expected one line with the command, got {lines!r}")
    got, _ = type_letters(kelvanu, client, [9])
    if got != "":
        failures.append(f"disabled: the entry received {got!r}")
    if clipboard(desktop) != LETTERS[9]:
        failures.append(f"disabled: the clipboard holds {clipboard(desktop)!r}")
    say(f"extension disabled: entry {got!r}, clipboard {clipboard(desktop)!r}, line {lines!r}")
    desktop.extension("enable")
    wait_for(desktop.extension_answers, 10, "the extension's return")
    got, expected = type_letters(kelvanu, client, [10, 11])
    if got != expected:
        failures.append(f"enabled again: received {got!r}, expected {expected!r}")
    say(f"extension enabled again: entry {got!r}")
    client.close()
    kelvanu.close()


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--inside":
        sys.exit(inside(sys.argv[2], sys.argv[3:]))
    if len(sys.argv) > 2 and sys.argv[1] == "--driver":
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        try:
            sys.exit(main(sys.argv[2], sys.argv[3:]))
        except Failure as failure:
            say(f"FAIL: {failure}")
            for log in ("gnome-shell.log", "clients.log"):
                with open(f"/tmp/kelvanu/{log}", errors="replace") as text:
                    say(f"{log} ends with:\n" + text.read()[-2500:])
            sys.exit(1)
    if len(sys.argv) < 4:
        say("usage: gnome_shell_test.py BUNDLE_DIR EXTENSION_DIR TOOLKIT_TARGET [CASE...]")
        sys.exit(2)
    sys.exit(outside(sys.argv[1:]))

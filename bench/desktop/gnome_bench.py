#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Kelvanu on a headless GNOME Shell with its Shell extension: start to panel, resident
memory, and release to letter in a native GTK 3 entry.

    gnome_bench.py --runs N [--markdown] --tests DIR --bundle DIR --extensions DIR

One Shell (the desktop of tests/desktop/gnome_shell_test.py) for every run; each run
starts Kelvanu afresh. Prints medians (min-max) over the runs; the click latency over
every timed click; and the round trip of the extension's Focus call, which Kelvanu makes
once a click before its commit, from the bench itself over the same session bus.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

TIMED_CLICKS = 50


def one_run(gnome, desktop):
    """(start ms, resident MB, latencies in ms, letters wrong or lost)."""
    started = time.monotonic()
    process = subprocess.Popen([f"{desktop.stage}/bundle/kelvanu"], env=desktop.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "kelvanu"],
                               env=desktop.env, capture_output=True, text=True).stdout.split()
        if found:
            break
        if time.monotonic() - started > 20:
            raise gnome.Failure("the panel did not show within 20 s")
        time.sleep(0.002)
    start_ms = (time.monotonic() - started) * 1000
    process.terminate()
    process.wait(5)

    # The rest on a Kelvanu as the tests start it (the panel found, the pointer on it).
    kelvanu = gnome.Kelvanu(desktop)
    started = time.monotonic()
    target = gnome.ToolkitClient(desktop, "gtk3", stamps=True)
    time.sleep(max(0.0, 2 - (time.monotonic() - started)))
    with open(f"/proc/{kelvanu.process.pid}/status") as status:
        rss_mb = next(int(l.split()[1]) for l in status if l.startswith("VmRSS:")) / 1024
    latencies, wrong = [], 0
    key = 9  # ŋ
    try:
        for click in range(TIMED_CLICKS + 1):
            before = len(target.received())
            released = desktop.pointer.click(*kelvanu.key_centre(key), hold=0.02)
            try:
                gnome.wait_for(lambda: len(target.received()) > before, 5, "the letter")
            except gnome.Failure:
                wrong += 1
                continue
            if target.received()[before:] != gnome.LETTERS[key]:
                wrong += 1
            elif click > 0:
                latencies.append((target.stamps[-1] - released) / 1e6)
            time.sleep(0.1)
    finally:
        target.close()
        kelvanu.close()
    return start_ms, rss_mb, latencies, wrong


def focus_round_trips(desktop, count=200):
    """Milliseconds of each Focus call to the extension, as Kelvanu makes one per click."""
    times = []
    for _ in range(count):
        asked = time.monotonic_ns()
        desktop.pointer.bus.call_sync("org.kelvanu.ShellTyping", "/org/kelvanu/ShellTyping",
                                      "org.kelvanu.ShellTyping1", "Focus", None, None, 0, 5000,
                                      None)
        times.append((time.monotonic_ns() - asked) / 1e6)
    return times


def figure(values):
    return f"{statistics.median(values):.3g} ({min(values):.3g}–{max(values):.3g})"


def driver(stage, argv):
    sys.path.insert(0, stage)
    import gnome_shell_test as gnome  # noqa: E402 - copied beside this script

    runs_wanted = int(argv[0])
    markdown = argv[1] == "markdown"
    desktop = gnome.Desktop(stage)
    try:
        gnome.wait_for(desktop.extension_answers, 20, "the extension on the session bus")
        runs = [one_run(gnome, desktop) for _ in range(runs_wanted)]
        trips = sorted(focus_round_trips(desktop))
    finally:
        desktop.close()
    latencies = sorted(l for run in runs for l in run[2])
    p95 = latencies[int(0.95 * (len(latencies) - 1))] if latencies else float("nan")
    rows = [
        ("start to the panel viewable (ms)", figure([r[0] for r in runs])),
        ("resident memory at 2 s (MB)", figure([r[1] for r in runs])),
        ("release to letter in a GTK 3 entry, median (ms)",
         f"{statistics.median(latencies):.3g}" if latencies else "-"),
        ("release to letter in a GTK 3 entry, p95 (ms)", f"{p95:.3g}"),
        ("release to letter in a GTK 3 entry, max (ms)",
         f"{max(latencies):.3g}" if latencies else "-"),
        ("letters wrong or lost", str(sum(r[3] for r in runs))),
        ("the extension's Focus call, round trip, median (ms)",
         f"{statistics.median(trips):.3g}"),
    ]
    if markdown:
        print("| measure | kelvanu (GNOME) |\n| --- | --- |")
        for name, value in rows:
            print(f"| {name} | {value} |")
    else:
        for name, value in rows:
            print(f"{name:60} {value}")
    return 0


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--driver":
        return driver(sys.argv[2], sys.argv[3:])
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--markdown", action="store_true")
    for name in ("tests", "bundle", "extensions"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    sys.path.insert(0, args.tests)
    import gnome_shell_test as gnome  # noqa: E402 - found through --tests

    return gnome.outside([args.bundle, args.extensions,
                          os.path.join(args.tests, "toolkit_target.py"), str(args.runs),
                          "markdown" if args.markdown else "plain"], driver=__file__)


if __name__ == "__main__":
    sys.exit(main())

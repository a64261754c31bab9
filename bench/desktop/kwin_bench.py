#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Kelvanu as KWin's virtual keyboard on a headless KDE Plasma desktop: start to panel,
resident memory, and release to letter in a native GTK 3 entry.

    kwin_bench.py --runs N [--markdown] --tests DIR --bundle DIR --pointer FILE
                  --points FILE --entry FILE --target FILE

Each run gets a fresh kwin_wayland (the desktop of tests/desktop/kwin_desktop_test.py).
Prints medians (min-max) over the runs; the click latency over every timed click.
"""
import argparse
import os
import statistics
import sys
import time

TIMED_CLICKS = 50


def one_run(kwin, args):
    desktop = kwin.KwinDesktop(args)
    try:
        session = kwin.Session(desktop, os.path.join(desktop.bin, os.path.basename(args.points)))
        # Start to panel: KWin turns its keyboard off and on again, and starts Kelvanu;
        # from the request to the panel's window being viewable on XWayland.
        kwin.set_virtual_keyboard(session, False)
        kwin.wait_until(lambda: desktop.read("kelvanu.ends").strip() and not session.panels(), 10)
        asked = time.monotonic()
        kwin.set_virtual_keyboard(session, True)
        session.panel = kwin.wait_until(session.find_panel, 10, step=0.002)
        start_ms = (time.monotonic() - asked) * 1000
        # Resident memory two seconds after the start.
        time.sleep(2)
        wrapper = int(desktop.read("kelvanu.starts").splitlines()[-1].split()[1])
        with open(f"/proc/{wrapper}/task/{wrapper}/children") as children:
            pid = int(children.read().split()[0])
        with open(f"/proc/{pid}/status") as status:
            rss_mb = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
            rss_mb /= 1024
        # Release to letter: each click's release as it left our pointer, to the entry's
        # change as GTK's handler saw it.
        target = kwin.Process(desktop, ["/usr/bin/python3", desktop.target_path, "gtk3"],
                              env={"GDK_BACKEND": "wayland", "KELVANU_STAMPS": "1"})
        latencies, wrong = [], 0
        try:
            kwin.expect(target.wait_line("ready", 15), "the GTK 3 entry did not get the focus")
            x0, y0 = session.panel
            key = 9  # ŋ
            typed = ""
            for click in range(TIMED_CLICKS + 1):
                seen = len(session.pointer.snapshot())
                session.pointer.send(f"tclick {x0 + session.keys[key][0]} "
                                     f"{y0 + session.keys[key][1]}\n")
                released = kwin.wait_until(
                    lambda: [l for l in session.pointer.snapshot()[seen:]
                             if l.startswith("released ")], 5)
                typed += session.keys[key][2]
                lines = kwin.wait_until(
                    lambda: (lambda s: s if "text " + typed in s else None)(target.snapshot()), 5)
                if not lines or not released:
                    wrong += 1
                    continue
                index = lines.index("text " + typed)
                stamp = int(lines[index - 1].split()[1])
                if click > 0:
                    latencies.append((stamp - int(released[0].split()[1])) / 1e6)
                time.sleep(0.1)
        finally:
            target.stop()
        return start_ms, rss_mb, latencies, wrong
    finally:
        desktop.close()


def figure(values):
    return f"{statistics.median(values):.3g} ({min(values):.3g}–{max(values):.3g})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--markdown", action="store_true")
    for name in ("tests", "bundle", "pointer", "points", "entry", "target"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    sys.path.insert(0, args.tests)
    import kwin_desktop_test as kwin  # noqa: E402 - found through --tests

    runs = [one_run(kwin, args) for _ in range(args.runs)]
    latencies = sorted(l for run in runs for l in run[2])
    p95 = latencies[int(0.95 * (len(latencies) - 1))] if latencies else float("nan")
    rows = [
        ("KWin turning its keyboard on to the panel viewable (ms)", figure([r[0] for r in runs])),
        ("resident memory at 2 s (MB)", figure([r[1] for r in runs])),
        ("release to letter in a GTK 3 entry, median (ms)",
         f"{statistics.median(latencies):.3g}" if latencies else "-"),
        ("release to letter in a GTK 3 entry, p95 (ms)", f"{p95:.3g}"),
        ("release to letter in a GTK 3 entry, max (ms)",
         f"{max(latencies):.3g}" if latencies else "-"),
        ("letters wrong or lost", str(sum(r[3] for r in runs))),
    ]
    if args.markdown:
        print("| measure | kelvanu (KWin) |\n| --- | --- |")
        for name, value in rows:
            print(f"| {name} | {value} |")
    else:
        for name, value in rows:
            print(f"{name:60} {value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

// SPDX-License-Identifier: GPL-3.0-or-later
// desktop_bench_wayland: measures the whole program on its Wayland backend, on a fresh
// headless sway per run (the tests' harness, tests/desktop/wayland_desktop.h), and prints
// each figure as median (min–max) over the runs.
//
//   desktop_bench_wayland [--runs N] [--clicks N] [--cpu-seconds S] [--no-peer] [--timeline]
//                         [--markdown]
//
// Each round also measures wvkbd (its start, memory and CPU; --no-peer leaves it out).
// --timeline measures Kelvanu's start alone, with WAYLAND_DEBUG on, and prints when its
// first configure came and its first buffer went, beside when the output showed it.
//
// The letters go to a native GTK 3 entry (GDK_BACKEND=wayland) in a corner of the output,
// which stamps each key press with CLOCK_MONOTONIC; the clicks come from our virtual
// pointer, which stamps each button event as it leaves. Both ends on one clock.
//
// The start is timed to the frame of the output that first shows the settled picture, as
// the compositor stamps it when it commits that frame (kelvanu-wayland-capture, through
// screencopy's copy_with_damage), for Kelvanu and wvkbd alike. Kelvanu's is a later start:
// each run starts it once first, as a user's every start after the first one is.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/desktop/figures.h"
#include "tests/desktop/wayland_desktop.h"
#include "tests/desktop/wayland_kelvanu.h"

namespace {

using bench::formatValue;
using bench::median;
using bench::percentile;

using namespace desktop_test;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

double msSince(Clock::time_point start) {
  return Ms(Clock::now() - start).count();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double kbField(const std::string& text, const std::string& field) {
  const auto at = text.find(field);
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + field.size(), nullptr);
}

// CPU milliseconds of every thread of `pid` (schedstat, nanoseconds), and its context
// switches.
std::pair<double, double> cpuOf(pid_t pid) {
  double cpu = 0, switches = 0;
  std::error_code error;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
    std::istringstream sched(readFile(task.path() / "schedstat"));
    double runNs = 0;
    sched >> runNs;
    cpu += runNs / 1e6;
    const std::string status = readFile(task.path() / "status");
    switches += kbField(status, "\nvoluntary_ctxt_switches:") +
                kbField(status, "nonvoluntary_ctxt_switches:");
  }
  return {cpu, switches};
}

// CPU (% of a core) and wake-ups (/s) of `pid` over `seconds`, calling `whileRunning`
// with the milliseconds since the start meanwhile.
std::pair<double, double> cpuOver(pid_t pid, double seconds,
                                  const std::function<void(double)>& whileRunning) {
  const auto before = cpuOf(pid);
  const auto start = Clock::now();
  waitUntil(
      [&] {
        const double now = msSince(start);
        whileRunning(now);
        return now >= seconds * 1000;
      },
      std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 2000));
  const double elapsed = msSince(start);
  const auto after = cpuOf(pid);
  return std::make_pair((after.first - before.first) / elapsed * 100,
                        (after.second - before.second) / (elapsed / 1000));
}

// Moves `pointer` along three rows of `area` (fractions of its height), there and back, at
// 500 pixels a second, one move every 8 ms.
std::function<void(double)> sweepAlong(VirtualPointer& pointer, const Rect& area,
                                       std::vector<double> rows) {
  return [&pointer, area, rows, lastStep = -1](double now) mutable {
    const int step = static_cast<int>(now / 8);
    if (step == lastStep) return;
    lastStep = step;
    const int span = area.width - 20;
    const int travel = step * 4;
    const int pass = travel / span;
    const int along = travel % span;
    const double row = rows[static_cast<std::size_t>(pass) % rows.size()];
    pointer.move(area.x + 10 + (pass % 2 == 0 ? along : span - along),
                 area.y + static_cast<int>(row * area.height));
  };
}

// What the output shows, followed frame by frame by kelvanu-wayland-capture: each new
// picture with the time the compositor committed it (CLOCK_MONOTONIC, the clock of
// steady_clock here), `ignore` left out of the pictures.
class OutputFrames {
 public:
  OutputFrames(WaylandDesktop& desktop, const Rect& ignore)
      : process_(desktop,
                 {desktop.install(KELVANU_WAYLAND_CAPTURE), "--ignore",
                  std::to_string(ignore.x) + "," + std::to_string(ignore.y) + "," +
                      std::to_string(ignore.width) + "," + std::to_string(ignore.height)},
                 {}, UserProcess::Input::Pipe) {
    // The output as it is before the program starts.
    waitUntil(
        [&] {
          read();
          return !frames_.empty() || process_.exited();
        },
        5000ms);
    if (frames_.empty()) {
      throw std::runtime_error("the capture client did not start: " + process_.errors());
    }
  }
  ~OutputFrames() { process_.closeInput(); }

  // The first moment (ms after `started`) the output showed the picture it settles on (no
  // new picture for a second, at least two seconds after the start); -1 when it never
  // settled, showed nothing new, or `running` turned false.
  double settledPicture(Clock::time_point started, const std::function<bool()>& running) {
    const double startNs =
        std::chrono::duration<double, std::nano>(started.time_since_epoch()).count();
    auto sinceStart = [&](long long ns) { return (static_cast<double>(ns) - startNs) / 1e6; };
    const std::uint64_t before = frames_.back().second;
    bool settled = waitUntil(
        [&] {
          read();
          const double now = msSince(started);
          const double lastChange = std::max(0.0, sinceStart(frames_.back().first));
          return !running() || process_.exited() || (now >= 2000 && now - lastChange >= 1000);
        },
        15000ms);
    if (!settled || !running() || process_.exited()) return -1;
    const std::uint64_t last = frames_.back().second;
    if (last == before) return -1;
    for (const auto& [ns, hash] : frames_) {
      if (hash == last && sinceStart(ns) >= 0) return sinceStart(ns);
    }
    return -1;
  }

 private:
  void read() {
    for (const std::string& line : process_.takeLines()) {
      long long ns = 0;
      unsigned long long hash = 0;
      if (std::sscanf(line.c_str(), "frame %lld %llx", &ns, &hash) == 2) {
        frames_.emplace_back(ns, hash);
      }
    }
  }

  UserProcess process_;
  std::vector<std::pair<long long, std::uint64_t>> frames_;
};

struct Run {
  double firstFrameMs = -1;
  double rssMb = -1, pssMb = -1;
  std::vector<double> latencies;
  int wrongLetters = 0, lostLetters = 0;
  double idleCpuPercent = -1, idleWakeups = -1, sweepCpuPercent = -1, sweepWakeups = -1;
  bool exitedOnSigterm = false;
  std::string failure;
};

// The program's own account of its start, from its WAYLAND_DEBUG log (each line stamped
// with CLOCK_REALTIME microseconds cut to 32 bits, as milliseconds): when the first configure of
// its layer surface came in and when its first buffer was committed, in ms after `startedRealMs`.
struct Timeline {
  double firstConfigureMs = -1, firstBufferCommitMs = -1;
};

Timeline timelineOf(const std::string& log, double startedRealMs) {
  Timeline timeline;
  bool attached = false;
  std::istringstream lines(log);
  std::string line;
  auto stampOf = [&](const std::string& text) {
    const double stamp = std::strtod(text.c_str() + 1, nullptr);
    constexpr double kWrap = 4294967.296;
    double since = stamp - std::fmod(startedRealMs, kWrap);
    if (since < -kWrap / 2) since += kWrap;
    return since;
  };
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '[') continue;
    if (timeline.firstConfigureMs < 0 && line.find("zwlr_layer_surface_v1@") != std::string::npos &&
        line.find(".configure(") != std::string::npos && line.find(" -> ") == std::string::npos) {
      timeline.firstConfigureMs = stampOf(line);
    }
    if (line.find(" -> wl_surface@") != std::string::npos &&
        line.find(".attach(wl_buffer@") != std::string::npos) {
      attached = true;
    }
    if (attached && timeline.firstBufferCommitMs < 0 &&
        line.find(" -> wl_surface@") != std::string::npos &&
        line.find(".commit()") != std::string::npos) {
      timeline.firstBufferCommitMs = stampOf(line);
    }
  }
  return timeline;
}

// With `timeline`, only the start is measured, the program logging its protocol traffic,
// and its own account of the start is printed beside the measure.
Run measure(int clicks, double cpuSeconds, bool timeline) {
  Run run;
  WaylandDesktop desktop;
  // The program's copy for the desktop's user, written to disk before it runs: pages of
  // files just written and not yet on disk count as the process's private memory.
  desktop.install(KELVANU_BUNDLE);
  sync();
  VirtualPointer pointer(desktop, /*withStamps=*/true);
  GtkEntryTarget entry(desktop);
  if (!entry.waitReady()) {
    run.failure = "the GTK entry did not start";
    return run;
  }

  // A first start, as the X11 figures have one: the run measures a later start, which draws
  // from what the program keeps in its cache folder (the desktop's home lasts the run).
  {
    KelvanuOnWayland first(desktop);
    if (!first.waitForPanel()) {
      run.failure = "the first start showed no panel: " + first.process().errors();
      return run;
    }
    first.process().signal(SIGTERM);
    if (!first.process().waitForExit(5000ms)) {
      run.failure = "the first start did not end on SIGTERM";
      return run;
    }
  }

  // Start: from just before the spawn to the compositor's commit of the first frame of the
  // output that shows the picture it settles on (no new picture for a second, at least two
  // seconds after the start).
  std::optional<OutputFrames> frames(std::in_place, desktop, kTargetArea);
  KelvanuOnWayland program(desktop, timeline ? std::vector<std::string>{"WAYLAND_DEBUG=client"}
                                             : std::vector<std::string>{});
  const double startedRealMs =
      std::chrono::duration<double, std::milli>(
          (std::chrono::system_clock::now() - (Clock::now() - program.started()))
              .time_since_epoch())
          .count();
  run.firstFrameMs =
      frames->settledPicture(program.started(), [&] { return !program.process().exited(); });
  frames.reset();
  if (timeline) {
    const Timeline own = timelineOf(program.process().errors(), startedRealMs);
    std::fprintf(stderr,
                 "\n  first configure in %.1f ms, first buffer committed %.1f ms, "
                 "on screen %.1f ms after the spawn",
                 own.firstConfigureMs, own.firstBufferCommitMs, run.firstFrameMs);
    program.process().signal(SIGTERM);
    run.exitedOnSigterm = program.process().waitForExit(5000ms);
    return run;
  }
  if (run.firstFrameMs < 0) {
    run.failure = "the output never settled: " + program.process().errors();
    return run;
  }
  const pid_t pid = program.process().pid();
  run.rssMb = kbField(readFile("/proc/" + std::to_string(pid) + "/status"), "VmRSS:") / 1024;
  run.pssMb = kbField(readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"), "\nPss:") / 1024;
  if (!program.waitForPanel()) {
    run.failure = "the panel was not found";
    return run;
  }

  // Clicks on "ŋ" (second key of the second row): the pointer rests on the key; each click
  // holds the button 20 ms, then times its release to the key press at the entry.
  const int key = 9;
  const auto [keyX, keyY] = program.at(PanelLayout::keyCentre(key));
  pointer.move(keyX, keyY);
  if (!pointer.sync()) {
    run.failure = "the virtual pointer ended: " + pointer.process().errors();
    return run;
  }
  std::size_t typed = 0;
  for (int i = 0; i <= clicks; ++i) {
    pointer.press();
    waitUntil([] { return false; }, 20ms);
    pointer.release();
    pointer.sync();
    const bool arrived = waitUntil([&] { return entry.keyStamps().size() > typed; },
                                   std::chrono::milliseconds(1000));
    waitUntil([] { return false; }, 80ms);
    std::vector<long long> stamps = pointer.takeStamps();
    if (!arrived) {
      ++run.lostLetters;
      continue;
    }
    const long long keyAt = entry.keyStamps()[typed];
    typed = entry.keyStamps().size();
    const std::string text = entry.text();
    const std::string want = [&] {
      std::string all;
      for (std::size_t n = 0; n < typed; ++n) all += kWaylandPanelLetters[key];
      return all;
    }();
    if (text != want) ++run.wrongLetters;
    // The first click is not timed, as in the X11 figures.
    if (i == 0 || stamps.size() < 2) continue;
    run.latencies.push_back(static_cast<double>(keyAt - stamps[1]) / 1e6);
  }

  // CPU while idle, the pointer away from the panel and every animation over.
  pointer.move(5, 5);
  pointer.sync();
  waitUntil([] { return false; }, 1500ms);
  const auto idle = cpuOver(pid, cpuSeconds, [](double) {});
  run.idleCpuPercent = idle.first;
  run.idleWakeups = idle.second;

  // CPU while the pointer sweeps along the rows of keys.
  const Rect panel = program.panel();
  std::vector<double> rows;
  for (int row = 0; row < 3; ++row)
    rows.push_back(PanelLayout::keyCentre(row * 8).y / static_cast<double>(panel.height));
  const auto sweep = cpuOver(pid, cpuSeconds, sweepAlong(pointer, panel, rows));
  run.sweepCpuPercent = sweep.first;
  run.sweepWakeups = sweep.second;
  pointer.move(5, 5);
  pointer.sync();

  program.process().signal(SIGTERM);
  run.exitedOnSigterm = program.process().waitForExit(5000ms);
  return run;
}

// wvkbd (wvkbd-mobintl), the general-purpose layer-shell keyboard of wlroots desktops, as
// its user starts it: its start, memory and CPU, on a fresh sway of its own. Its clicks
// are not timed (it has none of the panel's letters).
Run measureWvkbd(double cpuSeconds) {
  Run run;
  WaylandDesktop desktop;
  VirtualPointer pointer(desktop, /*withStamps=*/false);
  pointer.move(5, 5);
  pointer.sync();
  const Screenshot before = desktop.screenshot();
  std::optional<OutputFrames> frames(std::in_place, desktop, Rect{});
  const auto started = Clock::now();
  UserProcess program(desktop, {"wvkbd-mobintl"});
  run.firstFrameMs = frames->settledPicture(started, [&] { return !program.exited(); });
  frames.reset();
  if (run.firstFrameMs < 0) {
    run.failure = "wvkbd did not settle: " + program.errors();
    return run;
  }
  const pid_t pid = program.pid();
  run.rssMb = kbField(readFile("/proc/" + std::to_string(pid) + "/status"), "VmRSS:") / 1024;
  run.pssMb = kbField(readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"), "\nPss:") / 1024;
  const Rect keyboard = changedArea(before, desktop.screenshot());
  if (keyboard.empty()) {
    run.failure = "wvkbd showed nothing";
    return run;
  }
  waitUntil([] { return false; }, 1500ms);
  const auto idle = cpuOver(pid, cpuSeconds, [](double) {});
  run.idleCpuPercent = idle.first;
  run.idleWakeups = idle.second;
  // Along its middle three rows of keys.
  const auto sweep = cpuOver(pid, cpuSeconds, sweepAlong(pointer, keyboard, {0.3, 0.5, 0.7}));
  run.sweepCpuPercent = sweep.first;
  run.sweepWakeups = sweep.second;
  pointer.move(5, 5);
  pointer.sync();
  program.signal(SIGTERM);
  run.exitedOnSigterm = program.waitForExit(5000ms);
  return run;
}

// median (min–max) of the values that are known (not negative).
std::string figure(const std::vector<double>& all) {
  std::vector<double> values;
  for (double v : all) {
    if (v >= 0) values.push_back(v);
  }
  if (values.empty()) return "–";
  const double low = *std::min_element(values.begin(), values.end());
  const double high = *std::max_element(values.begin(), values.end());
  if (low == high) return formatValue(low);
  return formatValue(median(values)) + " (" + formatValue(low) + "–" + formatValue(high) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  int runs = 3, clicks = 50;
  double cpuSeconds = 10;
  bool markdown = false, withPeer = true, timeline = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "desktop_bench_wayland: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--runs") {
      runs = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--clicks") {
      clicks = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--cpu-seconds") {
      cpuSeconds = std::max(0.5, std::atof(next().c_str()));
    } else if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--no-peer") {
      withPeer = false;
    } else if (arg == "--timeline") {
      timeline = true;
      withPeer = false;
    } else {
      std::fprintf(stderr,
                   "usage: desktop_bench_wayland [--runs N] [--clicks N] [--cpu-seconds S] "
                   "[--no-peer] [--timeline] [--markdown]\n");
      return 2;
    }
  }
  if (auto why = WaylandDesktop::unavailable()) {
    std::fprintf(stderr, "desktop_bench_wayland: %s\n", why->c_str());
    return 1;
  }

  if (withPeer && std::system("command -v wvkbd-mobintl >/dev/null") != 0) {
    std::fprintf(stderr,
                 "desktop_bench_wayland: wvkbd is not installed (Debian package wvkbd); "
                 "--no-peer measures Kelvanu alone\n");
    return 1;
  }
  std::vector<Run> results, peers;
  for (int r = 0; r < runs; ++r) {
    std::fprintf(stderr, "run %d/%d: kelvanu on sway ...", r + 1, runs);
    std::fflush(stderr);
    Run run;
    try {
      run = measure(clicks, cpuSeconds, timeline);
    } catch (const std::exception& error) {
      run.failure = error.what();
    }
    std::fprintf(stderr,
                 " first frame %.0f ms, rss %.1f MB, click median %.3f ms, sweep %.2f %% "
                 "%.0f/s%s%s\n",
                 run.firstFrameMs, run.rssMb, median(run.latencies), run.sweepCpuPercent,
                 run.sweepWakeups, run.failure.empty() ? "" : ", FAILED: ", run.failure.c_str());
    results.push_back(std::move(run));
    if (!withPeer) continue;
    std::fprintf(stderr, "run %d/%d: wvkbd on sway ...", r + 1, runs);
    std::fflush(stderr);
    Run peer;
    try {
      peer = measureWvkbd(cpuSeconds);
    } catch (const std::exception& error) {
      peer.failure = error.what();
    }
    std::fprintf(stderr, " first frame %.0f ms, rss %.1f MB%s%s\n", peer.firstFrameMs, peer.rssMb,
                 peer.failure.empty() ? "" : ", FAILED: ", peer.failure.c_str());
    peers.push_back(std::move(peer));
  }

  auto valuesOf = [](const std::vector<Run>& of, const std::function<double(const Run&)>& value) {
    std::vector<double> values;
    for (const Run& run : of) values.push_back(value(run));
    return values;
  };
  std::vector<double> latencies;
  for (const Run& run : results) {
    latencies.insert(latencies.end(), run.latencies.begin(), run.latencies.end());
  }
  // A measure: its name, and its value in a run (nullptr: the clicks' figures, Kelvanu only).
  struct Row {
    std::string name;
    std::function<double(const Run&)> value;
    std::string clicks;
  };
  const std::vector<Row> rows = {
      {"start to first frame on screen (ms)", [](const Run& r) { return r.firstFrameMs; }, ""},
      {"resident memory at 2 s (MB)", [](const Run& r) { return r.rssMb; }, ""},
      {"proportional set size at 2 s (MB)", [](const Run& r) { return r.pssMb; }, ""},
      {"release to key press at the entry, median (ms)", nullptr, formatValue(median(latencies))},
      {"release to key press at the entry, p95 (ms)", nullptr,
       formatValue(percentile(latencies, 95))},
      {"release to key press at the entry, max (ms)", nullptr,
       latencies.empty() ? "–"
                         : formatValue(*std::max_element(latencies.begin(), latencies.end()))},
      {"letters wrong or lost", nullptr,
       figure(
           valuesOf(results, [](const Run& r) { return double(r.wrongLetters + r.lostLetters); }))},
      {"CPU while idle (% of a core)", [](const Run& r) { return r.idleCpuPercent; }, ""},
      {"wake-ups while idle (/s)", [](const Run& r) { return r.idleWakeups; }, ""},
      {"CPU while the pointer sweeps the keys (% of a core)",
       [](const Run& r) { return r.sweepCpuPercent; }, ""},
      {"wake-ups while the pointer sweeps the keys (/s)",
       [](const Run& r) { return r.sweepWakeups; }, ""},
  };
  auto medianOf = [](std::vector<double> values) {
    std::erase_if(values, [](double v) { return v < 0; });
    return values.empty() ? -1.0 : median(values);
  };

  std::printf("%d runs on headless sway, %d timed clicks each, CPU over %.0f s\n", runs, clicks,
              cpuSeconds);
  std::vector<std::vector<std::string>> table;
  table.push_back(withPeer ? std::vector<std::string>{"measure", "kelvanu (Wayland)", "wvkbd",
                                                      "kelvanu / wvkbd"}
                           : std::vector<std::string>{"measure", "kelvanu (Wayland)"});
  for (const Row& row : rows) {
    std::vector<std::string> cells = {row.name};
    if (!row.value) {
      cells.push_back(row.clicks);
      if (withPeer) cells.insert(cells.end(), {"–", "–"});
    } else {
      cells.push_back(figure(valuesOf(results, row.value)));
      if (withPeer) {
        cells.push_back(figure(valuesOf(peers, row.value)));
        const double ours = medianOf(valuesOf(results, row.value));
        const double theirs = medianOf(valuesOf(peers, row.value));
        cells.push_back(ours < 0 || theirs < 0 ? "–"
                        : theirs == 0          ? (ours == 0 ? "1" : "∞")
                                               : formatValue(ours / theirs));
      }
    }
    table.push_back(cells);
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::string line;
    for (const std::string& cell : table[i]) {
      line += markdown ? "| " + cell + " " : cell + "  ";
    }
    std::printf("%s%s\n", line.c_str(), markdown ? "|" : "");
    if (markdown && i == 0) {
      std::string rule;
      for (std::size_t c = 0; c < table[i].size(); ++c) rule += "| --- ";
      std::printf("%s|\n", rule.c_str());
    }
  }
  int failed = 0, killed = 0;
  for (const std::vector<Run>* of : {&results, &peers}) {
    for (const Run& run : *of) {
      if (!run.failure.empty()) ++failed;
      if (run.failure.empty() && !run.exitedOnSigterm) ++killed;
    }
  }
  if (killed > 0) std::printf("note: SIGTERM did not end it in 5 s in %d runs\n", killed);
  std::printf("figures: median (min–max) over the runs; click latency over every timed click\n");
  return failed > 0 ? 1 : 0;
}

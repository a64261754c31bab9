// SPDX-License-Identifier: GPL-3.0-or-later
// Fontconfig keeps its configuration and font caches for the life of the process and
// never frees them at exit; the leak checker would report them after any test that lays
// out text.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 backend's readers of properties, monitors and resources, fed the values a
// hostile or broken client can put on the root window. No server needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/property_readers.h"
#include "platform/x11/screen_geometry.h"

#include <X11/X.h>
#include <X11/Xatom.h>

namespace {

using platform::x11::DeviceRect;
using platform::x11::MonitorReport;
using platform::x11::PropertyBytes;

// A 32-bit property as Xlib hands it over: one long per item, sign-extended.
struct LongProperty {
  // The item values are kept whatever `format` says, so a test can pair full 32-bit items with a
  // format of 8 or 16 and check that the reader refuses it.
  LongProperty(unsigned long type, std::vector<std::int64_t> values, int format = 32)
      : type(type), format(format) {
    // On a platform with 64-bit long, -1 becomes 64 set bits here, the same shape Xlib gives to
    // 0xFFFFFFFF on the wire.
    for (std::int64_t value : values) items.push_back(static_cast<unsigned long>(value));
  }
  // The result borrows `items`, so it is valid only while this object lives and the vector is not
  // changed. A temporary LongProperty inside an EXPECT_EQ is fine, since it lasts to the end of
  // the full expression. An empty property gives a null pointer with a count of 0.
  PropertyBytes bytes() const {
    return {.type = type,
            .format = format,
            .count = items.size(),
            .data = items.empty() ? nullptr : reinterpret_cast<const unsigned char*>(items.data())};
  }
  unsigned long type;
  int format;
  std::vector<unsigned long> items;
};

const DeviceRect kRoot{0, 0, 1280, 800};

// Two inputs are judged separately. A bad current desktop costs only the choice of desktop, and
// the first rectangle is used. A bad work area has nothing to fall back on, so the answer is
// nullopt.
TEST(X11PropertyReaders, WorkAreaSurvivesHostileDesktopsAndRectangles) {
  // Four values per desktop: x, y, width, height. Desktop 1 starts at item 1 * 4 = 4, which gives
  // 100,0 1180x800.
  const std::vector<std::int64_t> twoDesktops = {0, 24, 1280, 776, 100, 0, 1180, 800};
  struct Case {
    const char* name;
    LongProperty workArea;
    LongProperty current;
    std::optional<DeviceRect> expected;
  };
  // The index 0x40000000 is here because 0x40000000 * 4 is 2^32, which is 0 in 32-bit arithmetic
  // and would pass a careless bounds check. In the negative origin case the right edge is -100 +
  // 1380 = 1280 and the bottom is -50 + 850 = 800, so the cut leaves exactly the root.
  const std::vector<Case> cases = {
      {"current desktop",
       {XA_CARDINAL, twoDesktops},
       {XA_CARDINAL, {1}},
       DeviceRect{100, 0, 1180, 800}},
      {"no current desktop",
       {XA_CARDINAL, twoDesktops},
       {XA_CARDINAL, {}},
       DeviceRect{0, 24, 1280, 776}},
      // Xlib widens 0xFFFFFFFF to all ones: (index + 1) * 4 would wrap to 0.
      {"desktop 0xFFFFFFFF",
       {XA_CARDINAL, twoDesktops},
       {XA_CARDINAL, {-1}},
       DeviceRect{0, 24, 1280, 776}},
      {"desktop past the list",
       {XA_CARDINAL, twoDesktops},
       {XA_CARDINAL, {2}},
       DeviceRect{0, 24, 1280, 776}},
      {"desktop 0x40000000",
       {XA_CARDINAL, twoDesktops},
       {XA_CARDINAL, {0x40000000}},
       DeviceRect{0, 24, 1280, 776}},
      {"current desktop of the wrong type",
       {XA_CARDINAL, twoDesktops},
       {XA_ATOM, {1}},
       DeviceRect{0, 24, 1280, 776}},
      {"fewer than four values", {XA_CARDINAL, {0, 0, 100}}, {XA_CARDINAL, {0}}, std::nullopt},
      {"wrong type", {XA_STRING, twoDesktops}, {XA_CARDINAL, {0}}, std::nullopt},
      {"wrong format", {XA_CARDINAL, twoDesktops, 16}, {XA_CARDINAL, {0}}, std::nullopt},
      {"zero size", {XA_CARDINAL, {0, 0, 0, 0}}, {XA_CARDINAL, {0}}, std::nullopt},
      {"size beyond X",
       {XA_CARDINAL, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}},
       {XA_CARDINAL, {0}},
       std::nullopt},
      {"negative origin, cut to the root",
       {XA_CARDINAL, {-100, -50, 1380, 850}},
       {XA_CARDINAL, {0}},
       DeviceRect{0, 0, 1280, 800}},
      {"off the root window",
       {XA_CARDINAL, {30000, 30000, 100, 100}},
       {XA_CARDINAL, {0}},
       std::nullopt},
      {"near the coordinate limits",
       {XA_CARDINAL, {0x7FFFFFFF, 0x7FFFFFFF, 32767, 32767}},
       {XA_CARDINAL, {0}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workAreaOf(c.workArea.bytes(), c.current.bytes(), kRoot), c.expected) << c.name;
  }
}

// The result is never empty in these cases: when no report has an area on the root, the root
// itself stands in as the one monitor.
TEST(X11PropertyReaders, MonitorsOffTheRootWindowAreDroppedOrCut) {
  struct Case {
    const char* name;
    std::vector<MonitorReport> reports;
    std::vector<DeviceRect> expected;
  };
  // A primary monitor goes to the front and the rest keep their order. Being primary does not save
  // a monitor that lies off the root. The 40000 wide report runs from -500 to 39500, so it covers
  // the root and is cut to it.
  const std::vector<Case> cases = {
      {"two monitors, primary second",
       {{0, 0, 640, 800, false}, {640, 0, 640, 800, true}},
       {{640, 0, 640, 800}, {0, 0, 640, 800}}},
      {"a 1 x 1 primary at 30000,30000", {{30000, 30000, 1, 1, true}}, {kRoot}},
      {"a primary off the root beside a real one",
       {{0, 0, 1280, 800, false}, {30000, 30000, 1920, 1080, true}},
       {{0, 0, 1280, 800}}},
      {"larger than the root", {{-500, -500, 40000, 40000, true}}, {kRoot}},
      {"empty and negative sizes", {{0, 0, 0, 800, true}, {0, 0, -5, -5, false}}, {kRoot}},
      {"none at all", {}, {kRoot}},
      {"two primaries: the first wins",
       {{0, 0, 640, 800, true}, {640, 0, 640, 800, true}},
       {{0, 0, 640, 800}, {640, 0, 640, 800}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monitorsOf(c.reports, kRoot), c.expected) << c.name;
  }
}

TEST(X11PropertyReaders, GeometryOffEveryScreenIsBroughtOntoOne) {
  // Side by side, the two screens reach x = 3200, and the second one reaches y = 1080.
  const std::vector<DeviceRect> monitors = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
  struct Case {
    const char* name;
    DeviceRect rect;
    DeviceRect expected;
  };
  // A window moved back keeps its size and leaves 32 pixels showing on each axis it had left. To
  // the right that is 3200 - 32 = 3168, and to the bottom 1080 - 32 = 1048. To the left it is 32 -
  // 490 = -458, and to the top 32 - 185 = -153. At the int limits a plain x + width would
  // overflow. The lowest int is written as a subtraction because 2147483648 does not fit an int.
  const std::vector<Case> cases = {
      {"on a screen", {395, 307, 490, 185}, {395, 307, 490, 185}},
      {"partly off, enough showing", {1200, 700, 490, 185}, {1200, 700, 490, 185}},
      {"far off to the bottom right", {11900, 28048, 490, 185}, {3168, 1048, 490, 185}},
      {"far off to the top left", {-30000, -30000, 490, 185}, {-458, -153, 490, 185}},
      {"at the int limits", {2147483647, -2147483647 - 1, 490, 185}, {3168, -153, 490, 185}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::x11::keptOnScreen(c.rect, monitors), c.expected) << c.name;
  }
}

TEST(X11PropertyReaders, WindowIdsAndCardinalsAreCheckedBeforeUse) {
  using platform::x11::firstCardinalOf;
  using platform::x11::windowOf;
  // The property's type has to match the type asked for; the same number stored as XA_CARDINAL is
  // refused below.
  EXPECT_EQ(windowOf(LongProperty(XA_WINDOW, {0x1200003}).bytes(), XA_WINDOW), 0x1200003ul);
  EXPECT_EQ(windowOf(LongProperty(XA_WINDOW, {0}).bytes(), XA_WINDOW), std::nullopt);
  // X resource ids leave the top three bits clear, so a value with all bits set cannot name a
  // window.
  EXPECT_EQ(windowOf(LongProperty(XA_WINDOW, {-1}).bytes(), XA_WINDOW), std::nullopt)
      << "not a resource id";
  EXPECT_EQ(windowOf(LongProperty(XA_CARDINAL, {0x1200003}).bytes(), XA_WINDOW), std::nullopt);
  EXPECT_EQ(windowOf(LongProperty(XA_WINDOW, {}).bytes(), XA_WINDOW), std::nullopt);
  EXPECT_EQ(firstCardinalOf(LongProperty(XA_CARDINAL, {-1}).bytes(), XA_CARDINAL), 0xFFFFFFFFu)
      << "cut back to the 32 bits the server sent";
  // Type and value are fine here; the format of 8 alone makes the reader refuse it.
  EXPECT_EQ(firstCardinalOf(LongProperty(XA_CARDINAL, {7}, 8).bytes(), XA_CARDINAL), std::nullopt);
}

TEST(X11PropertyReaders, ReadsXftDpiWithTheResourceManagerAndRoundsTheScale) {
  using platform::x11::scaleForDpi;
  using platform::x11::xftDpiOf;
  struct Case {
    std::string resources;
    std::optional<double> dpi;
  };
  // The whole value has to be a plausible number, so trailing words, negatives, nan and 1e308 give
  // nothing. The looser name "*dpi" matches too, and of two equal names the later line wins. The
  // string with an embedded NUL needs its explicit length of 25, or the constructor would stop at
  // the NUL itself and the second entry would never reach the reader.
  const std::vector<Case> cases = {
      {"Xft.dpi:\t96\n", 96.0},
      {"Xcursor.size: 24\nXft.dpi: 144\n", 144.0},
      {"  Xft.dpi :192", 192.0},
      {"*dpi: 120\n", 120.0},
      {"Xft.dpi: 96\nXft.dpi: 192\n", 192.0},
      {"! a comment\nXft.dpi:\\\n 120\n", std::nullopt},
      {"Xft.dpiX: 10\n", std::nullopt},
      {"Xft.dpi:\tlots\n", std::nullopt},
      {"Xft.dpi: 96 dots\n", std::nullopt},
      {"Xft.dpi: -5\n", std::nullopt},
      {"Xft.dpi: 1e308\n", std::nullopt},
      {"Xft.dpi: nan\n", std::nullopt},
      {std::string("Xft.dpi: 96\0Xft.dpi: 192\n", 25), 96.0},
      {"", std::nullopt},
      {std::string(100000, ':'), std::nullopt},
      {"Xft.dpi: 120\n\xff\xff\xff\xff: \xff\xff\n", 120.0},
      {"caf\xc3\xa9.name: x\nXft.dpi: 144\n", 144.0},
  };
  for (const Case& c : cases) {
    // The cut keeps a failure message short for the entry of 100000 colons.
    EXPECT_EQ(xftDpiOf(c.resources), c.dpi) << c.resources.substr(0, 40);
  }
  struct Scale {
    double dpi, scale;
  };
  // The scale is dpi / 96, rounded and held between 1 and 8. 97 / 96 is about 1.01 and becomes
  // 1.0, 72 / 96 = 0.75 is raised to 1.0, and 10000 / 96 is about 104 and is capped at 8.0.
  for (const Scale& s : {Scale{96, 1.0}, Scale{97, 1.0}, Scale{120, 1.25}, Scale{144, 1.5},
                         Scale{192, 2.0}, Scale{72, 1.0}, Scale{0, 1.0}, Scale{10000, 8.0}}) {
    EXPECT_EQ(scaleForDpi(s.dpi), s.scale) << s.dpi;
  }
}

TEST(X11ScreenGeometry, WorkAreaIsCutToTheMonitor) {
  using platform::x11::monitorWorkArea;
  const DeviceRect right{1920, 0, 1280, 1024};
  // The monitor spans y from 0 to 1024 and the work area from 32 to 1080. They share 32 to 1024, a
  // height of 992.
  EXPECT_EQ(monitorWorkArea(right, DeviceRect{0, 32, 3200, 1048}),
            (DeviceRect{1920, 32, 1280, 992}));
  EXPECT_EQ(monitorWorkArea(right, std::nullopt), right);
  // This work area ends at x = 1920, just where the monitor begins, so the two touch but share no
  // pixel.
  EXPECT_EQ(monitorWorkArea(right, DeviceRect{0, 0, 1920, 1080}), right)
      << "a work area that misses the monitor leaves it whole";
}

}  // namespace

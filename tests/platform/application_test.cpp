// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/class_registry.h"
#include "platform/fatal_failure.h"
#include "platform/run_loop.h"
#include "platform/window.h"
#include "tests/platform/end_like_the_program.h"
#include "tests/platform/platform_test_support.h"

namespace platform::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs launch() on bundles written to disk and checks its status, its error line and the objects
// it makes, then tests the property list reader and the library check by themselves. Two classes
// registered by name are created when an interface file names them, and both write what happens to
// them into one shared log, which ApplicationTest empties before each test. Bundles that must end
// the program run in a child process under EXPECT_EXIT. The tests of how a run ends post their
// reports before calling launch(), because the run loop turns only inside it.
std::vector<std::string>& launchLog() {
  static std::vector<std::string> log;
  return log;
}

class LoggingDelegate : public NSApplicationDelegate {
 public:
  bool setOutlet(std::string_view name, std::shared_ptr<NSObject> target) override {
    // Returning false is how a class says that it has no such outlet. The UnknownOutlet case below
    // relies on it for its "has no outlet" line.
    if (name != "window") return false;
    // A target that is not a window gives an empty pointer here, yet the outlet counts as known.
    // The launch line in the log then says "without window".
    window = std::dynamic_pointer_cast<NSWindow>(target);
    launchLog().push_back("outlet window");
    return true;
  }
  void awakeFromNib() override { launchLog().push_back("delegate awake"); }
  void applicationDidFinishLaunching(const NSNotification& notification) override {
    launchLog().push_back("launched " + notification.name +
                          (window.lock() ? " with window" : " without window"));
  }
  bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) override { return true; }

  // Weak, so the delegate does not keep the window alive. That the log says "with window"
  // therefore shows that the application itself holds it.
  std::weak_ptr<NSWindow> window;
};

class LoggingPanel : public NSPanel {
 public:
  void awakeFromNib() override {
    launchLog().push_back("panel awake, frame " + std::to_string(int(frame().size.width)) + "x" +
                          std::to_string(int(frame().size.height)));
  }
  // A panel that refuses to become key can be shown at launch without taking the keyboard focus,
  // which the first test checks.
  bool canBecomeKeyWindow() override { return false; }
};

// Built during static initialization, so both names are known before any test launches. The text
// must match the `class=` values of the interface files, as that is the only link between them and
// these types.
const ClassRegistration<LoggingDelegate> kDelegateClass{"LoggingDelegate"};
const ClassRegistration<LoggingPanel> kPanelClass{"LoggingPanel"};

// The frame is x, y, width and height, so 460 and 560 are the size that the panel logs when it
// wakes. The delegate and outlet lines refer by id to the two objects declared above them.
constexpr char kGoodNib[] = R"(# the test application
object id=delegate class=LoggingDelegate
window id=panel class=LoggingPanel frame=10,20,460,560 style=0xb title="Test panel" visible=yes
delegate id=delegate
outlet source=delegate name=window target=panel
)";

class ApplicationTest : public PlatformTest {
 protected:
  // The log is a function's static and outlives a test, so lines of an earlier launch would
  // otherwise be compared too.
  ApplicationTest() { launchLog().clear(); }
};

TEST_F(ApplicationTest, LoadsObjectsConnectsOutletsAndAwakesThemBeforeLaunching) {
  makeBundle();
  writeFile("Info.plist", plistNaming("Main.nib"));
  writeFile("Main.nib", kGoodNib);

  EXPECT_EQ(launch(), 0);

  // The exact order matters: the outlet is connected before anything wakes, so awakeFromNib() may
  // use it. Objects then wake in the order of the file, and the launch notification comes last.
  EXPECT_THAT(launchLog(),
              ElementsAre("outlet window", "delegate awake", "panel awake, frame 460x560",
                          "launched NSApplicationDidFinishLaunchingNotification with window"));
  auto delegate = std::dynamic_pointer_cast<LoggingDelegate>(NSApp().delegate());
  ASSERT_TRUE(delegate);
  auto window = delegate->window.lock();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame(), NSMakeRect(10, 20, 460, 560));
  EXPECT_EQ(window->styleMask(), 0xbu);
  EXPECT_EQ(window->title(), "Test panel");
  // Shown at launch, but a panel that cannot become key leaves the focus alone.
  EXPECT_TRUE(desk.windowOf(*window).isVisible());
  EXPECT_FALSE(window->isKeyWindow());
  // The delegate and the panel; the delegate and outlet lines of the interface file create no
  // objects.
  EXPECT_EQ(NSApp().topLevelObjects().size(), 2u);
}

// The error line each broken bundle must give: the file and the fault, on one line.
struct BrokenBundle {
  // Also becomes the last part of the test's name, so it may hold only letters and digits and must
  // differ from the other cases.
  const char* name;
  const char* plist;  // null: no property list at all
  const char* nib;    // null: no interface file
  // Relative to the bundle's folder. It is the file that holds the fault, which may be another
  // than the one the fault speaks of.
  const char* expectedFile;
  const char* expectedFault;
};

class BrokenBundleTest : public PlatformTest, public ::testing::WithParamInterface<BrokenBundle> {};

TEST_P(BrokenBundleTest, PrintsOneLineNamingTheFileAndExitsWithStatusOne) {
  const BrokenBundle& bundle = GetParam();
  auto dir = makeBundle();
  if (bundle.plist) writeFile("Info.plist", bundle.plist);
  if (bundle.nib) writeFile("Main.nib", bundle.nib);
  std::string file = (dir / bundle.expectedFile).string();

  // A single newline that is also the last character means one complete line, with nothing before
  // or after it.
  auto oneLineNaming = [&](const std::string& output) {
    return output.starts_with("kelvanu: " + file + ": ") &&
           output.find(bundle.expectedFault) != std::string::npos &&
           std::count(output.begin(), output.end(), '\n') == 1 && output.ends_with('\n');
  };
  // launch() runs in the child process, so ending the program there leaves the test going. Truly()
  // receives the child's whole standard error.
  EXPECT_EXIT(platform::testing::endLikeTheProgram(launch()), ::testing::ExitedWithCode(1),
              ::testing::Truly(oneLineNaming));
}

// At namespace scope because the cases below keep pointers from its c_str(), which must stay valid
// until the tests have run.
const std::string kPlist = PlatformTest::plistNaming("Main.nib");

// The cases follow the launch: property list, UI library, then interface file. Those with a faulty
// property list get the good interface file, so it cannot be the cause of the error. A file name
// that leads out of the bundle is reported against Info.plist, where it is written. For a repeated
// id, the line named is that of the second use. In the case with control bytes, 0x1b, 0x9b and
// 0xff each become "?", while the valid UTF-8 pair c3 a9 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenBundleTest,
    ::testing::Values(
        BrokenBundle{"NoPropertyList", nullptr, kGoodNib, "Info.plist", "missing"},
        BrokenBundle{"TruncatedPropertyList", "<plist><dict><key>NSMainNibFile</key>", kGoodNib,
                     "Info.plist", "line 1:"},
        BrokenBundle{"PropertyListWithoutInterfaceFile",
                     "<plist><dict><key>Other</key><string>x</string></dict></plist>", kGoodNib,
                     "Info.plist", "no NSMainNibFile entry"},
        BrokenBundle{"InterfaceFileOutsideBundle",
                     "<plist><dict><key>NSMainNibFile</key><string>../Main.nib</string></dict>"
                     "</plist>",
                     kGoodNib, "Info.plist", "not a file name inside the bundle"},
        BrokenBundle{"MissingUILibrary",
                     "<plist><dict><key>NSMainNibFile</key><string>Main.nib</string>"
                     "<key>KelvanuUILibrary</key><string>libApp.so</string></dict></plist>",
                     kGoodNib, "libApp.so", "missing"},
        BrokenBundle{"NoInterfaceFile", kPlist.c_str(), nullptr, "Main.nib", "missing"},
        BrokenBundle{"EmptyInterfaceFile", kPlist.c_str(), "# nothing\n", "Main.nib",
                     "declares no objects"},
        BrokenBundle{"UnknownKeyword", kPlist.c_str(), "object id=a class=NSObject\nobjekt id=b\n",
                     "Main.nib", "line 2: unknown keyword \"objekt\""},
        BrokenBundle{"UnknownClass", kPlist.c_str(), "object id=a class=NoSuchClass\n", "Main.nib",
                     "line 1: unknown class \"NoSuchClass\""},
        // The file's bytes are quoted, but never a control sequence or a byte that is
        // not UTF-8.
        BrokenBundle{"UnknownClassWithControlBytes", kPlist.c_str(),
                     "object id=a class=No\x1b[2J\x9b\xc3\xa9\xff\n", "Main.nib",
                     "line 1: unknown class \"No?[2J?\xc3\xa9?\""},
        BrokenBundle{"WindowOfANonWindowClass", kPlist.c_str(),
                     "window id=w class=LoggingDelegate frame=0,0,10,10\n", "Main.nib",
                     "is not a window"},
        BrokenBundle{"BadFrame", kPlist.c_str(), "window id=w class=NSPanel frame=0,0,ten,10\n",
                     "Main.nib", "line 1: frame \"0,0,ten,10\""},
        BrokenBundle{"DuplicateId", kPlist.c_str(),
                     "object id=a class=NSObject\nobject id=a class=NSObject\n", "Main.nib",
                     "line 2: id \"a\" is used twice"},
        BrokenBundle{"OutletToUnknownObject", kPlist.c_str(),
                     "object id=d class=LoggingDelegate\noutlet source=d name=window target=w\n",
                     "Main.nib", "line 2: no object has the id \"w\""},
        BrokenBundle{"UnknownOutlet", kPlist.c_str(),
                     "object id=d class=LoggingDelegate\nwindow id=w class=NSPanel "
                     "frame=0,0,10,10\noutlet source=d name=mainWindow target=w\n",
                     "Main.nib", "line 3: class \"LoggingDelegate\" has no outlet \"mainWindow\""},
        BrokenBundle{"DelegateThatIsNotADelegate", kPlist.c_str(),
                     "object id=o class=NSObject\ndelegate id=o\n", "Main.nib",
                     "line 2: object \"o\" is not an application delegate"},
        BrokenBundle{"UnterminatedQuote", kPlist.c_str(),
                     "window id=w class=NSPanel frame=0,0,1,1 title=\"Kel\n", "Main.nib",
                     "line 1: unterminated quoted value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyListTest, ReadsTheSubsetAndDecodesEntities) {
  auto parsed = parsePropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- the program's bundle -->
<dict>
  <key>NSMainNibFile</key><string>Main.nib</string>
  <key>Name</key><string>A &amp; B &lt;c&gt;</string>
  <key>Flag</key><true/>
  <key>Count</key><integer>3</integer>
</dict>
</plist>
)");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // All values come back as strings whatever their element: `<true/>` gives "true" and the integer
  // gives "3". The XML declaration, the DOCTYPE and the comment leave no entries.
  EXPECT_EQ(parsed.entries.at("NSMainNibFile"), "Main.nib");
  EXPECT_EQ(parsed.entries.at("Name"), "A & B <c>");
  EXPECT_EQ(parsed.entries.at("Flag"), "true");
  EXPECT_EQ(parsed.entries.at("Count"), "3");
}

// The engine library this test runs with: a whole shared library for this machine.
std::string engineLibraryPath() {
  // dladdr() tells which loaded file holds an address. checkLibraryFile() is itself part of the
  // engine library, so its address leads to that library's path.
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&checkLibraryFile), &info), 0);
  return info.dli_fname;
}

std::string readWhole(const std::string& path) {
  // A file that cannot be opened gives an empty string and no error, which is why LibraryCheckTest
  // checks the size before using the bytes.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `library` with the ELF header's bytes at `offset` replaced by `value`.
template <class T>
std::string patched(std::string library, std::size_t offset, T value) {
  // Works on its own copy, so the caller's bytes stay as they were. The type T sets how many bytes
  // are replaced and must match the header field's width; offset plus that width must lie within
  // the string.
  std::memcpy(library.data() + offset, &value, sizeof value);
  return library;
}

TEST(LibraryCheckTest, FindsADamagedLibraryBeforeItIsMapped) {
  const std::string good = readWhole(engineLibraryPath());
  // Also makes sure that cutting the file to 100,000 bytes really shortens it, and that the
  // headers read below are there.
  ASSERT_GT(good.size(), 200'000u);
  // Points into `good`, so that string must not change while the cases are being built from the
  // header.
  const ElfW(Ehdr)& header = *reinterpret_cast<const ElfW(Ehdr)*>(good.data());
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;  // null: the file is good
  };
  // The damaged copies break one thing each, so the message must come from that check. Offsets
  // near the top of the range test for wrapping: with 64-bit headers, 2^64 - 9 plus one 56-byte
  // program header wraps round to 47, which would look like a place inside the file. The section
  // header case starts exactly at the file's end, where no header fits. The text is longer than an
  // ELF header, so it is refused for its content and not for its length.
  const Case cases[] = {
      {"the library itself", good, nullptr},
      {"truncated to 100 kB", good.substr(0, 100'000), "truncated or damaged"},
      {"truncated inside its header", good.substr(0, 40), "too short"},
      {"empty", "", "too short"},
      {"text with raw bytes", std::string("\x1b[31m\xff\xfe not a library") + std::string(64, 'x'),
       "no ELF header"},
      {"another class", patched<unsigned char>(good, EI_CLASS, ELFCLASS32),
       "another kind of machine"},
      {"another machine", patched<ElfW(Half)>(good, offsetof(ElfW(Ehdr), e_machine), EM_S390),
       "another kind of machine"},
      {"a program, not a library", patched<ElfW(Half)>(good, offsetof(ElfW(Ehdr), e_type), ET_EXEC),
       "not a shared library"},
      {"program headers past the end",
       patched<ElfW(Off)>(good, offsetof(ElfW(Ehdr), e_phoff), ~ElfW(Off){0} - 8),
       "program headers run past the end"},
      {"a huge number of program headers",
       patched<ElfW(Half)>(good, offsetof(ElfW(Ehdr), e_phnum), 0xffff),
       "program headers are not valid"},
      {"section headers past the end",
       patched<ElfW(Off)>(good, offsetof(ElfW(Ehdr), e_shoff), good.size()),
       "section headers run past the end"},
      {"a segment past the end",
       patched<ElfW(Off)>(good, header.e_phoff + offsetof(ElfW(Phdr), p_offset),
                          ~ElfW(Off){0} - 16),
       "runs past the end of the file"},
  };
  const auto file = std::filesystem::temp_directory_path() / "kelvanu-library-check.so";
  for (const Case& c : cases) {
    // The temporary stream is closed at the end of this statement, so all the bytes are in the
    // file before it is checked.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    const Status checked = checkLibraryFile(file.string());
    if (!c.fault) {
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error();
      continue;
    }
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_TRUE(checked.error().starts_with(file.string() + ": "))
        << c.name << ": " << checked.error();
    EXPECT_THAT(checked.error(), HasSubstr(c.fault)) << c.name;
    // The text case starts with such bytes; a message quoting the file must not pass them on to a
    // terminal.
    EXPECT_EQ(checked.error().find('\xff'), std::string::npos) << c.name;
    EXPECT_EQ(checked.error().find('\x1b'), std::string::npos) << c.name;
  }
  std::filesystem::remove(file);
  // A path that does not exist is an error like the others, with a message of its own.
  EXPECT_THAT(checkLibraryFile("/nonexistent/libApp.so").error(), HasSubstr("missing"));
}

// What the run loop meets decides how the launch ends: the first report wins, so that a
// teardown meeting a window system that goes away too changes neither status nor reason.
struct RunEnd {
  const char* name;
  std::vector<std::pair<bool, std::string>> reports;  // {is a failure, reason}, in order
  int expectedStatus;
  // Empty when the run ended without a failure, just as expectedEnding is empty when a failure
  // came first.
  std::string expectedFailure;
  std::string expectedEnding;
};

class RunEndTest : public ApplicationTest, public ::testing::WithParamInterface<RunEnd> {};

TEST_P(RunEndTest, TheFirstReportDecidesTheStatusAndTheReason) {
  const RunEnd& end = GetParam();
  makeBundle();
  writeFile("Info.plist", plistNaming("Main.nib"));
  writeFile("Main.nib", kGoodNib);
  // Posted before launch(), so it waits in the queue until the launch has reached the run loop.
  runLoop().post([&] {
    // All reports are made within one call, so the second always finds the first already recorded.
    for (const auto& [isFailure, reason] : end.reports) {
      if (isFailure) {
        reportFatalFailure(reason);
      } else {
        reportEnding(reason);
      }
    }
  });

  EXPECT_EQ(launch(), end.expectedStatus);
  // Both texts are checked, as a report that comes too late must leave no trace: its reason stays
  // empty and the status does not change.
  EXPECT_EQ(fatalFailure(), end.expectedFailure);
  EXPECT_EQ(ending(), end.expectedEnding);
  EXPECT_TRUE(isRunEnding());
}

// Each kind of report alone, then both orders of the two. The same pair gives status 0 when the
// ending comes first and 1 when the failure does.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunEndTest,
    ::testing::Values(RunEnd{"Failure",
                             {{true, "lost the connection to the X server"}},
                             1,
                             "lost the connection to the X server",
                             ""},
                      RunEnd{"EndingIsNoFailure", {{false, "taken back"}}, 0, "", "taken back"},
                      RunEnd{"FailureDuringAnEndingsTeardownIsUnsaid",
                             {{false, "taken back"}, {true, "lost the connection to the X server"}},
                             0,
                             "",
                             "taken back"},
                      RunEnd{"EndingAfterAFailureKeepsTheFailure",
                             {{true, "lost the connection to the X server"}, {false, "taken back"}},
                             1,
                             "lost the connection to the X server",
                             ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, ATruncatedUILibraryEndsTheLaunchWithOneLineNamingIt) {
  auto dir = makeBundle();
  writeFile("Info.plist",
            "<plist><dict><key>NSMainNibFile</key><string>Main.nib</string>"
            "<key>KelvanuUILibrary</key><string>libApp.so</string></dict></plist>");
  writeFile("Main.nib", kGoodNib);
  // The first 100,000 bytes keep a valid ELF header, so the library is recognised as one and
  // refused for what was cut off.
  writeFile("libApp.so", readWhole(engineLibraryPath()).substr(0, 100'000));
  // Only the start of the line is fixed; the predicate below accepts any wording after "truncated"
  // as long as it stays on one line.
  const std::string expected = "kelvanu: " + (dir / "libApp.so").string() + ": truncated";
  EXPECT_EXIT(platform::testing::endLikeTheProgram(launch()), ::testing::ExitedWithCode(1),
              ::testing::Truly([&](const std::string& output) {
                return output.starts_with(expected) &&
                       std::count(output.begin(), output.end(), '\n') == 1;
              }));
}

}  // namespace
}  // namespace platform::testing

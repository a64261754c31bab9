// SPDX-License-Identifier: GPL-3.0-or-later
// Paragraphs laid out through the text module (Pango) and kept across starts: the kept
// form draws the same pixels as Pango's renderer, a kept file that is damaged or no
// longer holds is laid out again and written afresh, and the file's decoder takes no
// byte on trust.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/event_loop.h"
#include "engine/ui/cairo_canvas.h"
#include "engine/ui/constraints.h"
#include "engine/ui/kept_text_layouts.h"
#include "engine/ui/paragraph.h"
#include "engine/ui/text_layout_store.h"
#include "engine/ui/text_shaper.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A folder of the test's own for the kept file, and a loop for the store's writes; the
// store keeps nothing once the test ends.
class KeptTextTest : public ::testing::Test {
 protected:
  EventLoop loop{EventLoop::ClockKind::Virtual};

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvanu-kept-text-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    file = folder / "cache" / "text-layouts";
    keepTextLayoutsIn(file);
  }
  void TearDown() override {
    keepTextLayoutsIn({});
    fs::remove_all(folder);
  }
  // A later start: the store reads the file again.
  void restart() { keepTextLayoutsIn(file); }

  fs::path folder, file;
};

TextStyle resolved(TextStyle style) {
  return style.inheriting(kDefaultBodyTextStyle);
}

TEST_F(KeptTextTest, CourierNewResolvesToLiberationMonoWithEveryKeyLetter) {
  Paragraph paragraph("ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ",
                      resolved({.family = "Courier New", .size = 20, .weight = 600}));
  TextShaper* shaper = textShaper();
  ASSERT_NE(shaper, nullptr);
  const ShapedParagraph shaped = shaper->shape(paragraph.request(0, kInfinity), false);
  EXPECT_FALSE(shaped.paragraph.drawnByPango);
  EXPECT_TRUE(shaped.paragraph.missing.empty());
  // One run: no letter fell back to another font.
  ASSERT_EQ(shaped.paragraph.runs.size(), 1u);
  ASSERT_EQ(shaped.fonts.size(), 1u);
  EXPECT_NE(shaped.fonts[0].pattern.find("Liberation Mono"), std::string::npos)
      << shaped.fonts[0].pattern;
  EXPECT_NE(shaped.fonts[0].file.find("LiberationMono"), std::string::npos);
}

// A paragraph laid out through Pango, kept, and drawn at a later start from the kept form
// alone must give the pixels Pango's own renderer gives, wherever the text lands between
// device pixels; so must its drawing in the run that laid it out.
TEST_F(KeptTextTest, KeptFormDrawsWhatPangosRendererDrawsToTheByte) {
  struct Case {
    const char* text;
    TextStyle style;
    double maxWidth;
    bool drawnByPango;
  };
  const Case cases[] = {
      {"ŋ",
       {.family = "Courier New", .size = 20, .weight = 600, .color = 0xFF222222},
       kInfinity,
       false},
      {"X", {.size = 13, .weight = 700, .color = 0xFFFFFFFF}, kInfinity, false},
      // The caption, with letter spacing.
      {"Kelvanu",
       {.family = "Courier New", .size = 12, .weight = 700, .letterSpacing = 1},
       kInfinity,
       false},
      // Wrapped, centred lines with a line height.
      {"Cliquez sur les boutons pour insérer les caractères spéciaux dans votre texte",
       {.size = 13, .height = 1.35, .align = TextAlign::Center},
       180,
       false},
      // A character no font has: Pango draws a box, at every start.
      {"Cliquez \U0010FFFD spéciaux",
       {.size = 13, .height = 1.35, .align = TextAlign::Center},
       180,
       true},
  };
  TextShaper* shaper = textShaper();
  ASSERT_NE(shaper, nullptr);
  for (const Case& c : cases) {
    const TextStyle style = resolved(c.style);
    Paragraph cold(c.text, style);
    cold.layout(0, c.maxWidth);
    EXPECT_FALSE(cold.laidOutFromKeptText()) << c.text;
    // The store writes the file on the loop, after the frame that laid the text out.
    loop.runUntilIdle();
    restart();
    Paragraph warm(c.text, style);
    warm.layout(0, c.maxWidth);
    EXPECT_EQ(warm.laidOutFromKeptText(), !c.drawnByPango) << c.text;
    EXPECT_EQ(warm.drawnByPango(), c.drawnByPango) << c.text;
    EXPECT_EQ(warm.size(), cold.size()) << c.text;
    EXPECT_EQ(warm.layoutOffset(), cold.layoutOffset()) << c.text;

    ShapedParagraph reference = shaper->shape(cold.request(0, c.maxWidth), true);
    ASSERT_NE(reference.layout, nullptr);
    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
      for (Point origin : {Point{3, 4}, Point{3.37, 4.61}, Point{7.1, 2.0 / 3}}) {
        // The alpha of each pixel: Pango's renderer is given black, the canvas the style's
        // colour.
        auto render = [&](const Paragraph* paragraph) {
          cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 500, 200);
          cairo_t* cr = cairo_create(surface);
          {
            CairoCanvas canvas(cr, scale);
            if (paragraph != nullptr) {
              canvas.drawParagraph(*paragraph, origin);
            } else {
              const Point at = origin + cold.layoutOffset();
              cairo_set_source_rgb(cr, 0, 0, 0);
              cairo_move_to(cr, at.x, at.y);
              shaper->draw(reference.layout, cr);
            }
          }
          cairo_destroy(cr);
          cairo_surface_flush(surface);
          const auto* data = cairo_image_surface_get_data(surface);
          std::vector<unsigned char> alpha;
          for (int i = 3; i < 500 * 200 * 4; i += 4) alpha.push_back(data[i]);
          cairo_surface_destroy(surface);
          return alpha;
        };
        const auto throughPango = render(nullptr);
        EXPECT_EQ(render(&warm), throughPango)
            << c.text << " kept, at scale " << scale << ", " << origin.x << "," << origin.y;
        EXPECT_EQ(render(&cold), throughPango)
            << c.text << " just shaped, at scale " << scale << ", " << origin.x << "," << origin.y;
      }
    }
    shaper->release(reference.layout);
  }
}

// Whatever is wrong with the kept file, the paragraph is laid out again through Pango and
// a file that holds is written in its place, readable by the user alone.
TEST_F(KeptTextTest, ADamagedKeptFileIsLaidOutAgainAndWrittenAfresh) {
  const TextStyle style = resolved({.family = "Courier New", .size = 20, .weight = 600});
  {
    Paragraph first("Ɓɗ", style);
    first.layout(0, kInfinity);
    saveTextLayoutsNow();
  }
  const std::string good = readFile(file);
  ASSERT_FALSE(good.empty());
  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(file); }},
      {"empty", [&] { writeFile(file, ""); }},
      {"cut short", [&] { writeFile(file, good.substr(0, good.size() / 2)); }},
      {"a byte changed in its glyphs",
       [&] {
         std::string bytes = good;
         bytes[bytes.size() - 7] = static_cast<char>(0xFF);
         writeFile(file, bytes);
       }},
      {"bytes added", [&] { writeFile(file, good + "x"); }},
      {"of another format", [&] { writeFile(file, "KLVTXTL9" + good.substr(8)); }},
      {"a folder in its place",
       [&] {
         fs::remove(file);
         fs::create_directory(file);
       }},
  };
  for (const Case& c : cases) {
    c.damage();
    restart();
    Paragraph again("Ɓɗ", style);
    const Size size = again.layout(0, kInfinity);
    EXPECT_FALSE(again.laidOutFromKeptText()) << c.what;
    EXPECT_GT(size.width, 0) << c.what;
    if (fs::is_directory(file)) fs::remove(file);
    saveTextLayoutsNow();
    restart();
    Paragraph later("Ɓɗ", style);
    later.layout(0, kInfinity);
    EXPECT_TRUE(later.laidOutFromKeptText()) << c.what;
    EXPECT_EQ(later.size(), size) << c.what;
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << c.what;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << c.what;
    // Nothing but the file: no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1) << c.what;
  }
}

// A paragraph with a character no font has is shaped again at each start (only Pango draws
// its box), but kept once: the file neither grows nor is written again.
TEST_F(KeptTextTest, AParagraphOnlyPangoDrawsIsKeptOnceAndNotWrittenAgain) {
  auto start = [&] {
    Paragraph paragraph("Ɓ \U0010FFFD", resolved({.size = 13}));
    paragraph.layout(0, kInfinity);
    EXPECT_TRUE(paragraph.drawnByPango());
    loop.runUntilIdle();
  };
  start();
  struct stat first;
  ASSERT_EQ(::stat(file.c_str(), &first), 0);
  const std::string bytes = readFile(file);
  for (int later = 0; later < 2; ++later) {
    restart();
    start();
    struct stat now;
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, first.st_ino) << "written again at start " << later + 2;
    EXPECT_EQ(readFile(file), bytes);
  }
}

// A cache folder that cannot be made: the text is laid out all the same, and the program
// says so once, however many paragraphs it lays out.
TEST_F(KeptTextTest, AFileThatCannotBeWrittenIsSaidOnceAndTheTextStillLaidOut) {
  writeFile(folder / "blocker", "a file where a folder should be");
  keepTextLayoutsIn(folder / "blocker" / "kelvanu" / "text-layouts");
  ::testing::internal::CaptureStderr();
  for (const char* text : {"Ɓɓ", "Ɗɗ"}) {
    Paragraph paragraph(text, resolved({.size = 13}));
    EXPECT_GT(paragraph.layout(0, kInfinity).width, 0) << text;
    loop.runUntilIdle();
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("cannot keep the laid-out text in " + folder.string() + "/blocker/"),
            std::string::npos)
      << said;
}

TEST_F(KeptTextTest, WhatIsKeptDependsOnTheTextItsStyleAndItsWidths) {
  const TextStyle style = resolved({.size = 13});
  {
    Paragraph first("Aide et raccourcis", style);
    first.layout(0, 200);
    saveTextLayoutsNow();
  }
  restart();
  struct Case {
    const char* text;
    TextStyle style;
    double minWidth, maxWidth;
    bool kept;
  };
  const Case cases[] = {
      {"Aide et raccourcis", style, 0, 200, true},
      {"Aide et raccourci", style, 0, 200, false},
      {"Aide et raccourcis", resolved({.size = 13, .weight = 700}), 0, 200, false},
      {"Aide et raccourcis", resolved({.size = 13, .letterSpacing = 1}), 0, 200, false},
      {"Aide et raccourcis", resolved({.size = 13, .align = TextAlign::End}), 0, 200, false},
      {"Aide et raccourcis", resolved({.family = "Courier New", .size = 13}), 0, 200, false},
      {"Aide et raccourcis", style, 0, 60, false},
      {"Aide et raccourcis", style, 10, 200, false},
      // The colour does not change the layout.
      {"Aide et raccourcis", resolved({.size = 13, .color = 0xFFFF0000}), 0, 200, true},
  };
  for (const Case& c : cases) {
    Paragraph paragraph(c.text, c.style);
    paragraph.layout(c.minWidth, c.maxWidth);
    EXPECT_EQ(paragraph.laidOutFromKeptText(), c.kept)
        << c.text << " " << c.minWidth << "-" << c.maxWidth;
  }
}

TEST_F(KeptTextTest, TheLaidOutTextTellsWhichCharactersHadAGlyph) {
  const TextStyle style = resolved({.size = 13});
  for (const char* text : {"ƁɓƊ", "x\U0010FFFD"}) {
    Paragraph paragraph(text, style);
    paragraph.layout(0, kInfinity);
  }
  saveTextLayoutsNow();
  // What was laid out at this start, and what a later start reads back, say the same.
  for (bool later : {false, true}) {
    if (later) restart();
    struct Case {
      const char* text;
      std::optional<bool> shown;
    };
    const Case cases[] = {
        {"", true},           {"Ɓɓ", true},          {"Ɓ Ɗ\n", true},         {"\xFF\xFEƊ", true},
        {"Ɓz", std::nullopt}, {"\U0010FFFD", false}, {"Ɓ\U0010FFFDz", false},
    };
    for (const Case& c : cases)
      EXPECT_EQ(laidOutTextShowsEveryCharacterOf(c.text), c.shown) << c.text << " later " << later;
  }
}

// The stamps of the lookup's files: any change to one of them sets the kept file aside.
TEST_F(KeptTextTest, AChangeToWhatTheLookupReadSetsTheKeptTextAside) {
  const fs::path config = folder / "fonts.conf", fonts = folder / "fonts",
                 absent = folder / "later";
  writeFile(config, "<fontconfig/>");
  fs::create_directory(fonts);
  writeFile(fonts / "a.ttf", "font");
  auto current = [&] {
    KeptTextLayouts kept;
    kept.version = "1.0";
    kept.environment = fontLookupEnvironment();
    for (const fs::path& path : {config, fonts, fonts / "a.ttf", absent})
      kept.stamps.push_back(stampOf(path.string()));
    kept.fonts.push_back({.pattern = "x", .options = {}, .file = (fonts / "a.ttf").string()});
    return kept;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void(KeptTextLayouts&)> edit;
  };
  const Case cases[] = {
      {"nothing", [] {}, {}},
      {"a configuration file rewritten",
       [&] { writeFile(config, "<fontconfig> </fontconfig>"); },
       {}},
      {"a configuration file touched",
       [&] {
         const auto then = fs::last_write_time(config);
         fs::last_write_time(config, then + std::chrono::seconds(5));
       },
       {}},
      {"a font added to a folder", [&] { writeFile(fonts / "b.ttf", "font"); }, {}},
      {"a font file removed", [&] { fs::remove(fonts / "a.ttf"); }, {}},
      {"a place that was absent made", [&] { fs::create_directory(absent); }, {}},
      {"another version", [] {}, [](KeptTextLayouts& k) { k.version = "0.9"; }},
      {"another environment", [] {},
       [](KeptTextLayouts& k) { k.environment.back().value = "/elsewhere"; }},
      {"a font that was never stamped", [] {},
       [](KeptTextLayouts& k) {
         k.fonts.push_back({.pattern = "y", .options = {}, .file = "/nowhere.ttf"});
       }},
  };
  for (const Case& c : cases) {
    KeptTextLayouts kept = current();
    if (c.edit) c.edit(kept);
    c.change();
    const bool unchanged = std::string_view(c.what) == "nothing";
    EXPECT_EQ(keptTextLayoutsHold(kept, "1.0"), unchanged) << c.what;
    // Put back for the next case.
    fs::remove_all(absent);
    writeFile(fonts / "a.ttf", "font");
    fs::remove(fonts / "b.ttf");
  }
}

KeptTextLayouts sampleKeptText() {
  KeptTextLayouts kept;
  kept.version = "0.1.0/1";
  kept.environment = {{"HOME", "/home/ada"}, {"FONTCONFIG_FILE", std::nullopt}};
  kept.stamps = {{"/etc/fonts/fonts.conf", true, 1700000000123456789, 2500},
                 {"/home/ada/.fonts", false, 0, 0}};
  kept.fonts = {{.pattern = "Liberation Mono:style=Bold:file=/usr/share/fonts/a.ttf",
                 .fontMatrix = {20, 0, 0, 20, 0, 0},
                 .deviceMatrix = {1, 0, 0, 1, 0, 0},
                 .options = {1, 0, 2, 1},
                 .file = "/usr/share/fonts/a.ttf"}};
  kept.entries.push_back({{.text = "Ɓɓ",
                           .family = "Courier New",
                           .size = 20,
                           .weight = 600,
                           .lineHeight = 1.35,
                           .align = 1,
                           .minWidth = 0,
                           .maxWidth = kInfinity,
                           .options = {1, 0, 2, 1}},
                          {.width = 24.5,
                           .height = 22.75,
                           .shiftX = -0.5,
                           .shiftY = 0,
                           .runs = {{0, 0, 18000, {{38, 0, 0}, {912, 12288, -100}}}},
                           .drawnByPango = false,
                           .missing = {0x10FFFD}}});
  return kept;
}

TEST(KeptTextLayoutsCodecTest, WhatIsWrittenReadsBackTheSame) {
  const KeptTextLayouts kept = sampleKeptText();
  const std::string bytes = encodeKeptTextLayouts(kept);
  const auto decoded =
      decodeKeptTextLayouts({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, kept);
}

TEST(KeptTextLayoutsCodecTest, BytesThatAreNoWholeFileAreRefused) {
  const std::string good = encodeKeptTextLayouts(sampleKeptText());
  auto decodes = [](const std::string& bytes) {
    return decodeKeptTextLayouts(
               {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
        .has_value();
  };
  // Cut short anywhere.
  for (std::size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(decodes(good.substr(0, size))) << size;

  auto withRunFont = [](std::uint32_t font) {
    KeptTextLayouts kept = sampleKeptText();
    kept.entries[0].paragraph.runs[0].font = font;
    return encodeKeptTextLayouts(kept);
  };
  auto withWidth = [](double width) {
    KeptTextLayouts kept = sampleKeptText();
    kept.entries[0].paragraph.width = width;
    return encodeKeptTextLayouts(kept);
  };
  auto withWeight = [](int weight) {
    KeptTextLayouts kept = sampleKeptText();
    kept.entries[0].request.weight = weight;
    return encodeKeptTextLayouts(kept);
  };
  auto withOptions = [](TextFontOptions options) {
    KeptTextLayouts kept = sampleKeptText();
    kept.fonts[0].options = options;
    return encodeKeptTextLayouts(kept);
  };
  // Right up to its check sum.
  const std::string body = good.substr(0, good.size() - 8);
  const std::string hugeCount =
      withKeptTextLayoutsCheckSum(good.substr(0, 8) + std::string("\x07\x00\x00\x00", 4) +
                                  "0.1.0/1" + std::string("\xFF\xFF\xFF\x7F", 4));
  struct Case {
    const char* what;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"the whole file", good, true},
      {"a byte left over", good + '\0', false},
      {"a byte left over, signed", withKeptTextLayoutsCheckSum(body + '\0'), false},
      {"a wrong check sum", body + std::string(8, '\0'), false},
      {"another format", withKeptTextLayoutsCheckSum("KLVTXTL2" + body.substr(8)), false},
      {"a run naming a font there is not", withRunFont(1), false},
      {"a width that is no number", withWidth(std::nan("")), false},
      {"an infinite width", withWidth(HUGE_VAL), false},
      {"a weight out of range", withWeight(5000), false},
      {"an antialias mode Cairo has not", withOptions({99, 0, 0, 0}), false},
      {"a count beyond the bytes left", hugeCount, false},
  };
  for (const Case& c : cases) EXPECT_EQ(decodes(c.bytes), c.decodes) << c.what;
}

}  // namespace
}  // namespace engine::testing

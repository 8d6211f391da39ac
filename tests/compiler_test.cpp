// The script compiler: fonts loaded line by line from the current folder, lines of no kind
// skipped, the empty list, commands that draw nothing, and the same frames for the same script
// after start-up.
#include "script/compiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "render/led_font.h"
#include "script/command_line.h"
#include "tests/temp_dir.h"
#include "tests/tiny_font.h"

namespace nelvik::script {
namespace {

namespace fs = std::filesystem;
using render::Frame;
using render::GlyphTable;
using render::RenderState;
using testing::imageOf;

CommandLine staticText(const std::string& text, int seconds, int effect, const char* font) {
  return formatCommandLine({CommandKind::StaticText, text, seconds, effect, false, font});
}
CommandLine exitEffect(int effect, const char* font) {
  return formatCommandLine({CommandKind::ExitEffect, " ", 0, effect, false, font});
}
CommandLine presence(int effect, int seconds, const char* font) {
  return formatCommandLine({CommandKind::PresenceEffect, " ", seconds, effect, false, font});
}
CommandLine running(const std::string& text, bool faulty, const char* font) {
  return formatCommandLine({CommandKind::RunningText, text, 0, 0, faulty, font});
}
CommandLine hold(int seconds, bool dark, const char* font) {
  return formatCommandLine({CommandKind::Hold, " ", seconds, 0, dark, font});
}

// The tiny font, and a second one in which 'A' is four columns of rows 0..5.
GlyphTable secondFont() {
  GlyphTable glyphs = testing::tinyFont();
  testing::setGlyph(glyphs, 'A', {0x3F, 0x3F, 0x3F, 0x3F});
  return glyphs;
}

void writeFont(const fs::path& path, const GlyphTable& glyphs) {
  const std::vector<std::uint8_t> bytes = render::encodeFontBytes(glyphs);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Runs each test in a temporary folder holding one.ldf (the tiny font) and two.ldf (the second
// font); the compiler finds fonts by bare name in the current folder.
class Compiler : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = std::make_unique<testing::TempDir>("nelvik-compiler");
    folder_ = dir_->path;
    writeFont(folder_ / "one.ldf", testing::tinyFont());
    writeFont(folder_ / "two.ldf", secondFont());
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(saved_);
    dir_.reset();
  }

  // A state as after start-up: store allocated, no font loaded yet.
  static std::unique_ptr<RenderState> startState() {
    auto rs = std::make_unique<RenderState>();
    render::allocate(rs->store);
    return rs;
  }

  // Compiles into `rs` and returns the slots 0..frameCount that the encoder would read.
  std::vector<Frame> compile(RenderState& rs, const std::vector<CommandLine>& list) {
    compileScript(rs, list);
    return {rs.store.sequence.begin(), rs.store.sequence.begin() + rs.store.frameCount + 1};
  }

  fs::path saved_;
  std::unique_ptr<testing::TempDir> dir_;
  fs::path folder_;
};

// Each line is drawn in the font it names; a line whose font does not open is drawn in the font
// of the last line whose font did.
TEST_F(Compiler, EachLineInItsOwnFont) {
  auto rs = startState();
  rs->glyphs = testing::tinyFont();
  testing::setGlyph(rs->glyphs, 'A', {0x800});  // what was loaded before: must not come back
  compile(*rs, {staticText("A", 1, 0, "one.ldf"), staticText("A", 1, 0, "two.ldf"),
                staticText("A", 1, 0, "missing.ldf")});
  // Each text holds 20 frames (P = 19): slots 1..19, 20..38, 39..58.
  ASSERT_EQ(rs->store.frameCount, 58u);
  const Frame inOne = imageOf(testing::tinyFont(), "A");
  const Frame inTwo = imageOf(secondFont(), "A");
  ASSERT_NE(inOne, inTwo);
  EXPECT_EQ(rs->store.sequence[1], inOne);
  EXPECT_EQ(rs->store.sequence[19], inOne);
  EXPECT_EQ(rs->store.sequence[20], inTwo);
  EXPECT_EQ(rs->store.sequence[39], inTwo);
  EXPECT_EQ(rs->store.sequence[58], inTwo);
}

// A line of no kind between two others changes nothing.
TEST_F(Compiler, LineOfNoKindIsSkipped) {
  auto with = startState();
  auto without = startState();
  const std::vector<Frame> a =
      compile(*with, {staticText("EA", 1, 2, "one.ldf"), "Tekst is not a command | one.ldf",
                      hold(1, false, "two.ldf")});
  const std::vector<Frame> b =
      compile(*without, {staticText("EA", 1, 2, "one.ldf"), hold(1, false, "two.ldf")});
  EXPECT_EQ(with->store.frameCount, 1u + 35 + 13);
  EXPECT_EQ(a, b);
}

// An empty list leaves what the reset left: one dark frame, pendingCount and previewPosition 0.
TEST_F(Compiler, EmptyList) {
  auto rs = startState();
  compile(*rs, {staticText("EA", 1, 0, "one.ldf")});
  rs->store.previewPosition = 12;
  compile(*rs, {});
  EXPECT_EQ(rs->store.frameCount, 1u);
  EXPECT_EQ(rs->store.pendingCount, 0);
  EXPECT_EQ(rs->store.previewPosition, 0u);
  EXPECT_EQ(rs->store.sequence[0], Frame{});
  EXPECT_EQ(rs->store.sequence[1], Frame{});
}

// A hold of 0 seconds (or of a negative number from a file) and a static text that is too long
// draw nothing, and the compiler adds nothing for them.
TEST_F(Compiler, CommandsThatDrawNothingAddNothing) {
  auto with = startState();
  auto without = startState();
  const std::vector<Frame> a =
      compile(*with, {staticText("EA", 1, 3, "one.ldf"), hold(0, false, "one.ldf"),
                      hold(-5, true, "one.ldf"), staticText("B", 300, 0, "one.ldf"),
                      staticText("A", 0, 0, "one.ldf"), staticText("C", 2, 0, "one.ldf")});
  const std::vector<Frame> b =
      compile(*without, {staticText("EA", 1, 3, "one.ldf"), staticText("C", 2, 0, "one.ldf")});
  EXPECT_EQ(with->store.frameCount, 1u + 35 + 39);
  EXPECT_EQ(a, b);
}

// The generator starts at 1 in every run: the same script compiled first gives the same frames;
// compiled again in the same run, its random effects differ.
TEST_F(Compiler, SameFramesAfterStartUpDifferentLater) {
  const std::vector<CommandLine> script = {staticText("BBAHC", 1, 1, "one.ldf"),
                                           presence(0, 2, "one.ldf"),
                                           exitEffect(1, "two.ldf"),
                                           running("EBB", true, "one.ldf"),
                                           staticText("AB", 1, 4, "two.ldf"),
                                           exitEffect(0, "one.ldf"),
                                           hold(1, true, "one.ldf")};
  auto first = startState();
  auto second = startState();
  const std::vector<Frame> a = compile(*first, script);
  const std::vector<Frame> b = compile(*second, script);
  EXPECT_EQ(first->store.frameCount, 1u + 36 + 28 + 17 + 120 + 36 - 1 + 13);
  EXPECT_EQ(a, b);
  const std::vector<Frame> again = compile(*first, script);
  EXPECT_EQ(again.size(), a.size());
  EXPECT_NE(again, a);
  // Only the random parts differ: the first sparkle frame is dark either way and the hold after
  // the sparkle-in is the text.
  EXPECT_EQ(again[1], a[1]);
  EXPECT_EQ(again[18], a[18]);
}

// A compile clears only what the compile before it drew: after a script that fills the whole
// sequence (a faulty running text stepping through the work area, exit and presence effects), a
// short script leaves every one of the 6000 slots as it does in a fresh run.
TEST_F(Compiler, NothingOfALongerCompileRemains) {
  const std::vector<CommandLine> shorter = {staticText("EA", 1, 3, "one.ldf"),
                                            hold(2, false, "two.ldf"), exitEffect(2, "one.ldf")};
  auto fresh = startState();
  compile(*fresh, shorter);
  auto reused = startState();
  compile(*reused, {staticText("BBAHC", 2, 5, "one.ldf"), presence(1, 300, "one.ldf"),
                    running(std::string(3000, 'B'), true, "two.ldf"), exitEffect(6, "one.ldf")});
  ASSERT_EQ(reused->store.frameCount, 6000u);
  compile(*reused, shorter);
  EXPECT_EQ(reused->store.frameCount, fresh->store.frameCount);
  for (int slot = 0; slot < render::kSequenceFrames; ++slot) {
    ASSERT_EQ(reused->store.sequence[slot], fresh->store.sequence[slot]) << "slot " << slot;
    ASSERT_EQ(reused->store.workArea[slot], fresh->store.workArea[slot]) << "work frame " << slot;
  }
}

}  // namespace
}  // namespace nelvik::script

// Pictures: PNG and GIF files into LED columns (pixel for pixel, scaled, threshold, inversion,
// transparency, animation delays, bad files), the picture renderer against the static and the
// running text, and picture lines in the compiler and in command files.
#include "render/picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "render/exit_effects.h"
#include "render/picture_renderer.h"
#include "render/running_text.h"
#include "render/static_text.h"
#include "script/command_file.h"
#include "script/command_line.h"
#include "script/compiler.h"
#include "tests/picture_maker.h"
#include "tests/temp_dir.h"
#include "tests/tiny_font.h"

namespace nelvik::render {
namespace {

namespace fs = std::filesystem;
using testing::Drawing;

enum class Format { Png, Gif };

std::vector<std::uint8_t> fileOf(Format f, const Drawing& d) {
  return f == Format::Png ? testing::pngOf(d) : testing::gifOf(d);
}

LedPicture decodeOk(const std::vector<std::uint8_t>& bytes, bool invert) {
  PictureResult r = decodePicture(bytes, invert);
  EXPECT_TRUE(r.ok) << r.error;
  return r.picture;
}

// The columns a 12-row drawing must give, worked out from the characters: lit are the ones
// brighter than middle grey ('#', 'g', 'y'), or inverted the ones darker ('.', 'r'); middle grey
// itself and transparent pixels never.
std::vector<ColumnWord> expectedColumns(const Drawing& d, bool invert) {
  const std::string lit = invert ? ".r" : "#gy";
  std::vector<ColumnWord> columns(d[0].size(), 0);
  for (std::size_t y = 0; y < d.size(); ++y)
    for (std::size_t x = 0; x < d[y].size(); ++x)
      if (lit.find(d[y][x]) != std::string::npos) columns[x] |= 1u << (11 - y);
  return columns;
}

// A picture 12 pixels high is taken pixel for pixel, the same from PNG and GIF, plain and
// inverted; a transparent pixel stays dark either way, and middle grey is not "brighter".
TEST(PictureColumns, TwelveRowsPixelForPixel) {
  const Drawing d = {"#.  g", ".#hry", "##  .", "..## ", "#g#g#", "r.r.r",
                     "y y y", "hhhhh", "#####", ".....", "     ", "#.#.#"};
  for (Format f : {Format::Png, Format::Gif})
    for (bool invert : {false, true}) {
      SCOPED_TRACE((f == Format::Png ? "PNG" : "GIF") + std::string(invert ? " inverted" : ""));
      const LedPicture p = decodeOk(fileOf(f, d), invert);
      EXPECT_EQ(p.width, 5);
      EXPECT_EQ(p.sourceHeight, 12u);
      ASSERT_EQ(p.frames.size(), 1u);
      EXPECT_EQ(p.frames[0].columns, expectedColumns(d, invert));
    }
}

// A 24-pixel-high picture: every LED is the average of a 2 x 2 block, lit above middle grey.
TEST(PictureColumns, ScaledHeightAveragesAreasThenThreshold) {
  struct Case {
    const char* top;
    const char* bottom;
    bool invert;
    bool lit;
  } cases[] = {
      {"##", "##", false, true},  {"##", "#.", false, true},  // 3 of 4 white: 191
      {"##", "..", false, false},                             // half white: 127.5
      {"#.", "..", false, false}, {"gg", "gg", false, true},  {"hh", "hh", false, false},
      {"# ", "##", false, true},  // transparent counts as dark
      {"# ", " #", false, false}, {"  ", "  ", false, false}, {"..", "..", true, true},
      {".#", "..", true, true},   {".#", "#.", true, false},  {"  ", "  ", true, false},
      {". ", " .", true, false},  {"rr", "rr", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.top) + "/" + c.bottom + (c.invert ? " inverted" : ""));
    Drawing d;
    for (int block = 0; block < 12; ++block) d.insert(d.end(), {c.top, c.bottom});
    const LedPicture p = decodeOk(testing::pngOf(d), c.invert);
    ASSERT_EQ(p.width, 1);  // 2 x 24 keeps its aspect ratio: 1 x 12
    EXPECT_EQ(p.frames[0].columns[0], c.lit ? 0xFFFu : 0u);
  }
}

// Rows are scaled as areas, also upwards: a 3-pixel-high picture lights four LED rows a pixel,
// and its width grows by the same factor.
TEST(PictureColumns, SmallPictureIsScaledUp) {
  const LedPicture p = decodeOk(testing::gifOf(Drawing{"#.", "..", "#."}), false);
  ASSERT_EQ(p.width, 8);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(p.frames[0].columns[x], x < 4 ? 0xF0Fu : 0u) << x;
}

TEST(PictureColumns, WidthKeepsAspectRatio) {
  struct Case {
    std::uint64_t w, h;
    int columns;
  } cases[] = {{96, 12, 96}, {200, 24, 100}, {5, 7, 9},   {10, 5, 24},
               {1, 1000, 1}, {13, 24, 7},    {11, 24, 6}, {1000000, 1, kMaxPictureColumns}};
  for (const Case& c : cases) EXPECT_EQ(scaledWidth(c.w, c.h), c.columns) << c.w << "x" << c.h;
}

// GIF delays in hundredths of a second become whole board frames of 50 ms, at least one.
TEST(PictureAnimation, DelaysRoundToBoardFrames) {
  const int delays[] = {3, 10, 70, 0, 12, 13};
  const int ticks[] = {1, 2, 14, 1, 2, 3};
  std::vector<testing::GifFrame> frames;
  for (int i = 0; i < 6; ++i) frames.push_back({testing::barsDrawing(4, 12, {i % 4}), delays[i]});
  const LedPicture p = decodeOk(testing::gifOf(frames), false);
  ASSERT_EQ(p.frames.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.frames[i].ticks, ticks[i]) << delays[i];
    EXPECT_EQ(p.frames[i].columns, expectedColumns(testing::barsDrawing(4, 12, {i % 4}), false));
  }
  EXPECT_EQ(p.loopTicks(), 23);
}

// A PNG made of its chunks, with their CRCs.
std::vector<std::uint8_t> pngChunks(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t n) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(n >> s));
  };
  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00});
  chunk("IEND", {});
  return out;
}

// Bad files give a message and no picture; a picture too large to decode is refused before
// decoding (the refusal names the limit), however few bytes claim it.
TEST(PictureDecode, BadFilesAreRefusedWithAMessage) {
  const std::vector<std::uint8_t> png = testing::pngOf(testing::barsDrawing(30, 24, {1, 5}));
  const std::vector<std::uint8_t> gif = testing::gifOf(testing::barsDrawing(30, 24, {1, 5}));
  const std::vector<std::uint8_t> hugeGif = {'G',  'I',  'F',  '8', '9', 'a', 0xFF,
                                             0xFF, 0xFF, 0xFF, 0,   0,   0,   ';'};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "not a PNG or GIF"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG or GIF"},
      {"cut PNG", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)}, "PNG"},
      {"cut GIF", {gif.begin(), gif.begin() + static_cast<long>(gif.size() / 2)}, "GIF"},
      {"GIF header only", {gif.begin(), gif.begin() + 13}, "GIF"},
      {"huge PNG", pngChunks(100000, 100000), "at most 16 777 216 pixels"},
      {"huge GIF", hugeGif, "at most 16 777 216 pixels"},
      {"PNG without pixels", pngChunks(0, 5), "PNG"},
  };
  for (const Case& c : cases) {
    const PictureResult r = decodePicture(c.bytes, false);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << c.name << ": " << r.error;
  }
}

// A narrow picture is a static text of its width: each entry effect gives the frames it gives
// the text "BB" (two columns of all 12 rows), and an exit effect after it works on the picture
// as it would on the text.
TEST(PictureRenderer, NarrowPictureIsShownLikeStaticText) {
  const LedPicture picture = decodeOk(testing::pngOf(testing::barsDrawing(2, 12, {0, 1})), false);
  for (int effect = 0; effect <= 6; ++effect) {
    SCOPED_TRACE(effect);
    auto asText = testing::freshState();
    auto asPicture = testing::freshState();
    renderStaticText(*asText, "B", 2, effect, false);
    renderPicture(*asPicture, picture, 2, effect);
    ASSERT_EQ(asPicture->store.pendingCount, asText->store.pendingCount);
    for (int k = 0; k <= asText->store.pendingCount; ++k)
      ASSERT_EQ(testing::frameAt(*asPicture, k), testing::frameAt(*asText, k)) << k;
    EXPECT_EQ(asPicture->store.shownImage, asText->store.shownImage);
    // A font with other glyphs: the exit effect must not draw the picture as text.
    asPicture->glyphs = {};
    renderExitEffect(*asText, " ", 3);
    renderExitEffect(*asPicture, " ", 3);
    for (int k = 0; k <= asText->store.pendingCount; ++k)
      ASSERT_EQ(testing::frameAt(*asPicture, k), testing::frameAt(*asText, k)) << "exit " << k;
  }
}

// A picture wider than the board runs through like a running text of that many columns: the
// same number of frames, one column a frame, its first column at board column 95 in frame 5.
TEST(PictureRenderer, WidePictureRunsThroughAtRunningTextSpeed) {
  std::vector<int> lit;
  for (int c = 0; c < 200; c += 3) lit.push_back(c);
  const LedPicture picture = decodeOk(testing::gifOf(testing::barsDrawing(200, 12, lit)), false);
  auto rs = testing::freshState();
  auto text = testing::freshState();
  rs->store.shownImage.fill(0xFFF);
  renderPicture(*rs, picture, 4, 2);
  renderRunningText(*text, std::string(10, 'M'), false);  // ten 20-column glyphs
  ASSERT_EQ(rs->store.pendingCount, text->store.pendingCount);
  EXPECT_EQ(rs->store.pendingCount, 311);
  for (int i = 0; i <= 311; ++i)
    for (int c = 0; c < kFrameColumns; ++c) {
      const int t = i + c - 100;
      const ColumnWord want = i > 0 && t >= 0 && t < 200 && t % 3 == 0 ? 0xFFFu : 0u;
      ASSERT_EQ(testing::frameAt(*rs, i)[c], want) << "frame " << i << " column " << c;
    }
  EXPECT_EQ(rs->store.shownImage, Frame{});
  EXPECT_FALSE(rs->store.currentPicture);
}

// A wide animation runs through with its frames changing as it goes: each window shows the
// frame of the animation that is current at its tick, here every column of the other frame.
TEST(PictureRenderer, WideAnimationChangesFramesAsItRuns) {
  std::vector<int> even, odd;
  for (int c = 0; c < 150; c += 2) even.push_back(c), odd.push_back(c + 1);
  const LedPicture picture = decodeOk(testing::gifOf({{testing::barsDrawing(150, 12, even), 10},
                                                      {testing::barsDrawing(150, 12, odd), 10}}),
                                      false);
  ASSERT_TRUE(picture.animated());
  const int ticks = picture.frames[0].ticks;
  ASSERT_EQ(picture.frames[1].ticks, ticks);
  auto rs = testing::freshState();
  renderPicture(*rs, picture, 0, 0);
  ASSERT_EQ(rs->store.pendingCount, 150 + 111);
  for (int i = 0; i <= 261; ++i)
    for (int c = 0; c < kFrameColumns; ++c) {
      const int t = i + c - 100;
      const int shown = i > 0 ? (i - 1) / ticks % 2 : 0;
      const ColumnWord want = i > 0 && t >= 0 && t < 150 && t % 2 == shown ? 0xFFFu : 0u;
      ASSERT_EQ(testing::frameAt(*rs, i)[c], want) << "frame " << i << " column " << c;
    }
}

// An animation plays its frames at their delays, in a loop that fills the seconds and runs at
// least once through; the frame it ends on is what the commands after it work on.
TEST(PictureRenderer, AnimationFillsTheSecondsAtLeastOnce) {
  const Drawing a = testing::barsDrawing(3, 12, {0}), b = testing::barsDrawing(3, 12, {1}),
                c = testing::barsDrawing(3, 12, {2});
  const LedPicture picture = decodeOk(testing::gifOf({{a, 3}, {b, 10}, {c, 70}}), false);
  auto image = [](int column) {
    Frame f{};
    f[column] = 0xFFF;
    return f;
  };
  struct Case {
    int seconds, effect, effectFrames, holdFrames;
  } cases[] = {{0, 0, 0, 17}, {1, 0, 0, 20}, {2, 2, 16, 40}, {0, 5, 9, 17}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.seconds) + " s, effect " + std::to_string(k.effect));
    auto rs = testing::freshState();
    renderPicture(*rs, picture, k.seconds, k.effect);
    ASSERT_EQ(rs->store.pendingCount, k.effectFrames + k.holdFrames - 1);
    for (int h = 0; h < k.holdFrames; ++h) {
      const int t = h % 17;
      const int shown = t < 1 ? 0 : t < 3 ? 1 : 2;
      ASSERT_EQ(testing::frameAt(*rs, k.effectFrames + h), image(shown)) << h;
    }
    EXPECT_EQ(rs->store.shownImage, testing::frameAt(*rs, rs->store.pendingCount));
    ASSERT_TRUE(rs->store.currentPicture);
    EXPECT_EQ(*rs->store.currentPicture, rs->store.shownImage);
  }
}

// Picture lines in scripts, compiled in a temporary folder holding the tiny font (one.ldf), a
// picture and a broken picture.
class PictureScript : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = std::make_unique<testing::TempDir>("nelvik-picture");
    const std::vector<std::uint8_t> font = encodeFontBytes(testing::tinyFont());
    write("one.ldf", font);
    write("logo.png", testing::pngOf(testing::barsDrawing(8, 24, {0, 1, 6, 7})));
    std::vector<std::uint8_t> cut = testing::pngOf(testing::barsDrawing(8, 24, {0, 1, 6, 7}));
    cut.resize(cut.size() - 20);
    write("cut.png", cut);
    fs::create_directory(dir_->path / "sub");
    write("sub/logo.png", testing::pngOf(testing::barsDrawing(8, 24, {0, 1, 6, 7})));
    fs::current_path(dir_->path);
  }
  void TearDown() override {
    fs::current_path(saved_);
    dir_.reset();
  }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(dir_->path / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Slots 0..frameCount of a first compile.
  static std::vector<Frame> compile(const std::vector<script::CommandLine>& lines) {
    auto rs = std::make_unique<RenderState>();
    allocate(rs->store);
    script::compileScript(*rs, lines);
    return {rs->store.sequence.begin(), rs->store.sequence.begin() + rs->store.frameCount + 1};
  }
  static script::CommandLine pictureLine(const std::string& name, int seconds, int effect,
                                         bool invert) {
    return script::formatCommandLine(
        {script::CommandKind::Picture, name, seconds, effect, invert, "one.ldf"});
  }

  fs::path saved_;
  std::unique_ptr<testing::TempDir> dir_;
};

// The line's layout, read back by the same positions; saved and opened byte for byte.
TEST_F(PictureScript, LineRoundTripsThroughSaveAndOpen) {
  const script::CommandLine line = pictureLine("logo.png", 4, 2, true);
  EXPECT_EQ(line, "Pilt:    8    0    4 N     2 | logo.png |  | ");
  const std::optional<script::DisplayCommand> back = script::parseCommandLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, script::CommandKind::Picture);
  EXPECT_EQ(back->text, "logo.png");
  EXPECT_EQ(back->seconds, 4);
  EXPECT_EQ(back->effect, 2);
  EXPECT_TRUE(back->flag);
  EXPECT_EQ(back->fontFile, "");
  EXPECT_FALSE(script::parseCommandLine(pictureLine("a b | c.gif", 9999, 6, false))->flag);
  EXPECT_EQ(script::parseCommandLine(pictureLine("a b | c.gif", 9999, 6, false))->text,
            "a b | c.gif");

  const std::vector<script::CommandLine> list = {
      "Staatiline tekst:    2    0    4       2 | EA |  | one.ldf", line,
      pictureLine("logo.png", 1, 0, false)};
  ASSERT_TRUE(script::writeCommandFile("s.txt", list).ok());
  std::ifstream in("s.txt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, list[0] + "\r\n" + list[1] + "\r\n" + list[2] + "\r\n");
  EXPECT_EQ(script::readCommandFile("s.txt"), list);
}

// A script with every other kind compiles to the same frames when a picture line follows them;
// the picture only adds its own frames at the end.
TEST_F(PictureScript, ExistingLinesCompileAsBefore) {
  const std::vector<script::CommandLine> five = {
      "Staatiline tekst:    2    0    4       2 | EA |  | one.ldf",
      "Teksti eesoleku efekt:    1    0    1    2   |   |  | one.ldf",
      "Teksti \xE4ra mineku efekt:    1    0     3 |   |  | one.ldf",
      "Jooksev tekst:    3    0    0  V| BEC |  | one.ldf",
      "Viide:    1    0    1   P |   |  | one.ldf",
      "Staatiline tekst:    1    0    1       1 | M |  | one.ldf",
      "Teksti \xE4ra mineku efekt:    1    0     1 |   |  | one.ldf"};
  std::vector<script::CommandLine> withPicture = five;
  withPicture.push_back(pictureLine("logo.png", 1, 1, false));
  const std::vector<Frame> before = compile(five);
  const std::vector<Frame> after = compile(withPicture);
  ASSERT_EQ(after.size(), before.size() + 36);  // 17 sparkle frames, 20 held, one slot shared
  EXPECT_TRUE(std::equal(before.begin(), before.end() - 1, after.begin()));
}

// A picture that is missing, broken, or named with a folder (even one that exists) draws
// nothing: the script compiles as if the line were not there.
TEST_F(PictureScript, MissingOrRefusedPictureDrawsNothing) {
  const std::string absolute = (dir_->path / "logo.png").string();
  const std::vector<script::CommandLine> without = {
      "Staatiline tekst:    2    0    1       0 | EA |  | one.ldf",
      "Teksti \xE4ra mineku efekt:    1    0     2 |   |  | one.ldf"};
  const std::vector<Frame> plain = compile(without);
  for (const std::string& name :
       {std::string("nothere.png"), std::string("cut.png"), std::string("sub/logo.png"),
        std::string("./logo.png"), absolute, std::string("")}) {
    std::vector<script::CommandLine> lines = without;
    lines.insert(lines.begin() + 1, pictureLine(name, 2, 0, false));
    EXPECT_EQ(compile(lines), plain) << name;
  }
  // The same picture by its bare name is drawn.
  std::vector<script::CommandLine> lines = without;
  lines.insert(lines.begin() + 1, pictureLine("logo.png", 2, 0, false));
  EXPECT_NE(compile(lines), plain);
}

}  // namespace
}  // namespace nelvik::render

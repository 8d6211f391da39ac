// The GIF encoder (preview/gif_encoder.h): what a viewer shows at every 50 ms moment is the full
// drawing of that moment's frame, for the compiled sequences of small scripts and for hand-made
// sequences that stress merging, long delays and LEDs the preview does not show; and a file
// that fails or is abandoned leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "preview/gif_encoder.h"
#include "preview/gif_file.h"
#include "render/led_font.h"
#include "render/render_state.h"
#include "script/command_line.h"
#include "script/compiler.h"
#include "tests/gif_playback.h"
#include "tests/picture_maker.h"
#include "tests/temp_dir.h"
#include "tests/tiny_font.h"

namespace {

namespace fs = std::filesystem;
using nelvik::render::Frame;
using nelvik::script::CommandKind;
using nelvik::script::CommandLine;
using nelvik::script::formatCommandLine;
using nelvik::testing::TimedFrame;

// Feeds each frame and its delay to a GifEncoder whose sink appends to an in-memory vector, then
// calls finish once after every addFrame. When asked, `written` receives framesWritten(), which
// the tests compare with the image counts of the hand-made cases and with the number of images the
// player finds.
std::vector<std::uint8_t> encode(const std::vector<TimedFrame>& frames, int scale,
                                 long long* written = nullptr) {
  std::vector<std::uint8_t> bytes;
  nelvik::preview::GifEncoder gif(
      [&](const std::uint8_t* b, std::size_t n) {
        // The sink never refuses bytes here; AFailingSinkStopsTheEncoder covers a sink that does.
        bytes.insert(bytes.end(), b, b + n);
        return true;
      },
      scale);
  for (const TimedFrame& f : frames) EXPECT_TRUE(gif.addFrame(f.frame, f.centiseconds));
  EXPECT_TRUE(gif.finish()) << gif.error();
  if (written) *written = gif.framesWritten();
  return bytes;
}

// Builds one script command from its fields. The font defaults to the tiny font that SetUp writes;
// picture commands pass "" instead.
CommandLine line(CommandKind kind, const std::string& text, int seconds, int effect,
                 bool flag = false, const char* font = "one.ldf") {
  return formatCommandLine({kind, text, seconds, effect, flag, font});
}

// Compiles in a folder holding the tiny font (one.ldf) and a three-picture animation (anim.gif).
class GifEncoderScripts : public ::testing::Test {
 protected:
  // The font and anim.gif are written into the temporary folder, which then becomes the working
  // directory so scripts can name them by relative path. saved_ is declared before dir_, so it
  // records the previous directory first, and TearDown returns there.
  void SetUp() override {
    const std::vector<std::uint8_t> font =
        nelvik::render::encodeFontBytes(nelvik::testing::tinyFont());
    std::ofstream(dir_.path / "one.ldf", std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()), static_cast<long>(font.size()));
    const auto bars = [](std::vector<int> lit) {
      return nelvik::testing::barsDrawing(6, 12, std::move(lit));
    };
    const std::vector<std::uint8_t> anim =
        nelvik::testing::gifOf({{bars({0}), 10}, {bars({2, 3}), 20}, {bars({5}), 5}});
    std::ofstream(dir_.path / "anim.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(anim.data()), static_cast<long>(anim.size()));
    fs::current_path(dir_.path);
  }
  void TearDown() override { fs::current_path(saved_); }

  // The played slots 0..frameCount-1 of the script's compile, 5/100 s each.
  std::vector<TimedFrame> compile(const std::vector<CommandLine>& script) {
    // The store's tables must be allocated before compileScript runs. A false result only fails
    // the test; the compile still goes ahead.
    auto rs = std::make_unique<nelvik::render::RenderState>();
    EXPECT_TRUE(nelvik::render::allocate(rs->store));
    nelvik::script::compileScript(*rs, script);
    std::vector<TimedFrame> frames;
    for (std::uint32_t i = 0; i < rs->store.frameCount; ++i)
      frames.push_back({rs->store.sequence[i], 5});
    return frames;
  }

  fs::path saved_ = fs::current_path();
  nelvik::testing::TempDir dir_{"nelvik-gif"};
};

// Each script is compiled once and encoded at scales 1 and 3. Playback must show every frame's
// full drawing at its moment, loop forever, last 5 cs per frame and hold exactly the images the
// encoder reported.
TEST_F(GifEncoderScripts, EveryMomentShowsTheFullDrawingOfItsFrame) {
  using K = CommandKind;
  struct Case {
    std::string name;
    std::vector<CommandLine> script;
  };
  std::vector<Case> cases;
  // Each entry effect, followed by the exit effect of the same number.
  for (int effect = 0; effect <= 6; ++effect)
    cases.push_back({"entry and exit effect " + std::to_string(effect),
                     {line(K::StaticText, "EAB", 1, effect), line(K::ExitEffect, " ", 0, effect)}});
  cases.push_back({"running text", {line(K::RunningText, "EAMC B", 0, 0)}});
  cases.push_back({"running text, faulty LEDs", {line(K::RunningText, "EAMC B", 0, 0, true)}});
  cases.push_back(
      {"sparkle", {line(K::StaticText, "MB", 1, 0), line(K::PresenceEffect, " ", 1, 0)}});
  cases.push_back({"blink", {line(K::StaticText, "MB", 1, 0), line(K::PresenceEffect, " ", 1, 1)}});
  cases.push_back(
      {"holds",
       {line(K::StaticText, "E", 1, 0), line(K::Hold, " ", 1, 0, true), line(K::Hold, " ", 1, 0)}});
  cases.push_back({"picture animation", {line(K::Picture, "anim.gif", 2, 3, false, "")}});
  cases.push_back({"empty script (the dark frame alone)", {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TimedFrame> frames = compile(c.script);
    // Even the empty script yields at least the dark frame. An ASSERT here ends the whole test,
    // not just this case.
    ASSERT_FALSE(frames.empty());
    for (const int scale : {1, 3}) {
      SCOPED_TRACE("scale " + std::to_string(scale));
      long long written = 0;
      const std::vector<std::uint8_t> bytes = encode(frames, scale, &written);
      nelvik::testing::GifPlayback played;
      EXPECT_EQ(nelvik::testing::compareWithFrames(bytes, frames, scale, &played), "");
      EXPECT_TRUE(played.loopsForever);
      // Merged images carry the sum of their frames' delays, so the length still comes to 5 cs per
      // frame. For example, 7 frames play for 35 cs, whatever number of images hold them.
      EXPECT_EQ(played.totalCentiseconds, 5LL * static_cast<long long>(frames.size()));
      EXPECT_EQ(played.images, written);
    }
  }
}

// Columns not listed stay dark. If a column is listed twice, the later word wins.
Frame columns(std::initializer_list<std::pair<int, std::uint32_t>> set) {
  Frame f{};
  for (auto [c, word] : set) f[static_cast<std::size_t>(c)] = word;
  return f;
}

// Hand-made sequences: how many images the file should need, and every moment still right.
TEST(GifEncoder, MergesUnchangedFramesAndKeepsEveryMoment) {
  const Frame dark{};
  // 0x801 sets bits 0 and 11, so a lights rows 0 and 11 of column 0 and all 12 rows of column 95.
  // b lights only row 5 (0x020) of column 40.
  const Frame a = columns({{0, 0x801}, {95, 0xFFF}});
  const Frame b = columns({{40, 0x020}});
  // Columns 96..255 and bits 12..31 are never shown: such a frame is unchanged.
  const Frame aHidden = columns({{0, 0x801 | 0xF000}, {95, 0xFFF}, {96, 0xFFF}, {255, 1}});
  // Worked example for "runs merged": the runs of 2 dark, 3 a and 2 b frames become 3 images
  // lasting 10, 15 and 10 cs. In the 70 010 cs case, no single image can hold the first run, so at
  // least two images come before b's.
  struct Case {
    const char* name;
    std::vector<TimedFrame> frames;
    long long images;
  } cases[] = {
      {"one frame", {{dark, 5}}, 1},
      {"one lit frame", {{a, 5}}, 1},
      {"alternating", {{dark, 5}, {a, 5}, {dark, 5}, {a, 5}}, 4},
      {"runs merged", {{dark, 5}, {dark, 5}, {a, 5}, {a, 5}, {a, 5}, {b, 5}, {b, 5}}, 3},
      {"hidden LEDs change nothing", {{a, 5}, {aHidden, 5}, {a, 5}, {b, 5}}, 2},
      // 70 000 + 10 hundredths: more than one frame can carry (65 535).
      {"a pause longer than a frame's delay", {{a, 70000}, {a, 10}, {b, 5}}, 3},
      {"two pauses of the longest kind", {{dark, 65535}, {dark, 65535}, {a, 5}}, 4},
  };
  // Each case is checked at two scales. The image count must equal `images`, and playback must
  // still match every frame at its moment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int scale : {1, 2}) {
      long long written = 0;
      const std::vector<std::uint8_t> bytes = encode(c.frames, scale, &written);
      EXPECT_EQ(written, c.images) << "scale " << scale;
      EXPECT_EQ(nelvik::testing::compareWithFrames(bytes, c.frames, scale), "")
          << "scale " << scale;
    }
  }
}

// The check above (tests/gif_playback.h) compares only where a GIF can have changed; it must
// still see any pixel or delay that differs. A file of the encoder, taken apart with giflib,
// changed in one place and put together again.
std::vector<std::uint8_t> edited(const std::vector<std::uint8_t>& bytes,
                                 const std::function<void(GifFileType*)>& change) {
  // readFromBytes advances this cursor. DGifSlurp then loads the whole file into SavedImages so
  // that `change` can edit rasters, descriptors and extensions in place.
  std::pair<const std::uint8_t*, std::size_t> input{bytes.data(), bytes.size()};
  int error = 0;
  GifFileType* in = DGifOpen(&input, nelvik::testing::readFromBytes, &error);
  // On a read failure the empty vector is returned. The player cannot open it, so any comparison
  // built on it reports a problem rather than passing.
  if (!in || DGifSlurp(in) == GIF_ERROR) {
    ADD_FAILURE() << "the encoder's file does not read";
    return {};
  }
  change(in);
  std::vector<std::uint8_t> out;
  // The write callback appends to the vector held in UserData and returns n to tell giflib that
  // every byte was taken.
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* b, int n) {
        auto* to = static_cast<std::vector<std::uint8_t>*>(g->UserData);
        to->insert(to->end(), b, b + n);
        return n;
      },
      &error);
  gif->SWidth = in->SWidth, gif->SHeight = in->SHeight;
  gif->SColorResolution = in->SColorResolution, gif->SBackGroundColor = in->SBackGroundColor;
  // The writer copies the palette it is given and borrows the images and extensions, which stay
  // the reader's to free.
  ColorMapObject* palette = GifMakeMapObject(in->SColorMap->ColorCount, in->SColorMap->Colors);
  gif->SColorMap = palette;
  gif->ImageCount = in->ImageCount, gif->SavedImages = in->SavedImages;
  gif->ExtensionBlockCount = in->ExtensionBlockCount, gif->ExtensionBlocks = in->ExtensionBlocks;
  EXPECT_NE(EGifSpew(gif), GIF_ERROR);
  GifFreeMapObject(palette);
  // Closing the reader frees the images and extensions the writer only borrowed, so this has to
  // follow EGifSpew.
  DGifCloseFile(in, &error);
  return out;
}

// The encoder's three-frame file must pass both unchanged and after a round trip through giflib.
// Each single edit to a pixel, a rectangle or a delay must make compareWithFrames report a
// difference.
TEST(GifPlayback, ASinglePixelOrDelayOffIsReported) {
  using nelvik::preview::dotX;
  using nelvik::preview::dotY;
  const Frame first = columns({{0, 0x801}, {95, 0xFFF}});
  // second adds row 5 of column 40. third then drops row 11 of column 0 (0x801 becomes 0x001). No
  // two frames match, so three images are expected.
  Frame second = first;
  second[40] |= 0x020;
  Frame third = second;
  third[0] = 0x001;
  const std::vector<TimedFrame> frames = {{first, 5}, {second, 7}, {third, 3}};
  using Edit = std::function<void(GifFileType*, int scale)>;
  // Pixel (x, y) of the screen in image k (which must cover it) becomes palette entry v.
  const auto set = [](GifFileType* gif, int k, int x, int y, GifByteType v) {
    // Screen coordinates are turned into an index within image k's raster, which covers only its
    // rectangle. A failed ASSERT returns from this lambda alone.
    const GifImageDesc& d = gif->SavedImages[k].ImageDesc;
    ASSERT_TRUE(x >= d.Left && x < d.Left + d.Width && y >= d.Top && y < d.Top + d.Height);
    gif->SavedImages[k].RasterBits[(y - d.Top) * d.Width + x - d.Left] = v;
  };
  // Rewrites only the delay in image k's graphics control block and stores it back as that image's
  // extension.
  const auto delay = [](GifFileType* gif, int k, int centiseconds) {
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, k, &gcb), GIF_OK);
    gcb.DelayTime = centiseconds;
    EGifGCBToSavedExtension(&gcb, gif, k);
  };
  struct Case {
    const char* name;
    Edit edit;
  } cases[] = {
      {"the first image's top left pixel, in the margin, grey",
       [&](GifFileType* gif, int) { set(gif, 0, 0, 0, 1); }},
      {"the first image's last pixel white",
       [&](GifFileType* gif, int) { set(gif, 0, gif->SWidth - 1, gif->SHeight - 1, 2); }},
      {"a pixel of a lit dot in the first image grey",
       [&](GifFileType* gif, int s) { set(gif, 0, s * (dotX(95) + 1), s * dotY(11), 1); }},
      {"the dot the second image lights grey in one pixel",
       [&](GifFileType* gif, int s) { set(gif, 1, s * (dotX(40) + 1), s * dotY(5), 1); }},
      {"the corner of the second image's rectangle, between dots, white",
       [&](GifFileType* gif, int) {
         const GifImageDesc& d = gif->SavedImages[1].ImageDesc;
         set(gif, 1, d.Left, d.Top, 2);
       }},
      {"the second image a pixel to the right",
       [](GifFileType* gif, int) { ++gif->SavedImages[1].ImageDesc.Left; }},
      {"the third image without its last column (part of the dot it turns off)",
       [](GifFileType* gif, int) {
         // Each row's first Width-1 pixels are packed down to the new stride. Rows are moved in
         // order from the top, so a row's source is never overwritten before it is read.
         GifImageDesc& d = gif->SavedImages[2].ImageDesc;
         GifByteType* raster = gif->SavedImages[2].RasterBits;
         for (int y = 0; y < d.Height; ++y)
           std::memmove(raster + y * (d.Width - 1), raster + y * d.Width,
                        static_cast<std::size_t>(d.Width - 1));
         // Narrowed by one column, the image no longer repaints the rightmost strip that the
         // original covered.
         --d.Width;
       }},
      {"the second image a hundredth longer", [&](GifFileType* gif, int) { delay(gif, 1, 8); }},
      {"the first two delays swapped (the same length in all)",
       [&](GifFileType* gif, int) {
         // The total stays 12 cs, but the first frame now shows from 0 to 7 instead of 0 to 5, so
         // only the per-moment timing can catch this.
         delay(gif, 0, 7);
         delay(gif, 1, 5);
       }},
  };
  for (const int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    long long written = 0;
    const std::vector<std::uint8_t> bytes = encode(frames, scale, &written);
    // All three frames differ, so the encoder must write exactly three images.
    ASSERT_EQ(written, 3);
    // Taken apart and put together unchanged, the file still passes.
    EXPECT_EQ(nelvik::testing::compareWithFrames(edited(bytes, [](GifFileType*) {}), frames, scale),
              "");
    // Every case edits a fresh copy of the same encoded bytes, so edits never add up.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::vector<std::uint8_t> changed =
          edited(bytes, [&](GifFileType* gif) { c.edit(gif, scale); });
      EXPECT_NE(nelvik::testing::compareWithFrames(changed, frames, scale), "");
    }
  }
}

// A sink that stops taking bytes stops the encoder with a reason; nothing pretends to succeed.
TEST(GifEncoder, AFailingSinkStopsTheEncoder) {
  // The sink refuses once the bytes taken so far plus the next chunk would pass `limit`, so the
  // three limits stop the output at different points.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{20}, std::size_t{3000}}) {
    SCOPED_TRACE(limit);
    std::size_t taken = 0;
    nelvik::preview::GifEncoder gif(
        [&](const std::uint8_t*, std::size_t n) {
          if (taken + n > limit) return false;
          taken += n;
          return true;
        },
        2);
    bool ok = true;
    // Each frame lights a different column fully, so consecutive frames always differ. The loop
    // stops at the first refused addFrame, and finish runs only if every frame was taken.
    for (int i = 0; i < 50 && ok; ++i) ok = gif.addFrame(columns({{i, 0xFFF}}), 5);
    ok = ok && gif.finish();
    EXPECT_FALSE(ok);
    EXPECT_EQ(gif.error(), "the output could not be written");
    // After a failure the encoder stays failed: later frames are refused too.
    EXPECT_FALSE(gif.addFrame(Frame{}, 5));
  }
}

// A file is either whole under its name or not there: a failed or abandoned export keeps the
// old file of that name.
TEST(GifFile, OnlyACommittedPictureReplacesTheFile) {
  // The old file must survive a GifFile that is destroyed without commit, a commit with no frames,
  // and a path in a missing folder. Only a real commit replaces it, with a playable GIF.
  nelvik::testing::TempDir dir("nelvik-gif-file");
  const std::string path = (dir.path / "show.gif").string();
  std::ofstream(path) << "old picture";
  const auto contents = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto files = [&] {
    int n = 0;
    // Counting entries reveals any temporary file left beside show.gif.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++n;
    return n;
  };
  {
    nelvik::preview::GifFile abandoned(path, 1);
    EXPECT_TRUE(abandoned.addFrame(columns({{3, 0x7}}), 5));
  }
  EXPECT_EQ(contents(), "old picture");
  EXPECT_EQ(files(), 1) << "a temporary file is left";
  {
    nelvik::preview::GifFile empty(path, 1);
    EXPECT_FALSE(empty.commit());
    EXPECT_NE(empty.error().find("show.gif: cannot write: no frames"), std::string::npos)
        << empty.error();
  }
  EXPECT_EQ(contents(), "old picture");
  {
    nelvik::preview::GifFile nowhere((dir.path / "missing" / "x.gif").string(), 1);
    // commit runs only if addFrame succeeded. Either way, the error must name the file.
    EXPECT_FALSE(nowhere.addFrame(Frame{}, 5) && nowhere.commit());
    EXPECT_NE(nowhere.error().find("x.gif: cannot write"), std::string::npos) << nowhere.error();
  }
  nelvik::preview::GifFile gif(path, 1);
  const std::vector<TimedFrame> frames = {{Frame{}, 5}, {columns({{3, 0x7}}), 5}};
  for (const TimedFrame& f : frames) EXPECT_TRUE(gif.addFrame(f.frame, f.centiseconds));
  ASSERT_TRUE(gif.commit()) << gif.error();
  const std::string written = contents();
  // The committed file must play back as exactly the two frames at scale 1, and no other file may
  // remain in the folder.
  EXPECT_EQ(nelvik::testing::compareWithFrames({written.begin(), written.end()}, frames, 1), "");
  EXPECT_EQ(files(), 1);
}

}  // namespace

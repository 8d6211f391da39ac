// Cost of compiling scripts, each measured against a reference taken in the same run, with the
// two timed in turn in every iteration so that a busy machine slows both alike:
//
//   Compile/FullSequence      a mixed script that fills the 6000 frames, against the floor of
//                             any compile: clearing the store and copying the frames produced
//                             (target: ratio at most 3)
//   Compile/ManyCommands      200 commands against 20 commands of the same kinds and the same
//                             total of frames (target: ratio at most 1.2)
//   Compile/Pictures          a script of pictures (still, animated, wider than the board) that
//                             fills the 6000 frames, against the same floor (target: ratio at
//                             most 2)
//   Command/LongSparkle       the slowest single commands, against the same floor of a full
//   Command/ExitSparkleEmpty  sequence: a 428-second sparkle on a text that lights every LED,
//                             and an exit sparkle with no text on the board (every removal
//                             spends all its draws)
//
// Counters: ratio = the piece's best time / the reference's best time (best of the iterations,
// the least disturbed by other work on the machine); *_ms are those best times; frames = the
// frameCount of the piece.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "device/stream_image.h"
#include "render/frame_store.h"
#include "render/led_font.h"
#include "render/render_state.h"
#include "script/command_line.h"
#include "script/compiler.h"
#include "tests/picture_maker.h"

namespace {

namespace fs = std::filesystem;
using nelvik::script::CommandKind;
using nelvik::script::CommandLine;
using nelvik::script::DisplayCommand;

// The compiler reads fonts by bare name from the current folder: the benchmarks run in a folder
// of their own holding two synthetic fonts.
//   text.ldf   6 columns a character, about half of the LEDs lit
//   dense.ldf  6 columns a character, every LED of rows 0..11 lit
struct FontFolder {
  fs::path dir;
  FontFolder() {
    char name[] = "/tmp/nelvik-compile-bench-XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    dir = name;
    writeFont("text.ldf", [](int code, int c) { return (code * 37u + c * 0x2A5u) & 0xFFFu; });
    writeFont("dense.ldf", [](int, int) { return 0xFFFu; });
    // Pictures: a 48 x 24 logo (24 LED columns), a 12-row animation of three frames and a
    // 300 x 12 banner that runs through the board.
    using nelvik::testing::barsDrawing;
    writeBytes("logo.png", nelvik::testing::pngOf(barsDrawing(48, 24, {2, 3, 10, 11, 30, 31})));
    writeBytes("anim.gif", nelvik::testing::gifOf({{barsDrawing(20, 12, {1, 5}), 10},
                                                   {barsDrawing(20, 12, {2, 6}), 10},
                                                   {barsDrawing(20, 12, {3, 7}), 20}}));
    writeBytes("banner.png", nelvik::testing::pngOf(barsDrawing(300, 12, {0, 50, 100, 299})));
    fs::current_path(dir);
  }
  ~FontFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void writeBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  void writeFont(const std::string& file, const std::function<std::uint32_t(int, int)>& column) {
    nelvik::render::GlyphTable glyphs{};
    for (int code = 0x20; code < 256; ++code) {
      for (int c = 0; c < 5; ++c) glyphs[code][c] = code == ' ' ? 0u : column(code, c);
      glyphs[code][nelvik::render::kGlyphWidthWord] = 5;  // 6 columns, the last one dark
    }
    const std::vector<std::uint8_t> bytes = nelvik::render::encodeFontBytes(glyphs);
    std::ofstream(dir / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
};

FontFolder& fonts() {
  static FontFolder folder;
  return folder;
}

struct Engine {
  nelvik::render::RenderState rs;
  nelvik::device::StreamImage stream;
  Engine() {
    fonts();
    if (!nelvik::render::allocate(rs.store)) std::abort();
    nelvik::render::loadFont(rs.glyphs, "text.ldf");
  }
};

Engine& engine() {
  static auto e = std::make_unique<Engine>();
  return *e;
}

CommandLine line(CommandKind kind, const std::string& text, int seconds, int effect, bool flag,
                 const std::string& font = "text.ldf") {
  return nelvik::script::formatCommandLine(DisplayCommand{kind, text, seconds, effect, flag, font});
}

// A script as people write them: every kind and most effects, running texts of a few hundred
// columns, sparkle and blink, holds; a little under 6000 frames so that every command counts.
std::vector<CommandLine> fullScript() {
  std::vector<CommandLine> s;
  for (int round = 0; round < 4; ++round) {
    s.push_back(line(CommandKind::StaticText, "Tere tulemast!", 3, 1 + round % 6, false));
    s.push_back(line(CommandKind::PresenceEffect, " ", 10, 0, false));
    s.push_back(line(CommandKind::PresenceEffect, " ", 5, 1, false));
    s.push_back(line(CommandKind::Hold, " ", 10, 0, false));
    s.push_back(line(CommandKind::ExitEffect, " ", 0, 1 + round % 6, false));
    s.push_back(line(CommandKind::RunningText,
                     "Head uut aastat! Running text of about three hundred columns.", 0, 0,
                     round % 2 == 1));
    s.push_back(line(CommandKind::StaticText, "12:00", 20, 2 + round % 5, false));
    s.push_back(line(CommandKind::ExitEffect, " ", 0, 1, false));
  }
  return s;
}

// Pictures only, a little under 6000 frames: still pictures with entry effects, animations
// looping for their seconds, banners running through, and exit effects on the pictures.
std::vector<CommandLine> pictureScript() {
  std::vector<CommandLine> s;
  for (int round = 0; round < 9; ++round) {
    s.push_back(line(CommandKind::Picture, "logo.png", 3, 1 + round % 6, round % 2 == 1));
    s.push_back(line(CommandKind::ExitEffect, " ", 0, 1 + round % 6, false));
    s.push_back(line(CommandKind::Picture, "anim.gif", 5, round % 7, false));
    s.push_back(line(CommandKind::Picture, "banner.png", 0, 0, false));
  }
  return s;
}

// The same kinds and the same number of frames in 20 and in 200 commands: static texts without
// effect and holds, 5200 frames either way (a static text holds 20 frames a second, a hold 14).
std::vector<CommandLine> pairsScript(int pairs, int staticSeconds, int holdSeconds) {
  std::vector<CommandLine> s;
  for (int i = 0; i < pairs; ++i) {
    s.push_back(line(CommandKind::StaticText, "Tere!", staticSeconds, 0, false));
    s.push_back(line(CommandKind::Hold, " ", holdSeconds, 0, false));
  }
  return s;
}

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The least any compile must do to leave `frames` frames: clear the store and copy the frames.
void writeFloor(nelvik::render::FrameStore& store, std::uint32_t frames) {
  nelvik::render::reset(store);
  const std::uint32_t n = std::min<std::uint32_t>(frames, nelvik::render::kSequenceFrames - 1);
  std::copy_n(store.workArea.begin(), n, store.sequence.begin() + 1);
  store.sequenceUsed = n + 1;  // as append() would note them, so the next reset clears them
  benchmark::DoNotOptimize(store.sequence.data());
}

std::uint32_t compile(const std::vector<CommandLine>& script) {
  Engine& e = engine();
  nelvik::script::compileScript(e.rs, script);
  return e.rs.store.frameCount;
}

// Times `piece` (reported as the benchmark's time) and `reference` in turn in every iteration,
// after an untimed `setup` when one is given.
void compare(benchmark::State& state, const std::function<void()>& piece,
             const std::function<void()>& reference, std::uint32_t frames,
             const std::function<void()>& setup = {}) {
  double bestPiece = std::numeric_limits<double>::max();
  double bestReference = std::numeric_limits<double>::max();
  for (auto _ : state) {
    if (setup) setup();
    const double p = secondsOf(piece);
    const double r = secondsOf(reference);
    state.SetIterationTime(p);
    bestPiece = std::min(bestPiece, p);
    bestReference = std::min(bestReference, r);
  }
  state.counters["ratio"] = bestPiece / bestReference;
  state.counters["piece_ms"] = bestPiece * 1e3;
  state.counters["reference_ms"] = bestReference * 1e3;
  state.counters["frames"] = frames;
}

// A script that fills the 6000 frames, compiled against the floor of writing its frames.
void againstFloor(benchmark::State& state, const std::vector<CommandLine>& script,
                  const char* what) {
  const std::uint32_t frames = compile(script);
  if (frames < 5000 || frames >= 6000) {
    state.SkipWithError(
        ("the " + std::string(what) + " script makes " + std::to_string(frames) + " frames")
            .c_str());
    return;
  }
  compare(
      state, [&] { compile(script); }, [&] { writeFloor(engine().rs.store, frames); }, frames);
}

void FullSequence(benchmark::State& state) {
  againstFloor(state, fullScript(), "full");
}

void Pictures(benchmark::State& state) {
  againstFloor(state, pictureScript(), "picture");
}

void ManyCommands(benchmark::State& state) {
  const std::vector<CommandLine> many = pairsScript(100, 2, 1);  // 100 x (39 + 13) frames
  const std::vector<CommandLine> few = pairsScript(10, 24, 3);   // 10 x (479 + 41) frames
  const std::uint32_t manyFrames = compile(many), fewFrames = compile(few);
  if (manyFrames != fewFrames || manyFrames < 1000) {
    state.SkipWithError(("200 commands make " + std::to_string(manyFrames) + " frames, 20 make " +
                         std::to_string(fewFrames))
                            .c_str());
    return;
  }
  compare(
      state, [&] { compile(many); }, [&] { compile(few); }, manyFrames);
}

// One command timed alone: `before` puts the text on the board (not timed), then `command`.
void slowCommand(benchmark::State& state, const std::vector<CommandLine>& before,
                 const CommandLine& command) {
  Engine& e = engine();
  std::vector<CommandLine> whole = before;
  whole.push_back(command);
  const std::uint32_t frames = compile(whole);
  compare(
      state, [&] { nelvik::script::compileLine(e.rs, command); },
      [&] { writeFloor(e.rs.store, nelvik::render::kSequenceFrames); }, frames,
      [&] { nelvik::script::compileScript(e.rs, before); });
}

void LongSparkle(benchmark::State& state) {
  // 21 static frames, then 14 x 428 = 5992 sparkle frames: the most that still fits.
  slowCommand(state,
              {line(CommandKind::StaticText, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 1, 0,
                    false, "dense.ldf")},
              line(CommandKind::PresenceEffect, " ", 428, 0, false, "dense.ldf"));
}

void ExitSparkleEmpty(benchmark::State& state) {
  slowCommand(state, {}, line(CommandKind::ExitEffect, " ", 0, 1, false));
}

BENCHMARK(FullSequence)
    ->Name("Compile/FullSequence")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Pictures)->Name("Compile/Pictures")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ManyCommands)
    ->Name("Compile/ManyCommands")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LongSparkle)->Name("Command/LongSparkle")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExitSparkleEmpty)
    ->Name("Command/ExitSparkleEmpty")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

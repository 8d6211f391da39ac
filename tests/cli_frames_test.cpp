// nelvik-cli frames, play and export, run as a user runs them: in a folder that holds an LED font
// and a command file. The frames the tool reports are checked against a compile made here, and
// the pictures are read back with giflib, libpng and (when present) ImageMagick.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "preview/led_surface.h"
#include "render/frame_store.h"
#include "render/led_font.h"
#include "render/render_state.h"
#include "script/command_file.h"
#include "script/command_line.h"
#include "script/compiler.h"
#include "tests/gif_playback.h"

namespace {

namespace fs = std::filesystem;
using nelvik::render::Frame;
using nelvik::script::CommandKind;
using nelvik::script::DisplayCommand;

// A font where every character from the blank up is 5 columns wide with its own pattern of lit
// LEDs in all 12 rows, so that texts light many LEDs and every effect shows.
nelvik::render::GlyphTable stripedFont() {
  nelvik::render::GlyphTable glyphs{};
  for (int code = 0x21; code < 256; ++code) {
    for (int c = 0; c < 5; ++c)
      glyphs[code][c] = (static_cast<std::uint32_t>(code) * 37u + c * 0x2A5u) & 0xFFFu;
    glyphs[code][nelvik::render::kGlyphWidthWord] = 4;
  }
  glyphs[' '][nelvik::render::kGlyphWidthWord] = 2;  // three dark columns
  return glyphs;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CliRun {
  int status = -1;  // exit code, or -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

// Keeps the working folder of the test program as it was.
struct InFolder {
  fs::path old = fs::current_path();
  explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(old); }
};

class CliFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/nelvik-cli-frames-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    const std::vector<std::uint8_t> font = nelvik::render::encodeFontBytes(stripedFont());
    std::ofstream(dir_ / "striped.ldf", std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()), static_cast<long>(font.size()));
    // Every kind of command, two of them with random draws (sparkle, faulty LEDs), about 200
    // frames in all.
    writeScript("show.txt", {{CommandKind::StaticText, "AB12", 1, 2, false, "striped.ldf"},
                             {CommandKind::PresenceEffect, " ", 1, 0, false, "striped.ldf"},
                             {CommandKind::RunningText, "Tere", 0, 0, true, "striped.ldf"},
                             {CommandKind::Hold, " ", 1, 0, false, "striped.ldf"},
                             {CommandKind::ExitEffect, " ", 0, 1, false, "striped.ldf"}});
  }
  void TearDown() override { fs::remove_all(dir_); }

  void writeScript(const std::string& name, const std::vector<DisplayCommand>& commands) {
    std::vector<nelvik::script::CommandLine> lines;
    for (const DisplayCommand& c : commands) lines.push_back(nelvik::script::formatCommandLine(c));
    ASSERT_TRUE(nelvik::script::writeCommandFile((dir_ / name).string(), lines).ok());
  }

  CliRun run(const std::string& args) const {
    const fs::path out = dir_ / ".out", err = dir_ / ".err";
    const std::string command = "cd '" + dir_.string() + "' && timeout 120 '" NELVIK_CLI_PATH "' " +
                                args + " >'" + out.string() + "' 2>'" + err.string() +
                                "' </dev/null";
    const int raw = std::system(command.c_str());
    CliRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // The frame sequence of the script's first compile after start, made here: a fresh engine
  // with the first font of the folder loaded, as the tool starts.
  nelvik::render::FrameStore compileHere(const std::string& script) const {
    InFolder in(dir_);
    auto rs = std::make_unique<nelvik::render::RenderState>();
    EXPECT_TRUE(nelvik::render::allocate(rs->store));
    const std::vector<std::string> fonts = nelvik::render::listFonts(".");
    if (!fonts.empty())
      nelvik::render::loadFont(rs->glyphs, nelvik::render::fontPath(fonts.front()));
    auto lines = nelvik::script::readCommandFile(script);
    EXPECT_TRUE(lines.has_value());
    nelvik::script::compileScript(*rs, lines.value_or(std::vector<std::string>{}));
    return std::move(rs->store);
  }

  fs::path dir_;
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A dump line: exactly 256 words of 8 lower-case hex digits with single blanks between them.
bool parseDumpLine(const std::string& line, Frame& frame) {
  if (line.size() != 256 * 9 - 1) return false;
  for (int c = 0; c < 256; ++c) {
    std::uint32_t word = 0;
    for (int i = 0; i < 8; ++i) {
      const char ch = line[c * 9 + i];
      if (ch >= '0' && ch <= '9')
        word = word * 16 + (ch - '0');
      else if (ch >= 'a' && ch <= 'f')
        word = word * 16 + (ch - 'a' + 10);
      else
        return false;
    }
    if (c < 255 && line[c * 9 + 8] != ' ') return false;
    frame[c] = word;
  }
  return true;
}

struct Dump {
  std::uint32_t frameCount = 0;
  std::vector<Frame> slots;
};

Dump parseDump(const std::string& out) {
  Dump d;
  const std::vector<std::string> lines = splitLines(out);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return d;
  EXPECT_EQ(std::sscanf(lines[0].c_str(), "frameCount %u", &d.frameCount), 1) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    Frame f{};
    EXPECT_TRUE(parseDumpLine(lines[i], f)) << "dump line " << i;
    d.slots.push_back(f);
  }
  return d;
}

bool lit(const Frame& f, int col, int row) {
  return (f[col] >> row) & 1u;
}

TEST_F(CliFrames, FramesPrintsTheFirstCompileAfterStart) {
  const nelvik::render::FrameStore here = compileHere("show.txt");
  ASSERT_GT(here.frameCount, 100u) << "the script should make about 200 frames";

  const CliRun count = run("frames show.txt");
  EXPECT_EQ(count.status, 0) << count.err;
  EXPECT_EQ(count.out, "frameCount " + std::to_string(here.frameCount) + "\n");

  const CliRun first = run("frames show.txt --dump");
  ASSERT_EQ(first.status, 0) << first.err;
  const Dump dump = parseDump(first.out);
  EXPECT_EQ(dump.frameCount, here.frameCount);
  // Slots 0..frameCount: the closing slot that the encoder reads is part of the dump.
  ASSERT_EQ(dump.slots.size(), here.frameCount + 1);
  for (std::uint32_t s = 0; s <= here.frameCount; ++s)
    EXPECT_EQ(dump.slots[s], here.sequence[s]) << "slot " << s;

  // Sparkle and faulty LEDs draw random numbers; a fresh run draws the same ones.
  EXPECT_EQ(run("frames show.txt --dump").out, first.out);
}

TEST_F(CliFrames, DumpStopsAtTheLastSequenceSlot) {
  writeScript("long.txt", {{CommandKind::StaticText, "AB", 2, 0, false, "striped.ldf"},
                           {CommandKind::Hold, " ", 300, 0, false, "striped.ldf"},
                           {CommandKind::Hold, " ", 300, 1, false, "striped.ldf"}});
  const CliRun r = run("frames long.txt --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  const Dump dump = parseDump(r.out);
  EXPECT_EQ(dump.frameCount, 6000u);
  EXPECT_EQ(dump.slots.size(), 6000u);  // slots 0..5999, no slot 6000
}

// The eight pixels of every dot show the LED's colour; the pixels around the dot stay black.
void expectPreviewDots(const Frame& frame, int scale,
                       const std::function<nelvik::preview::Rgb(int x, int y)>& pixel,
                       const std::string& where) {
  using namespace nelvik::preview;
  int wrong = 0;
  for (int col = 0; col < 96 && wrong < 5; ++col)
    for (int row = 0; row < 12 && wrong < 5; ++row) {
      const Rgb want = lit(frame, col, row) ? kLit : kUnlit;
      const int x = dotX(col), y = dotY(row);
      const int inside[][2] = {{x + 1, y}, {x + 2, y}, {x, y + 1}, {x + 3, y + 1}, {x + 1, y + 2}};
      for (auto [px, py] : inside)
        if (pixel(px * scale, py * scale) != want) ++wrong;
      const int outside[][2] = {{x, y}, {x + 3, y + 2}, {x + 4, y + 1}, {x + 1, y + 3}};
      for (auto [px, py] : outside)
        if (pixel(px * scale + scale - 1, py * scale + scale - 1) != kBackground) ++wrong;
      if (wrong) ADD_FAILURE() << where << ": dot " << col << "," << row;
    }
}

// The played slots, each shown for 5/100 s.
std::vector<nelvik::testing::TimedFrame> playedSlots(const Dump& dump) {
  std::vector<nelvik::testing::TimedFrame> frames;
  for (std::uint32_t i = 0; i < dump.frameCount && i < dump.slots.size(); ++i)
    frames.push_back({dump.slots[i], 5});
  return frames;
}

// What a viewer shows at every 50 ms moment is the full drawing of the slot of that moment,
// though unchanged frames are merged and later frames hold only what changed.
TEST_F(CliFrames, ExportGifShowsEveryPlayedFrameAtTwentyPerSecond) {
  const CliRun dumpRun = run("frames show.txt --dump");
  const Dump dump = parseDump(dumpRun.out);
  ASSERT_GT(dump.frameCount, 100u);

  const CliRun r = run("export show.txt show.gif");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = readFile(dir_ / "show.gif");
  nelvik::testing::GifPlayback played;
  EXPECT_EQ(nelvik::testing::compareWithFrames({bytes.begin(), bytes.end()}, playedSlots(dump), 1,
                                               &played),
            "");
  EXPECT_EQ(played.width, nelvik::preview::kPreviewWidth);
  EXPECT_EQ(played.height, nelvik::preview::kPreviewHeight);
  EXPECT_TRUE(played.loopsForever);
  EXPECT_EQ(played.colours, 4);
  EXPECT_LT(played.images, static_cast<int>(dump.frameCount)) << "no unchanged frame merged";

  // ImageMagick plays it as giflib does: one entry per image.
  if (std::system("command -v identify >/dev/null 2>&1") == 0) {
    const std::string command = "identify '" + (dir_ / "show.gif").string() + "' | wc -l";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int frames = -1;
    EXPECT_EQ(std::fscanf(p, "%d", &frames), 1);
    ::pclose(p);
    EXPECT_EQ(frames, played.images) << "ImageMagick counts other frames";
  }
}

TEST_F(CliFrames, ExportScalesEveryPixel) {
  const Dump dump = parseDump(run("frames show.txt --dump").out);
  ASSERT_GT(dump.frameCount, 20u);
  ASSERT_EQ(run("export show.txt big.gif --scale 3").status, 0);
  const std::string bytes = readFile(dir_ / "big.gif");
  nelvik::testing::GifPlayback played;
  EXPECT_EQ(nelvik::testing::compareWithFrames({bytes.begin(), bytes.end()}, playedSlots(dump), 3,
                                               &played),
            "");
  EXPECT_EQ(played.width, 3 * nelvik::preview::kPreviewWidth);
  EXPECT_EQ(played.height, 3 * nelvik::preview::kPreviewHeight);
}

// The demo with the program's fonts and its logo, in the test's folder.
void copyDemo(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(NELVIK_FONT_DIR))
    if (e.path().extension() == ".ldf") fs::copy_file(e.path(), dir / e.path().filename());
  fs::copy_file(NELVIK_SOURCE_DIR "/demo/demo.txt", dir / "demo.txt");
  fs::copy_file(NELVIK_SOURCE_DIR "/demo/logo.png", dir / "logo.png");
}

TEST_F(CliFrames, ExportOfTheDemoShowsEveryFrameAtItsMoment) {
  copyDemo(dir_);
  const Dump dump = parseDump(run("frames demo.txt --dump").out);
  ASSERT_GT(dump.frameCount, 1000u);
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const CliRun r = run("export demo.txt demo.gif --scale " + std::to_string(scale));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = readFile(dir_ / "demo.gif");
    nelvik::testing::GifPlayback played;
    EXPECT_EQ(nelvik::testing::compareWithFrames({bytes.begin(), bytes.end()}, playedSlots(dump),
                                                 scale, &played),
              "");
    EXPECT_EQ(played.totalCentiseconds, 5LL * dump.frameCount);
    EXPECT_TRUE(played.loopsForever);
  }
}

// The frames stream through: at scale 16 one whole frame alone would be 56 MB as RGB.
TEST_F(CliFrames, ExportOfTheDemoAtScale16StaysInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory says nothing about the program's";
#endif
  copyDemo(dir_);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(100);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(101);
    ::execl(NELVIK_CLI_PATH, NELVIK_CLI_PATH, "export", "demo.txt", "big.gif", "--scale", "16",
            static_cast<char*>(nullptr));
    ::_exit(102);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  rusage usage{};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "peak resident memory in KiB";
  // The picture is whole: a GIF89a screen of 16 times the preview, the file's end after it.
  const std::string bytes = readFile(dir_ / "big.gif");
  ASSERT_GT(bytes.size(), 13u);
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
  EXPECT_EQ((std::uint8_t)bytes[6] | (std::uint8_t)bytes[7] << 8,
            16 * nelvik::preview::kPreviewWidth);
  EXPECT_EQ(bytes.back(), ';');
}

// Reads a PNG into a surface with libpng's simplified reader.
nelvik::preview::Surface readPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGB;
  nelvik::preview::Surface s(static_cast<int>(image.width), static_cast<int>(image.height));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, s.rgb.data(), 0, nullptr)) << image.message;
  return s;
}

TEST_F(CliFrames, ExportPngWritesOneFrameOrAContactSheet) {
  const Dump dump = parseDump(run("frames show.txt --dump").out);
  ASSERT_GT(dump.frameCount, 64u);

  ASSERT_EQ(run("export show.txt one.png --frame 30").status, 0);
  const nelvik::preview::Surface one = readPng(dir_ / "one.png");
  ASSERT_EQ(one.width, nelvik::preview::kPreviewWidth);
  ASSERT_EQ(one.height, nelvik::preview::kPreviewHeight);
  expectPreviewDots(
      dump.slots[30], 1, [&](int x, int y) { return one.pixel(x, y); }, "frame 30");

  // More than 64 frames: every k-th slot from 0, at most 64 tiles, four to a row.
  ASSERT_EQ(run("export show.txt sheet.PNG").status, 0);
  const nelvik::preview::Surface sheet = readPng(dir_ / "sheet.PNG");
  const int step = (static_cast<int>(dump.frameCount) + 63) / 64;
  const int tiles = (static_cast<int>(dump.frameCount) + step - 1) / step;
  ASSERT_LE(tiles, 64);
  const int w = nelvik::preview::kPreviewWidth, h = nelvik::preview::kPreviewHeight;
  ASSERT_EQ(sheet.width, 4 * w);
  ASSERT_EQ(sheet.height, (tiles + 3) / 4 * h);
  for (int t = 0; t < tiles; ++t) {
    const int x0 = (t % 4) * w, y0 = (t / 4) * h;
    expectPreviewDots(
        dump.slots[t * step], 1, [&](int x, int y) { return sheet.pixel(x0 + x, y0 + y); },
        "tile " + std::to_string(t));
  }
}

TEST_F(CliFrames, FailuresSayWhatIsWrongAndKeepOldFiles) {
  std::ofstream(dir_ / "keep.png") << "old picture";
  struct Case {
    const char* args;
    const char* message;  // part of the one error line
  } cases[] = {
      {"export show.txt out.bmp", "unknown picture type"},
      {"export show.txt out", "unknown picture type"},
      {"export missing.txt out.gif", "missing.txt"},
      {"export show.txt no-such-folder/out.gif", "no-such-folder/out.gif: cannot write"},
      {"export show.txt keep.png --frame 100000", "out of range"},
      {"export show.txt out.gif --frame 3", "--frame"},
      {"export show.txt out.gif --scale 0", "--scale"},
      {"frames missing.txt", "missing.txt"},
      {"play missing.txt", "missing.txt"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_EQ(readFile(dir_ / "keep.png"), "old picture");
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".nelvik-"), std::string::npos)
        << entry.path() << " left behind";
}

// An export stopped while it writes (Ctrl-C, a polite kill, a closed terminal) removes its
// temporary file, says that it stopped, and keeps the old picture of that name. The signal is
// sent once the temporary file has bytes in it: a GIF at scale 16 takes far longer to write.
TEST_F(CliFrames, ExportStoppedWhileWritingLeavesNoTemporaryFile) {
  const auto temporary = [&]() -> fs::path {
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().starts_with(".big.gif.nelvik-")) return entry.path();
    return {};
  };
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::ofstream(dir_ / "big.gif") << "old picture";
    const fs::path err = dir_ / ".err";
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(100);
      std::FILE* e = std::freopen(err.c_str(), "w", stderr);
      std::FILE* o = std::freopen("/dev/null", "w", stdout);
      if (!e || !o) ::_exit(101);
      ::execl(NELVIK_CLI_PATH, NELVIK_CLI_PATH, "export", "show.txt", "big.gif", "--scale", "16",
              static_cast<char*>(nullptr));
      ::_exit(102);
    }
    ASSERT_GT(child, 0);
    // Until the temporary file holds bytes (at most 60 s).
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
      const fs::path t = temporary();
      std::error_code ec;
      writing = !t.empty() && fs::file_size(t, ec) > 0 && !ec;
      if (!writing) ::usleep(10000);
    }
    EXPECT_TRUE(writing) << "no temporary file with bytes appeared";
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(err),
              "nelvik-cli: export stopped: big.gif is not written; the file of that name is kept "
              "as it was\n");
    EXPECT_EQ(temporary(), fs::path()) << "temporary file left behind";
    EXPECT_EQ(readFile(dir_ / "big.gif"), "old picture");
    fs::remove(err);
  }
}

// Off a terminal, play prints every played slot once as plain text and ends, --loop too.
TEST_F(CliFrames, PlayIntoAPipePrintsEveryFrameOnce) {
  const Dump dump = parseDump(run("frames show.txt --dump").out);
  ASSERT_GT(dump.frameCount, 1u);
  struct Case {
    const char* args;
    int lines;  // text lines per frame
  } cases[] = {{"play show.txt --loop", 12}, {"play show.txt --blocks", 6}};
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.args << ": escape codes in a pipe";
    const std::vector<std::string> lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), dump.frameCount * (c.lines + 1)) << c.args;
    for (std::uint32_t s = 0; s < dump.frameCount; ++s) {
      const std::size_t at = s * (c.lines + 1);
      EXPECT_EQ(lines[at].rfind("frame " + std::to_string(s) + " ", 0), 0u) << lines[at];
      // Expected text of the frame, built from the dump: row 11 at the top.
      std::string want;
      for (int line = 0; line < c.lines; ++line) {
        for (int col = 0; col < 96; ++col) {
          if (c.lines == 12) {
            want += lit(dump.slots[s], col, 11 - line) ? "●" : "·";
          } else {
            const bool top = lit(dump.slots[s], col, 11 - 2 * line);
            const bool bottom = lit(dump.slots[s], col, 10 - 2 * line);
            want += top ? (bottom ? "█" : "▀") : (bottom ? "▄" : " ");
          }
        }
        want += '\n';
      }
      std::string got;
      for (int line = 1; line <= c.lines; ++line) got += lines[at + line] + '\n';
      EXPECT_EQ(got, want) << c.args << " frame " << s;
    }
  }
}

// What a looping play wrote to a terminal of 40 lines and `columns` columns: all of it, and the
// part written in one second after start-up; Ctrl-C ends it.
struct TerminalPlay {
  std::string out;
  std::string second;
  int status = 0;
};

TerminalPlay playOnTerminal(const fs::path& dir, unsigned short columns) {
  TerminalPlay r;
  struct winsize size {};
  size.ws_row = 40;
  size.ws_col = columns;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return r;
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(NELVIK_CLI_PATH, NELVIK_CLI_PATH, "play", "show.txt", "--loop", nullptr);
    ::_exit(127);
  }
  auto readFor = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      r.out.append(buffer, static_cast<std::size_t>(n));
    }
  };
  readFor(std::chrono::milliseconds(300));  // start-up and compile
  const std::size_t before = r.out.size();
  readFor(std::chrono::milliseconds(1000));
  r.second = r.out.substr(before);
  ::kill(child, SIGINT);
  readFor(std::chrono::milliseconds(1500));
  if (::waitpid(child, &r.status, 0) != child) r.status = -1;
  ::close(master);
  return r;
}

// On a terminal: the picture is redrawn in place 20 times a second with the cursor hidden, and
// Ctrl-C ends a looping play cleanly with the cursor shown and the colours reset.
TEST_F(CliFrames, PlayOnATerminalStopsCleanlyOnCtrlC) {
  ASSERT_GT(parseDump(run("frames show.txt").out).frameCount, 1u);
  const TerminalPlay play = playOnTerminal(dir_, 120);
  const std::string& out = play.out;
  const std::string& second = play.second;
  const int status = play.status;

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << "cursor not hidden";
  // Each redraw goes back up over the 12 rows and the status line.
  std::size_t redraws = 0;
  for (std::size_t at = second.find("\x1b[13A"); at != std::string::npos;
       at = second.find("\x1b[13A", at + 1))
    ++redraws;
  EXPECT_GE(redraws, 5u) << "too few frames in one second";
  EXPECT_LE(redraws, 30u) << "faster than 20 frames a second";
  const std::size_t shown = out.rfind("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos) << "cursor not shown again";
  EXPECT_LT(out.rfind("\x1b[?25l"), shown);
  EXPECT_NE(out.find("\x1b[0m", out.rfind("\x1b[13A")), std::string::npos);
  EXPECT_NE(out.find("frame "), std::string::npos);
}

// On a terminal narrower than the board every line stays within its width, the status line
// too: a line that wrapped would push each redraw one line further down the screen.
TEST_F(CliFrames, PlayOnANarrowTerminalKeepsEveryLineWithinItsWidth) {
  ASSERT_GT(parseDump(run("frames show.txt").out).frameCount, 1u);
  const TerminalPlay play = playOnTerminal(dir_, 60);
  ASSERT_TRUE(WIFEXITED(play.status) && WEXITSTATUS(play.status) == 0) << play.status;
  // Visible characters per line: escape sequences and carriage returns take no column, and a
  // UTF-8 character takes one.
  std::size_t lines = 0;
  std::size_t widest = 0;
  std::string widestLine;
  std::size_t columns = 0;
  std::string line;
  // The one second starts anywhere in the output: count from the first whole line on.
  for (std::size_t i = play.second.find('\n') + 1; i < play.second.size(); ++i) {
    const auto b = static_cast<unsigned char>(play.second[i]);
    if (b == 0x1b) {
      ++i;  // ESC [ parameters final-letter
      while (i + 1 < play.second.size() &&
             !std::isalpha(static_cast<unsigned char>(play.second[i + 1])))
        ++i;
      ++i;
    } else if (b == '\n') {
      ++lines;
      if (columns > widest) widest = columns, widestLine = line;
      columns = 0;
      line.clear();
    } else if (b != '\r') {
      if ((b & 0xC0) != 0x80) ++columns;
      line += static_cast<char>(b);
    }
  }
  EXPECT_GT(lines, 13u * 5) << "too few frames drawn";
  EXPECT_LE(widest, 60u) << widestLine;
}

}  // namespace

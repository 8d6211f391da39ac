// The GIF export of the demo (demo/demo.txt with its logo, compiled with the program's fonts):
// the encoder that writes only what changed (preview/gif_encoder.h) against writing every
// frame whole, as the export did before, and against gifsicle -O3.
//
//   GifExport/Changes/S     the encoder at scale S into a file: time, bytes, images; at scales
//                           1 and 4 also what gifsicle -O3 makes of the full-frame GIF
//                           (gifsicle_full_bytes) and of ours (gifsicle_ours_bytes, and
//                           gifsicle_saves_pct: how much smaller it makes ours)
//   GifExport/WholeFrames/S every frame drawn, scaled and written whole (the reference)
//   GifExport/CliScale16    nelvik-cli export --scale 16 as its own process: time and peak
//                           memory (max_rss_mb)
//
// Counters of the reference benchmarks are comparable by name; the ratio asked for (scale 4 at
// most a quarter of the time of whole frames) is Changes/4 real_time over WholeFrames/4.
// gifsicle must be installed (scripts/deps.sh); without it those counters are -1.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "preview/gif_file.h"
#include "preview/led_surface.h"
#include "render/led_font.h"
#include "render/render_state.h"
#include "script/command_file.h"
#include "script/compiler.h"

namespace {

namespace fs = std::filesystem;
using namespace nelvik;

// A folder with the fonts, the demo and its logo, as scripts/run.sh makes build/demo.
struct DemoFolder {
  fs::path path;
  DemoFolder() {
    path = fs::temp_directory_path() / ("nelvik-gif-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
    for (const auto& e : fs::directory_iterator(NELVIK_FONT_DIR))
      if (e.path().extension() == ".ldf") fs::copy_file(e.path(), path / e.path().filename());
    fs::copy_file(NELVIK_SOURCE_DIR "/demo/demo.txt", path / "demo.txt");
    fs::copy_file(NELVIK_SOURCE_DIR "/demo/logo.png", path / "logo.png");
  }
  ~DemoFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

DemoFolder& demoFolder() {
  static DemoFolder folder;
  return folder;
}

// The demo's first compile after start, as nelvik-cli makes it.
const render::FrameStore& demo() {
  static const std::unique_ptr<render::RenderState> rs = [] {
    auto state = std::make_unique<render::RenderState>();
    if (!render::allocate(state->store)) throw std::runtime_error("no memory");
    const auto previous = fs::current_path();
    fs::current_path(demoFolder().path);
    render::loadFont(state->glyphs, render::fontPath(render::listFonts(".").front()));
    const auto lines = script::readCommandFile("demo.txt");
    if (!lines) throw std::runtime_error("cannot read demo.txt");
    script::compileScript(*state, *lines);
    fs::current_path(previous);
    return state;
  }();
  return rs->store;
}

int playedFrames() {
  return static_cast<int>(std::min<std::uint32_t>(demo().frameCount, render::kSequenceFrames));
}

std::string output(const std::string& name) {
  return (demoFolder().path / name).string();
}

long long fileSize(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<long long>(size);
}

// gifsicle -O3 of `in`; the size of what it made, or -1.
long long gifsicle(const std::string& in) {
  const std::string out = in + ".O3.gif";
  const std::string command = "gifsicle -O3 '" + in + "' -o '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  const long long size = fileSize(out);
  fs::remove(out);
  return size;
}

// The reference: every frame drawn like the preview, enlarged, and written whole with a
// 4-entry palette, as the export did before the encoder that writes what changed.
int writeToFile(GifFileType* gif, const GifByteType* bytes, int size) {
  return std::fwrite(bytes, 1, static_cast<std::size_t>(size),
                     static_cast<std::FILE*>(gif->UserData)) == static_cast<std::size_t>(size)
             ? size
             : 0;
}

void writeWholeFrames(const std::string& path, int scale) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  int error = 0;
  GifFileType* gif = EGifOpen(file, writeToFile, &error);
  const int width = preview::kPreviewWidth * scale, height = preview::kPreviewHeight * scale;
  ColorMapObject* map = GifMakeMapObject(4, nullptr);
  for (int i = 0; i < 4; ++i)
    map->Colors[i] = GifColorType{preview::kGifPalette[i].r, preview::kGifPalette[i].g,
                                  preview::kGifPalette[i].b};
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  GifFreeMapObject(map);
  static const unsigned char kLoop[3] = {1, 0, 0};
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
  EGifPutExtensionBlock(gif, 3, kLoop);
  EGifPutExtensionTrailer(gif);
  std::vector<GifPixelType> pixels(static_cast<std::size_t>(width) * height);
  for (int slot = 0; slot < playedFrames(); ++slot) {
    preview::Surface surface(preview::kPreviewWidth, preview::kPreviewHeight);
    preview::drawPreviewFrame(surface, demo().sequence[slot]);
    const preview::Surface scaled = preview::scaleSurface(surface, static_cast<double>(scale));
    const std::uint8_t* in = scaled.rgb.data();
    for (GifPixelType& p : pixels) {
      const preview::Rgb c{in[0], in[1], in[2]};
      p = c == preview::kLit ? 2 : c == preview::kUnlit ? 1 : 0;
      in += 3;
    }
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, preview::kCentisecondsPerFrame,
                             NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&gcb, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y)
      EGifPutLine(gif, &pixels[static_cast<std::size_t>(y) * width], width);
  }
  EGifCloseFile(gif, &error);
  std::fclose(file);
}

void Changes(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const std::string path = output("changes-" + std::to_string(scale) + ".gif");
  long long images = 0;
  demo();
  for (auto _ : state) {
    preview::GifFile gif(path, scale);
    for (int slot = 0; slot < playedFrames(); ++slot)
      gif.addFrame(demo().sequence[slot], preview::kCentisecondsPerFrame);
    if (!gif.commit()) {
      state.SkipWithError(gif.error().c_str());
      return;
    }
    images = gif.encoder().framesWritten();
  }
  state.counters["frames"] = playedFrames();
  state.counters["images"] = static_cast<double>(images);
  const long long bytes = fileSize(path);
  state.counters["bytes"] = static_cast<double>(bytes);
  if (scale <= 4) {
    const std::string whole = output("whole-" + std::to_string(scale) + ".gif");
    writeWholeFrames(whole, scale);
    state.counters["whole_bytes"] = static_cast<double>(fileSize(whole));
    state.counters["gifsicle_full_bytes"] = static_cast<double>(gifsicle(whole));
    const long long ours = gifsicle(path);
    state.counters["gifsicle_ours_bytes"] = static_cast<double>(ours);
    state.counters["gifsicle_saves_pct"] = ours < 0 ? -1.0 : 100.0 * (bytes - ours) / bytes;
    fs::remove(whole);
  }
  fs::remove(path);
}

void WholeFrames(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const std::string path = output("whole-" + std::to_string(scale) + ".gif");
  demo();
  for (auto _ : state) writeWholeFrames(path, scale);
  state.counters["bytes"] = static_cast<double>(fileSize(path));
  fs::remove(path);
}

// nelvik-cli export --scale 16 in a process of its own: its peak resident memory.
void CliScale16(benchmark::State& state) {
  long long maxRssKb = 0;
  long long bytes = 0;
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(demoFolder().path.c_str()) != 0) ::_exit(100);
      if (!std::freopen("/dev/null", "w", stdout)) ::_exit(101);
      ::execl(NELVIK_CLI_PATH, NELVIK_CLI_PATH, "export", "demo.txt", "big.gif", "--scale", "16",
              static_cast<char*>(nullptr));
      ::_exit(102);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("nelvik-cli export failed");
      return;
    }
    maxRssKb = usage.ru_maxrss;
    bytes = fileSize(output("big.gif"));
  }
  state.counters["max_rss_mb"] = maxRssKb / 1024.0;
  state.counters["bytes"] = static_cast<double>(bytes);
  fs::remove(output("big.gif"));
}

}  // namespace

BENCHMARK(Changes)
    ->Name("GifExport/Changes")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WholeFrames)
    ->Name("GifExport/WholeFrames")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CliScale16)
    ->Name("GifExport/CliScale16")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();

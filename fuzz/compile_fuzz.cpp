// Fuzzes the whole road from a command file to frames: the bytes of a command file and of one or
// two LED fonts are compiled as the program compiles an opened file. Whatever the lines and the
// fonts hold, the renderers stay inside the frame store and the sequence never passes its 6000
// slots.
//
// Input layout:
//   byte 0        bit 0 set: the font bytes are two fonts, a.ldf then b.ldf; else all a.ldf
//   bytes 1..3    L, the length of the command file (little-endian; cut to what follows)
//   L bytes       the command file
//   the rest      a.ldf: its first 139 876 bytes (a whole font); b.ldf: what is left over
// The fonts are written as files into a folder of this process, which is the current folder
// while the script compiles, so the lines name them as "a.ldf" and "b.ldf" (any other name does
// not open).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/frame_store.h"
#include "render/led_font.h"
#include "render/render_state.h"
#include "script/command_file.h"
#include "script/compiler.h"

namespace {

// Writes a font file, unless it holds these bytes already: most mutations change the script and
// leave the fonts as the last input had them. True when it wrote.
bool writeFont(const char* name, std::optional<std::vector<std::uint8_t>>& last,
               const std::uint8_t* bytes, std::size_t size) {
  if (last && last->size() == size && std::equal(bytes, bytes + size, last->begin())) return false;
  last.emplace(bytes, bytes + size);
  std::FILE* file = std::fopen(name, "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(bytes, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
  return true;
}

char gFolder[] = "/tmp/nelvik-compile-fuzz-XXXXXX";
int gHome = -1;  // the folder the run started in: corpus names and crash files are relative to it

// The font files and their folder go when the run ends (a crash leaves them, for a look).
void removeFolder() {
  const std::string folder = gFolder;
  std::remove((folder + "/a.ldf").c_str());
  std::remove((folder + "/b.ldf").c_str());
  ::rmdir(gFolder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHome = ::open(".", O_RDONLY | O_DIRECTORY);
  if (gHome < 0 || !::mkdtemp(gFolder)) std::abort();
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nelvik;
  static const std::unique_ptr<render::RenderState> rs = [] {
    auto state = std::make_unique<render::RenderState>();
    if (!render::allocate(state->store)) std::abort();
    return state;
  }();
  if (size < 4) return 0;
  const bool twoFonts = (data[0] & 1) != 0;
  std::size_t scriptBytes = data[1] | std::size_t{data[2]} << 8 | std::size_t{data[3]} << 16;
  data += 4, size -= 4;
  if (scriptBytes > size) scriptBytes = size;
  const std::string_view script(reinterpret_cast<const char*>(data), scriptBytes);
  data += scriptBytes, size -= scriptBytes;
  // The lines name their fonts by bare names, found in the current folder while they compile.
  if (::chdir(gFolder) != 0) std::abort();
  const std::size_t firstFont =
      twoFonts && size > render::kFontFileBytes ? render::kFontFileBytes : size;
  static std::optional<std::vector<std::uint8_t>> lastA, lastB;  // the files as written
  // A fresh run: the first font of the folder is loaded before the first line, as at start-up
  // (into an empty table; read again only when the file changes: the same bytes load the same
  // glyphs); the shown image of the last run is forgotten.
  static render::GlyphTable startGlyphs;
  if (writeFont("a.ldf", lastA, data, firstFont)) {
    startGlyphs = {};
    render::loadFont(startGlyphs, "a.ldf");
  }
  writeFont("b.ldf", lastB, data + firstFont, size - firstFont);
  rs->glyphs = startGlyphs;
  rs->store.shownImage = {};
  rs->rng = {};
  const std::vector<script::CommandLine> lines = script::parseCommandFile(script);
  script::compileScript(*rs, lines);
  if (::fchdir(gHome) != 0) std::abort();

  const render::FrameStore& store = rs->store;
  if (store.frameCount > render::kSequenceFrames) std::abort();
  if (store.currentText.size() >= render::kCurrentTextBytes) std::abort();
  if (store.previewPosition > render::kSequenceFrames) std::abort();
  if (rs->strip.stripLength > static_cast<std::uint32_t>(render::kStripColumns)) std::abort();
  return 0;
}

// Importing a large TrueType font (DejaVu Sans, some 6000 glyphs, of which the code page's
// 200-odd are taken) against FreeType alone doing the least the import needs: load the face
// from the same bytes and render those same glyphs, one bit a pixel, at the size the import
// chooses. The import should stay within 1.5 times FreeType's own time.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <vector>

#include "fontlib/font_import.h"
#include "platform/codepage.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const std::vector<std::uint8_t>& fontBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(kFont, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

void BM_ImportDejaVuSans(benchmark::State& state) {
  const auto& bytes = fontBytes();
  if (bytes.empty()) return state.SkipWithError("DejaVuSans.ttf is not installed");
  for (auto _ : state) {
    const nelvik::fontlib::FontImport font = nelvik::fontlib::importFont(bytes, "DejaVuSans.ttf");
    if (!font.ok()) return state.SkipWithError(font.error.c_str());
    benchmark::DoNotOptimize(font.glyphs[65][0]);
  }
}
BENCHMARK(BM_ImportDejaVuSans)->Unit(benchmark::kMillisecond);

void BM_FreeTypeAloneDejaVuSans(benchmark::State& state) {
  const auto& bytes = fontBytes();
  if (bytes.empty()) return state.SkipWithError("DejaVuSans.ttf is not installed");
  const int size = nelvik::fontlib::importFont(bytes, "DejaVuSans.ttf").pixelSize;
  for (auto _ : state) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) ||
        FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face))
      return state.SkipWithError("FreeType cannot open the font");
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    long ink = 0;
    for (int byte = 0; byte < 256; ++byte) {
      const char32_t u = nelvik::platform::cp1257ToUnicode(static_cast<unsigned char>(byte));
      if (u == 0xFFFD) continue;
      const FT_UInt index = FT_Get_Char_Index(face, u);
      if (index && FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0)
        ink += face->glyph->bitmap.rows;
    }
    benchmark::DoNotOptimize(ink);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
}
BENCHMARK(BM_FreeTypeAloneDejaVuSans)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

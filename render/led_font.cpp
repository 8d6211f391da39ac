#include "render/led_font.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace nelvik::render {

void decodeFontBytes(GlyphTable& glyphs, const std::uint8_t* bytes, std::size_t size) {
  size = std::min(size, kFontFileBytes);
  for (std::size_t offset = 0; offset < size; ++offset) {
    const std::size_t word = offset / 4;
    const unsigned shift = 8 * (offset % 4);  // least significant byte first
    std::uint32_t& w = glyphs[word / kGlyphWords][word % kGlyphWords];
    w = (w & ~(0xFFu << shift)) | (std::uint32_t{bytes[offset]} << shift);
  }
}

std::vector<std::uint8_t> encodeFontBytes(const GlyphTable& glyphs) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kFontFileBytes);
  for (const GlyphRecord& record : glyphs)
    for (std::uint32_t w : record)
      for (unsigned shift = 0; shift < 32; shift += 8) bytes.push_back((w >> shift) & 0xFFu);
  return bytes;
}

bool loadFont(GlyphTable& glyphs, const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::vector<std::uint8_t> bytes(kFontFileBytes);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  decodeFontBytes(glyphs, bytes.data(), static_cast<std::size_t>(file.gcount()));
  return true;
}

int glyphWidth(const GlyphTable& glyphs, std::uint8_t code) {
  const std::uint32_t w = glyphs[code][kGlyphWidthWord];
  return w >= kGlyphColumns ? 1 : static_cast<int>(w) + 1;
}

void buildStrip(TextStrip& strip, const GlyphTable& glyphs, std::string_view text) {
  std::fill_n(strip.columns.begin(), kStripCleared, 0u);
  std::size_t j = kLeadColumns;
  for (char ch : text.substr(0, 4000)) {
    if (ch == '\0' || j >= kStripTextLimit) break;
    const auto code = static_cast<std::uint8_t>(ch);
    const int width = glyphWidth(glyphs, code);
    std::copy_n(glyphs[code].begin(), width, strip.columns.begin() + j);
    j += width;
  }
  j += kLeadColumns;  // the trailing dark columns are already clear
  strip.stripLength = static_cast<std::uint32_t>(j);
}

std::vector<std::string> listFonts(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    std::string name = entry.path().filename().string();
    if (name.size() < 4) continue;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".ldf") names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace nelvik::render

/*
 * Reads, writes and finds LED font files. decodeFontBytes lays little-endian bytes over the glyph
 * table record by record, and encodeFontBytes writes the table back out in the same byte order, so
 * the two round-trip. loadFont reads a file into a per-thread buffer and hands what it read to
 * decodeFontBytes. fontPath and checkFontFile turn a command-line name into a path and a verdict
 * on the file, loadFontOnce skips the read when the recorded path matches, and listFonts collects
 * the names a command line could load.
 */
#include "render/led_font.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>

#include "platform/file.h"

namespace nelvik::render {

void decodeFontBytes(GlyphTable& glyphs, const std::uint8_t* bytes, std::size_t size) {
  // Capping the size keeps a longer buffer from writing past the table's 289 records.
  size = std::min(size, kFontFileBytes);
  // Whole words first (least significant byte first), a record at a time, then the bytes of a
  // last partial word.
  constexpr std::size_t kWords = kGlyphWords;
  const std::size_t whole = size / 4;
  // Worked through for size 1001: whole is 250 words, so records 0 and 1 take 121 words each and
  // record 2 takes the remaining 8; byte 1000 is then left for the tail loop.
  for (std::size_t record = 0; record * kWords < whole; ++record) {
    const std::size_t words = std::min(kWords, whole - record * kWords);
    const std::uint8_t* from = bytes + 4 * record * kWords;
    std::uint32_t* to = glyphs[record].data();
    // On a little-endian host the file's byte order matches the words in memory, so one copy does
    // it; elsewhere each word is assembled byte by byte.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to, from, 4 * words);
    } else {
      for (std::size_t i = 0; i < words; ++i) {
        const std::uint8_t* b = from + 4 * i;
        to[i] = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                std::uint32_t{b[3]} << 24;
      }
    }
  }
  // Only the bytes present replace their byte of the word; the mask keeps the other bytes of that
  // word from the previous font.
  for (std::size_t offset = 4 * whole; offset < size; ++offset) {
    const std::size_t word = offset / 4;
    const unsigned shift = 8 * (offset % 4);  // least significant byte first
    std::uint32_t& w = glyphs[word / kGlyphWords][word % kGlyphWords];
    w = (w & ~(0xFFu << shift)) | (std::uint32_t{bytes[offset]} << shift);
  }
}

// Every word of all 289 records goes out least significant byte first, so the result is exactly
// kFontFileBytes long.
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
  // The regular-file test comes before opening, so a folder or device is never opened; the error
  // code turns filesystem failures into false instead of an exception.
  if (path.empty() || !std::filesystem::is_regular_file(platform::filePath(path), ec)) return false;
  std::FILE* file = platform::openForReading(path);
  if (!file) return false;
  // One buffer a thread, kept: every compile reads its fonts again, and a new buffer of this
  // size for each read costs more than the read (a fresh mapping, its pages faulted in).
  thread_local std::vector<std::uint8_t> bytes(kFontFileBytes);
  // fread may return fewer bytes than the buffer holds; only those are decoded, and nothing past
  // kFontFileBytes is ever read.
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  decodeFontBytes(glyphs, bytes.data(), read);
  return true;
}

std::string fontPath(std::string_view name, const std::string& folder) {
  // A refused name yields an empty path, which loadFont and loadFontOnce both treat as a failure.
  if (platform::whyNotBareName(name)) return {};
  const std::string file = platform::fileNameOfText(name);
  // The folder "." gives the bare file name with no prefix.
  return folder == "." ? file : folder + "/" + file;
}

FontFileCheck checkFontFile(std::string_view name) {
  FontFileCheck check;
  check.why = platform::whyNotBareName(name);
  if (check.why) {
    check.state = FontFileState::Refused;
    return check;
  }
  check.path = fontPath(name);
  std::error_code ec;
  const std::filesystem::path path = platform::filePath(check.path);
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // The state is still the default Missing here; a failed status call also lands in this branch.
  if (status.type() == std::filesystem::file_type::not_found ||
      status.type() == std::filesystem::file_type::none)
    return check;  // Missing
  if (status.type() != std::filesystem::file_type::regular) {
    check.state = FontFileState::NotAFile;
    return check;
  }
  check.size = std::filesystem::file_size(path, ec);
  // When the size cannot be read, the state stays Missing.
  if (ec) return check;
  check.state = check.size < kFontFileBytes   ? FontFileState::Short
                : check.size > kFontFileBytes ? FontFileState::Long
                                              : FontFileState::Whole;
  return check;
}

bool loadFontOnce(GlyphTable& glyphs, LoadedFontFile& loaded, std::string_view name) {
  const std::string path = fontPath(name);
  if (path.empty()) return false;
  // A failed load does not touch `loaded`, so the next call for the same name tries the file
  // again.
  if (loaded.valid && loaded.path == path) return true;
  if (!loadFont(glyphs, path)) return false;  // the table and what it came from are unchanged
  loaded = LoadedFontFile{true, path};
  return true;
}

int glyphWidth(const GlyphTable& glyphs, std::uint8_t code) {
  const std::uint32_t w = glyphs[code][kGlyphWidthWord];
  // For example w = 4 gives 5 columns, and w = 25 counts as 0 and gives 1 column.
  return w >= kGlyphColumns ? 1 : static_cast<int>(w) + 1;
}

std::vector<std::string> listFonts(const std::string& folder, std::vector<std::string>* leftOut) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a folder that cannot be opened yields an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(platform::filePath(folder), ec)) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    const std::string spelled = platform::utf8Name(entry.path().filename());
    // A name shorter than four bytes cannot end in ".ldf".
    if (spelled.size() < 4) continue;
    std::string ext = spelled.substr(spelled.size() - 4);
    // The conversion goes through unsigned char, so bytes above 127 are passed to tolower safely
    // and the extension matches in any case.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".ldf") continue;
    // A name with no code-page spelling, or one that is no bare name, goes to leftOut under its
    // UTF-8 spelling.
    std::optional<std::string> name = platform::textOfFileName(entry.path().filename());
    if (!name || platform::whyNotBareName(*name)) {
      if (leftOut) leftOut->push_back(spelled);
      continue;
    }
    names.push_back(std::move(*name));
  }
  // Sorting makes the list independent of the order the folder yields its entries.
  std::sort(names.begin(), names.end());
  if (leftOut) std::sort(leftOut->begin(), leftOut->end());
  return names;
}

}  // namespace nelvik::render

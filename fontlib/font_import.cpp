#include "fontlib/font_import.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_BDF_H
#include FT_CONFIG_OPTIONS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/input_file.h"

namespace nelvik::fontlib {
namespace {

constexpr int kBoardRows = 12;
constexpr int kMaxInk = render::kGlyphColumns - 1;  // one column is left for the spacing
constexpr int kMaxAutoSize = 48;  // a font whose metrics claim less is rendered no larger
// The largest glyph drawn, in ems of the size (plus a few pixels for the smallest sizes): the
// letters of the code page are about one em wide and less than two tall. A damaged or hostile
// outline can reach tens of thousands of pixels a side, which would take seconds and hundreds of
// megabytes to draw for pixels that the board cannot show.
constexpr long kMaxGlyphEms = 4;
constexpr long kMaxGlyphMargin = 16;

struct LibraryDone {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FaceDone {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDone>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDone>;

// The Unicode character of each byte that has one (U+FFFD: the byte is unassigned).
char32_t unicodeOf(int byte) {
  return platform::cp1257ToUnicode(static_cast<unsigned char>(byte));
}

bool assigned(int byte) {
  return unicodeOf(byte) != 0xFFFD;
}

// Letters and digits: what must stand on the board whole. Their descenders set the lowest row
// and the accents of the capitals the highest; signs such as '|' or '_' may be clipped.
bool isLetterOrDigit(int byte) {
  if (byte < 0x80) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
  }
  switch (byte) {
    case 0xA8:  // Ø
    case 0xAA:  // Ŗ
    case 0xAF:  // Æ
    case 0xB8:  // ø
    case 0xBA:  // ŗ
    case 0xBF:  // æ
      return true;
    default:
      return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7;  // × and ÷ are signs
  }
}

// A glyph as FreeType gave it: lit pixels by row from the top, and where they sit.
struct Bitmap {
  bool loaded = false;
  int width = 0, rows = 0;
  int left = 0, top = 0;          // top: rows above the baseline of the bitmap's top row
  int advance = 0;                // pixels
  std::vector<std::uint8_t> lit;  // rows * width, 1 = lit
  bool any = false;
  int firstLitRow = 0, lastLitRow = -1;  // from the top; when any
};

// The bytes a row of `width` pixels takes in a pixel mode; 0 for a mode this program does not
// read (LCD widths already count subpixels).
unsigned rowBytes(unsigned char mode, unsigned width) {
  switch (mode) {
    case FT_PIXEL_MODE_MONO:
      return (width + 7) / 8;
    case FT_PIXEL_MODE_GRAY2:
      return (width + 3) / 4;
    case FT_PIXEL_MODE_GRAY4:
      return (width + 1) / 2;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V:
      return width;
    case FT_PIXEL_MODE_BGRA:
      return width * 4;
    default:
      return 0;
  }
}

// Whether a bitmap's buffer holds every row it claims, as wide as its pixel mode needs.
bool holdsItsPixels(const FT_Bitmap& bitmap) {
  if (bitmap.width == 0 || bitmap.rows == 0) return true;
  const unsigned needed = rowBytes(bitmap.pixel_mode, bitmap.width);
  const unsigned stride = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
  return needed > 0 && bitmap.buffer != nullptr && stride >= needed;
}

Bitmap toBitmap(FT_Library library, FT_GlyphSlot slot) {
  Bitmap b;
  b.loaded = true;
  b.left = slot->bitmap_left;
  b.top = slot->bitmap_top;
  b.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  const FT_Bitmap* source = &slot->bitmap;
  // A damaged strike can give a glyph a size but no pixels (or rows shorter than its width): it
  // is drawn blank rather than read past what FreeType holds, here or by FreeType's conversion
  // of a grey strike, which copies whatever rows the glyph claims.
  if (!holdsItsPixels(*source)) return b;
  FT_Bitmap converted;
  FT_Bitmap_Init(&converted);
  int levels = 2;
  if (source->pixel_mode != FT_PIXEL_MODE_MONO) {
    // Grey strikes: a pixel at least half dark is lit.
    if (FT_Bitmap_Convert(library, source, &converted, 1) != 0 || !holdsItsPixels(converted)) {
      FT_Bitmap_Done(library, &converted);
      return b;
    }
    levels = std::max(2, static_cast<int>(converted.num_grays));
    source = &converted;
  }
  b.width = static_cast<int>(source->width);
  b.rows = static_cast<int>(source->rows);
  b.lit.assign(static_cast<std::size_t>(b.width) * b.rows, 0);
  const int pitch = source->pitch;
  for (int y = 0; y < b.rows; ++y) {
    const unsigned char* row =
        pitch >= 0 ? source->buffer + y * pitch : source->buffer + (b.rows - 1 - y) * -pitch;
    for (int x = 0; x < b.width; ++x) {
      if (source->pixel_mode == FT_PIXEL_MODE_MONO && (x & 7) == 0 && row[x >> 3] == 0) {
        x += 7;  // eight dark pixels
        continue;
      }
      const bool on = source->pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                               : 2 * row[x] >= levels;
      if (!on) continue;
      b.lit[static_cast<std::size_t>(y) * b.width + x] = 1;
      if (!b.any) b.firstLitRow = y;
      b.any = true;
      b.lastLitRow = y;
    }
  }
  FT_Bitmap_Done(library, &converted);
  return b;
}

std::string errorName(FT_Error e) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(e));
  return buf;
}

// Whether the bytes begin like a font file of a kind FreeType reads: a file that does and still
// fails is damaged; any other is no font at all.
bool looksLikeAFont(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kMagic[] = {std::string_view("\0\1\0\0", 4),
                                                "true",
                                                "OTTO",
                                                "ttcf",
                                                "wOFF",
                                                "wOF2",  // sfnt, WOFF
                                                "\1fcp",
                                                "\x1f\x8b",  // PCF, gzip
                                                "STARTFONT",
                                                "%!PS-AdobeFont",
                                                "%!FontType1",
                                                "\x80\x01",
                                                "MZ"};  // BDF, Type 1, FON
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              std::min<std::size_t>(bytes.size(), 16));
  for (std::string_view m : kMagic)
    if (head.substr(0, m.size()) == m) return true;
  return false;
}

struct Importer {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string_view fileName;
  std::span<const std::uint8_t> bytes;
  FontImport result;
  std::array<Bitmap, 256> bitmaps;

  bool fail(FontImportFailure kind, const std::string& what) {
    result.failure = kind;
    result.error = platform::escapeControls(std::string(fileName) + ": " + what);
    return false;
  }

  bool failFreeType(FT_Error e) {
    // FreeType's BDF reader names the line a font lacks.
    static constexpr struct {
      FT_Error error;
      const char* says;
    } kBdf[] = {{FT_Err_Missing_Startfont_Field, "STARTFONT"},
                {FT_Err_Missing_Font_Field, "FONT"},
                {FT_Err_Missing_Size_Field, "SIZE"},
                {FT_Err_Missing_Fontboundingbox_Field, "FONTBOUNDINGBOX"},
                {FT_Err_Missing_Chars_Field, "CHARS"},
                {FT_Err_Missing_Startchar_Field, "STARTCHAR"},
                {FT_Err_Missing_Encoding_Field, "ENCODING"},
                {FT_Err_Missing_Bbx_Field, "BBX"}};
    for (const auto& [error, says] : kBdf)
      if (e == error)
        return fail(FontImportFailure::Broken, std::string("a BDF font without its ") + says +
                                                   " line (every BDF font needs one)");
    if (!looksLikeAFont(bytes))
      return fail(FontImportFailure::NotAFont,
                  bytes.empty() ? "the file is empty, not a font"
                                : "not a font file (TrueType, OpenType, WOFF, PCF or BDF)");
    if (e == FT_Err_Out_Of_Memory) return fail(FontImportFailure::Broken, "out of memory");
    return fail(FontImportFailure::Broken,
                "a damaged or incomplete font file (FreeType error " + errorName(e) + ")");
  }

  // Loads glyph `index` at the face's current size, hinted for one bit per pixel, and draws it
  // when it is an outline. False for a damaged glyph: one FreeType cannot load or draw, or an
  // outline far larger than the size (see kMaxGlyphEms), which is not drawn at all.
  bool loadGlyph(FT_UInt index) {
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_BITMAP) return true;  // a strike: drawn already
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_BBox box;  // 1/64 pixels
      FT_Outline_Get_CBox(&slot->outline, &box);
      const long ppem = std::max(face->size->metrics.x_ppem, face->size->metrics.y_ppem);
      const long limit = (kMaxGlyphEms * ppem + kMaxGlyphMargin) * 64;
      if (box.xMax - box.xMin > limit || box.yMax - box.yMin > limit) return false;
    }
    return FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0;
  }

  // Renders the glyph of every assigned byte at the face's current size.
  // Draws every glyph of the code page, or with `lettersOnly` just the letters and digits (all
  // that fits() looks at).
  void renderAll(bool lettersOnly = false) {
    for (int byte = 0; byte < 256; ++byte) {
      bitmaps[byte] = {};
      if (!assigned(byte) || (lettersOnly && !isLetterOrDigit(byte))) continue;
      const FT_UInt index = FT_Get_Char_Index(face, unicodeOf(byte));
      if (index == 0) continue;
      if (!loadGlyph(index)) continue;  // a damaged glyph: missing
      bitmaps[byte] = toBitmap(library, face->glyph);
    }
  }

  // The lit rows of the letters and digits, relative to the baseline: false when none is lit.
  bool letterRows(int& low, int& high) const {
    low = 1 << 20, high = -(1 << 20);
    for (int byte = 0; byte < 256; ++byte) {
      const Bitmap& b = bitmaps[byte];
      if (!b.any || !isLetterOrDigit(byte)) continue;
      low = std::min(low, b.top - 1 - b.lastLitRow);
      high = std::max(high, b.top - 1 - b.firstLitRow);
    }
    return high >= low;
  }

  bool fits() const {
    int low, high;
    return !letterRows(low, high) || high - low + 1 <= kBoardRows;
  }

  // Descent in whole pixels at the current size.
  int descent() const { return static_cast<int>((-face->size->metrics.descender + 63) >> 6); }

  // Picks the strike: the largest whose ascent plus descent fits the board, or the smallest of
  // all when none does and there are no outlines. -1: render the outlines instead.
  int chooseStrike() const {
    int best = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
      const FT_Bitmap_Size& s = face->available_sizes[i];
      if (s.height > kBoardRows) continue;
      if (best < 0 || s.height > face->available_sizes[best].height ||
          (s.height == face->available_sizes[best].height &&
           s.y_ppem > face->available_sizes[best].y_ppem))
        best = i;
    }
    if (best >= 0 || FT_IS_SCALABLE(face)) return best;
    for (int i = 0; i < face->num_fixed_sizes; ++i)
      if (best < 0 || face->available_sizes[i].height < face->available_sizes[best].height)
        best = i;
    return best;
  }

  // The strike of pixel size `size` (its pixels per em, or else its height); -1: none.
  int strikeOfSize(int size) const {
    for (int i = 0; i < face->num_fixed_sizes; ++i)
      if ((face->available_sizes[i].y_ppem + 32) >> 6 == size) return i;
    for (int i = 0; i < face->num_fixed_sizes; ++i)
      if (face->available_sizes[i].height == size) return i;
    return -1;
  }

  std::string strikeList() const {
    std::string out;
    for (int i = 0; i < face->num_fixed_sizes; ++i)
      out += (i ? ", " : "") + std::to_string((face->available_sizes[i].y_ppem + 32) >> 6);
    return out;
  }

  // The largest pixel size at which the font's ascent plus descent, each rounded up to whole
  // pixels, fills at most the board's rows.
  int autoOutlineSize() const {
    const long em = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    const long ascent = std::max<long>(face->ascender, 0);
    const long descent = std::max<long>(-face->descender, 0);
    int best = 1;
    for (int p = 1; p <= kMaxAutoSize; ++p) {
      const long up = (ascent * p + em - 1) / em, down = (descent * p + em - 1) / em;
      if (up + down <= kBoardRows) best = p;
    }
    return best;
  }

  bool chooseSizeAndRender(const FontImportOptions& options) {
    const int strike = options.size > 0 ? strikeOfSize(options.size) : chooseStrike();
    if (strike >= 0) {
      if (const FT_Error e = FT_Select_Size(face, strike)) return failFreeType(e);
      result.fromStrike = true;
      result.pixelSize = (face->available_sizes[strike].y_ppem + 32) >> 6;
      renderAll();
      return true;
    }
    if (!FT_IS_SCALABLE(face))
      return fail(FontImportFailure::NoSuchSize, "has no bitmap strike of " +
                                                     std::to_string(options.size) +
                                                     " pixels (it has " + strikeList() + ")");
    int size = options.size > 0 ? options.size : autoOutlineSize();
    if (options.size <= 0) {
      // Metrics that understate the font: the largest smaller size whose letters fit. Letters
      // grow with the size, so a binary search finds it in a few tries, and only the letters
      // and digits are drawn while it looks.
      FT_Error error = 0;
      const auto fitsAt = [&](int pixels) {
        error = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
        if (error) return false;
        renderAll(true);
        return fits();
      };
      if (!fitsAt(size)) {
        if (error) return failFreeType(error);
        int low = 1, high = size - 1;
        size = 1;
        while (low <= high) {
          const int middle = low + (high - low) / 2;
          if (fitsAt(middle)) {
            size = middle;
            low = middle + 1;
          } else {
            if (error) return failFreeType(error);
            high = middle - 1;
          }
        }
      }
    }
    if (const FT_Error e = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)))
      return failFreeType(e);
    renderAll();
    result.pixelSize = size;
    return true;
  }

  void place() {
    int base = std::clamp(descent(), 0, kBoardRows - 1);
    int low, high;
    if (letterRows(low, high) && high - low + 1 <= kBoardRows) {
      if (base + high >= kBoardRows) base = kBoardRows - 1 - high;
      if (base + low < 0) base = -low;
    }
    // Letters drawn wholly below or above their baseline (broken metrics) could move it off the
    // board; it stays on rows 0..11, and what does not fit is reported as cut.
    base = std::clamp(base, 0, kBoardRows - 1);
    result.baselineRow = base;
    for (int byte = 0; byte < 256; ++byte) {
      const Bitmap& g = bitmaps[byte];
      if (!g.loaded) continue;
      render::GlyphRecord& record = result.glyphs[byte];
      ++result.glyphCount;
      if (!g.any) {  // a blank: as wide as the font advances for it
        record[render::kGlyphWidthWord] =
            static_cast<std::uint32_t>(std::clamp(g.advance, 1, render::kGlyphColumns) - 1);
        continue;
      }
      int lo = g.width, hi = -1;  // columns with a lit pixel
      for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
          if (g.lit[static_cast<std::size_t>(y) * g.width + x])
            lo = std::min(lo, x), hi = std::max(hi, x);
      ClippedGlyph clip{byte, 0, 1 << 20, -(1 << 20)};
      int ink = hi - lo + 1;
      if (ink > kMaxInk) clip.columns = ink, ink = kMaxInk;
      for (int y = 0; y < g.rows; ++y) {
        const int boardRow = base + g.top - 1 - y;
        for (int x = lo; x <= hi; ++x) {
          if (!g.lit[static_cast<std::size_t>(y) * g.width + x]) continue;
          clip.lowRow = std::min(clip.lowRow, boardRow);
          clip.highRow = std::max(clip.highRow, boardRow);
          if (boardRow < 0 || boardRow >= kBoardRows || x - lo >= ink) continue;
          record[static_cast<std::size_t>(x - lo)] |= 1u << boardRow;
        }
      }
      record[render::kGlyphWidthWord] = static_cast<std::uint32_t>(ink);  // ink + spacing - 1
      const bool rowsCut = clip.lowRow < 0 || clip.highRow >= kBoardRows;
      if (!rowsCut) clip.lowRow = 0, clip.highRow = kBoardRows - 1;
      // Control bytes never reach the board from a text: what they lose is not worth a word.
      const bool printable = byte >= 0x20 && byte != 0x7F;
      if (printable && (rowsCut || clip.columns > 0)) result.clipped.push_back(clip);
    }
    for (int byte = 0x20; byte < 256; ++byte)
      if (byte != 0x7F && assigned(byte) && !bitmaps[byte].loaded) result.missing.push_back(byte);
  }

  bool run(const FontImportOptions& options) {
    if (options.face < 0)
      return fail(FontImportFailure::NoSuchFace, "no face " + std::to_string(options.face));
    if (options.size < 0 || options.size > 255)
      return fail(FontImportFailure::NoSuchSize,
                  "a size of 1..255 pixels, not " + std::to_string(options.size));
    if (const FT_Error e = FT_Init_FreeType(&library)) return failFreeType(e);
    Library libraryOwner(library);
    FT_Face first = nullptr;
    if (const FT_Error e = FT_New_Memory_Face(library, bytes.data(),
                                              static_cast<FT_Long>(bytes.size()), 0, &first))
      return failFreeType(e);
    Face faceOwner(first);
    if (options.face >= first->num_faces)
      return fail(FontImportFailure::NoSuchFace, "holds " + std::to_string(first->num_faces) +
                                                     " face" + (first->num_faces == 1 ? "" : "s") +
                                                     ", no face " + std::to_string(options.face) +
                                                     " (faces count from 0)");
    if (options.face > 0) {
      faceOwner.reset();
      FT_Face other = nullptr;
      if (const FT_Error e = FT_New_Memory_Face(
              library, bytes.data(), static_cast<FT_Long>(bytes.size()), options.face, &other))
        return failFreeType(e);
      faceOwner.reset(other);
    }
    face = faceOwner.get();
    if (face->num_glyphs <= 0 || (face->num_fixed_sizes == 0 && !FT_IS_SCALABLE(face)))
      return fail(FontImportFailure::Broken, "holds no glyphs");
    BDF_PropertyRec registry;
    const bool iso10646 = FT_Get_BDF_Property(face, "CHARSET_REGISTRY", &registry) == 0 &&
                          registry.type == BDF_PROPERTY_TYPE_ATOM && registry.u.atom &&
                          std::string_view(registry.u.atom) == "ISO10646";
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
      if (face->num_charmaps == 0) return fail(FontImportFailure::Broken, "has no character map");
      FT_Set_Charmap(face, face->charmaps[0]);
      // A BDF or PCF font of ISO10646 without its CHARSET_ENCODING is Unicode all the same.
      if (!iso10646)
        result.note = "the font has no Unicode character map; its codes were read as Unicode";
    }
    result.fontName = std::string(face->family_name ? face->family_name : "") +
                      (face->style_name ? std::string(" ") + face->style_name : "");
    if (!chooseSizeAndRender(options)) return false;
    place();
    return true;
  }
};

}  // namespace

std::string describeByte(int byte) {
  const auto b = static_cast<unsigned char>(byte);
  const char32_t cp = platform::cp1257ToUnicode(b);
  char buf[40];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  std::string out = buf;
  if (cp > 0x20 && cp != 0x7F && cp != 0xA0 && cp != 0xAD && cp != 0xFFFD)
    out += " " + platform::cp1257ToUtf8(std::string(1, static_cast<char>(b)));
  std::snprintf(buf, sizeof buf, " (0x%02X)", static_cast<unsigned>(b));
  return out + buf;
}

FontImport importFont(std::span<const std::uint8_t> bytes, std::string_view fileName,
                      const FontImportOptions& options) {
  Importer importer;
  importer.fileName = fileName;
  importer.bytes = bytes;
  if (!importer.run(options)) {
    FontImport failed;
    failed.failure = importer.result.failure;
    failed.error = std::move(importer.result.error);
    return failed;
  }
  return std::move(importer.result);
}

FontImport importFontFile(const std::string& path, const FontImportOptions& options) {
  const platform::InputFile file = platform::readInputFile(path, kMaxFontFileBytes);
  if (file.failure != platform::InputFailure::None) {
    FontImport failed;
    failed.failure = FontImportFailure::Unreadable;
    failed.error = platform::escapeControls(platform::describeInputFailure(path, file, "font"));
    return failed;
  }
  return importFont(
      std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()), path,
      options);
}

std::string formatImportReport(const FontImport& import) {
  std::string out = import.fontName.empty() ? "" : import.fontName + ": ";
  out += std::to_string(import.pixelSize) + " pixels " +
         (import.fromStrike ? "(bitmap strike)" : "(rendered from outlines)") +
         ", baseline on row " + std::to_string(import.baselineRow) + ", " +
         std::to_string(import.glyphCount) + " glyphs imported\n";
  if (!import.note.empty()) out += "note: " + import.note + "\n";
  for (const ClippedGlyph& c : import.clipped) {
    out += "clipped: " + describeByte(c.byte) + ":";
    if (c.columns > 0)
      out += " " + std::to_string(c.columns) + " columns wide, cut to 19 and the spacing column";
    if (c.lowRow < 0 || c.highRow > 11)
      out += std::string(c.columns > 0 ? ";" : "") + " lit rows " + std::to_string(c.lowRow) +
             ".." + std::to_string(c.highRow) + ", clipped to the board's rows 0..11";
    out += "\n";
  }
  if (!import.missing.empty()) {
    out += "no glyph for " + std::to_string(import.missing.size()) + " characters:";
    for (std::size_t k = 0; k < import.missing.size(); ++k)
      out += (k % 6 == 0 ? "\n  " : "  ") + describeByte(import.missing[k]);
    out += "\n";
  }
  return out;
}

std::string fontFilePattern() {
  std::string pattern = "*.ttf;*.otf;*.ttc;*.otb;*.woff;";
#ifdef FT_CONFIG_OPTION_USE_BROTLI
  pattern += "*.woff2;";  // FreeType reads WOFF2 only with brotli
#endif
  return pattern + "*.pcf;*.pcf.gz;*.bdf";
}

std::string ldfNameFor(const std::string& path) {
  std::filesystem::path name = platform::filePath(path).filename();
  if (name.extension() == ".gz" || name.extension() == ".GZ") name = name.stem();
  name.replace_extension(".ldf");
  return platform::utf8Name(name);
}

}  // namespace nelvik::fontlib

// nelvik-cli font build | import | import-bdf | show: building LED fonts from their text
// drawings, importing outside fonts (TrueType, OpenType, PCF, BDF) and looking at a font in the
// terminal.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/common.h"
#include "fontlib/font_import.h"
#include "fontlib/font_source.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/input_file.h"
#include "render/led_font.h"

namespace nelvik::cli {
namespace {

// The default for `show --width`, the board's column count; it also lets the default width reach
// the 20-column minimum that showFont enforces.
constexpr int kBoardColumns = 96;

// A font source (a text drawing) rather than an LED font file, by its name.
bool isFontSource(const std::string& path) {
  // The choice between a text drawing and a binary font rests on the file name alone; the contents
  // are never looked at here.
  return lowerExtension(path) == ".font";
}

std::string withExtension(const std::string& path, const char* extension) {
  // Only the last extension changes, so "fonts/sans.font" becomes "fonts/sans.ldf" in the same
  // folder.
  return platform::utf8Name(platform::filePath(path).replace_extension(extension));
}

// Several errors go to stderr one a line; the command then fails with a summary.
[[noreturn]] void failWith(const std::vector<std::string>& errors, const std::string& what) {
  // A lone error is thrown as it is, with no summary and nothing printed to stderr.
  if (errors.size() == 1) throw CliError(errors.front());
  for (const std::string& e : errors) tell(e);
  // For example, three errors in "a.font" print three lines, then fail with "a.font: 3 errors,
  // nothing written".
  throw CliError(what + ": " + std::to_string(errors.size()) + " errors, nothing written");
}

// A font file to read and the file to write (empty: the same name with .ldf).
struct ConvertOptions {
  std::string in, out;
};

// Every error in the source stops the build before the output name is chosen or any file is
// written; on success it reports the glyph count that readFontSource gave.
void buildFont(const ConvertOptions& o) {
  const fontlib::FontSource font = fontlib::readFontSource(o.in);
  if (!font.errors.empty()) failWith(font.errors, o.in);
  const std::string out = o.out.empty() ? withExtension(o.in, ".ldf") : o.out;
  // The output name is checked before writing, so the check applies to both the default and the
  // given -o name.
  refuseProgramFile(out, device::ProgramFile::Font);
  const platform::Result written = fontlib::writeFontFile(font.glyphs, out);
  if (!written.ok()) throw CliError(written.detail);
  say(out + ": " + std::to_string(font.glyphCount) + " glyphs");
}

// `font import`, and `font import-bdf` (its older name, kept for the scripts that use it; it
// writes beside the font by default, as it always did).
struct ImportOptions {
  std::string in, out;
  int size = 0, face = 0;
  bool besideTheFont = false;
};

void importFont(const ImportOptions& o) {
  // A size of 0 is the default and passes through to importFontFile, which per the --size help
  // picks the largest size that fits the board's 12 rows.
  if (o.size < 0 || o.size > 255) throw CliError("--size must be 1..255 pixels");
  const fontlib::FontImport font = fontlib::importFontFile(o.in, {o.size, o.face});
  if (!font.ok()) throw CliError(font.error);
  std::string out = o.out;
  // With besideTheFont, ldfNameFor's name goes into the input font's folder, so "fonts/x.ttf"
  // writes under "fonts/"; otherwise that name is used as returned, relative to the current
  // folder.
  if (out.empty())
    out = o.besideTheFont ? platform::utf8Name(platform::filePath(o.in).parent_path() /
                                               platform::filePath(fontlib::ldfNameFor(o.in)))
                          : fontlib::ldfNameFor(o.in);
  refuseProgramFile(out, device::ProgramFile::Font);
  // The report prints before the write, so it appears even when writing then fails.
  print(fontlib::formatImportReport(font));
  // A ".font" output gets an editable drawing headed with the input's file name, without its
  // folders; any other name gets a binary LED font.
  const platform::Result written =
      isFontSource(out)
          ? platform::replaceFile(
                out, fontlib::formatFontSource(
                         font.glyphs, "Imported from " +
                                          platform::utf8Name(platform::filePath(o.in).filename())))
          : fontlib::writeFontFile(font.glyphs, out);
  if (!written.ok()) throw CliError(written.detail);
  say(out + " written");
}

// The glyph table of an .ldf file, or of a font source when the name ends in ".font".
render::GlyphTable loadForShow(const std::string& path) {
  if (isFontSource(path)) {
    const fontlib::FontSource font = fontlib::readFontSource(path);
    if (!font.errors.empty()) failWith(font.errors, path);
    return font.glyphs;
  }
  std::string kind;
  // Only a missing path and one that isn't a regular file get their own messages; other results
  // fall through to the size check.
  switch (platform::checkInputFile(path, &kind)) {
    case platform::InputFailure::Missing:
      throw CliError(path + ": cannot open the LED font file (no such file)");
    case platform::InputFailure::NotRegular:
      throw CliError(path + ": is " + kind +
                     ", not an LED font file (only regular files are read)");
    default:
      break;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::filePath(path), ec);
  if (ec) throw CliError(path + ": cannot open the LED font file");
  // An empty file is rejected before loadFont sees it.
  if (size == 0) throw CliError(path + ": the file is empty, not an LED font");
  render::GlyphTable glyphs{};
  if (!render::loadFont(glyphs, path)) throw CliError(path + ": cannot open the LED font file");
  // A wrong size only warns, and only after loadFont has succeeded, so a short or long file is
  // still drawn.
  if (size != render::kFontFileBytes)
    tell("warning: " + path + " holds " + std::to_string(size) +
         " bytes, an LED font 139876; the board program uses what it holds");
  return glyphs;
}

// Draws code page 1257 text in rows of at most `width` columns, breaking between characters;
// rows 11..0 top to bottom, '█' lit, '·' dark.
void drawText(const render::GlyphTable& glyphs, const std::string& text, int width) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::vector<render::ColumnWord> columns;
    std::size_t end = start;
    // A glyph goes on the current row unless the row already has columns and the glyph would
    // overflow it. The first glyph always goes on, so a glyph wider than `width` still advances
    // the loop. With width 20 and 6-column glyphs, rows hold 3 glyphs (18 columns), since a fourth
    // would make 24.
    while (end < text.size()) {
      const auto code = static_cast<std::uint8_t>(text[end]);
      const int w = render::glyphWidth(glyphs, code);
      if (!columns.empty() && static_cast<int>(columns.size()) + w > width) break;
      columns.insert(columns.end(), glyphs[code].begin(), glyphs[code].begin() + w);
      ++end;
    }
    std::string out;
    // Only bits 11..0 of each column are drawn; bit 11 is the top row.
    for (int row = 11; row >= 0; --row) {
      for (render::ColumnWord c : columns) out += (c >> row) & 1u ? "\u2588" : "\u00b7";
      out += '\n';
    }
    print(out);
    start = end;
    // Wrapped rows are separated by a blank line, with none after the last.
    if (start < text.size()) print("\n");
  }
}

struct ShowOptions {
  std::string font, text;
  // Kept so that a --text given as "" can be told apart from no --text at all; it is set when the
  // commands are registered.
  const CLI::Option* textGiven = nullptr;  // --text, which may be given empty
  int width = kBoardColumns;
};

void showFont(const ShowOptions& o) {
  if (o.width < 20) throw CliError("--width must be at least 20 columns");
  const render::GlyphTable glyphs = loadForShow(o.font);
  if (o.textGiven->count() > 0) {
    bool lossless = true;
    // Only the lossless flag is kept from this conversion; the bytes drawn come from fromArgument
    // below.
    platform::utf8ToCp1257(o.text, &lossless);
    if (!lossless) tell("warning: characters that code page 1257 has no byte for are shown as '?'");
    const std::string bytes = fromArgument(o.text);
    // The emptiness check runs on the converted bytes, after the lossiness warning.
    if (bytes.empty()) throw CliError("--text is empty");
    drawText(glyphs, bytes, o.width);
    return;
  }
  // Without --text, these four lines are drawn: capitals, small letters, digits with ASCII signs,
  // and accented letters written as UTF-8 escapes. Each goes through fromArgument like --text.
  const char* const specimen[] = {
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
      "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
      "\u00c4\u00e4\u00d5\u00f5\u00d6\u00f6\u00dc\u00fc\u0160\u0161\u017d\u017e"};
  bool first = true;
  for (const char* line : specimen) {
    // A blank line comes between specimen lines, but not before the first.
    if (!first) print("\n");
    first = false;
    drawText(glyphs, fromArgument(line), o.width);
  }
}

}  // namespace

void addFontCommands(CLI::App& app) {
  CLI::App* font = app.add_subcommand("font", "LED font tools: build, import, import-bdf, show");
  // The "font" group requires exactly one of its subcommands.
  font->require_subcommand(1);

  {
    const auto [cmd, o] = addCommand<ConvertOptions>(
        *font, "build", "Build an LED font file (*.ldf) from its text drawing (*.font)", buildFont);
    cmd->add_option("SOURCE", o.in, "Font source (*.font)")->required();
    cmd->add_option("-o,--output", o.out, "LED font file to write (default: SOURCE with .ldf)");
  }
  // This loop registers "import" and "import-bdf" with the same handler; they differ only in their
  // help texts and in where the output goes by default.
  for (const bool older : {false, true}) {
    const auto [cmd, o] = addCommand<ImportOptions>(
        *font, older ? "import-bdf" : "import",
        older ? "The same as import (its older name); writes beside the font by default"
              : "Import a TrueType, OpenType, WOFF, PCF (also .pcf.gz) or BDF font; prints "
                "what did not fit or is missing",
        importFont);
    // Fixed when the command is registered; no command-line option changes it.
    o.besideTheFont = older;
    cmd->add_option("FONT", o.in, "Font file")->required();
    cmd->add_option("-o,--output", o.out,
                    older ? "*.ldf to write, or *.font to write an editable drawing (default: "
                            "FONT with .ldf)"
                          : "*.ldf to write, or *.font to write an editable drawing (default: "
                            "the font's name with .ldf, in the current folder)");
    cmd->add_option("--size", o.size,
                    "Pixels per em, or the pixel size of a bitmap strike (default: the largest "
                    "that fits the board's 12 rows)");
    cmd->add_option("--face", o.face, "Face of a font collection (.ttc), from 0 (default 0)");
  }
  {
    const auto [cmd, o] = addCommand<ShowOptions>(
        *font, "show", "Draw a font in the terminal: the letters, digits and signs, or --text",
        showFont);
    cmd->add_option("FONT", o.font, "LED font file (*.ldf) or font source (*.font)")->required();
    // The option pointer is kept because showFont asks it whether --text appeared.
    o.textGiven = cmd->add_option("--text", o.text, "Text to draw (UTF-8)");
    cmd->add_option("--width", o.width,
                    "Columns per line before wrapping (default 96, the board's width)");
  }
}

}  // namespace nelvik::cli

// nelvik-cli picture show: a picture as the board would show it, drawn in the terminal the way
// font show draws a font.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "cli/common.h"
#include "platform/input_file.h"
#include "render/picture.h"
#include "script/picture_file.h"

namespace nelvik::cli {
namespace {

// The option values; `width` starts at the board's column count, so a board-wide picture is drawn
// in one piece unless the user asks for fewer columns.
struct PictureShowOptions {
  std::string file;
  bool invert = false;
  int width = render::kBoardColumns;
};

// Rows 11..0 top to bottom, '█' lit, '·' dark, in pieces of at most `width` columns.
void drawColumns(const std::vector<render::ColumnWord>& columns, int width) {
  // Each pass draws one piece of the columns, a blank line between pieces: 96 columns at width 40
  // give pieces 0..39, 40..79 and 80..95.
  for (std::size_t start = 0; start < columns.size(); start += static_cast<std::size_t>(width)) {
    if (start > 0) std::fputs("\n", stdout);
    const std::size_t end = std::min(columns.size(), start + static_cast<std::size_t>(width));
    std::string out;
    for (int row = render::kBoardRows - 1; row >= 0; --row) {
      // Bit `row` of a column word decides that LED, so row 11 is read from bit 11 and printed
      // first.
      for (std::size_t c = start; c < end; ++c)
        out += (columns[c] >> row) & 1u ? "\u2588" : "\u00b7";
      out += '\n';
    }
    std::fputs(out.c_str(), stdout);
  }
}

void showPicture(const PictureShowOptions& o) {
  // Narrower drawings are refused before the file is read at all.
  if (o.width < 20) throw CliError("--width must be at least 20 columns");
  // Named on the command line by the user, so any path will do (unlike a name in a script).
  const platform::InputFile file = platform::readInputFile(o.file, script::kMaxPictureFileBytes);
  // Reading stops at the picture size limit scripts also use; a missing, unreadable or oversized
  // file becomes one described error.
  if (file.failure != platform::InputFailure::None)
    throw CliError(platform::describeInputFailure(o.file, file, "picture"));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
  // The decoder does the scaling to board rows and the lit test; `invert` is passed straight
  // through to it.
  const render::PictureResult r =
      render::decodePicture(std::span<const std::uint8_t>(bytes, file.bytes.size()), o.invert);
  if (!r.ok) throw CliError(o.file + ": " + r.error);
  const render::LedPicture& p = r.picture;
  // Header: source size, LED width by board rows, and whether the picture is wider than the board
  // and so runs through it or fits in place.
  std::printf("%llu x %llu pixels -> %d x %d LEDs, %s%s\n",
              static_cast<unsigned long long>(p.sourceWidth),
              static_cast<unsigned long long>(p.sourceHeight), p.width, render::kBoardRows,
              p.width > render::kBoardColumns ? "runs through the board" : "shown in place",
              p.cut ? " (cut to what can be shown)" : "");
  for (std::size_t i = 0; i < p.frames.size(); ++i) {
    // Only an animation gets a heading per frame, giving how many board frames that picture frame
    // lasts.
    if (p.animated())
      std::printf("\nframe %zu of %zu, %d board frame%s\n", i + 1, p.frames.size(),
                  p.frames[i].ticks, p.frames[i].ticks == 1 ? "" : "s");
    drawColumns(p.frames[i].columns, o.width);
  }
}

}  // namespace

void addPictureCommands(CLI::App& app) {
  CLI::App* picture = app.add_subcommand("picture", "Pictures (PNG, GIF) for picture commands");
  // Exactly one subcommand is needed, so "picture" alone is an error.
  picture->require_subcommand(1);
  const auto [cmd, o] = addCommand<PictureShowOptions>(
      *picture, "show",
      "Draw a PNG or GIF picture as the board shows it: scaled to 12 rows, an LED lit where the "
      "picture is brighter than middle grey and not transparent; every frame of an animation",
      showPicture);
  cmd->add_option("FILE", o.file, "Picture file (*.png, *.gif)")->required();
  cmd->add_flag("--invert", o.invert,
                "Light the LEDs where the picture is darker (a dark logo on a light background)");
  // The default width appears in the help text.
  cmd->add_option("--width", o.width, "Columns a row of the drawing (at least 20)")
      ->capture_default_str();
}

}  // namespace nelvik::cli

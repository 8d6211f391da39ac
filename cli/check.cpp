// nelvik-cli check SCRIPT: lists every line of a command file as the compiler will read it, and
// says how much of the compiled sequence fits in the board's memory.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/common.h"
#include "platform/input_file.h"
#include "render/led_font.h"
#include "render/static_text.h"
#include "script/command_line.h"
#include "script/picture_file.h"

namespace nelvik::cli {
namespace {

using script::CommandKind;

// Code page 1257 bytes as a quoted UTF-8 string; control bytes, quotes and backslashes are
// escaped so that what the terminal shows is exactly what the line holds.
std::string quoted(const std::string& bytes) {
  std::string escaped;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      escaped += hex;
    } else {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
  }
  return "\"" + toTerminal(escaped) + "\"";
}

struct Range {
  int low, high;
};

bool outside(int value, Range r) {
  return value < r.low || value > r.high;
}

// What the editor writes for each kind: values beyond these are read as they stand, but the
// renderers may draw nothing or cut them.
constexpr int kTextLimit = 3999;
constexpr Range kStaticSeconds{1, 9999}, kSeconds{0, 9999}, kSevenEffects{0, 6}, kTwoEffects{0, 1};

struct Tally {
  int lines = 0, commands = 0, noKind = 0, fontsMissing = 0, fontsShort = 0, fontsLong = 0,
      picturesMissing = 0, picturesBroken = 0, withNotes = 0, problems = 0;
};

std::string describe(const script::DisplayCommand& c, bool clipped,
                     std::vector<std::string>& notes) {
  std::ostringstream out;
  auto text = [&] {
    out << "  text " << quoted(c.text);
    if (c.text.size() > kTextLimit) notes.push_back("text longer than 3999 characters");
  };
  auto seconds = [&](Range r) {
    out << "  seconds " << c.seconds;
    if (outside(c.seconds, r))
      notes.push_back("seconds outside " + std::to_string(r.low) + ".." + std::to_string(r.high));
  };
  auto effect = [&](Range r) {
    out << "  effect " << c.effect;
    if (outside(c.effect, r))
      notes.push_back("effect outside " + std::to_string(r.low) + ".." + std::to_string(r.high));
  };
  auto flag = [&](const char* name) { out << "  " << name << (c.flag ? " yes" : " no"); };
  switch (c.kind) {
    case CommandKind::StaticText:
      text(), seconds(kStaticSeconds), effect(kSevenEffects), flag("keepPrevious");
      break;
    case CommandKind::ExitEffect:
      effect(kSevenEffects);
      break;
    case CommandKind::PresenceEffect:
      effect(kTwoEffects), seconds(kSeconds);
      break;
    case CommandKind::RunningText:
      text(), flag("faultyLeds");
      break;
    case CommandKind::Hold:
      seconds(kSeconds), flag("darkBoard");
      break;
    case CommandKind::Picture:
      out << "  picture " << quoted(c.text);
      seconds(kSeconds), effect(kSevenEffects), flag("invert");
      break;
  }
  if (clipped) notes.push_back("a stored length does not fit the line; read clipped");
  return out.str();
}

// "(found: 200 x 24 pixels, 100 columns, runs through the board)" and the like.
std::string describePicture(const script::PictureFile& file) {
  if (file.state != script::PictureState::Loaded) {
    const std::string what =
        file.state == script::PictureState::Missing ? "not found" : "does not decode";
    return "(" + what + ": " + toTerminal(file.message) + ")";
  }
  const render::LedPicture& p = file.picture;
  std::ostringstream out;
  out << "(found: " << p.sourceWidth << " x " << p.sourceHeight << " pixels, " << p.width
      << (p.width == 1 ? " column" : " columns")
      << (p.width > render::kBoardColumns ? ", runs through the board" : ", shown in place");
  if (p.animated())
    out << ", animated: " << p.frames.size() << " frames, " << p.loopTicks()
        << " board frames a pass";
  if (p.cut) out << ", cut to what can be shown";
  out << ")";
  return out.str();
}

struct CheckOptions {
  std::string script;
  bool strict = false;
};

void checkScript(const CheckOptions& o) {
  const std::vector<script::CommandLine> lines = readScript(o.script);
  Tally tally;
  // The fonts as the compile loads them, line after line, to measure the static texts.
  const auto glyphs = std::make_unique<render::GlyphTable>();
  render::LoadedFontFile loadedFont;
  // Each line is printed whole (a console shows a letter such as "õ" right only then).
  std::ostringstream out;
  const auto printLine = [&out] {
    print(out.str());
    out.str("");
  };
  for (const script::CommandLine& line : lines) {
    ++tally.lines;
    char number[16];
    std::snprintf(number, sizeof number, "%4d  ", tally.lines);
    out << number;
    bool clipped = false;
    const std::optional<script::DisplayCommand> command = script::parseCommandLine(line, clipped);
    if (!command) {
      ++tally.noKind, ++tally.problems;
      out << "no kind          " << (line.empty() ? "(empty line)" : quoted(line)) << '\n';
      printLine();
      continue;
    }
    ++tally.commands;
    std::vector<std::string> notes;
    std::string kind(script::kindName(command->kind));
    kind.resize(15, ' ');  // "presence effect" is the longest
    out << kind << describe(*command, clipped, notes);
    if (command->kind == CommandKind::Picture) {
      // A picture needs no font: what matters is whether the picture decodes, and into what.
      const script::PictureFile picture = script::loadPicture(command->text, command->flag);
      out << "  " << describePicture(picture);
      if (picture.state == script::PictureState::Missing) ++tally.picturesMissing;
      if (picture.state == script::PictureState::Broken) ++tally.picturesBroken;
      if (!notes.empty()) ++tally.withNotes;
      if (picture.state != script::PictureState::Loaded || !notes.empty()) ++tally.problems;
      for (const std::string& note : notes) out << "  [" << note << "]";
      out << '\n';
      printLine();
      continue;
    }
    // A short font file (empty, or cut in a copy) loads only what it holds: the rest of the
    // glyphs stay those of the font before, so it draws wrong letters. A long one is no font
    // as the font tools write it (a different file named .ldf, or two joined).
    const render::FontFileCheck font = render::checkFontFile(command->fontFile);
    out << "  font " << quoted(command->fontFile);
    std::string what;
    switch (font.state) {
      case render::FontFileState::Missing:
        ++tally.fontsMissing;
        out << " (not found)";
        break;
      case render::FontFileState::Refused:
        ++tally.fontsMissing;
        out << " (not read: the name " << font.why << "; a font is a file of the current folder)";
        break;
      case render::FontFileState::NotAFile:
        ++tally.fontsMissing;
        platform::checkInputFile(font.path, &what);
        out << " (not read: it is " << (what.empty() ? "no regular file" : what) << ")";
        break;
      case render::FontFileState::Short:
        ++tally.fontsShort;
        out << " (short: " << platform::groupedNumber(font.size) << " of "
            << platform::groupedNumber(render::kFontFileBytes) << " bytes, "
            << platform::groupedNumber(render::kFontFileBytes - font.size) << " missing)";
        break;
      case render::FontFileState::Long:
        ++tally.fontsLong;
        out << " (too long: " << platform::groupedNumber(font.size) << " of "
            << platform::groupedNumber(render::kFontFileBytes) << " bytes, the last "
            << platform::groupedNumber(font.size - render::kFontFileBytes) << " are not read)";
        break;
      case render::FontFileState::Whole:
        out << " (found)";
        break;
    }
    if (command->kind == CommandKind::StaticText &&
        render::loadFontOnce(*glyphs, loadedFont, command->fontFile))
      if (const int beyond = render::columnsBeyondBoard(*glyphs, command->text); beyond > 0)
        notes.push_back("text wider than the board by " + std::to_string(beyond) +
                        (beyond == 1 ? " column" : " columns") + "; " +
                        std::to_string(render::kBoardColumns) + " are shown");
    if (!notes.empty()) ++tally.withNotes;
    if (font.state != render::FontFileState::Whole || !notes.empty()) ++tally.problems;
    for (const std::string& note : notes) out << "  [" << note << "]";
    out << '\n';
    printLine();
  }
  out << tally.lines << (tally.lines == 1 ? " line: " : " lines: ") << tally.commands
      << (tally.commands == 1 ? " command, " : " commands, ") << tally.noKind << " of no kind, "
      << tally.fontsMissing << " with a missing font file, " << tally.fontsShort
      << " with a short font file, " << tally.fontsLong << " with a font file too long, "
      << tally.picturesMissing << " with a missing picture, " << tally.picturesBroken
      << " with a broken picture, " << tally.withNotes << " with notes\n";
  // How much of the compiled sequence the board's memory would hold: the lines listed above,
  // not the file read again (it may have changed meanwhile).
  const std::unique_ptr<Engine> engine = compileFirst(lines);
  out << memoryReport(device::memoryBudget(engine->render.store)) << '\n';
  printLine();
  if (o.strict && tally.problems > 0)
    throw CliError(o.script + ": " + std::to_string(tally.problems) +
                   (tally.problems == 1 ? " line" : " lines") +
                   " of no kind, with a missing, short or too long font file, a missing or broken "
                   "picture or with notes");
}

}  // namespace

void addCheckCommand(CLI::App& app) {
  const auto [cmd, o] = addCommand<CheckOptions>(
      app, "check",
      "List every line of a command file: its kind (or \"no kind\"), its values, and whether its "
      "font file exists in the current folder",
      checkScript);
  addScriptArgument(cmd, o.script);
  cmd->add_flag(
      "--strict", o.strict,
      "Exit with an error when a line is of no kind, names a font file that cannot be read (no "
      "such file, no bare file name of the current folder, no regular file), is short or too "
      "long, names a picture that is missing or does not decode, or has notes (values the "
      "editor never writes, lengths that do not fit)");
}

}  // namespace nelvik::cli

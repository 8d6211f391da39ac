#include "script/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace nelvik::script {
namespace {

// Where a kind keeps its fields. Positions are byte offsets from the start of the line; -1 marks
// a field the kind does not have. Every number field is 4 characters wide except the 3-character
// effect of StaticText and ExitEffect.
struct Layout {
  int textLength;
  int spareLength;
  int seconds;
  int effect;
  int effectWidth;
  int flag;
  char flagLetter;
  int text;  // T: where the text begins
};

constexpr Layout kStaticText{18, 23, 28, 37, 3, 33, 'E', 43};
constexpr Layout kExitEffect{25, 30, -1, 37, 3, -1, 0, 43};
constexpr Layout kPresenceEffect{23, 28, 38, 33, 4, -1, 0, 47};
constexpr Layout kRunningText{15, 20, -1, -1, 0, 31, 'V', 34};
constexpr Layout kHold{7, 12, 17, -1, 0, 24, 'P', 28};
// The picture line is laid out like the static text line after its shorter heading "Pilt:":
//   0..4 "Pilt:"  6..9 textLength  11..14 spareLength  16..19 seconds  21 flag (N: invert)
//   25..27 entry effect  28..30 " | "  31.. the picture's file name, then " |  | " and an empty
//   font file name.
constexpr Layout kPicture{6, 11, 16, 25, 3, 21, 'N', 31};

const Layout& layoutOf(CommandKind kind) {
  switch (kind) {
    case CommandKind::StaticText:
      return kStaticText;
    case CommandKind::ExitEffect:
      return kExitEffect;
    case CommandKind::PresenceEffect:
      return kPresenceEffect;
    case CommandKind::RunningText:
      return kRunningText;
    case CommandKind::Hold:
      return kHold;
    case CommandKind::Picture:
      return kPicture;
  }
  return kStaticText;
}

// The kind named by the identifying characters: positions 0..4, and for "Tekst" also 7..9.
std::optional<CommandKind> identify(std::string_view line) {
  const std::string_view head = line.substr(0, 5);
  if (head.size() < 5) return std::nullopt;
  if (head == "Staat") return CommandKind::StaticText;
  if (head == "Jooks") return CommandKind::RunningText;
  if (head == "Viide") return CommandKind::Hold;
  if (head == "Pilt:") return CommandKind::Picture;
  if (head != "Tekst" || line.size() < 10) return std::nullopt;
  const std::string_view second = line.substr(7, 3);
  if (second == "\xE4ra") return CommandKind::ExitEffect;  // "ära" in code page 1257
  if (second == "ees") return CommandKind::PresenceEffect;
  return std::nullopt;
}

// The characters of the field at `pos`, as many of its `width` as the line holds: a line that
// ends inside a field reads the missing characters as absent.
std::string_view fieldAt(std::string_view line, int pos, int width) {
  const auto p = static_cast<std::size_t>(pos);
  if (p >= line.size()) return {};
  return line.substr(p, static_cast<std::size_t>(width));
}

// A stored length clipped to 0..`available`; sets `clipped` when it had to change it.
std::size_t clipLength(std::int32_t stored, std::size_t available, bool& clipped) {
  if (stored < 0) {
    clipped = true;
    return 0;
  }
  if (static_cast<std::size_t>(stored) > available) {
    clipped = true;
    return available;
  }
  return static_cast<std::size_t>(stored);
}

std::size_t remainingFrom(std::string_view line, std::size_t pos) {
  return pos < line.size() ? line.size() - pos : 0;
}

std::string fixedFields(const char* format, auto... values) {
  char buffer[128];  // headings of at most 24 characters and numbers of at most 11
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, int{sizeof buffer} - 1)));
}

}  // namespace

std::int32_t readNumberField(std::string_view field) {
  std::size_t i = 0;
  auto isBlank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < field.size() && isBlank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::int32_t value = 0;
  // Fields hold at most 4 characters; the cap only keeps a longer argument from overflowing.
  for (int digits = 0; i < field.size() && field[i] >= '0' && field[i] <= '9' && digits < 9;
       ++i, ++digits)
    value = value * 10 + (field[i] - '0');
  return negative ? -value : value;
}

std::string_view kindName(CommandKind kind) {
  switch (kind) {
    case CommandKind::StaticText:
      return "static text";
    case CommandKind::ExitEffect:
      return "exit effect";
    case CommandKind::PresenceEffect:
      return "presence effect";
    case CommandKind::RunningText:
      return "running text";
    case CommandKind::Hold:
      return "hold";
    case CommandKind::Picture:
      return "picture";
  }
  return "no kind";
}

// Numbers are written with %4d / %3d and fit their widths for every value the editor produces
// (texts up to 3999 characters, seconds 0..9999, effects 0..6). A value outside that widens its
// field and shifts the later positions, so such a line does not read back; the reader then
// clips it safely. StaticText writes E at position 33 when keepPrevious is set (the editor never
// sets it, so its lines keep the blank there) so that every command reads back as it was.
CommandLine formatCommandLine(const DisplayCommand& command) {
  const int textLength = static_cast<int>(std::min<std::size_t>(command.text.size(), 99999999));
  std::string line;
  std::string_view text = " ";  // the kinds without a text of their own carry one blank
  switch (command.kind) {
    case CommandKind::StaticText:
      line = fixedFields("Staatiline tekst: %4d %4d %4d %c %c %3d | ", textLength, 0,
                         command.seconds, command.flag ? 'E' : ' ', ' ', command.effect);
      text = command.text;
      break;
    case CommandKind::ExitEffect:
      line =
          fixedFields("Teksti \xE4ra mineku efekt: %4d %4d %c %3d | ", 1, 0, ' ', command.effect);
      break;
    case CommandKind::PresenceEffect:
      line = fixedFields("Teksti eesoleku efekt: %4d %4d %4d %4d %c | ", 1, 0, command.effect,
                         command.seconds, ' ');
      break;
    case CommandKind::RunningText:
      line = fixedFields("Jooksev tekst: %4d %4d %4d %c%c| ", textLength, 0, 0, ' ',
                         command.flag ? 'V' : ' ');
      text = command.text;
      break;
    case CommandKind::Hold:
      line = fixedFields("Viide: %4d %4d %4d %c %c | ", 1, 0, command.seconds, ' ',
                         command.flag ? 'P' : ' ');
      break;
    case CommandKind::Picture:
      // "Pilt: %4d %4d %4d %c %c %3d | %s | %s | %s": the static text's fields with the picture's
      // file name as the text and N at position 21 to invert; the font file name is written
      // empty (a picture needs no font), so the line ends in " |  | ".
      line = fixedFields("Pilt: %4d %4d %4d %c %c %3d | ", textLength, 0, command.seconds,
                         command.flag ? 'N' : ' ', ' ', command.effect);
      line.append(command.text);
      line.append(" |  | ");
      return line;
  }
  line.append(text);
  line.append(" |  | ");  // separator, the always empty spare text, separator
  line.append(command.fontFile);
  return line;
}

std::optional<DisplayCommand> parseCommandLine(std::string_view line) {
  bool clipped = false;
  return parseCommandLine(line, clipped);
}

// Lines that break their own limits are clipped, never rejected, and nothing outside the line is
// read: a line that ends inside its fixed fields reads the missing characters as absent (a number
// field then reads as 0, a flag as not set); a negative textLength or spareLength counts as 0;
// a length larger than what the line holds after its start is cut to what it holds; the font
// file name is whatever follows the second separator, empty when the line ends before it. A font
// file name of any length is kept whole (it simply names no file if it is absurdly long).
std::optional<DisplayCommand> parseCommandLine(std::string_view line, bool& clipped) {
  clipped = false;
  const std::optional<CommandKind> kind = identify(line);
  if (!kind) return std::nullopt;
  const Layout& at = layoutOf(*kind);

  DisplayCommand command;
  command.kind = *kind;
  if (at.seconds >= 0) command.seconds = readNumberField(fieldAt(line, at.seconds, 4));
  if (at.effect >= 0) command.effect = readNumberField(fieldAt(line, at.effect, at.effectWidth));
  if (at.flag >= 0) command.flag = fieldAt(line, at.flag, 1) == std::string_view(&at.flagLetter, 1);

  const std::size_t textPos = static_cast<std::size_t>(at.text);
  const std::size_t textLength = clipLength(readNumberField(fieldAt(line, at.textLength, 4)),
                                            remainingFrom(line, textPos), clipped);
  if (textPos < line.size()) command.text = line.substr(textPos, textLength);

  const std::size_t sparePos = textPos + textLength + 3;
  const std::size_t spareLength = clipLength(readNumberField(fieldAt(line, at.spareLength, 4)),
                                             remainingFrom(line, sparePos), clipped);

  const std::size_t fontPos = sparePos + spareLength + 3;
  if (fontPos <= line.size())
    command.fontFile = line.substr(fontPos);
  else
    clipped = true;
  return command;
}

}  // namespace nelvik::script

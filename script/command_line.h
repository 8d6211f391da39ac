// Command lines: the one text form of a display command. The editor writes them, command files
// store them, the compiler reads them back by fixed character positions and the lengths the
// line itself stores. Lines are bytes of code page 1257 ("ä" is 0xE4).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nelvik::script {

// One line of the command list, without its line end.
using CommandLine = std::string;

// Picture is the program's own sixth kind (a PNG or GIF file shown like a static text, or run
// through like a running text when it is wider than the board).
enum class CommandKind { StaticText, ExitEffect, PresenceEffect, RunningText, Hold, Picture };

struct DisplayCommand {
  CommandKind kind = CommandKind::StaticText;
  std::string text;          // StaticText/RunningText: the user's text; Picture: the picture's
                             // bare file name; other kinds: one blank
  std::int32_t seconds = 0;  // StaticText, PresenceEffect, Hold, Picture
  std::int32_t effect = 0;   // StaticText 0..6, ExitEffect 0..6, PresenceEffect 0..1,
                             // Picture 0..6 (the static text's entry effects)
  bool flag = false;         // keepPrevious (StaticText, E), faultyLeds (RunningText, V),
                             // darkBoard (Hold, P), invert (Picture, N)
  std::string fontFile;      // bare file name of the LED font, as the font list gives it;
                             // Picture: always written empty
};

// Writes the line of a command in its kind's fixed layout.
CommandLine formatCommandLine(const DisplayCommand& command);

// Reads a line back; no command when the identifying characters name no kind.
std::optional<DisplayCommand> parseCommandLine(std::string_view line);

// The same, and tells whether the line broke its own limits (a negative length, a text or spare
// text running past the end of the line, a line ending inside its fixed fields or before its
// font file name), so that the reader had to clip it.
std::optional<DisplayCommand> parseCommandLine(std::string_view line, bool& clipped);

// The value of one number field, read from exactly the characters given: leading white space
// is skipped, an optional + or - is taken, then decimal digits up to the first other character.
// No digits give 0. Fields are 3 or 4 characters wide, so the value stays within -999..9999.
std::int32_t readNumberField(std::string_view field);

// A short English name of the kind for tools ("static text", "exit effect", "presence effect",
// "running text", "hold", "picture").
std::string_view kindName(CommandKind kind);

}  // namespace nelvik::script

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

enum class CommandKind { StaticText, ExitEffect, PresenceEffect, RunningText, Hold };

struct DisplayCommand {
  CommandKind kind = CommandKind::StaticText;
  std::string text;       // StaticText/RunningText: the user's text; other kinds: one blank
  std::int32_t seconds = 0;  // StaticText, PresenceEffect, Hold
  std::int32_t effect = 0;   // StaticText 0..6, ExitEffect 0..6, PresenceEffect 0..1
  bool flag = false;  // keepPrevious (StaticText, E), faultyLeds (RunningText, V),
                      // darkBoard (Hold, P)
  std::string fontFile;  // bare file name of the LED font, as the font list gives it
};

// Writes the line of a command in its kind's fixed layout.
CommandLine formatCommandLine(const DisplayCommand& command);

// Reads a line back; no command when the identifying characters name no kind.
std::optional<DisplayCommand> parseCommandLine(std::string_view line);

}  // namespace nelvik::script

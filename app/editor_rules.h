// The editor's rules that do not depend on any window: reading the panels' fields, building the
// command of a panel, and where "Lisa", "Muuda" and "Kustuta" put the selection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "script/command_line.h"

namespace nelvik::app {

inline constexpr std::int32_t kMaxSeconds = 9999;      // the line's time field has 4 digits
inline constexpr std::size_t kMaxTextBytes = 3999;     // longest text of a static/running text
inline constexpr std::size_t kMaxFontNameBytes = 199;  // longest font file name in a line

// A time field: an unsigned decimal number, blanks around it allowed. Anything else (letters,
// a sign, "12ab", an empty field) reads as 0; a number above 9999, however long, reads as 9999.
std::int32_t readSeconds(std::string_view field);

// The text of a static or running text: the field holds one line, so a pasted text ends at its
// first CR, LF or NUL (a line break in a command line would split it in two in the saved file);
// of that, at most the first 3999 bytes.
std::string cutText(std::string_view text);

// The values of the panel of one kind, as its controls hold them (texts in code page 1257).
struct PanelValues {
  std::string text;         // STEKST 101, JTEKST 101, PILT 101 (the picture's file name)
  std::string secondsText;  // STEKST 105, EEFEKT 104, VIIDE 102, PILT 105
  int effect = 0;        // selected entry of the effect list (STEKST/PILT 102, EEFEKT/AEFEKT 101)
  bool checked = false;  // JTEKST 102 "Vigase Led-i efektiga", VIIDE 101 "Ära näita midagi.",
                         // PILT 103 "Tume pilt heledal taustal"
};

// The command "Lisa" builds from a panel and the font list's selection (empty when the list has
// none). No command for a static text whose time reads as 0, nor for a picture without a file
// name: the editor warns instead.
std::optional<script::DisplayCommand> commandFromPanel(script::CommandKind kind,
                                                       const PanelValues& panel,
                                                       std::string_view fontFile);

// List positions. `selected` is the selected index or -1 for none.
// Where a new line goes: after the selected entry, or at the end when none is selected.
int insertPosition(int selected, int count);
// The entry selected after the selected one was deleted: the one before it, or entry 0 (nothing
// in an empty list). Deleting with nothing selected deletes nothing and selects entry 0.
int selectionAfterDelete(int selected);

}  // namespace nelvik::app

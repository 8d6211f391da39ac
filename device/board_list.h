// The boards that "Saada videovoog nelviksse" and the board dialogs send to, as the user lists
// them in SIHTKOHAD, and the small text file beside nelvik.cfg that keeps the list.
//
// The file, nelvik-targets.txt: one entry a line, "+ " for a ticked entry and "- " for one that
// is not, then the target:
//   + COMPORT                 the port chosen under "Com pordi valik" (nelvik.cfg)
//   - tcp://door:4001         a serial server in raw mode, not ticked
//   + rfc2217://[::1]:4001    a serial server speaking RFC 2217
//   + /dev/ttyUSB0            a serial device used as given
// Lines end in LF (a CR before it is read too); empty lines are skipped. A line the program
// cannot read (no "+ " or "- ", a target that does not read, a second COMPORT) is kept as it is,
// shown as unreadable and written back unchanged; it is never sent to. With no file the list is
// COMPORT alone, ticked, and the program sends exactly as it always has; the file is written only
// when the user changes the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device/target.h"

namespace nelvik::device {

inline constexpr const char* kTargetsFileName = "nelvik-targets.txt";
inline constexpr const char* kComportWord = "COMPORT";

struct BoardListEntry {
  enum class Kind { Comport, Board, Unreadable };
  Kind kind = Kind::Comport;
  bool ticked = true;  // Comport and Board
  Target target;       // Board
  std::string line;    // Unreadable: the line as read, without its line end

  bool operator==(const BoardListEntry&) const = default;
};

// COMPORT alone, ticked: the list with no file.
std::vector<BoardListEntry> defaultTargetList();

// The file's bytes as a list. It always holds one Comport entry: a file without one gets it
// first, ticked.
std::vector<BoardListEntry> readTargetList(std::string_view bytes);

// The file's bytes for a list (one line an entry, LF line ends).
std::string targetListBytes(const std::vector<BoardListEntry>& entries);

// Whether the list sends as the program did before it had one: COMPORT ticked and no other
// board ticked.
bool onlyComport(const std::vector<BoardListEntry>& entries);

// The list file beside the settings file at `settingsPath`.
std::string targetsPathBeside(const std::string& settingsPath);

}  // namespace nelvik::device

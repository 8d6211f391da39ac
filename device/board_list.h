// The boards that "Saada videovoog nelviksse" and the board dialogs send to, as the user lists
// them in SIHTKOHAD, and the small text file beside nelvik.cfg that keeps the list. The desktop
// program and the service read and write it only through loadBoardList and saveBoardList.
//
// The file, nelvik-targets.list (a name the script dialogs, which list *.txt, do not show): one
// entry a line, "+ " for a ticked entry and "- " for one that is not, then the target:
//   + COMPORT                 the port chosen under "Com pordi valik" (nelvik.cfg)
//   - tcp://door:4001         a serial server in raw mode, not ticked
//   + rfc2217://[::1]:4001    a serial server speaking RFC 2217
//   + /dev/ttyUSB0            a serial device used as given
// Lines end in LF (a CR before it is read too); empty lines are skipped. A line the program
// cannot read (no "+ " or "- ", a target that does not read, a second COMPORT) is kept as it is,
// shown as unreadable and written back unchanged; it is never sent to. With no file the list is
// COMPORT alone, ticked, and the program sends exactly as it always has; the file is written only
// when the user changes the list.
//
// Older versions kept the list in nelvik-targets.txt, where the open and save dialogs offered it
// as a script. A folder that has only the old file has it moved to the new name the first time
// the list is read: its bytes stay as they are, and it is read under the old name once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "device/target.h"
#include "platform/result.h"

namespace nelvik::device {

inline constexpr const char* kBoardListFileName = "nelvik-targets.list";
inline constexpr const char* kOldBoardListFileName = "nelvik-targets.txt";
// A list file larger than this is no list of boards (a few lines): it is not read.
inline constexpr std::size_t kMaxBoardListBytes = 1u << 20;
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

// The list file in `folder` (UTF-8; empty: the current folder).
std::string boardListPath(const std::string& folder);

// The folder of the settings file at `settingsPath`, where the list file is kept.
std::string boardListFolder(const std::string& settingsPath);

// The list as the file in `folder` holds it.
struct BoardListFile {
  // The list read; the default list (COMPORT alone) when there is no file or it was not read.
  std::vector<BoardListEntry> entries = defaultTargetList();
  // ReadFailed when a file exists but was not read: a folder, FIFO or device of that name (never
  // opened), a file too large for a list, or a read that failed; `detail` names the file and
  // says why. Such a file must not be written over: it may hold the user's list.
  platform::Result result;
  bool exists = false;       // a list file (or something of its name) is there
  bool fromOldName = false;  // it was found under kOldBoardListFileName
};

// Reads the list in `folder`: kBoardListFileName, or when there is none kOldBoardListFileName,
// which is then moved to kBoardListFileName (never over a file of that name; when the move
// fails, it stays where it is and the next save writes the new name). Never waits on a FIFO or
// reads a device.
BoardListFile loadBoardList(const std::string& folder);

// Writes the list to kBoardListFileName in `folder` through platform::replaceFile: the old file
// is either kept whole or replaced whole; WriteFailed with the file and the reason in `detail`.
platform::Result saveBoardList(const std::string& folder,
                               const std::vector<BoardListEntry>& entries);

}  // namespace nelvik::device

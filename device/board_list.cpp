/*
 * Turns the board list file's bytes into entries and back, and loads and saves that file in a
 * folder. readTargetList splits the bytes into lines and hands each to readLine, tracking whether
 * a Comport entry has been taken so that a later COMPORT line is kept as unreadable.
 * targetListBytes writes each entry back as one LF-terminated line. loadBoardList tries the new
 * file name, falls back to the old one and then moves it; saveBoardList writes through
 * platform::replaceFile.
 */
#include "device/board_list.h"

#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/input_file.h"

namespace nelvik::device {

std::vector<BoardListEntry> defaultTargetList() {
  return {BoardListEntry{}};
}

namespace {

// Every failing return keeps the whole line in `entry`, so it can be written back unchanged. Only
// trailing blanks are trimmed: "+  COMPORT" leaves " COMPORT", which is not the word and goes to
// readTarget instead.
BoardListEntry readLine(std::string_view line, bool comportSeen) {
  BoardListEntry entry;
  entry.kind = BoardListEntry::Kind::Unreadable;
  entry.line = std::string(line);
  if (line.size() < 3 || (line[0] != '+' && line[0] != '-') || line[1] != ' ') return entry;
  std::string_view text = line.substr(2);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const bool ticked = line[0] == '+';
  if (text == kComportWord) {
    if (comportSeen) return entry;
    return BoardListEntry{BoardListEntry::Kind::Comport, ticked, {}, {}};
  }
  const device::TargetRead read = device::readTarget(text);
  if (!read.target) return entry;
  return BoardListEntry{BoardListEntry::Kind::Board, ticked, *read.target, {}};
}

}  // namespace

std::vector<BoardListEntry> readTargetList(std::string_view bytes) {
  std::vector<BoardListEntry> entries;
  bool comportSeen = false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line of nothing but blanks and tabs gives no entry at all, so it is not written back on
    // the next save.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    entries.push_back(readLine(line, comportSeen));
    comportSeen = comportSeen || entries.back().kind == BoardListEntry::Kind::Comport;
  }
  // Example: a file holding only "- /dev/ttyUSB0" reads as COMPORT ticked, then that board
  // unticked.
  if (!comportSeen) entries.insert(entries.begin(), BoardListEntry{});
  return entries;
}

std::string targetListBytes(const std::vector<BoardListEntry>& entries) {
  std::string out;
  for (const BoardListEntry& e : entries) {
    switch (e.kind) {
      case BoardListEntry::Kind::Comport:
        out += std::string(e.ticked ? "+ " : "- ") + kComportWord;
        break;
      case BoardListEntry::Kind::Board:
        out += (e.ticked ? "+ " : "- ") + device::targetText(e.target);
        break;
      case BoardListEntry::Kind::Unreadable:
        // The stored line has had its CR removed, so a CRLF line is written back with LF alone.
        out += e.line;
        break;
    }
    out += '\n';
  }
  return out;
}

bool onlyComport(const std::vector<BoardListEntry>& entries) {
  bool comport = false;
  for (const BoardListEntry& e : entries) {
    // An unreadable entry counts neither way; with no Comport entry the result is false.
    if (e.kind == BoardListEntry::Kind::Comport) comport = e.ticked;
    if (e.kind == BoardListEntry::Kind::Board && e.ticked) return false;
  }
  return comport;
}

std::string boardListPath(const std::string& folder) {
  return platform::utf8Name(platform::filePath(folder) / kBoardListFileName);
}

std::string boardListFolder(const std::string& settingsPath) {
  return platform::utf8Name(platform::filePath(settingsPath).parent_path());
}

BoardListFile loadBoardList(const std::string& folder) {
  BoardListFile list;
  const std::string path = boardListPath(folder);
  std::string readFrom = path;
  platform::InputFile file = platform::readInputFile(path, kMaxBoardListBytes);
  // Only a missing new file falls back to the old name; any other failure on the new name is
  // reported for that name below.
  if (file.failure == platform::InputFailure::Missing) {
    readFrom = platform::utf8Name(platform::filePath(folder) / kOldBoardListFileName);
    file = platform::readInputFile(readFrom, kMaxBoardListBytes);
    // Neither file is there: `exists` stays false and the default list is returned.
    if (file.failure == platform::InputFailure::Missing) return list;
    list.fromOldName = true;
  }
  list.exists = true;
  if (file.failure != platform::InputFailure::None) {
    list.result = {platform::ResultKind::ReadFailed,
                   platform::describeInputFailure(readFrom, file, "list of boards")};
    return list;
  }
  // The list is taken before the move, so the one read under the old name is returned whether or
  // not the move succeeds.
  list.entries = readTargetList(file.bytes);
  if (list.fromOldName) {
    // The file takes the new name as it is: a second name first, which fails when a list of
    // that name has come meanwhile (the service saving it), then the old name goes. Where a
    // second name cannot be made (a FAT drive), the old file stays and the next save writes
    // the new one.
    std::error_code error;
    std::filesystem::create_hard_link(platform::filePath(readFrom), platform::filePath(path),
                                      error);
    if (!error) std::filesystem::remove(platform::filePath(readFrom), error);
  }
  return list;
}

platform::Result saveBoardList(const std::string& folder,
                               const std::vector<BoardListEntry>& entries) {
  return platform::replaceFile(boardListPath(folder), targetListBytes(entries));
}

}  // namespace nelvik::device

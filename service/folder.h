// The service's folder: the program's own (scripts *.txt, fonts *.ldf, pictures, nelvik.cfg and
// the list of boards). Names a client gives are plain file names of this folder and nothing
// else; the service's own files are named so the script dialogs (*.txt) do not list them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/target.h"

namespace nelvik::service {

inline constexpr const char* kStateFileName = "nelvik-service.state";
inline constexpr const char* kTokenFileName = "nelvik-service.token";

// What a script's text may hold at most, as the command files do.
inline constexpr std::size_t kMaxScriptLines = 100000;

// A script's file name (UTF-8) for the name a client gave, ".txt" added when it has no such
// ending; or nothing, with the reason in `why` (English, short). Letters, digits, '-', '_', '.'
// and the Estonian letters only; a folder, "..", a drive, a device name, a hidden name and the
// list of boards are refused.
std::optional<std::string> scriptFileName(std::string_view name, std::string* why = nullptr);

// The scripts of the folder (UTF-8 names, sorted).
std::vector<std::string> listScripts();

// A version tag of a file's bytes, as an HTTP entity tag ("\"...\"").
std::string versionTag(std::string_view bytes);

// UTF-8 text as code page 1257 bytes. A malformed byte or a character the code page cannot hold
// gives nothing, with `where` saying which ("line 2, column 5: U+20AC has no place in code
// page 1257"). Lines are counted from 1 at every LF; columns in characters from 1.
std::optional<std::string> textToCodePage(std::string_view utf8, std::string* where);

// One board of the list: its id (stable, fits in a URL), its target's text (COMPORT for the
// port of nelvik.cfg) and whether it is ticked.
struct ListedBoard {
  std::string id;
  std::string text;
  bool ticked = true;
  bool comport = false;
  device::Target target;  // not for comport: its port is read from nelvik.cfg at each upload
};

// The list of boards as the folder holds it now (no file: COMPORT alone, ticked). Entries that
// cannot be read are left out.
std::vector<ListedBoard> readBoards();

// The id of a target's text: lower case letters and digits, every other run of characters one
// '-', e.g. "tcp://door:4001" -> "tcp-door-4001".
std::string boardId(std::string_view targetText);

}  // namespace nelvik::service

// The program's own files, which sit beside the scripts in its folder: the settings, the list of
// boards (and its old name), the LED fonts, and the service's state, token and schedule files.
// No script is ever written over one of them: the desktop program's save dialog, nelvik-cli's
// writes and the service's script names all ask this one rule.
#pragma once

#include <string_view>

namespace nelvik::device {

enum class ProgramFile {
  None,          // not one of the program's own: a script may have this name
  Settings,      // nelvik.cfg
  BoardList,     // nelvik-targets.list, or its old name nelvik-targets.txt
  Font,          // *.ldf
  ServiceState,  // nelvik-service.state
  ServiceToken,  // nelvik-service.token
  Schedule,      // nelvik-schedule.conf
};

// Which of the program's own files `path` names, by its last component ('/' and '\' both end a
// folder), letter case aside as Windows names go: "NELVIK.CFG" is the settings there too.
ProgramFile programFileOf(std::string_view path);

}  // namespace nelvik::device

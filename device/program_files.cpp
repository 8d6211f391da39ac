/*
 * Decides which of the program's own files a path names by lowercasing its last component,
 * matching it against a fixed table of names, and otherwise treating any name ending in ".ldf" as
 * a font.
 */
#include "device/program_files.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "device/board_list.h"
#include "device/settings.h"

namespace nelvik::device {

namespace {

// Each byte goes through unsigned char, so std::tolower never gets a negative value.
std::string lowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

ProgramFile programFileOf(std::string_view path) {
  // The last '/' or '\' ends the folder, so "C:\x\NELVIK.CFG" gives "nelvik.cfg"; with neither,
  // the whole path is the name.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name =
      lowerCase(slash == std::string_view::npos ? path : path.substr(slash + 1));
  static constexpr struct {
    std::string_view name;
    ProgramFile file;
  } kNames[] = {
      {kSettingsFileName, ProgramFile::Settings},
      {kBoardListFileName, ProgramFile::BoardList},
      {kOldBoardListFileName, ProgramFile::BoardList},
      // The service names these in service/folder.h and service/schedule.h.
      {"nelvik-service.state", ProgramFile::ServiceState},
      {"nelvik-service.token", ProgramFile::ServiceToken},
      {"nelvik-schedule.conf", ProgramFile::Schedule},
  };
  for (const auto& [own, file] : kNames)
    if (name == own) return file;
  // The size check keeps a bare ".ldf" from counting as a font, while "a.LDF" does.
  if (name.size() > 4 && name.ends_with(".ldf")) return ProgramFile::Font;
  return ProgramFile::None;
}

}  // namespace nelvik::device

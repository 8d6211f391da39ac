// SIHTKOHAD: the list of boards the sends go to, kept in the list file beside nelvik.cfg.
#include <utility>

#include "app/app.h"
#include "platform/codepage.h"
#include "resources/link_texts.h"
#include "resources/templates.h"
#include "resources/texts.h"

namespace nelvik::app {
namespace {

namespace res = resources;

void showMessage(const std::string& text) {
  ui::messageBox(ui::kNoWindow, text, "");
}

// The name of the port that "Com pordi valik" chose.
std::string comportName(const App& app) {
  return "COM" + std::to_string(app.settings.portNumber);
}

// An entry as the list box shows it (code page 1257).
std::string entryText(const App& app, const device::BoardListEntry& e) {
  switch (e.kind) {
    case device::BoardListEntry::Kind::Comport:
      return std::string(e.ticked ? res::kTargetTicked : res::kTargetUnticked) +
             res::kTargetComport + "(" + comportName(app) + ")";
    case device::BoardListEntry::Kind::Board:
      return std::string(e.ticked ? res::kTargetTicked : res::kTargetUnticked) +
             cp(device::targetText(e.target));
    case device::BoardListEntry::Kind::Unreadable:
      return std::string(res::kTargetUnreadable) + res::kTargetsUnreadableLine + cp(e.line);
  }
  return "";
}

void showList(App& app, ui::WindowId self, int select) {
  ui::listClear(self, res::kTargetsList);
  for (const device::BoardListEntry& e : app.targets)
    ui::listAdd(self, res::kTargetsList, entryText(app, e));
  ui::listSelect(self, res::kTargetsList, select);
}

// Writes the list file; a failure is told and the old file is kept. A file that could not be
// read at start-up is never written over.
void saveTargets(App& app) {
  if (app.targetsUnreadable) return;
  const platform::Result saved = device::saveBoardList(app.targetsFolder, app.targets);
  if (!saved.ok())
    showMessage(std::string(res::kTargetsSaveFailed) + "\n" + platform::utf8ToCp1257(saved.detail));
}

// The field's target, or nothing (the reason told). `replacing` is the entry "Muuda" changes,
// which may keep its own target.
std::optional<device::Target> fieldTarget(App& app, ui::WindowId self, int replacing) {
  const std::string text = platform::cp1257ToUtf8(ui::getText(self, res::kTargetsText));
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (trimmed == device::kComportWord) {
    showMessage(res::kTargetComportStays);
    return std::nullopt;
  }
  const device::TargetRead read = device::readTarget(trimmed);
  if (!read.target) {
    showMessage(std::string(res::kTargetBadText) + cp(read.text) + ": " +
                res::targetErrorText(read.error, cp(read.piece)));
    return std::nullopt;
  }
  for (std::size_t i = 0; i < app.targets.size(); ++i)
    if (static_cast<int>(i) != replacing &&
        app.targets[i].kind == device::BoardListEntry::Kind::Board &&
        device::targetText(app.targets[i].target) == device::targetText(*read.target)) {
      showMessage(res::kTargetTwice);
      return std::nullopt;
    }
  return read.target;
}

bool hasText(std::string_view text) {
  return text.find_first_not_of(" \t") != std::string_view::npos;
}

// The selected entry's index, or -1 (told).
int selectedEntry(App& app, ui::WindowId self) {
  const int at = ui::listSelection(self, res::kTargetsList);
  if (at < 0 || at >= static_cast<int>(app.targets.size())) {
    showMessage(res::kTargetNoneSelected);
    return -1;
  }
  return at;
}

}  // namespace

void loadTargets(App& app) {
  if (app.targetsFolder.empty()) app.targetsFolder = device::boardListFolder(app.settingsPath);
  device::BoardListFile file = device::loadBoardList(app.targetsFolder);
  app.targets = std::move(file.entries);
  app.targetsUnreadable = !file.result.ok();
  app.targetsUnreadableWhy = file.result.detail;
}

std::vector<device::Board> tickedBoards(App& app) {
  std::vector<device::Board> boards;
  for (const device::BoardListEntry& e : app.targets) {
    if (!e.ticked) continue;
    if (e.kind == device::BoardListEntry::Kind::Comport)
      boards.push_back(comportBoard(app));
    else if (e.kind == device::BoardListEntry::Kind::Board)
      boards.push_back({device::targetText(e.target), e.target,
                        [open = app.linkForTarget, target = e.target](std::stop_token stop) {
                          return open(target, stop);
                        }});
  }
  return boards;
}

void sihtkohadProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  switch (event.kind) {
    case ui::EventKind::Initialise:
      showList(app, self, 0);
      if (app.targetsUnreadable)
        showMessage(std::string(res::kTargetsFileUnreadable) + "\n" +
                    platform::utf8ToCp1257(app.targetsUnreadableWhy));
      return;
    case ui::EventKind::Timer:
      return;
    case ui::EventKind::Command:
      break;
  }
  int id = event.id;
  // Enter (the dialog's default command) with a target typed in the field adds it, as "Lisa"
  // does, instead of closing the dialog over it; a target that does not read is told and stays
  // in the field. With the field empty, Enter closes the dialog.
  if (id == res::kIdOk && hasText(ui::getText(self, res::kTargetsText))) id = res::kTargetsAdd;
  if (id == res::kIdOk || id == res::kIdCancel || id == res::kExitButton) {
    ui::endDialog(self, 1);
    return;
  }
  if (id == res::kTargetsAdd) {
    const std::optional<device::Target> target = fieldTarget(app, self, -1);
    if (!target) return;
    app.targets.push_back(
        device::BoardListEntry{device::BoardListEntry::Kind::Board, true, *target, {}});
    ui::setText(self, res::kTargetsText, "");
    saveTargets(app);
    showList(app, self, static_cast<int>(app.targets.size()) - 1);
    return;
  }
  if (id != res::kTargetsChange && id != res::kTargetsDelete && id != res::kTargetsTick &&
      id != res::kTargetsTake)
    return;
  const int at = selectedEntry(app, self);
  if (at < 0) return;
  device::BoardListEntry& entry = app.targets[static_cast<std::size_t>(at)];
  const bool comport = entry.kind == device::BoardListEntry::Kind::Comport;
  if (id == res::kTargetsTake) {
    const std::string text = comport ? std::string(device::kComportWord)
                             : entry.kind == device::BoardListEntry::Kind::Board
                                 ? device::targetText(entry.target)
                                 : entry.line;
    ui::setText(self, res::kTargetsText, cp(text));
    return;
  }
  if (id == res::kTargetsTick) {
    // An unreadable line has no tick: it is never sent to.
    if (entry.kind == device::BoardListEntry::Kind::Unreadable) return;
    entry.ticked = !entry.ticked;
  } else if (comport) {
    showMessage(res::kTargetComportStays);
    return;
  } else if (id == res::kTargetsDelete) {
    app.targets.erase(app.targets.begin() + at);
  } else {  // Muuda: an unreadable line that now reads becomes a ticked board
    const std::optional<device::Target> target = fieldTarget(app, self, at);
    if (!target) return;
    const bool ticked = entry.kind == device::BoardListEntry::Kind::Unreadable || entry.ticked;
    entry = device::BoardListEntry{device::BoardListEntry::Kind::Board, ticked, *target, {}};
    ui::setText(self, res::kTargetsText, "");
  }
  saveTargets(app);
  showList(app, self, std::min(at, static_cast<int>(app.targets.size()) - 1));
}

}  // namespace nelvik::app

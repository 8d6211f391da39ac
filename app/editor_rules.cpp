#include "app/editor_rules.h"

#include <algorithm>

namespace nelvik::app {

std::int32_t readSeconds(std::string_view field) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!field.empty() && isBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && isBlank(field.back())) field.remove_suffix(1);
  if (field.empty()) return 0;
  std::int32_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    // Saturate instead of overflowing: every number past 9999 is written as 9999.
    value = std::min<std::int32_t>(value * 10 + (c - '0'), kMaxSeconds + 1);
  }
  return std::min(value, kMaxSeconds);
}

std::string cutText(std::string_view text) {
  text = text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3)));
  return std::string(text.substr(0, kMaxTextBytes));
}

std::optional<script::DisplayCommand> commandFromPanel(script::CommandKind kind,
                                                       const PanelValues& panel,
                                                       std::string_view fontFile) {
  using script::CommandKind;
  script::DisplayCommand command;
  command.kind = kind;
  command.fontFile = std::string(fontFile.substr(0, kMaxFontNameBytes));
  command.text.assign(1, ' ');  // the kinds without a text of their own carry one blank
  switch (kind) {
    case CommandKind::StaticText:
      command.text = cutText(panel.text);
      command.seconds = readSeconds(panel.secondsText);
      if (command.seconds == 0) return std::nullopt;
      command.effect = panel.effect;
      command.flag = false;  // keepPrevious: the editor never sets it
      break;
    case CommandKind::ExitEffect:
      command.effect = panel.effect;
      break;
    case CommandKind::PresenceEffect:
      command.effect = panel.effect;
      command.seconds = readSeconds(panel.secondsText);
      break;
    case CommandKind::RunningText:
      command.text = cutText(panel.text);
      command.flag = panel.checked;  // faultyLeds
      break;
    case CommandKind::Hold:
      command.seconds = readSeconds(panel.secondsText);
      command.flag = panel.checked;  // darkBoard
      break;
    case CommandKind::Picture:
      // The picture's file name stands where a text would; a picture needs no font. A time of
      // 0 is accepted: an animation then plays once through.
      command.text = cutText(panel.text);
      if (command.text.empty()) return std::nullopt;
      command.seconds = readSeconds(panel.secondsText);
      command.effect = panel.effect;
      command.flag = panel.checked;  // invert
      command.fontFile.clear();
      break;
  }
  return command;
}

int insertPosition(int selected, int count) {
  return selected >= 0 && selected < count ? selected + 1 : count;
}

int selectionAfterDelete(int selected) {
  return selected > 0 ? selected - 1 : 0;
}

}  // namespace nelvik::app

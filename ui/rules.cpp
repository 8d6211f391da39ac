/*
 * Pure rules shared by the window backends: flattening text to one line, menu state and keyboard
 * walking, focus and Enter handling, message box answers, list selection bookkeeping, radio
 * groups, progress ranges and the file dialog loop. Most functions keep no state; MenuBarKeys
 * remembers whether Alt is still pressed alone, and menuKey moves a MenuCursor the caller owns.
 * runFileDialog ties the file rules together, looping through the caller's steps until a path is
 * accepted or the user cancels.
 */
#include "ui/rules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "resources/texts.h"

namespace nelvik::ui::rules {

std::string oneLineText(std::string_view text) {
  // Everything from the first NUL on is dropped. Each CR, LF or tab becomes one space, and CR LF
  // counts as one break: "a\r\nb\tc" gives "a b c", while "a\n\rb" gives "a  b".
  text = text.substr(0, text.find('\0'));
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Skipping the CR lets the LF that follows produce the single space.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF: one break
    line += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
  }
  return line;
}

// The first non-separator item with this id decides; an id found in no popup counts as disabled.
bool menuItemEnabled(const resources::MenuTemplate& menu, int id) {
  for (const auto& popup : menu.popups)
    for (const auto& item : popup.items)
      if (!item.separator && item.id == id) return item.enabled;
  return false;
}

bool isCheckable(resources::ControlKind kind) {
  return kind == resources::ControlKind::CheckBox || isRadio(kind);
}

bool reportsClicks(resources::ControlKind kind) {
  return kind == resources::ControlKind::PushButton || isCheckable(kind);
}

// Alt opens the bar on its release, and only if no other key went down while it was held. Alt
// down, Alt up gives true; Alt down, X down, Alt up gives false. F10 opens on its press when Shift
// and Ctrl are not held.
bool MenuBarKeys::opens(Key key, bool pressed, bool modified) {
  if (key == Key::Alt) {
    const bool alone = altAlone_;
    altAlone_ = pressed;
    return !pressed && alone;
  }
  if (pressed) altAlone_ = false;
  return key == Key::F10 && pressed && !modified;
}

namespace {

// The next item of `items` after `from` that is not a separator, walking by `step` and round
// at the ends; -1 when there is none.
int nextItem(const std::vector<resources::MenuItem>& items, int from, int step) {
  const int count = static_cast<int>(items.size());
  for (int i = 1; i <= count; ++i) {
    // The double modulo keeps negative steps in range: with 4 items, from 0 and step -1 gives 3.
    // From -1 with step 1 gives index 0 first. An empty list skips the loop and yields -1.
    const int at = ((from + step * i) % count + count) % count;
    if (!items[static_cast<std::size_t>(at)].separator) return at;
  }
  return -1;
}

}  // namespace

MenuOutcome menuKey(const resources::MenuTemplate& menu, MenuCursor& cursor, Key key) {
  const int popups = static_cast<int>(menu.popups.size());
  // Without popups there is nothing to walk, so every key leaves the bar.
  if (popups == 0) return {MenuStep::Leaves};
  // Clamping keeps an out-of-range popup index usable before it indexes popups.
  cursor.popup = std::clamp(cursor.popup, 0, popups - 1);
  const auto& items = menu.popups[static_cast<std::size_t>(cursor.popup)].items;
  const auto firstItem = [](const std::vector<resources::MenuItem>& of) {
    return nextItem(of, -1, 1);
  };
  switch (key) {
    case Key::F10:
    case Key::Alt:
      return {MenuStep::Leaves};
    case Key::Escape:
      // A first Escape closes the open popup; a second one, with no item open, leaves the bar.
      if (cursor.item < 0) return {MenuStep::Leaves};
      cursor.item = -1;
      return {};
    case Key::Enter:
      // Enter on a closed popup opens it at its first item; a popup made only of separators stays
      // at -1.
      if (cursor.item < 0) {
        cursor.item = firstItem(items);
        return {};
      }
      return {MenuStep::Chooses, items[static_cast<std::size_t>(cursor.item)].id};
    case Key::Down:
    case Key::Up:
      cursor.item = cursor.item < 0 ? firstItem(items)
                                    : nextItem(items, cursor.item, key == Key::Down ? 1 : -1);
      return {};
    case Key::Left:
    case Key::Right: {
      const bool open = cursor.item >= 0;
      // Adding popups - 1 moves left without a negative remainder: with 3 popups, Left from 0
      // gives 2. An open popup stays open on its new neighbour.
      cursor.popup = (cursor.popup + (key == Key::Right ? 1 : popups - 1)) % popups;
      cursor.item =
          open ? firstItem(menu.popups[static_cast<std::size_t>(cursor.popup)].items) : -1;
      return {};
    }
    case Key::Other:
      return {};
  }
  return {};
}

int enterCommand(const resources::Control* focused) {
  const bool pushLike = focused && (focused->kind == resources::ControlKind::PushButton ||
                                    focused->kind == resources::ControlKind::RadioPushButton);
  // Only a focused push button or push-like radio button with an id other than -1 gives its own
  // id; anything else, null included, gives kIdOk.
  return pushLike && focused->id != -1 ? focused->id : resources::kIdOk;
}

bool takesFocus(resources::ControlKind kind) {
  using resources::ControlKind;
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::RadioPushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::Edit:
    case ControlKind::ReadOnlyEdit:
    case ControlKind::ListBox:
    case ControlKind::FixedPitchListBox:
      return true;
    default:
      return false;
  }
}

std::vector<Answer> messageBoxButtons(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      return {Answer::Ok};
    case Buttons::YesNo:
      return {Answer::Yes, Answer::No};
    case Buttons::YesNoCancel:
      return {Answer::Yes, Answer::No, Answer::Cancel};
  }
  return {Answer::Ok};
}

Answer enterAnswer(Buttons buttons, std::optional<Answer> focused) {
  const std::vector<Answer> all = messageBoxButtons(buttons);
  // A focused answer counts only if the box has that button; otherwise the first button answers,
  // so a Yes/No box gives Yes.
  return focused && std::find(all.begin(), all.end(), *focused) != all.end() ? *focused
                                                                             : all.front();
}

// Closing a box gives Cancel when it has one, otherwise No, otherwise Ok.
Answer closedAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::YesNo:
      return Answer::No;
    case Buttons::YesNoCancel:
      return Answer::Cancel;
  }
  return Answer::Ok;
}

int insertPosition(int count, int index) {
  // An index outside 0..count appends: with 3 entries, 7 or -1 gives 3.
  return index < 0 || index > count ? count : index;
}

int selectionAfterInsert(int selection, int inserted) {
  // An insert at or above the selection pushes it down: with selection 2, an insert at 2 gives 3
  // and one at 3 leaves 2. No selection (-1) stays -1.
  return selection >= 0 && selection >= inserted ? selection + 1 : selection;
}

int selectionAfterDelete(int selection, int deleted) {
  // Deleting the selected entry clears the selection; deleting below it shifts it up, so selection
  // 4 after deleting 1 becomes 3.
  if (selection == deleted) return -1;
  return selection > deleted ? selection - 1 : selection;
}

int selectionFor(int count, int index) {
  return index >= 0 && index < count ? index : -1;
}

bool isRadio(resources::ControlKind kind) {
  return kind == resources::ControlKind::RadioButton ||
         kind == resources::ControlKind::RadioPushButton;
}

// A group is the unbroken run of radio controls around `index` in template order: with [CheckBox,
// RadioButton, RadioPushButton, RadioButton, Edit], index 2 gives {1, 3}.
Group radioGroupOf(const std::vector<resources::Control>& controls, std::size_t index) {
  if (index >= controls.size() || !isRadio(controls[index].kind)) return {};
  std::size_t first = index, last = index;
  while (first > 0 && isRadio(controls[first - 1].kind)) --first;
  while (last + 1 < controls.size() && isRadio(controls[last + 1].kind)) ++last;
  return {static_cast<int>(first), static_cast<int>(last)};
}

void ProgressRange::setRange(int newMinimum, int newMaximum) {
  minimum = newMinimum;
  // A reversed range collapses to one point: setRange(10, 5) gives minimum 10, maximum 10,
  // position 10.
  maximum = std::max(newMinimum, newMaximum);
  position = std::clamp(position, minimum, maximum);
}

void ProgressRange::setPosition(int newPosition) {
  position = std::clamp(newPosition, minimum, maximum);
}

void ProgressRange::step() {
  if (position < maximum) ++position;
}

ProgressRange ProgressRange::shown() const {
  // An empty range is shown as a full bar.
  return maximum > minimum ? *this : ProgressRange{0, 1, 1};
}

std::string withDefaultExtension(std::string path, std::string_view extension,
                                 std::string_view separators) {
  // The name starts after the last separator. A dot counts only after the name's first character,
  // so with extension "avi", "film" becomes "film.avi", ".x" becomes ".x.avi" and "film.tar" stays
  // as it is.
  std::size_t separator = path.find_last_of(separators);
  std::size_t start = separator == std::string::npos ? 0 : separator + 1;
  if (extension.empty() || start >= path.size()) return path;  // no extension, or no name
  if (path.find('.', start + 1) != std::string::npos) return path;
  return path + '.' + std::string(extension);
}

ChosenFile checkChosenFile(bool save, std::string_view chosen, std::string_view defaultExtension,
                           std::string_view separators) {
  ChosenFile out;
  out.path = withDefaultExtension(std::string(chosen), defaultExtension, separators);
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined or is a directory counts as
  // absent.
  const bool exists = std::filesystem::is_regular_file(platform::filePath(out.path), ec);
  if (save)
    out.choice = exists ? Choice::AskToReplace : Choice::Accept;
  else
    out.choice = exists ? Choice::Accept : Choice::NotFound;
  return out;
}

std::string notFoundMessage(std::string_view shownPath) {
  return std::string(shownPath) + "\n" + resources::kFileNotFound;
}

std::optional<std::string> runFileDialog(bool save, std::string_view defaultExtension,
                                         const FileDialogSteps& steps) {
  // Messages show the path through steps.shown when one is given, otherwise as it stands.
  const auto shown = [&](const std::string& path) {
    return steps.shown ? steps.shown(path) : path;
  };
  for (;;) {
    const std::optional<std::string> name = steps.choose();
    if (!name || name->empty()) return std::nullopt;  // cancelled
    const ChosenFile chosen = checkChosenFile(save, *name, defaultExtension, steps.separators);
    // A refusal is checked only for files that passed the existence rule; a refused path is
    // explained and the user chooses again.
    if (chosen.choice != Choice::NotFound && steps.refusal) {
      if (const std::string why = steps.refusal(chosen.path); !why.empty()) {
        steps.ask(why, false);
        continue;
      }
    }
    switch (chosen.choice) {
      case Choice::Accept:
        return chosen.path;
      case Choice::NotFound:
        steps.ask(notFoundMessage(shown(chosen.path)), false);
        break;
      case Choice::AskToReplace:
        // With replaceAsked set, an existing file is taken without asking again; a No answer loops
        // back to choose.
        if (steps.replaceAsked || steps.ask(resources::replaceQuestion(shown(chosen.path)), true))
          return chosen.path;
        break;
    }
  }
}

}  // namespace nelvik::ui::rules

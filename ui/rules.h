// The widget rules of ui/ui.h that every window backend computes the same way: where a
// list entry goes and where the selection ends up, which buttons form a radio group, how a
// progress bar keeps its position in range, and what a file dialog does with the name the user
// chose. The window-layer core (ui/core.h) applies them for every toolkit; they live
// once, here, in portable code (compiled into nelvik_ui_core).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/templates.h"
#include "ui/ui.h"

namespace nelvik::ui::rules {

// --- List boxes (index 0 is the first entry; -1 means "none") ----------------------------------

// Where listInsert puts an entry in a list of `count` entries: `index` itself, or the end for -1
// and any index outside 0..count.
int insertPosition(int count, int index);
// The selection after an entry was inserted at `inserted`: it stays on its entry, which moves
// down by one when the new entry went in at or before it.
int selectionAfterInsert(int selection, int inserted);
// The selection after entry `deleted` was removed: none when it was the selected one, one up when
// it was before it, unchanged otherwise.
int selectionAfterDelete(int selection, int deleted);
// What listSelect selects in a list of `count` entries: `index`, or none when it is outside.
int selectionFor(int count, int index);

// --- Radio groups -------------------------------------------------------------------------------

bool isRadio(resources::ControlKind kind);
// Controls with a check state: check boxes and radio buttons of either look. isChecked,
// setChecked and checkRadioButton touch no other control (a push button never shows "pressed").
bool isCheckable(resources::ControlKind kind);
// Kinds whose clicks reach the program as commands: push buttons, check boxes, radio buttons.
bool reportsClicks(resources::ControlKind kind);

// A radio group is a run of radio buttons (plain or push-like) that follow each other in the
// template; any other control ends it. Indices into the template's control list.
struct Group {
  int first = -1, last = -1;  // -1: the control is not a radio button
};
Group radioGroupOf(const std::vector<resources::Control>& controls, std::size_t index);

// --- Progress bars ------------------------------------------------------------------------------

// A bar's range and position. The position always stays within minimum..maximum; a range whose
// maximum lies below its minimum is taken as the single value `minimum`.
struct ProgressRange {
  int minimum = 0, maximum = 100, position = 0;
  void setRange(int newMinimum, int newMaximum);
  void setPosition(int newPosition);
  void step();  // + 1, stays full past the maximum
  // What a toolkit's bar is given to draw: the same, but an empty range (minimum = maximum, which
  // holds only its maximum) as 0..1 at 1, a full bar.
  ProgressRange shown() const;
};

// --- Edit fields --------------------------------------------------------------------------------

// The text an edit field holds once `text` has entered it (set by the program, typed or pasted):
// a field holds one line, so each line break (CR LF, CR or LF) and each tab becomes one space,
// and a NUL ends the text. Nothing else is dropped. Works on code page 1257 and UTF-8 alike.
std::string oneLineText(std::string_view text);

// --- The menu -----------------------------------------------------------------------------------

// Whether choosing menu item `id` reaches the program: an item of the menu (not a separator)
// that is enabled. Disabled items are drawn like the others and do nothing.
bool menuItemEnabled(const resources::MenuTemplate& menu, int id);

// --- The menu bar from the keyboard ----------------------------------------------------------

// The keys the menu bar hears. A toolkit names the keys it sees; anything else is Other.
enum class Key { F10, Alt, Enter, Escape, Up, Down, Left, Right, Other };

// Whether the keys pressed in the main window open its menu bar, as on Windows: F10 as it goes
// down (not with Shift or Ctrl held), or Alt as it comes up when no other key went down since
// it did. So Alt with a letter opens nothing: the menu has no access keys, and none are made up.
class MenuBarKeys {
 public:
  // A key went down (`pressed`) or came up; `modified`: Shift or Ctrl is held.
  bool opens(Key key, bool pressed, bool modified);

 private:
  bool altAlone_ = false;  // Alt is down and nothing else went down since
};

// Where the keyboard stands in a menu bar that it opened, for a toolkit without a native one:
// on a popup's title in the bar (item -1: the popup closed), or on an item of the open popup.
// As on Windows: F10 or Alt puts it on the first title; Down or Enter opens that popup on its
// first item; Up and Down walk the items (not separators; disabled ones too, which give
// nothing), round at the ends; Left and Right go to the popup beside, round at the ends, open
// if this one was; Enter on an item chooses it; Escape closes the popup, and on a title leaves
// the menu; F10 or Alt leave it at once.
struct MenuCursor {
  int popup = 0;
  int item = -1;
};
enum class MenuStep { Stays, Leaves, Chooses };
struct MenuOutcome {
  MenuStep step = MenuStep::Stays;
  int id = 0;  // Chooses: the item's id (the core still refuses a disabled one)
};
MenuOutcome menuKey(const resources::MenuTemplate& menu, MenuCursor& cursor, Key key);

// --- Keys in dialogs ----------------------------------------------------------------------------

// The command Enter gives in a dialog, as on Windows: the focused control's own id when it is a
// push button or a radio button drawn as one (Enter presses it, as Space does), else the
// dialog's default command resources::kIdOk. `focused` may be nullptr (no control has the focus).
int enterCommand(const resources::Control* focused);

// Controls that the keyboard focus reaches (Tab stops): buttons of every look, check boxes, edit
// fields (read-only ones too) and list boxes. Labels, frames, pictures and progress bars do not.
bool takesFocus(resources::ControlKind kind);

// --- Message boxes -----------------------------------------------------------------------------

// What a message box answers when it is closed without a button (its close box, Escape): Ok
// for OK alone, No for Yes and No, Cancel when it has a Cancel button.
Answer closedAnswer(Buttons buttons);

// A message box's buttons, left to right: the order Tab walks them in. The first one has the
// focus when the box opens.
std::vector<Answer> messageBoxButtons(Buttons buttons);
// What Enter answers in a message box: the button that has the focus (`focused`, one of its
// buttons), or the first one when none has it. As on Windows, not always "Jah".
Answer enterAnswer(Buttons buttons, std::optional<Answer> focused);

// --- File dialogs -------------------------------------------------------------------------------

// The path separators of a file system: POSIX names have '/' only (a '\' is part of a name);
// Windows takes '\' and '/' both, and ':' after a drive letter ("C:name").
inline constexpr std::string_view kPosixSeparators = "/";
inline constexpr std::string_view kWindowsSeparators = "\\/:";

// The default extension: "name" -> "name.txt". A name whose last path component already has a
// dot after its first character is kept as it is, and so is a path that ends in a separator (no
// name) or an empty extension.
std::string withDefaultExtension(std::string path, std::string_view extension,
                                 std::string_view separators = kPosixSeparators);

// What a file dialog does with the name the user chose (UTF-8), once the default extension is
// added: an open dialog accepts only a regular file that exists (otherwise it says so and asks
// again); a save dialog accepts a new name at once and asks before an existing one is replaced.
enum class Choice { Accept, AskToReplace, NotFound };
struct ChosenFile {
  Choice choice = Choice::Accept;
  std::string path;  // with the default extension
};
ChosenFile checkChosenFile(bool save, std::string_view chosen, std::string_view defaultExtension,
                           std::string_view separators = kPosixSeparators);

// The text of the open dialog's refusal (code page 1257), with the path in the form the dialog
// shows it (code page 1257 too); the save dialog's question is resources::replaceQuestion.
std::string notFoundMessage(std::string_view shownPath);

// What a backend's file dialog does, step by step; runFileDialog below goes through the rules.
struct FileDialogSteps {
  // Shows the toolkit's dialog (or takes the next queued name) once: the name chosen, or
  // nothing when the user cancelled.
  std::function<std::optional<std::string>()> choose;
  // A message box over the dialog with `text` (code page 1257), OK alone or Yes and No: true
  // for "OK" and "Jah".
  std::function<bool(const std::string& text, bool yesNo)> ask;
  // The path as a message box shows it (code page 1257); unchanged when not set.
  std::function<std::string(const std::string& path)> shown;
  std::string_view separators = kPosixSeparators;
  // The toolkit's own save dialog has asked before replacing a file already.
  bool replaceAsked = false;
  // Why the program cannot take a name (FileDialogOptions::refusal); unset: it takes every one.
  std::function<std::string(const std::string& path)> refusal;
};

// The file dialog's loop, the same on every backend: a name passes checkChosenFile (with the
// default extension added), or is refused with notFoundMessage or with the program's own
// refusal (before any replace question), or is replaced only after "Jah" to
// resources::replaceQuestion; a refused name shows the dialog again. The path taken, or nothing
// once the user cancels.
std::optional<std::string> runFileDialog(bool save, std::string_view defaultExtension,
                                         const FileDialogSteps& steps);

}  // namespace nelvik::ui::rules

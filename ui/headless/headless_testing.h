// The headless window layer: ui/ui.h without a display, for tests. Windows and controls
// live in memory; time is a virtual clock that moves only when the test advances it; message
// boxes and file dialogs take their answers from queues the test fills; modal dialogs and the
// message loop run a driver function the test gives. Everything is deterministic.
//
// How a test drives the program:
//
//   headless::reset();                               // fresh state, clock at 0
//   WindowId main = ...;                             // the program creates its windows
//   WindowId nupud = headless::findDialog("NUPUD");  // dialogs by template name
//   headless::click(nupud, 103);                     // a real click: radio/check state, then
//                                                    // the Command event
//   headless::typeText(panel, 101, "Tere");          // into an edit field (code page 1257)
//   headless::advance(500);                          // fires due timers in time order
//
// Modal dialogs. ui::runModal cannot return to the test while its dialog is open, so the test
// queues a driver before the action that opens the dialog. runModal creates the dialog,
// delivers Initialise, then calls the next queued driver with the dialog's id; inside it the
// test clicks, types, advances the clock (the dialog's and all other timers fire) and reads
// controls. When the driver returns, runModal returns the endDialog result. A driver that
// returns with the dialog still open, or a runModal without a queued driver, ends the dialog
// with -1 and records a problem (see problems()).
//
//   headless::queueModalDriver([&](WindowId saada) {
//     headless::click(saada, 104);
//     headless::advance(5010);
//     EXPECT_EQ(ui::getText(saada, 101), "Salvestan videovoo");
//     headless::click(saada, 132);                 // the procedure calls endDialog
//   });
//   headless::clickMenu(11850);
//
// Message boxes. Each ui::messageBox is recorded (messageBoxes()) and answered by the next
// queued answer; with none queued it answers Ok (Ok box) or No (Yes/No box). A queued answer
// may keep the box open for some virtual milliseconds: the clock advances by that much while
// the box is open, firing timers, before messageBox returns.
//
// File dialogs. Each ui::openFileDialog / saveFileDialog is recorded and answered by the next
// queued answer (a path as the user would type it, or nothing for Cancel; with none queued:
// Cancel). The backend applies the dialog's rules (ui/rules.h) to it, as a real dialog
// does: the default extension is added; the open dialog refuses a file that does not exist with
// a message box and asks again (the next queued answer); the save dialog asks before replacing
// an existing file by taking the next queued message box answer for that question (Yes goes on,
// No asks again). Those boxes are recorded like any other.
//
// The message loop. ui::runMessageLoop runs the driver given to setMessageLoopDriver (if any)
// and then returns the code given to quit (0 if quit was never called). A quit inside the driver
// does not stop the driver; the test sees it through quitCalled().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rules.h"
#include "ui/ui.h"

namespace nelvik::ui::headless {

using ui::WindowId;

// Forgets every window, timer, queue and record; the clock goes back to 0.
void reset();

// --- Finding windows --------------------------------------------------------------------------

WindowId mainWindow();  // kNoWindow before createMainWindow
// The most recently created open dialog (child or modal) made from the template `name`.
WindowId findDialog(std::string_view templateName);
bool isOpen(WindowId window);
// The template name of an open dialog ("" for the main window or a closed one).
std::string templateName(WindowId window);
// Open dialogs, oldest first.
std::vector<WindowId> openDialogs();

// --- Acting as the user -----------------------------------------------------------------------

// A mouse click on control `controlId` of an open dialog, with what the platform does before
// the program hears of it: a check box toggles; a radio button (plain or push-like) becomes
// checked and the other buttons of its radio group unchecked; then the Command event with the
// control's id reaches the dialog's procedure. Push buttons just send their command. Labels,
// frames, edit fields, lists and progress bars send nothing. Returns false (and records a
// problem) when the dialog or control does not exist.
bool click(WindowId dialog, int controlId);

// Enter pressed in a dialog while control `focusedId` has the focus (-1: none): a focused push
// button is pressed (its command), otherwise the dialog's default command resources::kIdOk
// arrives, as on Windows.
void pressEnter(WindowId dialog, int focusedId);

// Escape pressed in a dialog: the dialog's Cancel command resources::kIdCancel, as on Windows
// (nothing for a child dialog: the core gives child dialogs no Ok or Cancel).
void pressEscape(WindowId dialog);

// The close box of the main window or a modal dialog: the window's Cancel command
// (resources::kIdCancel); the window stays open. A child dialog has no close box: returns false.
bool closeBox(WindowId window);

// Chooses a menu item of the main window: its Command reaches the main procedure. A disabled
// item (or a separator, or an id not in the menu) sends nothing and returns false.
bool clickMenu(int menuId);

// Keys pressed in the main window, as with a keyboard: F10 or Alt alone opens the menu bar
// (ui::core::menuBarKey), and while it is open the keys work it (ui::rules::menuKey), Enter on
// an item choosing it. `modified`: Shift or Ctrl held. pressKey is a key going down and up.
using Key = ui::rules::Key;
void keyDown(Key key, bool modified = false);
void keyUp(Key key);
void pressKey(Key key);
// Where the keyboard stands in the menu bar while it is open; nothing when it is closed.
std::optional<ui::rules::MenuCursor> menuCursor();

// Delivers a Command with `id` straight to the window's procedure, whatever control it names:
// Enter (resources::kIdOk), Escape and the close box (kIdCancel), or a disabled menu id.
void sendCommand(WindowId window, int id);

// Replaces the text of an edit field as a user typing would (code page 1257). Read-only fields
// refuse (returns false). Typing sends no command. The width limit of fields that do not scroll
// is not modelled: the whole text is taken.
bool typeText(WindowId dialog, int controlId, std::string_view text);
// The same with a text in UTF-8, as a keyboard or the clipboard gives it: the field keeps it in
// code page 1257, a character that code page 1257 has not as '?' (the user is told, see
// ui::core::textTyped).
bool typeUtf8(WindowId dialog, int controlId, std::string_view utf8);

// Selects a list entry as a click on it would (-1: none). Sends no command.
bool selectListEntry(WindowId dialog, int listId, int index);

// --- Keyboard focus ---------------------------------------------------------------------------

// Puts the keyboard focus on a control of an open dialog, as a click on it would. False (and a
// problem recorded) when there is no such control.
bool setFocus(WindowId dialog, int controlId);
// Tab, or Shift+Tab (`backwards`), pressed in the main window where the focus is now: the core
// moves the focus across the child dialogs.
void pressTab(bool backwards);
// The control that has the focus (kNoWindow and -1 when none has, or its dialog has gone).
struct Focus {
  WindowId dialog = ui::kNoWindow;
  int controlId = -1;
};
Focus focus();

// --- Reading controls (besides ui::getText, ui::isChecked, ui::listText ...) -----------------

std::vector<std::string> listEntries(WindowId dialog, int listId);
// The child dialogs as they lie over each other in the main window, the one on top last.
std::vector<WindowId> stackedDialogs();
struct Progress {
  int minimum = 0, maximum = 100, position = 0;
};
Progress progress(WindowId dialog, int barId);
bool hasControl(WindowId dialog, int controlId);
// The control's template entry (kind, rect, ...); nullptr when absent.
const resources::Control* controlTemplate(WindowId dialog, int controlId);

// --- Time -------------------------------------------------------------------------------------

// Moves the virtual clock forward by `ms`, firing every timer that falls due, in time order
// (timers due at the same moment: in the order they were set). A timer fires again `period`
// after the moment it fired. A handler may advance the clock itself (through a message box kept
// open); ticks due meanwhile fire inside that nested advance.
void advance(long long ms);
long long now();  // virtual milliseconds since reset()

// Active timers (for checks such as "closing SAADA ends its timer").
bool hasDialogTimer(WindowId dialog, int timerId);
bool hasThreadTimer(int timerId);
int timerPeriod(WindowId dialog, int timerId);  // dialog kNoWindow: the thread timer; 0: none

// --- Modal dialogs ----------------------------------------------------------------------------

using ModalDriver = std::function<void(WindowId dialog)>;
void queueModalDriver(ModalDriver driver);
int pendingModalDrivers();

// --- Message boxes ----------------------------------------------------------------------------

struct MessageBoxRecord {
  WindowId owner = ui::kNoWindow;
  std::string text;     // code page 1257, as given
  std::string caption;  // as given ("" for the platform's default)
  ui::Buttons buttons = ui::Buttons::Ok;
  ui::Icon icon = ui::Icon::None;
  ui::Answer answer = ui::Answer::Ok;  // what it returned
  long long shownAt = 0;               // virtual ms
};
void queueMessageBoxAnswer(ui::Answer answer, long long keepOpenMs = 0);
// The next message box is answered from the keyboard: Tab pressed `tabs` times from the button
// that has the focus when it opens, then Enter (the answer is the focused button's).
void queueMessageBoxKeys(int tabs);
const std::vector<MessageBoxRecord>& messageBoxes();
void clearMessageBoxes();
int pendingMessageBoxAnswers();

// --- File dialogs -----------------------------------------------------------------------------

struct FileDialogRecord {
  bool save = false;
  WindowId owner = ui::kNoWindow;
  ui::FileDialogOptions options;
  std::optional<std::string> result;  // what the dialog returned
};
void queueFileDialogAnswer(std::optional<std::string> path);
const std::vector<FileDialogRecord>& fileDialogs();

// --- Preview, menu, loop ------------------------------------------------------------------------

// The last surface given to ui::showPreview (nullptr before the first), and how often it was.
const preview::Surface* shownPreview();
int previewShowCount();

struct MainWindowRecord {
  std::string title;
  int width = 0, height = 0;
  const resources::MenuTemplate* menu = nullptr;
};
const MainWindowRecord& mainWindowRecord();

void setMessageLoopDriver(std::function<void()> driver);
bool quitCalled();
int quitCode();

// Mistakes of a test or of the program that a real window would have hidden or shown as
// nothing happening: clicks on missing controls, modal dialogs without a driver, a modal
// driver that left its dialog open, control calls on a window or control id that does not
// exist. Empty in a clean run.
const std::vector<std::string>& problems();

}  // namespace nelvik::ui::headless

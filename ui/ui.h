// The window layer of the desktop program. The program is written once against this header,
// as one procedure per window or dialog that reacts to three events ("initialise", "command
// with control id", "timer tick with timer id") and reads and writes its controls by id.
//
// This header is implemented once, in portable code: the window-layer core (ui/core.h),
// which owns window ids and records, delivery, the end and destroy rules, radio groups, progress
// state, timers and the file dialog's loop, with the widget rules of ui/rules.h. Under
// it, a toolkit chosen at link time makes the real windows:
//   ui/fltk/      on Linux (FLTK), library nelvik_ui_fltk;
//   platform/win32ui/   on Windows (Win32 dialogs built in memory), library nelvik_ui_win32;
//   platform/headless/  no display, controls in memory, driven by tests through
//                       ui/headless/headless_testing.h, library nelvik_ui_headless.
// One test suite checks every toolkit against this header (tests/ui_contract.h, through a small
// driver per toolkit).
//
// Everything runs on one thread. Event procedures, timer callbacks and the calls below are never
// made from any other thread.
//
// Texts. Every text passed in or out here (control texts, list entries, titles, message box
// texts and captions) is code page 1257 bytes, like all text inside the program; the FLTK
// backend converts to and from UTF-8 in one place. File paths are not texts: they are in the
// file system's own encoding, ready to open.
//
// Windows from templates (resources/templates.h). Sizes and positions in templates are dialog
// units; the backend converts them to pixels with the base units of its dialog font.
//
// Calls on a window that does not exist (any more) or a control id that the window does not
// have are ignored; getters then return empty text, false, 0 or -1.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "preview/led_surface.h"
#include "resources/templates.h"

namespace nelvik::ui {

// A window or dialog. Ids are never reused during a run; kNoWindow is "none".
using WindowId = int;
inline constexpr WindowId kNoWindow = 0;

enum class EventKind {
  Initialise,  // the window and its controls exist (the template's starting texts are set);
               // delivered once, before the call that created the window returns or, for a
               // modal dialog, before it is shown
  Command,     // id: the menu item, or the button / check box / radio button clicked; also
               // resources::kIdOk (Enter) and kIdCancel (Escape or the close box) in dialogs
  Timer,       // id: the dialog timer's id
};

struct Event {
  EventKind kind = EventKind::Initialise;
  int id = 0;  // Command: control or menu id; Timer: timer id; Initialise: 0
};

// What the program does with an event. `self` is the window the event is for. A procedure may
// create and destroy windows (also itself), open modal dialogs and message boxes.
using Procedure = std::function<void(WindowId self, const Event& event)>;

// --- Windows ---------------------------------------------------------------------------------

// The one top-level window: `title` in its caption, width x height pixels (700 x 490) centred
// on the screen, black background, and the menu bar of `menu` at its top. On Windows that is
// the window's outer size, caption and menu bar included, as the board's own program makes it;
// where the window manager draws the frame (FLTK), the program's part of the window (caption
// excluded, menu bar included) has that size. Child dialogs and the preview are placed in
// pixels from the top-left of the client area below the menu bar either way.
// Menu commands arrive at `procedure` as Command events (Initialise comes first). Closing the
// window through the window manager (its close box, Alt+F4) is the Command resources::kIdCancel:
// the procedure decides whether to quit; the window stays until then. Call once.
WindowId createMainWindow(std::string_view title, int width, int height,
                          const resources::MenuTemplate& menu, Procedure procedure);

// A modeless child dialog of `parent` (the main window) at the template's position, visible at
// once. `procedure` receives Initialise before this returns. Commands 1 and 2 are not produced
// for child dialogs: Escape gives nothing there, and Enter only presses a focused push button or
// push-like radio button (its own command).
WindowId createChildDialog(const resources::DialogTemplate& dialog, WindowId parent,
                           Procedure procedure);

// Destroys a child dialog: its controls and its dialog timers go with it. Safe from inside its
// own procedure; no further events reach it. (A modal dialog ends with endDialog.)
void destroyDialog(WindowId dialog);

// Shows a modal dialog from the template, centred on the screen, and returns only when
// endDialog is called for it; the result is the value given to endDialog. While it is open the
// other windows take no input, but thread timers and the timers of every dialog keep firing.
// Returns -1 when the dialog could not be shown. Headless: see ui/headless/headless_testing.h
// (the test's modal driver runs while the dialog is open).
int runModal(const resources::DialogTemplate& dialog, WindowId owner, Procedure procedure);

// Ends a modal dialog: runModal returns `result` once the current event has been handled. The
// dialog's timers stop at once and no further events reach it.
void endDialog(WindowId dialog, int result);

// --- Controls (by dialog and control id) -------------------------------------------------------

// Edit fields and labels: the text; buttons, check boxes, group boxes: the caption. An edit
// field holds one line: a text set here, typed or pasted enters it as rules::oneLineText makes
// it (line breaks and tabs become spaces, a NUL ends it), so the field shows what getText gives.
std::string getText(WindowId dialog, int controlId);
void setText(WindowId dialog, int controlId, std::string_view text);

// Gives the keyboard focus to a control that takes it (not a label, frame, picture or progress
// bar), as Tab does: an edit field's text selected, so that what is typed replaces it. For the
// next step of the user's work (the first field of a panel just chosen, the exit button once a
// send is done); for a control of another kind the focus stays where it is.
void setFocus(WindowId dialog, int controlId);

// Check boxes and radio buttons (also push-like ones).
bool isChecked(WindowId dialog, int controlId);
// Sets one button's state only; other buttons of its group are not touched.
void setChecked(WindowId dialog, int controlId, bool checked);
// Checks `checkedId` and unchecks every other button with an id in firstId..lastId. A
// checkedId outside the range unchecks them all.
void checkRadioButton(WindowId dialog, int firstId, int lastId, int checkedId);

// List boxes (unsorted, single selection; index 0 is the first entry; -1 means "none").
// Adds at the end; returns the new entry's index.
int listAdd(WindowId dialog, int listId, std::string_view text);
// Inserts before entry `index` (so it becomes entry `index`); -1 or an index at or past the
// end adds at the end. Returns the new entry's index. The selection stays on the entry it was
// on (which may have moved down by one).
int listInsert(WindowId dialog, int listId, int index, std::string_view text);
// Deletes entry `index` (nothing for an index outside the list). If it was selected, nothing is
// selected afterwards; a selection after it moves up by one.
void listDelete(WindowId dialog, int listId, int index);
void listClear(WindowId dialog, int listId);
int listCount(WindowId dialog, int listId);
std::string listText(WindowId dialog, int listId, int index);  // "" outside the list
int listSelection(WindowId dialog, int listId);                // -1: none
// Selects entry `index` and shows it; -1 or an index outside the list selects nothing.
void listSelect(WindowId dialog, int listId, int index);

// Progress bars. The position stays within minimum..maximum: stepping past the maximum leaves
// the bar full (the largest uploads take a few more steps than their range). A maximum below
// the minimum counts as the minimum; an empty range shows a full bar.
void progressSetRange(WindowId dialog, int barId, int minimum, int maximum);
void progressSetPosition(WindowId dialog, int barId, int position);
void progressStep(WindowId dialog, int barId);  // + 1

// --- Timers -----------------------------------------------------------------------------------

// A dialog timer: a Timer event with `timerId` reaches the dialog's procedure every `periodMs`
// milliseconds (at least 1) until killDialogTimer or the dialog ends. Setting a timer id the
// dialog already has restarts it with the new period. Ticks do not pile up: a tick that is late
// (the thread was busy) comes once, as soon as possible.
void setDialogTimer(WindowId dialog, int timerId, int periodMs);
void killDialogTimer(WindowId dialog, int timerId);

// A thread timer: `callback` runs every `periodMs` milliseconds until killThreadTimer (the
// program's preview timer). Same rules as dialog timers otherwise.
void setThreadTimer(int timerId, int periodMs, std::function<void()> callback);
void killThreadTimer(int timerId);

// Timers of both kinds keep firing while a modal dialog, a message box or a file dialog is open,
// also while the timer's own earlier tick is still running (a tick whose handler shows a message
// box sees further ticks arrive meanwhile): handlers that must not overlap guard themselves.

// --- Message boxes ----------------------------------------------------------------------------

enum class Buttons { Ok, YesNo, YesNoCancel };  // "OK"; "Jah" and "Ei"; "Jah", "Ei" and "Loobu"
enum class Icon { None, Exclamation, Question, Error, Information };
enum class Answer { Ok, Yes, No, Cancel };

// A modal message box; returns the button pressed (closing the box answers Ok, No or Cancel:
// rules::closedAnswer).
// The box stands over `owner` (kNoWindow, or a child dialog: over the newest open modal dialog,
// else the main window), which has the keyboard focus back once the box closes, on the control
// that had it. An empty caption shows "Viga" (resources::kMessageCaption). Timers keep firing
// while it is open.
Answer messageBox(WindowId owner, std::string_view text, std::string_view caption,
                  Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// --- File dialogs -----------------------------------------------------------------------------

struct FileDialogOptions {
  std::string title;                     // code page 1257
  std::string pattern = "*.txt";         // the first filter entry; several names separated by
                                         // ';' ("*.ttf;*.otf")
  std::string description;               // its name (code page 1257), shown with the pattern;
                                         // empty: the pattern alone
  bool allFiles = false;                 // a second entry that shows every file
  std::string defaultExtension = "txt";  // added (".txt") to a chosen name without extension
  // Why the program cannot take a chosen file (code page 1257; empty: it can), asked for every
  // name once the default extension is added and before the replace question: the reason is
  // shown and the dialog asks again. Unset: every name is taken.
  std::function<std::string(const std::string& path)> refusal;
};

// Lets the user choose an existing file (the dialog accepts only a regular file that exists; for
// another name it says so and asks again). Returns the path, or nothing when the user cancels.
std::optional<std::string> openFileDialog(WindowId owner, const FileDialogOptions& options);
// Lets the user choose a file name to write; asks before an existing file is replaced (the
// check is made after the default extension has been added; "No" asks for another name).
// Nothing when the user cancels.
std::optional<std::string> saveFileDialog(WindowId owner, const FileDialogOptions& options);

// The name rules of both dialogs (default extension, must exist, replace question) and the loop
// that asks again after a refused name are the core's, the same for every toolkit.

// --- The preview ------------------------------------------------------------------------------

// Shows `surface` in the main window's client area with its top-left corner at pixel (0, 0)
// (just below the menu bar), above the child dialogs placed there. The pixels are copied now; the
// program keeps owning its surface and calls this again after every change it wants seen.
void showPreview(WindowId mainWindow, const preview::Surface& surface);

// --- The message loop -------------------------------------------------------------------------

// Runs until quit is called (or the main window is closed); returns the code given to quit.
// Headless: see ui/headless/headless_testing.h.
int runMessageLoop();

// Ends the message loop with `code`; the windows are closed when it returns.
void quit(int code);

}  // namespace nelvik::ui

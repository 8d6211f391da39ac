// The window-layer core: ui/ui.h written once, in portable code, over the small toolkit
// interface below that each backend implements (ui/fltk, ui/win32, ui/headless). The core owns
// what must be the same everywhere: window ids and records, message delivery, the end and destroy
// rules, which controls a call may touch and which report clicks, radio groups, the models of
// the controls (texts as set, list entries, progress state), the stacking of child dialogs,
// finding the focused control, the timer table, the menu check, what closing a message box
// answers, the file dialog's loop and closing every window when the program ends. Where toolkits
// behave differently, the core does what Windows does. A toolkit makes and draws the native
// controls and reports what the user did.
//
// Private to the window layer: the program includes ui/ui.h only. The core is one library
// (nelvik_ui_core) under each toolkit's.
//
// Everything runs on the one thread of ui/ui.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preview/led_surface.h"
#include "resources/templates.h"
#include "ui/rules.h"
#include "ui/ui.h"

namespace nelvik::ui {

namespace toolkit {
// A toolkit's own part of a window (its native window and whatever that needs: widgets, fonts,
// bitmaps), defined by each backend. Destroying it takes the native window down first and then
// what the window used.
struct Native;
struct NativeDeleter {
  void operator()(Native* native) const;
};
using NativePtr = std::unique_ptr<Native, NativeDeleter>;
}  // namespace toolkit

namespace core {

enum class WindowKind { Main, Child, Modal };

struct ControlRecord {
  const resources::Control* tmpl = nullptr;  // into WindowRecord::dialog.controls
  rules::Group group;                        // radio run: control indices; -1 when not a radio
  rules::ProgressRange bar;                  // progress bars
  // The text as the program last set it (at first the template's, one line for edit fields),
  // and what the toolkit gave back for it right after: while the control still shows that, the
  // text reads back as set, byte for byte, whatever the toolkit's own encoding kept of it.
  std::string text, shown;
  std::vector<std::string> items;  // list boxes: the entries as given
};

struct WindowRecord {
  WindowId id = kNoWindow;
  WindowKind kind = WindowKind::Child;
  bool open = true;                  // false once ended or destroyed: no further events reach it
  int result = -1;                   // a modal dialog's endDialog result
  resources::DialogTemplate dialog;  // a copy, so control templates outlive the caller's
  resources::MenuTemplate menu;      // the main window's
  Procedure procedure;
  std::vector<ControlRecord> controls;  // one per template control, in template order
  toolkit::NativePtr native;            // set by the toolkit when it made the window

  // The index of the first control with `controlId`, or -1 (also for id -1, the labels).
  int controlIndex(int controlId) const;
};

// --- For the toolkits: what the user did ------------------------------------------------------

// The record of a window that exists (open, or a modal dialog that has ended but whose runModal
// has not returned yet), or nullptr.
WindowRecord* find(WindowId id);
// The main window's record, or nullptr.
WindowRecord* mainWindow();
// The window a message box stands over and that has the keyboard back once it closes: the
// owner the program named when it is the main window or an open modal dialog; otherwise (none
// named, a child dialog, a window gone) the newest open modal dialog, else the main window;
// nullptr when there is no window at all.
WindowRecord* boxOwner(WindowId owner);
// Every window that exists, oldest first.
std::vector<WindowId> windows();

// An event for the window's procedure; nothing once the window is no longer open.
void deliver(WindowId id, const Event& event);
// The user clicked a control. A check box has already toggled (the toolkit's widget does that);
// a radio button becomes the one checked button of its group here. Then the Command event, for
// the kinds whose clicks reach the program (buttons, check boxes, radio buttons).
void clicked(WindowId id, int controlId);
// Enter in a dialog: a focused push button of it is clicked (toolkit::hasFocus), otherwise the
// dialog gets resources::kIdOk. Child dialogs get no Ok.
void enterPressed(WindowId id);
// Escape or the close box: Command resources::kIdCancel for the main window and modal dialogs.
void closeRequested(WindowId id);
// Tab (Shift+Tab: `backwards`) in the main window, from the control of a child dialog that has
// the focus (or none). The focus goes to the next control that takes it (rules::takesFocus) in
// the order the controls stand: the child dialogs from top to bottom and, side by side, from left
// to right (by their templates' positions), in each the controls in template order; after the
// last control comes the first. So every control of the working surface is reached, across the
// dialogs. The toolkit moves the focus (toolkit::focus).
void tabPressed(bool backwards);
// A command the toolkit's own dialog manager produced (Windows: WM_COMMAND with IDOK/IDCANCEL or
// a button's BN_CLICKED already settled by the system): delivered as it is, but Ok and Cancel
// never reach a child dialog.
void command(WindowId id, int commandId);
// A menu item was chosen: delivered to the main window when the menu has it enabled (true).
bool menuChosen(int id);
// A key went down (`pressed`) or came up in the main window (`modified`: Shift or Ctrl held),
// for a toolkit whose menu bar does not open from the keyboard by itself: when the keys open the
// menu bar (rules::MenuBarKeys), the toolkit opens it on its first popup (toolkit::openMenu) and
// this returns true: the key was the menu's.
bool menuBarKey(rules::Key key, bool pressed, bool modified);
// The user typed or pasted into an edit field (not the program's setText): whether the field
// keeps the text whole. Characters that code page 1257 has not become '?'; the first time that
// happens the user is told, with a message box over the main window, and again only after a
// text was kept whole.
void textTyped(bool keptWhole);
// A native timer started with toolkit::startTimer ticked.
void timerFired(std::uint64_t token);
// The toolkit's message loop has ended: every timer stops and every window goes, the newest
// first and the main window last; calls on them are ignored from then on.
void closeAll();

// The period of a dialog timer (dialog kNoWindow: a thread timer), 0 when it is not set.
int timerPeriod(WindowId dialog, int timerId);
// quit has been called (every nested loop should end), and the code it was given.
bool quitting();
int quitCode();

// Tests of the headless backend see every file dialog's outcome through this (one call per
// dialog, after the user's last answer).
using FileDialogObserver =
    std::function<void(bool save, WindowId owner, const FileDialogOptions& options,
                       const std::optional<std::string>& result)>;
void observeFileDialogs(FileDialogObserver observer);

// Forgets every window and timer (the headless backend's reset, for tests).
void reset();

}  // namespace core

// --- What each toolkit implements -------------------------------------------------------------
//
// A control is given by its window's native part and its index in the template (always a valid
// index of a control of the kind the call is for: the core checks ids and kinds first). The core
// keeps the models (ControlRecord); a toolkit shows them and reads back what the user changed.
// Only the calls that make, run and end windows see the window's record.
namespace toolkit {

// The main window, shown (see ui::createMainWindow). nullptr when it cannot be made.
NativePtr createMain(core::WindowRecord& window, std::string_view title, int width, int height);
// A dialog from window.dialog with its controls, their starting texts in window.controls[].text
// (the core sets edit fields' once more through setText). A child dialog of `parent` is visible
// at once; a modal one is made hidden and shown by runModal. nullptr when it cannot be made.
NativePtr createDialog(core::WindowRecord& window, core::WindowRecord* parentOrOwner);
// Puts a child dialog over every other child dialog (the core calls it in its stacking order).
void raise(Native& child);
// Shows a modal dialog and runs a nested loop until the window is no longer open (endModal wakes
// it) or the program quits. Returns at once when the dialog cannot be shown.
void runModal(core::WindowRecord& window);
// The modal dialog has ended (window.open is false): its loop may return.
void endModal(core::WindowRecord& window);

// Texts: code page 1257, as the control shows them. An edit field's text given here is one line
// already.
std::string text(Native& window, int index);
void setText(Native& window, int index, std::string_view text);
// Check boxes and radio buttons.
bool checked(Native& window, int index);
void setChecked(Native& window, int index, bool checked);
// List boxes: the entries are the core's (ControlRecord::items, already changed when these are
// called); the selection is the list's, since the user moves it. Positions are valid (insert:
// 0..count); `selection` -1 is none. listSelect also scrolls the entry into view.
void listInsert(Native& window, int index, int position, std::string_view text);
void listDelete(Native& window, int index, int position);
void listClear(Native& window, int index);
int listSelection(Native& window, int index);
void listSelect(Native& window, int index, int selection);
// Progress bars: show the range and position (an empty range as a full bar: bar.shown()).
void showProgress(Native& window, int index, const rules::ProgressRange& bar);
// Gives the keyboard focus to the control (one that takes it: rules::takesFocus), as Tab does:
// an edit field's text selected.
void focus(Native& window, int index);
// Whether the control has the keyboard focus.
bool hasFocus(Native& window, int index);

// Timers: core::timerFired(token) every `periodMs` (at least 1) until stopTimer; ticks do not
// pile up, and they keep coming while nested loops (modal dialogs, message boxes, file
// dialogs) run. A token is never reused.
void startTimer(std::uint64_t token, int periodMs);
void stopTimer(std::uint64_t token);

// The toolkit's message box over `owner` (core::boxOwner; nullptr: no window exists), with its
// caption (never empty): the button pressed, or nothing when it was closed without one. Once it
// closes, the keyboard focus is back in `owner`, on the control that had it before, however the
// box was answered.
std::optional<Answer> messageBox(core::WindowRecord* owner, std::string_view text,
                                 std::string_view caption, Buttons buttons, Icon icon);

// The toolkit's file chooser, shown once: the name chosen (file system encoding), or nothing
// when the user cancelled. The core's loop (rules::runFileDialog) does the rest.
std::optional<std::string> chooseFile(bool save, core::WindowRecord* owner,
                                      const FileDialogOptions& options);
// How the toolkit's chooser names files: its path separators, the path as a message box shows
// it, and whether it asked before replacing a file already.
struct ChooserTraits {
  std::string_view separators = rules::kPosixSeparators;
  bool replaceAsked = false;
  std::function<std::string(const std::string& path)> shown;  // unset: the path as it is
};
ChooserTraits chooserTraits();

void showPreview(Native& main, const preview::Surface& surface);

// Opens the main window's menu bar on its first popup for the keyboard (core::menuBarKey), as a
// user works it: arrows move, Enter chooses (core::menuChosen), Escape closes. A toolkit whose
// menu bar opens from the keyboard by itself (Windows) never gets this call.
void openMenu(Native& main);

// Runs the toolkit's loop until stopMessageLoop (called by ui::quit) or until there is no window
// left to show; a real toolkit then calls core::closeAll.
void runMessageLoop();
void stopMessageLoop();

// A call named a window or control that does not exist (the headless backend records it for
// the tests; the real toolkits ignore it).
void misuse(std::string_view what);

}  // namespace toolkit

}  // namespace nelvik::ui

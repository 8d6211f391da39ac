// The window-layer toolkit without a display: controls in memory, a virtual clock, answers from
// queues. See ui/headless/headless_testing.h for how tests drive it; the rules of ui/ui.h
// are the core's (ui/core.cpp).
#include <algorithm>
#include <deque>
#include <utility>

#include "platform/codepage.h"
#include "ui/core.h"
#include "ui/headless/headless_testing.h"

namespace nelvik::ui {

using core::WindowRecord;
using resources::ControlKind;

// A window's controls as the user would see them (a list's entries are the core's).
struct toolkit::Native {
  // One entry per template control: the text shown, a check box's tick, and a list box's selected
  // entry (-1 for none). The list's entries themselves live in the core's ControlRecord::items, so
  // list operations here only move the selection.
  struct Control {
    std::string text;
    bool checked = false;
    int selection = -1;
  };
  // Used by NativeDeleter and raise to find this window in State::stack, and by focus to name the
  // focused window.
  WindowId id = kNoWindow;
  // createDialog fills one entry per ControlRecord in the same order, so a core control index is
  // used here unchanged; the main window's Native gets none.
  std::vector<Control> controls;  // as WindowRecord::controls
};

namespace {

// A repeating timer on the virtual clock: `due` is the next firing in milliseconds of State::now,
// and advance moves it on by `period` each time it fires.
struct Timer {
  std::uint64_t token = 0;
  int period = 1;
  long long due = 0;
  long long order = 0;  // when it was set: breaks ties between timers due at the same moment
};

// One queued answer to a message box; keepOpenMs lets the virtual clock run while the box is open,
// so timers fire during it as they would on screen.
struct MessageBoxAnswer {
  ui::Answer answer;
  long long keepOpenMs;
  int tabs = -1;  // >= 0: answered with Tab pressed that often, then Enter
};

// Everything the headless toolkit remembers between calls; reset replaces it whole with a fresh
// State.
struct State {
  headless::MainWindowRecord mainRecord;
  std::vector<Timer> timers;
  // Grows by one on each startTimer and is never reused, so a timer set again after being stopped
  // ranks after older timers due at the same moment.
  long long timerOrder = 0;
  // Virtual milliseconds; only advance moves it, and only forward (messageBox's keep-open time
  // goes through advance too).
  long long now = 0;
  std::deque<headless::ModalDriver> modalDrivers;
  std::deque<MessageBoxAnswer> messageAnswers;
  std::vector<headless::MessageBoxRecord> messageBoxes;
  std::deque<std::optional<std::string>> fileAnswers;
  std::vector<headless::FileDialogRecord> fileDialogs;
  std::optional<preview::Surface> preview;
  int previewShows = 0;
  std::function<void()> loopDriver;
  std::vector<std::string> problems;
  WindowId focusWindow = ui::kNoWindow;  // the control with the keyboard focus
  int focusIndex = -1;
  std::vector<WindowId> stack;                // child dialogs, the one drawn on top last
  std::optional<ui::rules::MenuCursor> menu;  // the menu bar, opened from the keyboard
};

void recordFileDialogs();

// Never destroyed: the core's windows go at the program's exit, after this would have gone, and
// their native parts still take themselves out of the stack.
State& state() {
  // The lambda runs once: the observer is registered before State exists, which works because it
  // calls state() only when a file dialog actually finishes.
  static State& s = *[] {
    recordFileDialogs();
    return new State;
  }();
  return s;
}

// Every file dialog's outcome, for fileDialogs(); set again after each reset of the core.
void recordFileDialogs() {
  ui::core::observeFileDialogs([](bool save, WindowId owner, const ui::FileDialogOptions& options,
                                  const std::optional<std::string>& result) {
    state().fileDialogs.push_back({save, owner, options, result});
  });
}

// Misuse is recorded, not thrown, so the caller carries on with its fallback (false, -1 or
// nothing) and the test reads problems() afterwards.
void problem(std::string text) {
  state().problems.push_back(std::move(text));
}

// No range check: callers pass an index from controlIndex or from the core.
ui::toolkit::Native::Control& native(ui::toolkit::Native& n, int index) {
  return n.controls[static_cast<std::size_t>(index)];
}

// The open window, or nullptr (recorded as a problem, naming `what`).
WindowRecord* openWindow(WindowId id, const char* what) {
  WindowRecord* w = ui::core::find(id);
  if (!w || !w->open || !w->native) {
    problem(std::string(what) + ": no open window " + std::to_string(id));
    return nullptr;
  }
  return w;
}

// A control of an open window and its index, or -1 (recorded as a problem).
int controlOf(WindowRecord* w, int controlId, const char* what) {
  // With no window, openWindow has already recorded the problem, so only a missing control is
  // recorded here; listEntries and progress call core::find directly, so a missing window there
  // just gives -1 with nothing recorded.
  const int index = w ? w->controlIndex(controlId) : -1;
  if (w && index < 0)
    problem(std::string(what) + ": " + w->dialog.name + " has no control " +
            std::to_string(controlId));
  return index;
}

}  // namespace

// ================================ the toolkit ==================================================

namespace toolkit {

// Takes the dialog out of the stack before it goes, so stackedDialogs never names a destroyed
// dialog; this runs even at program exit because State is never destroyed.
void NativeDeleter::operator()(Native* native) const {
  std::erase(state().stack, native->id);
  delete native;
}

// The main window gets no controls here; only its title, size and a pointer to its menu are kept
// for tests.
NativePtr createMain(core::WindowRecord& window, std::string_view title, int width, int height) {
  state().mainRecord = {std::string(title), width, height, &window.menu};
  NativePtr n(new Native);
  n->id = window.id;
  return n;
}

// Only each control's text is copied in: check boxes start unticked and lists with no selection.
NativePtr createDialog(core::WindowRecord& window, core::WindowRecord*) {
  NativePtr n(new Native);
  n->id = window.id;
  for (const core::ControlRecord& c : window.controls) n->controls.push_back({c.text});
  return n;
}

// Moves the dialog to the end (drawn on top): a stack {3, 5, 7} with 5 raised becomes {3, 7, 5}.
void raise(Native& child) {
  std::erase(state().stack, child.id);
  state().stack.push_back(child.id);
}

// The test's driver acts as the user while the dialog is open.
void runModal(core::WindowRecord& window) {
  // Each modal dialog takes the next queued driver in queue order and runs it once, with no loop
  // of its own: timers fire only if the driver calls advance, and the driver must close the dialog
  // before returning.
  State& s = state();
  if (s.modalDrivers.empty()) {
    problem("runModal " + window.dialog.name + ": no modal driver queued");
    return;
  }
  headless::ModalDriver driver = std::move(s.modalDrivers.front());
  s.modalDrivers.pop_front();
  driver(window.id);
  if (window.open)
    problem("runModal " + window.dialog.name + ": the driver returned with the dialog open");
}

void endModal(core::WindowRecord&) {}

std::string text(Native& window, int index) {
  return native(window, index).text;
}
void setText(Native& window, int index, std::string_view text) {
  native(window, index).text = std::string(text);
}
bool checked(Native& window, int index) {
  return native(window, index).checked;
}
void setChecked(Native& window, int index, bool checked) {
  native(window, index).checked = checked;
}

// Keeps the same entry selected: with selection 2, an insert at position 2 or 0 makes it 3, one at
// position 3 leaves it 2; a selection of -1 stays -1.
void listInsert(Native& window, int index, int position, std::string_view) {
  Native::Control& c = native(window, index);
  if (c.selection >= position) ++c.selection;  // a list box keeps its entry selected
}
// Deleting the selected entry drops the selection; with selection 2, deleting position 0 makes it
// 1.
void listDelete(Native& window, int index, int position) {
  Native::Control& c = native(window, index);
  if (c.selection == position)
    c.selection = -1;
  else if (c.selection > position)
    --c.selection;
}
void listClear(Native& window, int index) {
  native(window, index).selection = -1;
}
int listSelection(Native& window, int index) {
  return native(window, index).selection;
}
void listSelect(Native& window, int index, int selection) {
  native(window, index).selection = selection;
}

void showProgress(Native&, int, const rules::ProgressRange&) {}  // tests read the core's record

// One focus for the whole program: focusing a control of another window takes it from the previous
// one.
void focus(Native& window, int index) {
  state().focusWindow = window.id;
  state().focusIndex = index;
}

bool hasFocus(Native& window, int index) {
  return state().focusWindow == window.id && state().focusIndex == index;
}

// The first firing is one period after the current time: at now 100 with a 50 ms period it fires
// at 150, 200 and so on.
void startTimer(std::uint64_t token, int periodMs) {
  State& s = state();
  s.timers.push_back({token, periodMs, s.now + periodMs, s.timerOrder++});
}

// Removes every timer with this token, and does nothing when there is none.
void stopTimer(std::uint64_t token) {
  auto& t = state().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.token == token; }),
          t.end());
}

std::optional<Answer> messageBox(core::WindowRecord* owner, std::string_view text,
                                 std::string_view caption, Buttons buttons, Icon icon) {
  // Without a queued answer the box is taken as closed, and the answer is rules::closedAnswer for
  // those buttons.
  State& s = state();
  std::optional<Answer> answer;
  long long keepOpen = 0;
  if (!s.messageAnswers.empty()) {
    const MessageBoxAnswer queued = s.messageAnswers.front();
    s.messageAnswers.pop_front();
    answer = queued.answer;
    keepOpen = queued.keepOpenMs;
    if (queued.tabs >= 0) {
      // The focus starts on the first button and Tab walks them in order, round and round.
      const std::vector<Answer> order = rules::messageBoxButtons(buttons);
      // The queued Ok is only a placeholder here: with three buttons and tabs 4, the focus lands
      // on order[4 % 3], the second button, and Enter's answer for it is taken.
      answer =
          rules::enterAnswer(buttons, order[static_cast<std::size_t>(queued.tabs) % order.size()]);
    }
  }
  // Kept as an index, not a reference: advance below may fire timers that open further message
  // boxes and grow the vector.
  const std::size_t index = s.messageBoxes.size();
  s.messageBoxes.push_back({owner ? owner->id : kNoWindow, std::string(text), std::string(caption),
                            buttons, icon, answer.value_or(rules::closedAnswer(buttons)), s.now});
  if (keepOpen > 0) headless::advance(keepOpen);
  return s.messageBoxes[index].answer;
}

// Each name the test queued is one try of the dialog; none left is Cancel.
std::optional<std::string> chooseFile(bool, core::WindowRecord*, const FileDialogOptions&) {
  // A queued nullopt is a Cancel as well; the outcome is recorded by the core's observer, not
  // here.
  State& s = state();
  if (s.fileAnswers.empty()) return std::nullopt;
  std::optional<std::string> typed = std::move(s.fileAnswers.front());
  s.fileAnswers.pop_front();
  return typed;
}

ChooserTraits chooserTraits() {
  return {};
}

// Only the latest surface is kept; previewShows counts every call so tests can tell a repeated
// show from none.
void showPreview(Native&, const preview::Surface& surface) {
  state().preview = surface;
  ++state().previewShows;
}

// The driver is copied before it runs, so a driver that calls reset or sets another driver does
// not destroy the function while it is running.
void runMessageLoop() {
  if (state().loopDriver) {
    const auto driver = state().loopDriver;
    driver();
  }
}

void stopMessageLoop() {}

// Opens the bar from the keyboard with a default cursor; from now on keyDown sends keys to
// rules::menuKey instead of core::menuBarKey.
void openMenu(Native&) {
  state().menu = ui::rules::MenuCursor{};
}

void misuse(std::string_view what) {
  problem(std::string(what));
}

}  // namespace toolkit

// ================================ headless.h ===================================================

namespace headless {

// The core goes first: its windows' deleters still edit state().stack. Replacing State also drops
// the file-dialog observer's records, so the observer is registered again.
void reset() {
  ui::core::reset();
  state() = State{};
  recordFileDialogs();
}

WindowId mainWindow() {
  const WindowRecord* w = ui::core::mainWindow();
  return w ? w->id : ui::kNoWindow;
}

// When several open dialogs share the template, the last one in core::windows order is returned.
WindowId findDialog(std::string_view templateName) {
  WindowId found = ui::kNoWindow;
  for (WindowId id : ui::core::windows()) {
    const WindowRecord* w = ui::core::find(id);
    if (w->open && w->kind != ui::core::WindowKind::Main && w->dialog.name == templateName)
      found = id;
  }
  return found;
}

bool isOpen(WindowId window) {
  const WindowRecord* w = ui::core::find(window);
  return w && w->open;
}

std::string templateName(WindowId window) {
  const WindowRecord* w = ui::core::find(window);
  return w && w->open && w->kind != ui::core::WindowKind::Main ? w->dialog.name : std::string();
}

std::vector<WindowId> openDialogs() {
  std::vector<WindowId> ids;
  for (WindowId id : ui::core::windows()) {
    const WindowRecord* w = ui::core::find(id);
    if (w->open && w->kind != ui::core::WindowKind::Main) ids.push_back(id);
  }
  return ids;
}

// The check box is toggled before core::clicked so the core reads the new state, as with the real
// widget.
bool click(WindowId dialog, int controlId) {
  WindowRecord* w = openWindow(dialog, "click");
  const int index = controlOf(w, controlId, "click");
  if (index < 0) return false;
  // A check box toggles itself, as the real widget does; the core settles radio groups.
  if (w->controls[static_cast<std::size_t>(index)].tmpl->kind == ControlKind::CheckBox)
    native(*w->native, index).checked = !native(*w->native, index).checked;
  ui::core::clicked(dialog, controlId);
  return true;
}

bool clickMenu(int menuId) {
  return ui::core::menuChosen(menuId);
}

// While the keyboard menu is open, keys move its cursor; any outcome but Stays closes it, and
// Chooses also delivers the chosen item's id. A missing main window just closes it.
void keyDown(Key key, bool modified) {
  State& s = state();
  if (!s.menu) {
    ui::core::menuBarKey(key, true, modified);
    return;
  }
  const WindowRecord* main = ui::core::mainWindow();
  if (!main) {
    s.menu.reset();
    return;
  }
  const ui::rules::MenuOutcome outcome = ui::rules::menuKey(main->menu, *s.menu, key);
  if (outcome.step == ui::rules::MenuStep::Stays) return;
  s.menu.reset();
  if (outcome.step == ui::rules::MenuStep::Chooses) ui::core::menuChosen(outcome.id);
}

// Key releases are not passed on while the keyboard menu is open.
void keyUp(Key key) {
  if (!state().menu) ui::core::menuBarKey(key, false, false);
}

void pressKey(Key key) {
  keyDown(key);
  keyUp(key);
}

std::optional<ui::rules::MenuCursor> menuCursor() {
  return state().menu;
}

// The focus is set first because core::enterPressed decides by the focused control; an unknown
// focusedId leaves index -1, so no control has the focus.
void pressEnter(WindowId dialog, int focusedId) {
  const WindowRecord* w = openWindow(dialog, "pressEnter");
  if (!w) return;
  state().focusWindow = dialog;
  state().focusIndex = w->controlIndex(focusedId);
  ui::core::enterPressed(dialog);
}

void pressEscape(WindowId dialog) {
  if (openWindow(dialog, "pressEscape")) ui::core::command(dialog, resources::kIdCancel);
}

// Only main and modal windows have a close box; for a child dialog this returns false without
// asking the core.
bool closeBox(WindowId window) {
  const WindowRecord* w = ui::core::find(window);
  if (!w || !w->open || w->kind == ui::core::WindowKind::Child) return false;
  ui::core::closeRequested(window);
  return true;
}

void sendCommand(WindowId window, int id) {
  ui::core::deliver(window, {ui::EventKind::Command, id});
}

namespace {

// A read-only field refuses typing silently, as the real one would; any other kind that is not an
// edit field is also recorded as a problem.
bool typeInto(WindowId dialog, int controlId, std::string_view text, bool whole) {
  WindowRecord* w = openWindow(dialog, "typeText");
  const int index = controlOf(w, controlId, "typeText");
  if (index < 0) return false;
  const ControlKind kind = w->controls[static_cast<std::size_t>(index)].tmpl->kind;
  if (kind != ControlKind::Edit) {
    if (kind != ControlKind::ReadOnlyEdit)
      problem("typeText: control " + std::to_string(controlId) + " is not an edit field");
    return false;
  }
  // `whole` tells the core whether every character typed was kept.
  native(*w->native, index).text = ui::rules::oneLineText(text);  // as typing or pasting would
  ui::core::textTyped(whole);
  return true;
}

}  // namespace

bool typeText(WindowId dialog, int controlId, std::string_view text) {
  return typeInto(dialog, controlId, text, true);
}

bool typeUtf8(WindowId dialog, int controlId, std::string_view utf8) {
  bool whole = true;
  // `whole` becomes false when some character of the UTF-8 text has no code page 1257 equivalent.
  const std::string text = platform::utf8ToCp1257(utf8, &whole);
  return typeInto(dialog, controlId, text, whole);
}

bool selectListEntry(WindowId dialog, int listId, int index) {
  WindowRecord* w = openWindow(dialog, "selectListEntry");
  const int control = controlOf(w, listId, "selectListEntry");
  if (control < 0) return false;
  // -1 is allowed and clears the selection; the core is not told, as with a selection made by the
  // program.
  if (index < -1 || index >= static_cast<int>(w->controls[control].items.size())) {
    problem("selectListEntry: no entry " + std::to_string(index));
    return false;
  }
  native(*w->native, control).selection = index;
  return true;
}

bool setFocus(WindowId dialog, int controlId) {
  WindowRecord* w = openWindow(dialog, "setFocus");
  const int index = controlOf(w, controlId, "setFocus");
  if (index < 0) return false;
  ui::toolkit::focus(*w->native, index);
  return true;
}

void pressTab(bool backwards) {
  ui::core::tabPressed(backwards);
}

// Empty when the focused window has closed or no control is focused.
Focus focus() {
  const WindowRecord* w = ui::core::find(state().focusWindow);
  if (!w || !w->open || state().focusIndex < 0) return {};
  return {w->id, w->controls[static_cast<std::size_t>(state().focusIndex)].tmpl->id};
}

// The entries come from the core's record, which the list operations above leave to it.
std::vector<std::string> listEntries(WindowId dialog, int listId) {
  WindowRecord* w = ui::core::find(dialog);
  const int index = controlOf(w, listId, "listEntries");
  return index >= 0 ? w->controls[static_cast<std::size_t>(index)].items
                    : std::vector<std::string>{};
}

std::vector<WindowId> stackedDialogs() {
  return state().stack;
}

Progress progress(WindowId dialog, int barId) {
  WindowRecord* w = ui::core::find(dialog);
  const int index = controlOf(w, barId, "progress");
  if (index < 0) return {};
  const ui::rules::ProgressRange& bar = w->controls[static_cast<std::size_t>(index)].bar;
  return {bar.minimum, bar.maximum, bar.position};
}

bool hasControl(WindowId dialog, int controlId) {
  return controlTemplate(dialog, controlId) != nullptr;
}

const resources::Control* controlTemplate(WindowId dialog, int controlId) {
  const WindowRecord* w = ui::core::find(dialog);
  // -1 is never taken as a control id here, whatever the template holds.
  return w && controlId != -1 ? w->dialog.control(controlId) : nullptr;
}

// Each round fires the single earliest timer due by the target, ties going to the one set first;
// it scans again every time because timerFired may change the list.
void advance(long long ms) {
  State& s = state();
  const long long target = s.now + std::max(0LL, ms);
  for (;;) {
    Timer* next = nullptr;
    for (Timer& t : s.timers)
      if (t.due <= target &&
          (!next || t.due < next->due || (t.due == next->due && t.order < next->order)))
        next = &t;
    if (!next) break;
    // Example: timers of 30 and 50 ms set at 0, then advance(100): they fire at 30, 50, 60, 90 and
    // 100 (the 50 ms one), and now ends at 100.
    s.now = std::max(s.now, next->due);
    next->due = s.now + next->period;
    ui::core::timerFired(next->token);  // may stop or start timers: `next` is not used again
  }
  s.now = std::max(s.now, target);
}

long long now() {
  return state().now;
}

// The core reports a period of 0 for a timer that is not set.
bool hasDialogTimer(WindowId dialog, int timerId) {
  return timerPeriod(dialog, timerId) > 0;
}
bool hasThreadTimer(int timerId) {
  return timerPeriod(ui::kNoWindow, timerId) > 0;
}

int timerPeriod(WindowId dialog, int timerId) {
  return ui::core::timerPeriod(dialog, timerId);
}

void queueModalDriver(ModalDriver driver) {
  state().modalDrivers.push_back(std::move(driver));
}
int pendingModalDrivers() {
  return static_cast<int>(state().modalDrivers.size());
}

void queueMessageBoxAnswer(ui::Answer answer, long long keepOpenMs) {
  state().messageAnswers.push_back({answer, keepOpenMs});
}
// Ok is a placeholder; messageBox derives the answer from the buttons and the tab count.
void queueMessageBoxKeys(int tabs) {
  state().messageAnswers.push_back({ui::Answer::Ok, 0, tabs});
}
const std::vector<MessageBoxRecord>& messageBoxes() {
  return state().messageBoxes;
}
void clearMessageBoxes() {
  state().messageBoxes.clear();
}
int pendingMessageBoxAnswers() {
  return static_cast<int>(state().messageAnswers.size());
}

void queueFileDialogAnswer(std::optional<std::string> path) {
  state().fileAnswers.push_back(std::move(path));
}
const std::vector<FileDialogRecord>& fileDialogs() {
  return state().fileDialogs;
}

// The pointer stays valid until the next showPreview or reset.
const preview::Surface* shownPreview() {
  return state().preview ? &*state().preview : nullptr;
}
int previewShowCount() {
  return state().previewShows;
}

const MainWindowRecord& mainWindowRecord() {
  return state().mainRecord;
}

void setMessageLoopDriver(std::function<void()> driver) {
  state().loopDriver = std::move(driver);
}
bool quitCalled() {
  return ui::core::quitting();
}
int quitCode() {
  return ui::core::quitCode();
}

const std::vector<std::string>& problems() {
  return state().problems;
}

}  // namespace headless

}  // namespace nelvik::ui

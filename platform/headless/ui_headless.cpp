// platform/ui.h without a display: windows and controls in memory, a virtual clock, answers
// from queues. See platform/headless/headless.h for how tests drive it.
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "platform/headless/headless.h"
#include "platform/ui_rules.h"
#include "resources/texts.h"

namespace nelvik::platform {

namespace {

using resources::ControlKind;
using ui::WindowId;

// Live state of one dialog control. makeDialog creates one per template control, in template
// order, so controls[i].tmpl points at dialog.controls[i]. Which fields matter depends on the
// kind: text for text-bearing kinds, checked for checkable ones, items and selection for lists,
// and bar for progress bars.
struct ControlState {
  const resources::Control* tmpl = nullptr;  // into Window::dialog.controls
  int groupFirst = -1, groupLast = -1;       // radio group: control indices, -1 when not a radio
  std::string text;
  bool checked = false;
  std::vector<std::string> items;
  int selection = -1;
  ui::rules::ProgressRange bar;
};

// Shared between State::windows and any holder of its shared_ptr, such as runModal, which keeps
// reading result after the window leaves the map. Each ControlState::tmpl points into this
// object's own dialog copy, so a copied Window would still point at the first one's templates.
struct Window {
  WindowId id = ui::kNoWindow;
  bool isMain = false;
  bool modal = false;
  bool open = true;  // false once destroyed or ended: no further events
  // Stays -1 until endDialog stores a value; runModal also forces -1 when no driver was queued or
  // the driver left the dialog open.
  int result = -1;
  resources::DialogTemplate dialog;  // a copy, so control templates outlive the caller's
  resources::MenuTemplate menu;      // main window only
  ui::Procedure procedure;
  std::vector<ControlState> controls;
};

// A timer is identified by the pair (dialog, id). A dialog timer reaches its procedure as a Timer
// event, and a thread timer runs its callback.
struct Timer {
  WindowId dialog = ui::kNoWindow;  // kNoWindow: a thread timer
  int id = 0;
  // setTimer keeps this at 1 or more, so each firing moves due forward and advance's loop always
  // ends.
  int period = 1;
  // Virtual time of the next firing, on the same millisecond scale as State::now.
  long long due = 0;
  long long order = 0;  // when it was set: breaks ties between timers due at the same moment
  std::function<void()> callback;  // thread timers
};

struct MessageBoxAnswer {
  ui::Answer answer;
  // How far the virtual clock moves while the box counts as shown, so timers due in that span fire
  // before messageBox returns.
  long long keepOpenMs;
};

// The whole headless world. There is a single instance, and reset replaces it wholesale.
struct State {
  WindowId nextId = 1;
  // A modal dialog ended by endDialog or destroyDialog stays here with open false until runModal
  // erases it.
  std::map<WindowId, std::shared_ptr<Window>> windows;  // open windows only
  WindowId main = ui::kNoWindow;
  headless::MainWindowRecord mainRecord;
  std::vector<Timer> timers;
  // Stamped on every setTimer, so a timer that is set again sorts after others due at the same
  // moment.
  long long timerOrder = 0;
  // Virtual milliseconds since reset; only advance moves it, directly or through a message box's
  // keepOpenMs.
  long long now = 0;
  std::deque<headless::ModalDriver> modalDrivers;
  std::deque<MessageBoxAnswer> messageAnswers;
  std::vector<headless::MessageBoxRecord> messageBoxes;
  std::deque<std::optional<std::string>> fileAnswers;
  std::vector<headless::FileDialogRecord> fileDialogs;
  std::optional<preview::Surface> preview;
  int previewShows = 0;
  std::function<void()> loopDriver;
  bool quitCalled = false;
  int quitCode = 0;
  // Misuse is collected here rather than aborting, for tests to inspect.
  std::vector<std::string> problems;
};

// Function-local static, so the state exists from first use for the whole process.
State& state() {
  static State s;
  return s;
}

void problem(std::string text) {
  state().problems.push_back(std::move(text));
}

// Returns a shared_ptr so a caller keeps the window alive even if a procedure erases it from the
// map meanwhile.
std::shared_ptr<Window> findWindow(WindowId id) {
  auto it = state().windows.find(id);
  return it == state().windows.end() ? nullptr : it->second;
}

// The control of an open window, or nullptr (recorded as a problem, naming `what`).
ControlState* findControl(WindowId dialog, int controlId, const char* what) {
  auto w = findWindow(dialog);
  if (!w) {
    problem(std::string(what) + ": no window " + std::to_string(dialog));
    return nullptr;
  }
  // Linear scan in template order, so with duplicate ids the first wins; id -1 never matches, even
  // if a template control carries it.
  for (ControlState& c : w->controls)
    if (c.tmpl->id == controlId && controlId != -1) return &c;
  problem(std::string(what) + ": " + w->dialog.name + " has no control " +
          std::to_string(controlId));
  return nullptr;
}

// Unknown, closed or procedure-less windows drop the event silently, unlike findControl, which
// records a problem.
void deliver(WindowId id, ui::Event event) {
  auto w = findWindow(id);
  if (!w || !w->open || !w->procedure) return;
  ui::Procedure procedure = w->procedure;  // the window may be destroyed while it runs
  procedure(id, event);
}

void killTimersOf(WindowId dialog) {
  auto& t = state().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.dialog == dialog; }),
          t.end());
}

// The window is marked closed before it is erased, so other holders of its shared_ptr see it as
// closed. Its dialog timers go too, so advance cannot fire them afterwards.
void closeWindow(WindowId id) {
  auto w = findWindow(id);
  if (!w) return;
  w->open = false;
  killTimersOf(id);
  state().windows.erase(id);
}

using ui::rules::isRadio;

// The template is copied into the Window first and only then are control pointers taken from the
// copy; taking them from the caller's template would leave them dangling once the caller's copy
// dies.
std::shared_ptr<Window> makeDialog(const resources::DialogTemplate& dialog, ui::Procedure proc,
                                   bool modal) {
  auto w = std::make_shared<Window>();
  w->id = state().nextId++;
  w->modal = modal;
  w->dialog = dialog;
  w->procedure = std::move(proc);
  const auto& tc = w->dialog.controls;
  w->controls.resize(tc.size());
  for (std::size_t i = 0; i < tc.size(); ++i) {
    ControlState& c = w->controls[i];
    c.tmpl = &tc[i];
    // Only these kinds start with their template text; lists and progress bars start empty.
    if (tc[i].kind == ControlKind::Edit || tc[i].kind == ControlKind::ReadOnlyEdit ||
        tc[i].kind == ControlKind::Label || tc[i].kind == ControlKind::LabelRight ||
        tc[i].kind == ControlKind::PushButton || tc[i].kind == ControlKind::CheckBox ||
        isRadio(tc[i].kind) || tc[i].kind == ControlKind::GroupBox)
      c.text = tc[i].text;
    ui::rules::Group group = ui::rules::radioGroupOf(tc, i);
    c.groupFirst = group.first;
    c.groupLast = group.last;
  }
  // Registered before callers deliver Initialise, so the procedure can already address its
  // controls during initialisation.
  state().windows[w->id] = w;
  return w;
}

// The first firing is one period after now: with now 1000 and 250 ms, due is 1250. A period of 0
// or less becomes 1. Setting an existing (dialog, id) again replaces it in place, restarting its
// phase and taking a fresh order stamp.
void setTimer(WindowId dialog, int id, int periodMs, std::function<void()> callback) {
  State& s = state();
  Timer t;
  t.dialog = dialog;
  t.id = id;
  t.period = std::max(1, periodMs);
  t.due = s.now + t.period;
  t.order = s.timerOrder++;
  t.callback = std::move(callback);
  for (Timer& x : s.timers)
    if (x.dialog == dialog && x.id == id) {
      x = std::move(t);
      return;
    }
  s.timers.push_back(std::move(t));
}

// Killing a timer that does not exist does nothing and records no problem.
void killTimer(WindowId dialog, int id) {
  auto& t = state().timers;
  t.erase(std::remove_if(t.begin(), t.end(),
                         [&](const Timer& x) { return x.dialog == dialog && x.id == id; }),
          t.end());
}

}  // namespace

// ================================ platform/ui.h ================================================

namespace ui {

// The main window has no dialog template or controls. It is registered and s.main is set before
// Initialise, so the procedure can already see itself. The record points at this window's own menu
// copy.
WindowId createMainWindow(std::string_view title, int width, int height,
                          const resources::MenuTemplate& menu, Procedure procedure) {
  State& s = state();
  auto w = std::make_shared<Window>();
  w->id = s.nextId++;
  w->isMain = true;
  w->menu = menu;
  w->procedure = std::move(procedure);
  s.windows[w->id] = w;
  s.main = w->id;
  s.mainRecord = {std::string(title), width, height, &w->menu};
  deliver(w->id, {EventKind::Initialise, 0});
  return w->id;
}

// The dialog is modeless and stays open after this returns, until endDialog or destroyDialog.
WindowId createChildDialog(const resources::DialogTemplate& dialog, WindowId parent,
                           Procedure procedure) {
  (void)parent;
  auto w = makeDialog(dialog, std::move(procedure), false);
  deliver(w->id, {EventKind::Initialise, 0});
  return w->id;
}

// Unknown ids and the main window are ignored; no problem is recorded.
void destroyDialog(WindowId dialog) {
  auto w = findWindow(dialog);
  if (!w || w->isMain) return;
  if (w->modal) {
    w->open = false;  // runModal still holds it and returns its result
    killTimersOf(dialog);
    return;
  }
  closeWindow(dialog);
}

// Instead of a message loop, this pops the oldest queued ModalDriver and calls it with the
// dialog's id. The driver must end the dialog, for example by clicking a button whose procedure
// calls endDialog. The result is the ended value, or -1 with a problem recorded.
int runModal(const resources::DialogTemplate& dialog, WindowId owner, Procedure procedure) {
  (void)owner;
  State& s = state();
  auto w = makeDialog(dialog, std::move(procedure), true);
  WindowId id = w->id;
  deliver(id, {EventKind::Initialise, 0});
  // Ending during Initialise returns at once without consuming a driver.
  if (!w->open) {  // ended during its initialisation
    closeWindow(id);
    return w->result;
  }
  if (s.modalDrivers.empty()) {
    problem("runModal " + dialog.name + ": no modal driver queued");
    w->result = -1;
  } else {
    // Popped before the call, so a runModal nested inside this driver takes the next queued
    // driver.
    headless::ModalDriver driver = std::move(s.modalDrivers.front());
    s.modalDrivers.pop_front();
    driver(id);
    if (w->open) {
      problem("runModal " + dialog.name + ": the driver returned with the dialog open");
      w->result = -1;
    }
  }
  // This erases the window from the map, but the local w keeps it alive so its result can still be
  // returned.
  closeWindow(id);
  return w->result;
}

void endDialog(WindowId dialog, int result) {
  auto w = findWindow(dialog);
  if (!w || w->isMain || !w->open) return;  // the first result stands, as on Windows
  w->result = result;
  // A modal dialog is only marked ended, because runModal still has to return its result; a
  // modeless one is removed at once.
  if (w->modal) {
    w->open = false;
    killTimersOf(dialog);
  } else {
    closeWindow(dialog);
  }
}

std::string getText(WindowId dialog, int controlId) {
  ControlState* c = findControl(dialog, controlId, "getText");
  return c ? c->text : std::string();
}

// Edit fields go through rules::oneLineText; other kinds keep the text exactly as given.
void setText(WindowId dialog, int controlId, std::string_view text) {
  ControlState* c = findControl(dialog, controlId, "setText");
  if (!c) return;
  const bool edit =
      c->tmpl->kind == ControlKind::Edit || c->tmpl->kind == ControlKind::ReadOnlyEdit;
  c->text = edit ? ui::rules::oneLineText(text) : std::string(text);
}

// False for missing controls, which are recorded as problems, and for kinds that cannot be
// checked.
bool isChecked(WindowId dialog, int controlId) {
  ControlState* c = findControl(dialog, controlId, "isChecked");
  return c && ui::rules::isCheckable(c->tmpl->kind) && c->checked;
}

void setChecked(WindowId dialog, int controlId, bool checked) {
  ControlState* c = findControl(dialog, controlId, "setChecked");
  if (c && ui::rules::isCheckable(c->tmpl->kind)) c->checked = checked;
}

// Works on the id range, not on the radio group indices. Every checkable control whose id is in
// [firstId, lastId] is set, and only checkedId ends up checked; a checkedId outside the range
// leaves them all unchecked.
void checkRadioButton(WindowId dialog, int firstId, int lastId, int checkedId) {
  auto w = findWindow(dialog);
  if (!w) return problem("checkRadioButton: no window " + std::to_string(dialog));
  for (ControlState& c : w->controls)
    if (c.tmpl->id >= firstId && c.tmpl->id <= lastId && ui::rules::isCheckable(c.tmpl->kind))
      c.checked = c.tmpl->id == checkedId;
}

// Appending is listInsert with index -1; rules::insertPosition decides where that lands.
int listAdd(WindowId dialog, int listId, std::string_view text) {
  return listInsert(dialog, listId, -1, text);
}

// Returns the position actually used, after rules::insertPosition has mapped the requested index;
// the selection is moved by rules::selectionAfterInsert.
int listInsert(WindowId dialog, int listId, int index, std::string_view text) {
  ControlState* c = findControl(dialog, listId, "listInsert");
  if (!c) return -1;
  index = rules::insertPosition(static_cast<int>(c->items.size()), index);
  c->items.insert(c->items.begin() + index, std::string(text));
  c->selection = rules::selectionAfterInsert(c->selection, index);
  return index;
}

// An index out of range is ignored without recording a problem.
void listDelete(WindowId dialog, int listId, int index) {
  ControlState* c = findControl(dialog, listId, "listDelete");
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
  c->items.erase(c->items.begin() + index);
  c->selection = rules::selectionAfterDelete(c->selection, index);
}

// Clearing a list also drops its selection to -1.
void listClear(WindowId dialog, int listId) {
  if (ControlState* c = findControl(dialog, listId, "listClear")) {
    c->items.clear();
    c->selection = -1;
  }
}

int listCount(WindowId dialog, int listId) {
  ControlState* c = findControl(dialog, listId, "listCount");
  return c ? static_cast<int>(c->items.size()) : 0;
}

std::string listText(WindowId dialog, int listId, int index) {
  ControlState* c = findControl(dialog, listId, "listText");
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index];
}

int listSelection(WindowId dialog, int listId) {
  ControlState* c = findControl(dialog, listId, "listSelection");
  return c ? c->selection : -1;
}

// Unlike selectListEntry, out-of-range indexes are not refused; rules::selectionFor decides the
// resulting selection.
void listSelect(WindowId dialog, int listId, int index) {
  ControlState* c = findControl(dialog, listId, "listSelect");
  if (!c) return;
  c->selection = rules::selectionFor(static_cast<int>(c->items.size()), index);
}

void progressSetRange(WindowId dialog, int barId, int minimum, int maximum) {
  ControlState* c = findControl(dialog, barId, "progressSetRange");
  if (c) c->bar.setRange(minimum, maximum);
}

void progressSetPosition(WindowId dialog, int barId, int position) {
  if (ControlState* c = findControl(dialog, barId, "progressSetPosition"))
    c->bar.setPosition(position);
}

void progressStep(WindowId dialog, int barId) {
  if (ControlState* c = findControl(dialog, barId, "progressStep")) c->bar.step();
}

// A dialog timer needs an open window, unlike a thread timer. Its callback is null, so advance
// delivers a Timer event instead.
void setDialogTimer(WindowId dialog, int timerId, int periodMs) {
  auto w = findWindow(dialog);
  if (!w || !w->open) return problem("setDialogTimer: no window " + std::to_string(dialog));
  setTimer(dialog, timerId, periodMs, nullptr);
}

void killDialogTimer(WindowId dialog, int timerId) {
  killTimer(dialog, timerId);
}

void setThreadTimer(int timerId, int periodMs, std::function<void()> callback) {
  setTimer(kNoWindow, timerId, periodMs, std::move(callback));
}

void killThreadTimer(int timerId) {
  killTimer(kNoWindow, timerId);
}

// Never blocks. The answer comes from the head of the queue, or from rules::closedAnswer when the
// queue is empty. The record is stored before the clock advances, so boxes raised by timers
// meanwhile are recorded after it. It is then read back by index, because those boxes can grow the
// vector. With {Yes, 500} queued at now 1000, the record says 1000, timers due up to 1500 fire,
// and Yes is returned.
Answer messageBox(WindowId owner, std::string_view text, std::string_view caption, Buttons buttons,
                  Icon icon) {
  State& s = state();
  Answer answer = rules::closedAnswer(buttons);
  long long keepOpen = 0;
  if (!s.messageAnswers.empty()) {
    answer = s.messageAnswers.front().answer;
    keepOpen = s.messageAnswers.front().keepOpenMs;
    s.messageAnswers.pop_front();
  }
  std::size_t index = s.messageBoxes.size();
  s.messageBoxes.push_back(
      {owner, std::string(text), std::string(caption), buttons, icon, answer, s.now});
  if (keepOpen > 0) headless::advance(keepOpen);
  return s.messageBoxes[index].answer;
}

namespace {

// Each try takes the next queued answer; an empty queue yields nullopt. Confirmation prompts go
// through messageBox, so they consume queued message box answers; an Ok-only prompt counts as
// accepted. The dialog's own record is appended once rules::runFileDialog has finished.
std::optional<std::string> fileDialog(bool save, WindowId owner, const FileDialogOptions& o) {
  State& s = state();
  // The dialog stays open until a name passes its rules or the user cancels: each name the
  // test queued is one try.
  rules::FileDialogSteps steps;
  steps.choose = [&s]() -> std::optional<std::string> {
    if (s.fileAnswers.empty()) return std::nullopt;
    std::optional<std::string> typed = std::move(s.fileAnswers.front());
    s.fileAnswers.pop_front();
    return typed;
  };
  steps.ask = [&](const std::string& text, bool yesNo) {
    const Answer answer =
        messageBox(owner, text, o.title, yesNo ? Buttons::YesNo : Buttons::Ok, Icon::Exclamation);
    return !yesNo || answer == Answer::Yes;
  };
  std::optional<std::string> result = rules::runFileDialog(save, o.defaultExtension, steps);
  s.fileDialogs.push_back({save, owner, o, result});
  return result;
}

}  // namespace

std::optional<std::string> openFileDialog(WindowId owner, const FileDialogOptions& options) {
  return fileDialog(false, owner, options);
}

std::optional<std::string> saveFileDialog(WindowId owner, const FileDialogOptions& options) {
  return fileDialog(true, owner, options);
}

// Keeps a copy of the latest surface and counts every call.
void showPreview(WindowId mainWindow, const preview::Surface& surface) {
  (void)mainWindow;
  state().preview = surface;
  ++state().previewShows;
}

// Runs the test's driver once, if one is set, and copies it first so the driver may replace
// itself. Returns the quit code if quit was called, otherwise 0.
int runMessageLoop() {
  State& s = state();
  if (s.loopDriver) {
    auto driver = s.loopDriver;
    driver();
  }
  return s.quitCalled ? s.quitCode : 0;
}

// Only the first quit counts; later codes are ignored.
void quit(int code) {
  State& s = state();
  if (s.quitCalled) return;
  s.quitCalled = true;
  s.quitCode = code;
}

}  // namespace ui

// ================================ headless.h ===================================================

namespace headless {

// Everything goes back to the start: clock at 0, window ids restarting, and all queues, records
// and problems empty.
void reset() {
  state() = State{};
}

WindowId mainWindow() {
  return state().main;
}

// The map iterates in ascending id order and later matches overwrite earlier ones, so the open
// dialog with the highest id wins; kNoWindow if none matches.
WindowId findDialog(std::string_view templateName) {
  WindowId found = ui::kNoWindow;
  for (const auto& [id, w] : state().windows)
    if (w->open && !w->isMain && w->dialog.name == templateName) found = id;
  return found;
}

bool isOpen(WindowId window) {
  auto w = findWindow(window);
  return w && w->open;
}

std::string templateName(WindowId window) {
  auto w = findWindow(window);
  return w && w->open && !w->isMain ? w->dialog.name : std::string();
}

// Open non-main dialogs in ascending id order.
std::vector<WindowId> openDialogs() {
  std::vector<WindowId> ids;
  for (const auto& [id, w] : state().windows)
    if (w->open && !w->isMain) ids.push_back(id);
  return ids;
}

// The control's state changes before the Command event is delivered, so the procedure sees the new
// state. A check box toggles, a radio button clears its group then checks itself, and a push
// button only reports. Other kinds return true with no event.
bool click(WindowId dialog, int controlId) {
  auto w = findWindow(dialog);
  if (!w || !w->open) {
    problem("click: no open window " + std::to_string(dialog));
    return false;
  }
  ControlState* c = findControl(dialog, controlId, "click");
  if (!c) return false;
  switch (c->tmpl->kind) {
    case ControlKind::CheckBox:
      c->checked = !c->checked;
      break;
    case ControlKind::RadioButton:
    case ControlKind::RadioPushButton:
      // groupFirst and groupLast are indexes into controls: a group spanning 3..5 clears controls
      // 3, 4 and 5.
      for (int i = c->groupFirst; i <= c->groupLast; ++i) w->controls[i].checked = false;
      c->checked = true;
      break;
    case ControlKind::PushButton:
      break;
    default:
      return true;  // a click that the control does not report
  }
  deliver(dialog, {ui::EventKind::Command, controlId});
  return true;
}

// Returns false, recording no problem, when there is no main window or rules::menuItemEnabled
// rejects the item.
bool clickMenu(int menuId) {
  auto w = findWindow(state().main);
  if (!w || !ui::rules::menuItemEnabled(w->menu, menuId)) return false;
  deliver(w->id, {ui::EventKind::Command, menuId});
  return true;
}

// If focusedId is -1 or not found, enterCommand receives nullptr; that rule picks the command id
// to deliver.
void pressEnter(WindowId dialog, int focusedId) {
  auto w = findWindow(dialog);
  if (!w || !w->open) return problem("pressEnter: no open window " + std::to_string(dialog));
  const resources::Control* focused = nullptr;
  for (const ControlState& c : w->controls)
    if (c.tmpl->id == focusedId && focusedId != -1) focused = c.tmpl;
  deliver(dialog, {ui::EventKind::Command, ui::rules::enterCommand(focused)});
}

// No checks: an unknown or closed window simply gets nothing.
void sendCommand(WindowId window, int id) {
  deliver(window, {ui::EventKind::Command, id});
}

bool typeText(WindowId dialog, int controlId, std::string_view text) {
  ControlState* c = findControl(dialog, controlId, "typeText");
  if (!c) return false;
  // Only a plain Edit accepts typing. A ReadOnlyEdit refuses quietly, and any other kind is
  // recorded as a problem.
  if (c->tmpl->kind != ControlKind::Edit) {
    if (c->tmpl->kind != ControlKind::ReadOnlyEdit)
      problem("typeText: control " + std::to_string(controlId) + " is not an edit field");
    return false;
  }
  c->text = ui::rules::oneLineText(text);  // as typing or pasting into the field would
  return true;
}

// An index of -1 clears the selection. No Command event is delivered.
bool selectListEntry(WindowId dialog, int listId, int index) {
  ControlState* c = findControl(dialog, listId, "selectListEntry");
  if (!c) return false;
  if (index < -1 || index >= static_cast<int>(c->items.size())) {
    problem("selectListEntry: no entry " + std::to_string(index));
    return false;
  }
  c->selection = index;
  return true;
}

std::vector<std::string> listEntries(WindowId dialog, int listId) {
  ControlState* c = findControl(dialog, listId, "listEntries");
  return c ? c->items : std::vector<std::string>{};
}

Progress progress(WindowId dialog, int barId) {
  ControlState* c = findControl(dialog, barId, "progress");
  return c ? Progress{c->bar.minimum, c->bar.maximum, c->bar.position} : Progress{};
}

// Looks only at the template, so no problem is recorded, unlike findControl.
bool hasControl(WindowId dialog, int controlId) {
  auto w = findWindow(dialog);
  return w && controlId != -1 && w->dialog.control(controlId) != nullptr;
}

const resources::Control* controlTemplate(WindowId dialog, int controlId) {
  auto w = findWindow(dialog);
  return w && controlId != -1 ? w->dialog.control(controlId) : nullptr;
}

// Fires due timers one at a time, earliest due first, with ties going to the earlier order. The
// list is rescanned after each firing, so timers set or killed by callbacks take effect. Example
// from 0: A set first with period 300, then B with 200, advance(700) gives B@200, A@300, B@400,
// A@600, B@600, then now is 700 with A due 900 and B due 800.
void advance(long long ms) {
  State& s = state();
  long long target = s.now + std::max(0LL, ms);
  for (;;) {
    Timer* next = nullptr;
    for (Timer& t : s.timers)
      if (t.due <= target &&
          (!next || t.due < next->due || (t.due == next->due && t.order < next->order)))
        next = &t;
    if (!next) break;
    s.now = std::max(s.now, next->due);
    // Rescheduled before firing, so a callback that sets or kills this timer overrides it. dialog
    // and id are copied because the callback may reallocate timers and leave next dangling.
    next->due = s.now + next->period;
    WindowId dialog = next->dialog;
    int id = next->id;
    if (dialog == ui::kNoWindow) {
      auto callback = next->callback;  // the timer may be killed or reset while it runs
      if (callback) callback();
    } else {
      deliver(dialog, {ui::EventKind::Timer, id});
    }
  }
  // The clock ends exactly at the target even when nothing fired; a negative ms counts as 0.
  s.now = std::max(s.now, target);
}

long long now() {
  return state().now;
}

// timerPeriod returns 0 when no such timer exists, and a live timer's period is at least 1.
bool hasDialogTimer(WindowId dialog, int timerId) {
  return timerPeriod(dialog, timerId) > 0;
}
bool hasThreadTimer(int timerId) {
  return timerPeriod(ui::kNoWindow, timerId) > 0;
}

int timerPeriod(WindowId dialog, int timerId) {
  for (const Timer& t : state().timers)
    if (t.dialog == dialog && t.id == timerId) return t.period;
  return 0;
}

void queueModalDriver(ModalDriver driver) {
  state().modalDrivers.push_back(std::move(driver));
}
// Lets a test check that every queued driver was used.
int pendingModalDrivers() {
  return static_cast<int>(state().modalDrivers.size());
}

void queueMessageBoxAnswer(ui::Answer answer, long long keepOpenMs) {
  state().messageAnswers.push_back({answer, keepOpenMs});
}
const std::vector<MessageBoxRecord>& messageBoxes() {
  return state().messageBoxes;
}
// Only the records are cleared; queued answers stay.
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

// Null until the first showPreview.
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
  return state().quitCalled;
}
int quitCode() {
  return state().quitCode;
}

// Problems collected since the last reset, in the order they occurred.
const std::vector<std::string>& problems() {
  return state().problems;
}

}  // namespace headless

}  // namespace nelvik::platform

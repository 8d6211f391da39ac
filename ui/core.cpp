// ui/ui.h, written once over the toolkit interface of ui/core.h.
#include "ui/core.h"

#include <algorithm>
#include <map>
#include <utility>

#include "resources/texts.h"

namespace nelvik::ui {

namespace core {

namespace {

using resources::ControlKind;

struct Timer {
  WindowId dialog = kNoWindow;  // kNoWindow: a thread timer
  int id = 0;
  int period = 1;
  std::function<void()> callback;  // thread timers
};

struct State {
  WindowId nextId = 1;
  // Shared, so that runModal keeps its modal dialog's record until it returns. A child
  // dialog's record goes when it closes: nothing may hold it across a call into a procedure
  // (deliver runs a copy of the procedure, so a procedure may destroy its own window).
  std::map<WindowId, std::shared_ptr<WindowRecord>> windows;
  WindowId main = kNoWindow;
  std::map<std::uint64_t, Timer> timers;  // by token
  std::uint64_t nextToken = 1;            // tokens are never reused
  bool quitCalled = false;
  int quitCode = 0;
  FileDialogObserver fileDialogObserver;
  rules::MenuBarKeys menuKeys;
  bool textLossTold = false;  // the user was told that a typed text lost characters
};

State& state() {
  static State s;
  return s;
}

void misuse(std::string_view call, WindowId id, int controlId = -1) {
  std::string what = std::string(call) + ": ";
  WindowRecord* w = find(id);
  if (!w)
    what += "no window " + std::to_string(id);
  else
    what += (w->dialog.name.empty() ? "window " + std::to_string(id) : w->dialog.name) +
            " has no such control " + std::to_string(controlId);
  toolkit::misuse(what);
}

bool isEdit(ControlKind kind) {
  return kind == ControlKind::Edit || kind == ControlKind::ReadOnlyEdit;
}
bool isList(ControlKind kind) {
  return kind == ControlKind::ListBox || kind == ControlKind::FixedPitchListBox;
}

// A control of a window that is open (or a modal dialog still held by runModal), when it is of a
// kind `accepts` takes; the misuse is reported otherwise.
struct Found {
  WindowRecord* window = nullptr;
  int index = -1;
  explicit operator bool() const { return window != nullptr; }
};

template <typename Accepts>
Found control(std::string_view call, WindowId id, int controlId, Accepts accepts) {
  WindowRecord* w = find(id);
  const int index = w ? w->controlIndex(controlId) : -1;
  if (index < 0) {
    misuse(call, id, controlId);
    return {};
  }
  if (!accepts(w->controls[index].tmpl->kind)) return {};
  return {w, index};
}

Found anyControl(std::string_view call, WindowId id, int controlId) {
  return control(call, id, controlId, [](ControlKind) { return true; });
}
Found listControl(std::string_view call, WindowId id, int controlId) {
  return control(call, id, controlId, isList);
}
Found barControl(std::string_view call, WindowId id, int controlId) {
  return control(call, id, controlId, [](ControlKind k) { return k == ControlKind::ProgressBar; });
}
Found checkControl(std::string_view call, WindowId id, int controlId) {
  return control(call, id, controlId, rules::isCheckable);
}

ControlRecord& record(const Found& c) {
  return c.window->controls[static_cast<std::size_t>(c.index)];
}

int entries(const Found& list) {
  return static_cast<int>(record(list).items.size());
}

// After an entry went in or out: the selection where the list rules put it, whatever the
// toolkit's own list did with it.
void keepSelection(const Found& list, int selection) {
  if (toolkit::listSelection(*list.window->native, list.index) != selection)
    toolkit::listSelect(*list.window->native, list.index, selection);
}

// The text the program gave a control, and what the toolkit shows of it.
void showText(WindowRecord& w, int index, std::string text) {
  ControlRecord& c = w.controls[static_cast<std::size_t>(index)];
  c.text = std::move(text);
  toolkit::setText(*w.native, index, c.text);
  c.shown = toolkit::text(*w.native, index);
}

// The open child dialogs that have their native window, oldest first.
std::vector<WindowRecord*> childDialogs() {
  std::vector<WindowRecord*> dialogs;
  for (WindowId id : windows())
    if (WindowRecord* w = find(id); w && w->open && w->kind == WindowKind::Child && w->native)
      dialogs.push_back(w);
  return dialogs;
}

// Child dialogs lie over each other by their top edge: one lower on the window lies over those
// above it, and of two at the same height the newer (so the command list window lies over the
// top of the panels it overlaps, whichever was made first).
void restackChildDialogs() {
  std::vector<WindowRecord*> dialogs = childDialogs();
  std::stable_sort(dialogs.begin(), dialogs.end(), [](WindowRecord* a, WindowRecord* b) {
    return a->dialog.rect.y < b->dialog.rect.y;
  });
  for (WindowRecord* d : dialogs) toolkit::raise(*d->native);
}

// The index of the window's control that has the keyboard focus, or -1.
int focusedIndex(WindowRecord& w) {
  for (std::size_t i = 0; i < w.controls.size(); ++i)
    if (toolkit::hasFocus(*w.native, static_cast<int>(i))) return static_cast<int>(i);
  return -1;
}

std::shared_ptr<WindowRecord> makeRecord(WindowKind kind, Procedure procedure) {
  State& s = state();
  auto w = std::make_shared<WindowRecord>();
  w->id = s.nextId++;
  w->kind = kind;
  w->procedure = std::move(procedure);
  return w;
}

// A child or modal dialog from the template, with its native window made (a modal one hidden);
// nullptr when the toolkit could not make it. A parent or owner that does not exist is the main
// window.
std::shared_ptr<WindowRecord> makeDialog(WindowKind kind, const resources::DialogTemplate& dialog,
                                         WindowId parent, Procedure procedure) {
  auto w = makeRecord(kind, std::move(procedure));
  w->dialog = dialog;
  const auto& controls = w->dialog.controls;
  w->controls.resize(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    w->controls[i].tmpl = &controls[i];
    w->controls[i].group = rules::radioGroupOf(controls, i);
    w->controls[i].text =
        isEdit(controls[i].kind) ? rules::oneLineText(controls[i].text) : controls[i].text;
  }
  state().windows[w->id] = w;
  WindowRecord* owner = find(parent);
  w->native = toolkit::createDialog(*w, owner ? owner : mainWindow());
  if (!w->native) {
    state().windows.erase(w->id);
    return nullptr;
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const int index = static_cast<int>(i);
    if (isEdit(controls[i].kind))
      showText(*w, index, w->controls[i].text);
    else
      w->controls[i].shown = toolkit::text(*w->native, index);
  }
  if (kind == WindowKind::Child) restackChildDialogs();
  return w;
}

void stopTimersOf(WindowId dialog) {
  auto& timers = state().timers;
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->second.dialog == dialog) {
      toolkit::stopTimer(it->first);
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
}

void stopTimer(WindowId dialog, int id) {
  auto& timers = state().timers;
  for (auto it = timers.begin(); it != timers.end(); ++it)
    if (it->second.dialog == dialog && it->second.id == id) {
      toolkit::stopTimer(it->first);
      timers.erase(it);
      return;
    }
}

void startTimer(WindowId dialog, int id, int periodMs, std::function<void()> callback) {
  stopTimer(dialog, id);
  State& s = state();
  const std::uint64_t token = s.nextToken++;
  Timer& t = s.timers[token];
  t.dialog = dialog;
  t.id = id;
  t.period = std::max(1, periodMs);
  t.callback = std::move(callback);
  toolkit::startTimer(token, t.period);
}

// The window takes no further events and its timers stop. A child dialog goes at once (its
// native window first, then what it used); a modal one stays until runModal returns.
void close(WindowRecord& w) {
  w.open = false;
  stopTimersOf(w.id);
  if (w.kind == WindowKind::Modal) {
    toolkit::endModal(w);
    return;
  }
  auto held = state().windows.find(w.id);
  if (held == state().windows.end()) return;
  std::shared_ptr<WindowRecord> keep = held->second;  // until the native window is gone
  state().windows.erase(held);
  keep->native.reset();
}

std::optional<std::string> fileDialog(bool save, WindowId owner, const FileDialogOptions& o) {
  const toolkit::ChooserTraits traits = toolkit::chooserTraits();
  rules::FileDialogSteps steps;
  steps.choose = [&] { return toolkit::chooseFile(save, find(owner), o); };
  steps.ask = [&](const std::string& text, bool yesNo) {
    const Answer answer =
        messageBox(owner, text, o.title, yesNo ? Buttons::YesNo : Buttons::Ok, Icon::Exclamation);
    return !yesNo || answer == Answer::Yes;
  };
  steps.shown = traits.shown;
  steps.separators = traits.separators;
  steps.replaceAsked = traits.replaceAsked;
  steps.refusal = o.refusal;
  std::optional<std::string> result = rules::runFileDialog(save, o.defaultExtension, steps);
  if (state().fileDialogObserver) state().fileDialogObserver(save, owner, o, result);
  return result;
}

}  // namespace

int WindowRecord::controlIndex(int controlId) const {
  if (controlId == -1) return -1;
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i].tmpl->id == controlId) return static_cast<int>(i);
  return -1;
}

WindowRecord* find(WindowId id) {
  auto it = state().windows.find(id);
  return it == state().windows.end() ? nullptr : it->second.get();
}

WindowRecord* mainWindow() {
  return find(state().main);
}

WindowRecord* boxOwner(WindowId owner) {
  WindowRecord* given = find(owner);
  if (given && given->open && given->kind != WindowKind::Child) return given;
  const std::vector<WindowId> ids = windows();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    WindowRecord* w = find(*it);
    if (w && w->open && w->kind == WindowKind::Modal && w->native) return w;
  }
  return mainWindow();
}

std::vector<WindowId> windows() {
  std::vector<WindowId> ids;
  for (const auto& [id, w] : state().windows) ids.push_back(id);
  return ids;
}

void deliver(WindowId id, const Event& event) {
  WindowRecord* w = find(id);
  if (!w || !w->open || !w->procedure) return;
  const Procedure procedure = w->procedure;  // the window may be destroyed while it runs
  procedure(id, event);
}

void clicked(WindowId id, int controlId) {
  WindowRecord* w = find(id);
  const int index = w && w->open ? w->controlIndex(controlId) : -1;
  if (index < 0) return;
  const ControlRecord& c = w->controls[index];
  if (rules::isRadio(c.tmpl->kind))
    for (int i = c.group.first; i <= c.group.last; ++i)
      toolkit::setChecked(*w->native, i, i == index);
  if (rules::reportsClicks(c.tmpl->kind)) deliver(id, {EventKind::Command, controlId});
}

void enterPressed(WindowId id) {
  WindowRecord* w = find(id);
  if (!w || !w->open || !w->native) return;
  const int index = focusedIndex(*w);
  const resources::Control* focused = index >= 0 ? w->controls[index].tmpl : nullptr;
  const int command = rules::enterCommand(focused);
  if (focused && command == focused->id)
    clicked(id, command);  // what a click on the focused push button does
  else
    core::command(id, command);
}

void tabPressed(bool backwards) {
  // The child dialogs as they stand, and their controls in that order.
  std::vector<WindowRecord*> dialogs = childDialogs();
  std::stable_sort(dialogs.begin(), dialogs.end(), [](WindowRecord* a, WindowRecord* b) {
    const auto& ra = a->dialog.rect;
    const auto& rb = b->dialog.rect;
    return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
  });
  std::vector<std::pair<WindowRecord*, int>> stops;
  // Where the focus stands among the stops: on stop `at`, or (a control that takes none) just
  // before stop `at`; -1: nowhere.
  int at = -1;
  bool onStop = false;
  for (WindowRecord* d : dialogs)
    for (std::size_t i = 0; i < d->controls.size(); ++i) {
      const bool stop = rules::takesFocus(d->controls[i].tmpl->kind);
      if (at < 0 && toolkit::hasFocus(*d->native, static_cast<int>(i))) {
        at = static_cast<int>(stops.size());
        onStop = stop;
      }
      if (stop) stops.emplace_back(d, static_cast<int>(i));
    }
  if (stops.empty()) return;
  const int n = static_cast<int>(stops.size());
  int next = 0;
  if (at < 0)
    next = backwards ? n - 1 : 0;
  else if (backwards)
    next = (at + n - 1) % n;
  else
    next = (at + (onStop ? 1 : 0)) % n;
  const auto& [window, control] = stops[static_cast<std::size_t>(next)];
  toolkit::focus(*window->native, control);
}

void closeRequested(WindowId id) {
  core::command(id, resources::kIdCancel);
}

void command(WindowId id, int commandId) {
  WindowRecord* w = find(id);
  if (!w) return;
  if (w->kind == WindowKind::Child &&
      (commandId == resources::kIdOk || commandId == resources::kIdCancel))
    return;
  deliver(id, {EventKind::Command, commandId});
}

bool menuChosen(int id) {
  WindowRecord* w = mainWindow();
  if (!w || !rules::menuItemEnabled(w->menu, id)) return false;
  deliver(w->id, {EventKind::Command, id});
  return true;
}

bool menuBarKey(rules::Key key, bool pressed, bool modified) {
  if (!state().menuKeys.opens(key, pressed, modified)) return false;
  WindowRecord* w = mainWindow();
  if (!w || !w->open || !w->native || w->menu.popups.empty()) return false;
  toolkit::openMenu(*w->native);
  return true;
}

void textTyped(bool keptWhole) {
  State& s = state();
  if (keptWhole || s.textLossTold) {
    s.textLossTold = !keptWhole;
    return;
  }
  s.textLossTold = true;
  const WindowRecord* main = mainWindow();
  ui::messageBox(main ? main->id : kNoWindow, resources::kTextNotKept,
                 resources::kTextNotKeptCaption, Buttons::Ok, Icon::Exclamation);
}

void timerFired(std::uint64_t token) {
  auto it = state().timers.find(token);
  if (it == state().timers.end()) return;
  if (it->second.dialog == kNoWindow) {
    const std::function<void()> callback = it->second.callback;  // it may be killed meanwhile
    if (callback) callback();
  } else {
    deliver(it->second.dialog, {EventKind::Timer, it->second.id});
  }
}

void closeAll() {
  State& s = state();
  for (const auto& [token, t] : s.timers) toolkit::stopTimer(token);
  s.timers.clear();
  // Out of the table first, so that nothing of their going reaches a procedure; the newest
  // first and the main window last (the child dialogs are inside it).
  std::map<WindowId, std::shared_ptr<WindowRecord>> gone = std::move(s.windows);
  s.windows.clear();
  const auto close = [](WindowRecord& w) {
    w.open = false;
    w.native.reset();
  };
  for (auto it = gone.rbegin(); it != gone.rend(); ++it)
    if (it->first != s.main) close(*it->second);
  if (auto main = gone.find(s.main); main != gone.end()) close(*main->second);
}

int timerPeriod(WindowId dialog, int timerId) {
  for (const auto& [token, t] : state().timers)
    if (t.dialog == dialog && t.id == timerId) return t.period;
  return 0;
}

bool quitting() {
  return state().quitCalled;
}

int quitCode() {
  return state().quitCode;
}

void observeFileDialogs(FileDialogObserver observer) {
  state().fileDialogObserver = std::move(observer);
}

void reset() {
  State& s = state();
  for (const auto& [token, t] : s.timers) toolkit::stopTimer(token);
  std::map<WindowId, std::shared_ptr<WindowRecord>> windows = std::move(s.windows);
  s = State{};
  windows.clear();
}

}  // namespace core

// ================================ ui/ui.h ================================================

using core::WindowKind;
using core::WindowRecord;

WindowId createMainWindow(std::string_view title, int width, int height,
                          const resources::MenuTemplate& menu, Procedure procedure) {
  core::State& s = core::state();
  if (s.main != kNoWindow) return kNoWindow;  // one main window a run
  auto w = core::makeRecord(WindowKind::Main, std::move(procedure));
  w->menu = menu;
  s.windows[w->id] = w;
  s.main = w->id;
  w->native = toolkit::createMain(*w, title, width, height);
  if (!w->native) {
    s.windows.erase(w->id);
    s.main = kNoWindow;
    return kNoWindow;
  }
  core::deliver(w->id, {EventKind::Initialise, 0});
  return w->id;
}

WindowId createChildDialog(const resources::DialogTemplate& dialog, WindowId parent,
                           Procedure procedure) {
  auto w = core::makeDialog(WindowKind::Child, dialog, parent, std::move(procedure));
  if (!w) return kNoWindow;
  core::deliver(w->id, {EventKind::Initialise, 0});
  return w->id;
}

void destroyDialog(WindowId dialog) {
  WindowRecord* w = core::find(dialog);
  if (!w || w->kind == WindowKind::Main || !w->open) return;
  core::close(*w);  // a modal dialog ends with the result it has (-1 unless endDialog set one)
}

int runModal(const resources::DialogTemplate& dialog, WindowId owner, Procedure procedure) {
  auto w = core::makeDialog(WindowKind::Modal, dialog, owner, std::move(procedure));
  if (!w) return -1;
  core::deliver(w->id, {EventKind::Initialise, 0});
  // A dialog ended during its initialisation is never shown.
  if (w->open) toolkit::runModal(*w);
  // The loop can also end without endDialog: the dialog could not be shown, the program quit,
  // or (headless) the test's driver returned with the dialog open.
  if (w->open) w->result = -1;
  w->open = false;
  core::stopTimersOf(w->id);
  core::state().windows.erase(w->id);
  w->native.reset();
  return w->result;
}

void endDialog(WindowId dialog, int result) {
  WindowRecord* w = core::find(dialog);
  // The first result stands: a dialog that has ended takes no second one, as on Windows.
  if (!w || w->kind == WindowKind::Main || !w->open) return;
  w->result = result;
  core::close(*w);
}

std::string getText(WindowId dialog, int controlId) {
  const core::Found c = core::anyControl("getText", dialog, controlId);
  if (!c) return {};
  std::string shown = toolkit::text(*c.window->native, c.index);
  const core::ControlRecord& r = core::record(c);
  return shown == r.shown ? r.text : shown;
}

void setText(WindowId dialog, int controlId, std::string_view text) {
  const core::Found c = core::anyControl("setText", dialog, controlId);
  if (!c) return;
  core::showText(
      *c.window, c.index,
      core::isEdit(core::record(c).tmpl->kind) ? rules::oneLineText(text) : std::string(text));
}

bool isChecked(WindowId dialog, int controlId) {
  const core::Found c = core::checkControl("isChecked", dialog, controlId);
  return c && toolkit::checked(*c.window->native, c.index);
}

void setFocus(WindowId dialog, int controlId) {
  const core::Found c = core::control("setFocus", dialog, controlId, rules::takesFocus);
  if (c && c.window->open && c.window->native) toolkit::focus(*c.window->native, c.index);
}

void setChecked(WindowId dialog, int controlId, bool checked) {
  if (const core::Found c = core::checkControl("setChecked", dialog, controlId))
    toolkit::setChecked(*c.window->native, c.index, checked);
}

void checkRadioButton(WindowId dialog, int firstId, int lastId, int checkedId) {
  WindowRecord* w = core::find(dialog);
  if (!w) return core::misuse("checkRadioButton", dialog);
  // Only controls with a check state: a push button in the range is left alone, as on Windows.
  for (std::size_t i = 0; i < w->controls.size(); ++i) {
    const resources::Control& t = *w->controls[i].tmpl;
    if (t.id >= firstId && t.id <= lastId && rules::isCheckable(t.kind))
      toolkit::setChecked(*w->native, static_cast<int>(i), t.id == checkedId);
  }
}

int listAdd(WindowId dialog, int listId, std::string_view text) {
  return listInsert(dialog, listId, -1, text);
}

int listInsert(WindowId dialog, int listId, int index, std::string_view text) {
  const core::Found c = core::listControl("listInsert", dialog, listId);
  if (!c) return -1;
  const int selection = toolkit::listSelection(*c.window->native, c.index);
  index = rules::insertPosition(core::entries(c), index);
  std::vector<std::string>& items = core::record(c).items;
  items.insert(items.begin() + index, std::string(text));
  toolkit::listInsert(*c.window->native, c.index, index, text);
  core::keepSelection(c, rules::selectionAfterInsert(selection, index));
  return index;
}

void listDelete(WindowId dialog, int listId, int index) {
  const core::Found c = core::listControl("listDelete", dialog, listId);
  if (!c || index < 0 || index >= core::entries(c)) return;
  const int selection = toolkit::listSelection(*c.window->native, c.index);
  std::vector<std::string>& items = core::record(c).items;
  items.erase(items.begin() + index);
  toolkit::listDelete(*c.window->native, c.index, index);
  core::keepSelection(c, rules::selectionAfterDelete(selection, index));
}

void listClear(WindowId dialog, int listId) {
  if (const core::Found c = core::listControl("listClear", dialog, listId)) {
    core::record(c).items.clear();
    toolkit::listClear(*c.window->native, c.index);
  }
}

int listCount(WindowId dialog, int listId) {
  const core::Found c = core::listControl("listCount", dialog, listId);
  return c ? core::entries(c) : 0;
}

std::string listText(WindowId dialog, int listId, int index) {
  const core::Found c = core::listControl("listText", dialog, listId);
  if (!c || index < 0 || index >= core::entries(c)) return {};
  return core::record(c).items[static_cast<std::size_t>(index)];
}

int listSelection(WindowId dialog, int listId) {
  const core::Found c = core::listControl("listSelection", dialog, listId);
  return c ? toolkit::listSelection(*c.window->native, c.index) : -1;
}

void listSelect(WindowId dialog, int listId, int index) {
  if (const core::Found c = core::listControl("listSelect", dialog, listId))
    toolkit::listSelect(*c.window->native, c.index, rules::selectionFor(core::entries(c), index));
}

void progressSetRange(WindowId dialog, int barId, int minimum, int maximum) {
  if (const core::Found c = core::barControl("progressSetRange", dialog, barId)) {
    core::record(c).bar.setRange(minimum, maximum);
    toolkit::showProgress(*c.window->native, c.index, core::record(c).bar);
  }
}

void progressSetPosition(WindowId dialog, int barId, int position) {
  if (const core::Found c = core::barControl("progressSetPosition", dialog, barId)) {
    core::record(c).bar.setPosition(position);
    toolkit::showProgress(*c.window->native, c.index, core::record(c).bar);
  }
}

void progressStep(WindowId dialog, int barId) {
  if (const core::Found c = core::barControl("progressStep", dialog, barId)) {
    core::record(c).bar.step();
    toolkit::showProgress(*c.window->native, c.index, core::record(c).bar);
  }
}

void setDialogTimer(WindowId dialog, int timerId, int periodMs) {
  WindowRecord* w = core::find(dialog);
  if (!w || !w->open) return core::misuse("setDialogTimer", dialog);
  core::startTimer(dialog, timerId, periodMs, nullptr);
}

void killDialogTimer(WindowId dialog, int timerId) {
  core::stopTimer(dialog, timerId);
}

void setThreadTimer(int timerId, int periodMs, std::function<void()> callback) {
  core::startTimer(kNoWindow, timerId, periodMs, std::move(callback));
}

void killThreadTimer(int timerId) {
  core::stopTimer(kNoWindow, timerId);
}

Answer messageBox(WindowId owner, std::string_view text, std::string_view caption, Buttons buttons,
                  Icon icon) {
  return toolkit::messageBox(
             core::boxOwner(owner), text,
             caption.empty() ? std::string_view(resources::kMessageCaption) : caption, buttons,
             icon)
      .value_or(rules::closedAnswer(buttons));
}

std::optional<std::string> openFileDialog(WindowId owner, const FileDialogOptions& options) {
  return core::fileDialog(false, owner, options);
}

std::optional<std::string> saveFileDialog(WindowId owner, const FileDialogOptions& options) {
  return core::fileDialog(true, owner, options);
}

void showPreview(WindowId mainWindow, const preview::Surface& surface) {
  WindowRecord* w = core::find(mainWindow);
  if (w && w->kind == WindowKind::Main) toolkit::showPreview(*w->native, surface);
}

int runMessageLoop() {
  core::State& s = core::state();
  toolkit::runMessageLoop();
  return s.quitCalled ? s.quitCode : 0;
}

void quit(int code) {
  core::State& s = core::state();
  if (s.quitCalled) return;
  s.quitCalled = true;
  s.quitCode = code;
  toolkit::stopMessageLoop();
}

}  // namespace nelvik::ui

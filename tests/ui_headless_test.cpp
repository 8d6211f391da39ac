// The headless window layer: what tests of the desktop program rely on. Clicks change radio and
// check state the way the platform does before the program hears of them, timers fire at their
// periods in time order (also while a message box or a modal dialog is open), and modal
// dialogs, message boxes and file dialogs are answered by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "resources/templates.h"
#include "ui/headless/headless_testing.h"
#include "ui/ui.h"

namespace ui = nelvik::ui;
namespace headless = nelvik::ui::headless;
using nelvik::resources::Control;
using nelvik::resources::ControlKind;
using nelvik::resources::DialogTemplate;
using ui::EventKind;
using ui::WindowId;

namespace {

Control control(int id, ControlKind kind, std::string text = "") {
  Control c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.rect = {0, 0, 40, 12};
  return c;
}

// Two radio groups (1..3 push-like, then 5..6 plain) split by a push button, a check box, an
// edit, a read-only edit, a list and a progress bar.
DialogTemplate testDialog(std::string name = "TEST") {
  DialogTemplate d;
  d.name = std::move(name);
  d.rect = {0, 0, 100, 60};
  d.controls = {control(1, ControlKind::RadioPushButton), control(2, ControlKind::RadioPushButton),
                control(3, ControlKind::RadioPushButton), control(4, ControlKind::PushButton, "Go"),
                control(5, ControlKind::RadioButton),     control(6, ControlKind::RadioButton),
                control(7, ControlKind::CheckBox),        control(8, ControlKind::Edit, "4"),
                control(9, ControlKind::ReadOnlyEdit),    control(10, ControlKind::ListBox),
                control(11, ControlKind::ProgressBar),    control(-1, ControlKind::Label, "x")};
  return d;
}

struct Log {
  std::vector<std::pair<long long, std::string>> events;  // (virtual ms, what)
  void add(std::string what) { events.emplace_back(headless::now(), std::move(what)); }
};

class Headless : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }
  void TearDown() override { EXPECT_TRUE(headless::problems().empty()) << headless::problems()[0]; }
};

TEST_F(Headless, ClickChecksOneRadioOfItsGroupAndTogglesCheckBoxesBeforeTheCommand) {
  std::vector<std::string> seen;
  WindowId d =
      ui::createChildDialog(testDialog(), ui::kNoWindow, [&](WindowId self, const ui::Event& e) {
        if (e.kind != EventKind::Command) return;
        // The procedure already sees the state the click produced.
        std::string state;
        for (int id : {1, 2, 3, 5, 6, 7}) state += ui::isChecked(self, id) ? '1' : '0';
        seen.push_back(std::to_string(e.id) + ":" + state);
      });
  ui::setChecked(d, 5, true);
  struct Case {
    int click;
    const char* want;
  } cases[] = {{2, "2:010100"}, {3, "3:001100"}, {3, "3:001100"}, {6, "6:001010"},
               {7, "7:001011"}, {7, "7:001010"}, {4, "4:001010"}, {1, "1:100010"}};
  for (auto [id, want] : cases) {
    ASSERT_TRUE(headless::click(d, id));
    EXPECT_EQ(seen.back(), want) << "click " << id;
  }
  // Fields, lists and labels report nothing.
  std::size_t before = seen.size();
  EXPECT_TRUE(headless::click(d, 8));
  EXPECT_TRUE(headless::click(d, 10));
  EXPECT_EQ(seen.size(), before);
  // A missing control is a test mistake, recorded.
  EXPECT_FALSE(headless::click(d, 99));
  ASSERT_EQ(headless::problems().size(), 1u);
  headless::reset();
}

TEST_F(Headless, CheckRadioButtonChecksExactlyOneInTheRange) {
  WindowId d = ui::createChildDialog(testDialog(), ui::kNoWindow, nullptr);
  ui::checkRadioButton(d, 1, 3, 2);
  EXPECT_FALSE(ui::isChecked(d, 1));
  EXPECT_TRUE(ui::isChecked(d, 2));
  ui::checkRadioButton(d, 1, 3, 99);  // outside: none
  EXPECT_FALSE(ui::isChecked(d, 2));
}

TEST_F(Headless, InitialiseComesFirstWithTheTemplateTexts) {
  std::vector<std::string> seen;
  WindowId d =
      ui::createChildDialog(testDialog(), ui::kNoWindow, [&](WindowId self, const ui::Event& e) {
        if (e.kind == EventKind::Initialise) seen.push_back("init " + ui::getText(self, 8));
      });
  EXPECT_EQ(seen, std::vector<std::string>{"init 4"});
  EXPECT_EQ(ui::getText(d, 4), "Go");
  EXPECT_EQ(headless::findDialog("TEST"), d);
  ui::setText(d, 8, "12");
  EXPECT_TRUE(headless::typeText(d, 8, "abc"));
  EXPECT_EQ(ui::getText(d, 8), "abc");
  EXPECT_FALSE(headless::typeText(d, 9, "no"));  // read-only
  EXPECT_EQ(ui::getText(d, 9), "");
}

TEST_F(Headless, ListOperationsKeepTheSelectionOnItsEntry) {
  WindowId d = ui::createChildDialog(testDialog(), ui::kNoWindow, nullptr);
  using V = std::vector<std::string>;
  EXPECT_EQ(ui::listAdd(d, 10, "a"), 0);
  EXPECT_EQ(ui::listAdd(d, 10, "c"), 1);
  EXPECT_EQ(ui::listSelection(d, 10), -1);
  ui::listSelect(d, 10, 1);
  EXPECT_EQ(ui::listInsert(d, 10, 1, "b"), 1);  // before the selected "c"
  EXPECT_EQ(headless::listEntries(d, 10), (V{"a", "b", "c"}));
  EXPECT_EQ(ui::listSelection(d, 10), 2);  // still on "c"
  EXPECT_EQ(ui::listInsert(d, 10, -1, "d"), 3);
  EXPECT_EQ(ui::listInsert(d, 10, 17, "e"), 4);
  ui::listDelete(d, 10, 0);  // before the selection: it moves up
  EXPECT_EQ(ui::listSelection(d, 10), 1);
  EXPECT_EQ(ui::listText(d, 10, 1), "c");
  ui::listDelete(d, 10, 1);  // the selected entry: nothing selected
  EXPECT_EQ(ui::listSelection(d, 10), -1);
  ui::listDelete(d, 10, 9);  // outside: nothing
  EXPECT_EQ(headless::listEntries(d, 10), (V{"b", "d", "e"}));
  EXPECT_EQ(ui::listCount(d, 10), 3);
  EXPECT_EQ(ui::listText(d, 10, 3), "");
  ui::listSelect(d, 10, 2);
  ui::listSelect(d, 10, 3);  // outside: nothing selected
  EXPECT_EQ(ui::listSelection(d, 10), -1);
  ASSERT_TRUE(headless::selectListEntry(d, 10, 0));
  EXPECT_EQ(ui::listSelection(d, 10), 0);
  ui::listClear(d, 10);
  EXPECT_EQ(ui::listCount(d, 10), 0);
  EXPECT_EQ(ui::listSelection(d, 10), -1);
  ui::listSelect(d, 10, 0);  // empty list: nothing
  EXPECT_EQ(ui::listSelection(d, 10), -1);
}

TEST_F(Headless, ProgressBarStaysFullPastItsMaximum) {
  WindowId d = ui::createChildDialog(testDialog(), ui::kNoWindow, nullptr);
  ui::progressSetRange(d, 11, 0, 3);
  ui::progressSetPosition(d, 11, 0);
  for (int i = 0; i < 5; ++i) ui::progressStep(d, 11);
  EXPECT_EQ(headless::progress(d, 11).position, 3);
  ui::progressSetRange(d, 11, 0, 500);
  EXPECT_EQ(headless::progress(d, 11).position, 3);
  ui::progressSetPosition(d, 11, 0);
  ui::progressStep(d, 11);
  EXPECT_EQ(headless::progress(d, 11).position, 1);
  EXPECT_EQ(headless::progress(d, 11).maximum, 500);
}

TEST_F(Headless, TimersFireAtTheirPeriodsInTimeOrder) {
  Log log;
  WindowId d =
      ui::createChildDialog(testDialog(), ui::kNoWindow, [&](WindowId, const ui::Event& e) {
        if (e.kind == EventKind::Timer) log.add("dialog " + std::to_string(e.id));
      });
  ui::setThreadTimer(5, 50, [&] { log.add("thread 5"); });
  ui::setDialogTimer(d, 12, 20);
  headless::advance(99);
  EXPECT_EQ(log.events, (decltype(log.events){{20, "dialog 12"},
                                              {40, "dialog 12"},
                                              {50, "thread 5"},
                                              {60, "dialog 12"},
                                              {80, "dialog 12"}}));
  EXPECT_EQ(headless::now(), 99);
  // Due at the same moment: in the order they were set (thread 5 first).
  log.events.clear();
  headless::advance(1);
  EXPECT_EQ(log.events, (decltype(log.events){{100, "thread 5"}, {100, "dialog 12"}}));
  // Setting an existing id restarts it with the new period; killing stops it.
  log.events.clear();
  ui::setDialogTimer(d, 12, 30);
  ui::killThreadTimer(5);
  headless::advance(60);
  EXPECT_EQ(log.events, (decltype(log.events){{130, "dialog 12"}, {160, "dialog 12"}}));
  EXPECT_EQ(headless::timerPeriod(d, 12), 30);
  EXPECT_FALSE(headless::hasThreadTimer(5));
  // Destroying the dialog ends its timers.
  ui::destroyDialog(d);
  EXPECT_FALSE(headless::hasDialogTimer(d, 12));
  log.events.clear();
  headless::advance(100);
  EXPECT_TRUE(log.events.empty());
}

// A tick whose handler shows a message box that stays open 35 ms: further ticks of the same
// timer and of others arrive while it is open, the way a sending timer sees them after a failed
// send; the handler's own guard keeps them from opening a second box.
TEST_F(Headless, TimersKeepFiringWhileAMessageBoxIsOpen) {
  Log log;
  bool busy = false;
  int ticks = 0;
  WindowId d =
      ui::createChildDialog(testDialog(), ui::kNoWindow, [&](WindowId self, const ui::Event& e) {
        if (e.kind != EventKind::Timer) return;
        ++ticks;
        log.add(busy ? "tick while busy" : "tick");
        if (busy || ticks != 3) return;
        busy = true;
        ui::Answer a = ui::messageBox(ui::kNoWindow, "Com port kasutusel", "", ui::Buttons::Ok,
                                      ui::Icon::None);
        EXPECT_EQ(a, ui::Answer::Ok);
        log.add("box closed");
        busy = false;
        ui::killDialogTimer(self, 12);
      });
  ui::setThreadTimer(5, 25, [&] { log.add("preview"); });
  ui::setDialogTimer(d, 12, 10);
  headless::queueMessageBoxAnswer(ui::Answer::Ok, 35);
  headless::advance(100);
  EXPECT_EQ(log.events, (decltype(log.events){{10, "tick"},
                                              {20, "tick"},
                                              {25, "preview"},
                                              {30, "tick"},
                                              {40, "tick while busy"},
                                              {50, "preview"},
                                              {50, "tick while busy"},
                                              {60, "tick while busy"},
                                              {65, "box closed"},
                                              {75, "preview"},
                                              {100, "preview"}}));
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].shownAt, 30);
  EXPECT_EQ(headless::messageBoxes()[0].caption, "Viga");  // none given: the core's
}

TEST_F(Headless, MessageBoxesAreRecordedAndAnsweredFromTheQueue) {
  const WindowId owner = ui::createChildDialog(testDialog(), ui::kNoWindow, nullptr);
  headless::queueMessageBoxAnswer(ui::Answer::Yes);
  EXPECT_EQ(ui::messageBox(owner, "Kas?", "K\xFCsimus", ui::Buttons::YesNo, ui::Icon::Question),
            ui::Answer::Yes);
  // Empty queue: OK boxes answer Ok, Yes/No boxes No. An owner that does not exist is none, and
  // so is a child dialog (a box stands over the main window, of which there is none here).
  EXPECT_EQ(ui::messageBox(owner + 100, "Kas?", "K", ui::Buttons::YesNo, ui::Icon::Question),
            ui::Answer::No);
  EXPECT_EQ(ui::messageBox(ui::kNoWindow, "Viga", ""), ui::Answer::Ok);
  const auto& boxes = headless::messageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, ui::kNoWindow);
  EXPECT_EQ(boxes[1].owner, ui::kNoWindow);
  EXPECT_EQ(boxes[2].caption, "Viga");
  EXPECT_EQ(boxes[0].text, "Kas?");
  EXPECT_EQ(boxes[0].caption, "K\xFCsimus");
  EXPECT_EQ(boxes[0].buttons, ui::Buttons::YesNo);
  EXPECT_EQ(boxes[0].icon, ui::Icon::Question);
  EXPECT_EQ(boxes[1].answer, ui::Answer::No);
  EXPECT_EQ(boxes[2].icon, ui::Icon::None);
}

TEST_F(Headless, ModalDialogRunsTheDriverWhileTimersKeepFiring) {
  Log log;
  ui::setThreadTimer(5, 50, [&] { log.add("preview"); });
  DialogTemplate t = testDialog("MODAL");
  t.style = nelvik::resources::DialogStyle::Modal;
  auto procedure = [&](WindowId self, const ui::Event& e) {
    if (e.kind == EventKind::Initialise) ui::setDialogTimer(self, 12, 40);
    if (e.kind == EventKind::Timer) log.add("dialog tick");
    if (e.kind == EventKind::Command && (e.id == 4 || e.id == 2)) ui::endDialog(self, 1);
  };
  WindowId seenDialog = ui::kNoWindow;
  headless::queueModalDriver([&](WindowId dialog) {
    seenDialog = dialog;
    EXPECT_EQ(headless::findDialog("MODAL"), dialog);
    headless::advance(100);
    headless::click(dialog, 4);
    EXPECT_FALSE(headless::hasDialogTimer(dialog, 12));  // ended: its timer with it
  });
  EXPECT_EQ(ui::runModal(t, ui::kNoWindow, procedure), 1);
  EXPECT_FALSE(headless::isOpen(seenDialog));
  EXPECT_EQ(log.events,
            (decltype(log.events){
                {40, "dialog tick"}, {50, "preview"}, {80, "dialog tick"}, {100, "preview"}}));
  // Escape (command 2) closes it too.
  headless::queueModalDriver([&](WindowId dialog) { headless::sendCommand(dialog, 2); });
  EXPECT_EQ(ui::runModal(t, ui::kNoWindow, procedure), 1);
  EXPECT_EQ(headless::pendingModalDrivers(), 0);
}

TEST_F(Headless, ModalWithoutDriverOrLeftOpenIsAProblemAndReturnsMinusOne) {
  DialogTemplate t = testDialog("MODAL");
  t.style = nelvik::resources::DialogStyle::Modal;
  EXPECT_EQ(ui::runModal(t, ui::kNoWindow, nullptr), -1);
  headless::queueModalDriver([](WindowId) {});
  EXPECT_EQ(ui::runModal(t, ui::kNoWindow, nullptr), -1);
  EXPECT_EQ(headless::problems().size(), 2u);
  EXPECT_TRUE(headless::openDialogs().empty());
  headless::reset();
}

TEST_F(Headless, ChildDialogDestroyedFromItsOwnProcedureGetsNothingMore) {
  int commands = 0;
  WindowId d =
      ui::createChildDialog(testDialog(), ui::kNoWindow, [&](WindowId self, const ui::Event& e) {
        if (e.kind != EventKind::Command) return;
        ++commands;
        ui::destroyDialog(self);
      });
  ui::setDialogTimer(d, 1, 10);
  EXPECT_TRUE(headless::click(d, 4));
  EXPECT_FALSE(headless::isOpen(d));
  headless::sendCommand(d, 4);
  headless::advance(50);
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(headless::findDialog("TEST"), ui::kNoWindow);
}

TEST_F(Headless, MenuDeliversEnabledItemsOnly) {
  std::vector<int> commands;
  WindowId main =
      ui::createMainWindow(nelvik::resources::kMainWindowTitle, 700, 490,
                           nelvik::resources::mainMenu(), [&](WindowId, const ui::Event& e) {
                             if (e.kind == EventKind::Command) commands.push_back(e.id);
                           });
  EXPECT_EQ(headless::mainWindow(), main);
  EXPECT_EQ(headless::mainWindowRecord().width, 700);
  EXPECT_TRUE(headless::clickMenu(nelvik::resources::kMenuUpload));
  EXPECT_FALSE(headless::clickMenu(nelvik::resources::kMenuClock));  // disabled
  EXPECT_FALSE(headless::clickMenu(4242));                           // not in the menu
  headless::sendCommand(main, nelvik::resources::kMenuClock);        // still handled
  EXPECT_EQ(commands, (std::vector<int>{11850, 11845}));
}

TEST_F(Headless, FileDialogsApplyTheirRulesToTheQueuedAnswers) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "nelvik_ui_headless_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "have.txt") << "x";
  std::string base = dir.string() + "/";
  ui::FileDialogOptions options;
  options.title = "Nelvik k\xE4sk";

  struct Case {
    bool save;
    std::optional<std::string> typed;
    std::optional<ui::Answer> overwrite;  // queued answer to the replace question
    std::optional<std::string> want;
    std::size_t boxes;  // message boxes shown
  } cases[] = {
      {false, base + "have", {}, base + "have.txt", 0},  // extension added, exists
      {false, base + "have.txt", {}, base + "have.txt", 0},
      {false, base + "missing", {}, std::nullopt, 1},  // must exist: said, asked again, cancel
      {false, std::nullopt, {}, std::nullopt, 0},      // cancelled
      {true, base + "new", {}, base + "new.txt", 0},   // no question for a new file
      {true, base + "have", ui::Answer::No, std::nullopt, 1},  // replace? No: asked again
      {true, base + "have", ui::Answer::Yes, base + "have.txt", 1},
      {true, base + "x.dat", {}, base + "x.dat", 0},  // own extension kept
  };
  for (const Case& c : cases) {
    headless::clearMessageBoxes();
    headless::queueFileDialogAnswer(c.typed);
    if (c.overwrite) headless::queueMessageBoxAnswer(*c.overwrite);
    auto got = c.save ? ui::saveFileDialog(1, options) : ui::openFileDialog(1, options);
    EXPECT_EQ(got, c.want) << (c.typed ? *c.typed : "cancel");
    EXPECT_EQ(headless::messageBoxes().size(), c.boxes);
    EXPECT_EQ(headless::pendingMessageBoxAnswers(), 0);
  }
  // A name refused, then one that passes: the dialog gives the second.
  headless::queueFileDialogAnswer(base + "missing");
  headless::queueFileDialogAnswer(base + "have");
  EXPECT_EQ(ui::openFileDialog(1, options), base + "have.txt");
  ASSERT_EQ(headless::fileDialogs().size(), std::size(cases) + 1);
  EXPECT_EQ(headless::fileDialogs()[0].options.title, "Nelvik k\xE4sk");
  EXPECT_EQ(headless::fileDialogs()[0].options.pattern, "*.txt");
  EXPECT_TRUE(headless::fileDialogs()[4].save);
  // Nothing queued: cancel.
  EXPECT_EQ(ui::openFileDialog(1, options), std::nullopt);
  fs::remove_all(dir);
}

TEST_F(Headless, PreviewAndMessageLoop) {
  nelvik::preview::Surface s(4, 2);
  s.rgb[0] = 250;
  const WindowId child = ui::createChildDialog(testDialog(), ui::kNoWindow, nullptr);
  ui::showPreview(child, s);  // only the main window shows the preview
  EXPECT_EQ(headless::shownPreview(), nullptr);
  const WindowId main = ui::createMainWindow("nelvik", 700, 490, {}, nullptr);
  ui::showPreview(main, s);
  s.rgb[0] = 1;  // the shown copy does not change
  ASSERT_NE(headless::shownPreview(), nullptr);
  EXPECT_EQ(headless::shownPreview()->rgb[0], 250);
  EXPECT_EQ(headless::previewShowCount(), 1);
  headless::setMessageLoopDriver([] {
    ui::quit(3);
    ui::quit(4);
  });
  EXPECT_EQ(ui::runMessageLoop(), 3);
  EXPECT_TRUE(headless::quitCalled());
}

}  // namespace

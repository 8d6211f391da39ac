// The window-layer contract: the rules of ui/ui.h that the program relies on, as one suite
// that runs on every backend. A backend joins with a driver (below) and one line:
//
//   INSTANTIATE_TEST_SUITE_P(Fltk, UiContract, ::testing::Values(Backend{"fltk", &makeFltkDriver}),
//                            [](const auto& info) { return std::string(info.param.name); });
//
// in a test program that links that backend (tests/ui_contract_<backend>_test.cpp). The suite
// calls ui/ui.h for what the program does, and the driver for what the user does.
//
// The driver acts as the user would, through the backend's real widgets and its real event
// loop: a click on a control, typing into a field, answering the next message box or file
// dialog, acting inside the next modal dialog, and letting time pass. Time may be virtual
// (headless: exact tick counts) or real (a window system: timers fire with some slack), so the
// suite checks timer counts within bounds that hold for both.
//
// Answers are queued before the call that opens the box or dialog, and used in order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "device/board_list.h"
#include "resources/templates.h"
#include "script/command_line.h"
#include "tests/temp_dir.h"
#include "ui/rules.h"
#include "ui/ui.h"

namespace nelvik::testing {

using ui::WindowId;

class UiDriver {
 public:
  virtual ~UiDriver() = default;

  // Before each test: a fresh backend with its main window (ui::createMainWindow made), which
  // mainWindow() gives. After each test: every dialog the test left open is gone.
  virtual void setUp() = 0;
  virtual void tearDown() = 0;
  virtual WindowId mainWindow() = 0;

  // A mouse click on a control of an open dialog (the backend settles radio and check state,
  // then the program hears the command). False when the control is not on screen.
  virtual bool click(WindowId dialog, int controlId) = 0;
  // Replaces the text of an edit field as typing does (code page 1257).
  virtual bool type(WindowId dialog, int controlId, const std::string& text) = 0;
  // The same with a text in UTF-8, as the keyboard gives it: it may hold characters that code
  // page 1257 has not.
  virtual bool typeUtf8(WindowId dialog, int controlId, const std::string& utf8) = 0;
  // Replaces the text of an edit field by pasting `text` (code page 1257, may hold line breaks,
  // tabs and NUL bytes) over the whole field, as a user pastes from the clipboard.
  virtual bool paste(WindowId dialog, int controlId, const std::string& text) = 0;
  // Replaces the text of an edit field as a user types it: the field's text selected, then
  // `text` (code page 1257) one key press a character, each taken as the field takes a key (a
  // field that does not scroll sideways takes no more once it is full).
  virtual bool typeKeys(WindowId dialog, int controlId, const std::string& text) = 0;
  // Moves the keyboard focus to control `focusedId` of an open dialog (modal or child) as Tab
  // would, then presses Enter, or Escape.
  virtual bool pressEnter(WindowId dialog, int focusedId) = 0;
  virtual bool pressEscape(WindowId dialog, int focusedId) = 0;
  // A click on the close box of the main window or of an open modal dialog, as the window system
  // reports it. False for a window without one (a child dialog).
  virtual bool closeBox(WindowId window) = 0;
  // Chooses item `id` of the main window's menu (contract::testMenu) as a user picks it in the
  // open menu.
  virtual void chooseMenu(int id) = 0;
  // Keys going down and up in the main window, one after another, as the keyboard gives them;
  // while the menu bar is open they go to it. Returns once the keys are used and the menu is
  // closed again (a menu the keys leave open is closed, and the test fails).
  struct KeyStroke {
    ui::rules::Key key;
    bool down;
  };
  virtual void pressKeys(const std::vector<KeyStroke>& strokes) = 0;

  // What the main window's procedure does, set by the suite for one test (nothing when empty).
  ui::Procedure mainProcedure;

  // The next message box is answered with `answer` after staying open `keepOpenMs` (timers
  // keep running meanwhile).
  virtual void answerMessageBox(ui::Answer answer, int keepOpenMs = 0) = 0;
  // The next message box is answered from the keyboard: Tab pressed `tabs` times, starting from
  // where the box puts the focus, then Enter.
  virtual void answerMessageBoxWithKeys(int tabs) = 0;

  // The keyboard focus in the main window: put on a control of a child dialog (as a click on it
  // does), moved by Tab or Shift+Tab (`backwards`) from where it is, and where it is.
  virtual bool focus(WindowId dialog, int controlId) = 0;
  virtual void pressTab(bool backwards) = 0;
  virtual bool hasFocus(WindowId dialog, int controlId) = 0;
  // The next file dialog: `path` typed as the file name and accepted, or nothing: cancelled.
  virtual void answerFileDialog(std::optional<std::string> path) = 0;
  // `act` runs while the next modal dialog is open, with its id; it ends the dialog (a click
  // that makes the program call endDialog).
  virtual void whileModal(std::function<void(WindowId)> act) = 0;

  // Lets `ms` milliseconds pass with the event loop running: due timers fire.
  virtual void wait(int ms) = 0;
  // Virtual time fires every due tick exactly; real time may lose some to a busy machine.
  virtual bool exactTime() const = 0;

  // How full a progress bar is drawn, 0..1 (nothing when the bar is not there).
  virtual std::optional<double> progressShown(WindowId dialog, int barId) = 0;
  // The entries a list box's widget holds, in code page 1257 (an entry with bytes that code page
  // 1257 leaves unassigned may read back otherwise: not every widget can hold them; an empty
  // entry may be held as a blank).
  virtual std::vector<std::string> listShown(WindowId dialog, int listId) = 0;
  // Every window drawn again, as after it was covered, with the event loop running meanwhile.
  virtual void repaint() = 0;
  // The child dialogs as they lie over each other in the main window, the one on top last.
  virtual std::vector<WindowId> stackedDialogs() = 0;
};

// A backend as the suite's parameter: its name (in the test names) and how to make its driver.
struct Backend {
  const char* name;
  std::unique_ptr<UiDriver> (*makeDriver)();
};
inline void PrintTo(const Backend& b, std::ostream* os) {
  *os << b.name;
}

namespace contract {

// The main window's menu: a popup with an enabled and a disabled item, a second one, and one
// with a single item at the right end of the bar (as "Programmi sulgemine" stands).
enum : int { kMenuOn = 101, kMenuOff = 102, kMenuHelp = 103, kMenuEnd = 104 };
inline const resources::MenuTemplate& testMenu() {
  static const resources::MenuTemplate menu = [] {
    resources::MenuTemplate m;
    resources::MenuPopup popup;
    popup.text = "Fail";
    popup.items.push_back({"Sees", kMenuOn});
    popup.items.push_back({"V\xE4ljas", kMenuOff});
    popup.items.back().enabled = false;
    m.popups.push_back(popup);
    m.popups.push_back({"Abi", {{"Info", kMenuHelp}}});
    m.popups.push_back({"Sulge", {{"Sulge", kMenuEnd}}, true});
    return m;
  }();
  return menu;
}

}  // namespace contract

// What the drivers of real window systems share: one main window for the whole run (a real
// window layer keeps it), the user's answers queued in order and taken by the driver when it
// sees a box, file dialog or modal dialog waiting, and every answer used by the end of a test.
class QueuedAnswersDriver : public UiDriver {
 public:
  using Clock = std::chrono::steady_clock;

  WindowId mainWindow() override { return main_; }
  void answerMessageBox(ui::Answer answer, int keepOpenMs) override {
    boxes_.push_back({answer, keepOpenMs});
  }
  void answerMessageBoxWithKeys(int tabs) override { boxes_.push_back({ui::Answer::Ok, 0, tabs}); }
  void answerFileDialog(std::optional<std::string> path) override {
    files_.push_back(std::move(path));
  }
  void whileModal(std::function<void(WindowId)> act) override { modals_.push_back(std::move(act)); }
  bool exactTime() const override { return false; }

 protected:
  struct BoxAnswer {
    ui::Answer answer;
    int keepOpenMs;
    int tabs = -1;  // >= 0: Tab pressed that often, then Enter, instead of a click on `answer`
  };

  ~QueuedAnswersDriver() override {
    if (current() == this) current() = nullptr;
  }

  // The run's main window, made by the first test; false when the backend could not make it.
  // Its procedure is the mainProcedure of the driver of the test that runs.
  bool openMainWindow() {
    static WindowId main = ui::kNoWindow;
    current() = this;
    if (main == ui::kNoWindow)
      main = ui::createMainWindow("Test", 700, 490, contract::testMenu(),
                                  [](WindowId self, const ui::Event& e) {
                                    const QueuedAnswersDriver* d = current();
                                    if (!d || !d->mainProcedure) return;
                                    const ui::Procedure procedure = d->mainProcedure;
                                    procedure(self, e);
                                  });
    main_ = main;
    return main_ != ui::kNoWindow;
  }

  void expectAnswersUsed() {
    EXPECT_TRUE(modals_.empty() && boxes_.empty() && files_.empty())
        << "answers left unused: " << modals_.size() << " modal, " << boxes_.size()
        << " message box, " << files_.size() << " file dialog";
  }

  // The next act, run inside modal dialog `modal` (with its own event loop) unless one already
  // ran there; whether it ran. The driver does nothing else meanwhile.
  bool actInModal(WindowId modal) {
    if (modal == lastModal_ || modals_.empty()) return false;
    lastModal_ = modal;
    auto act = std::move(modals_.front());
    modals_.pop_front();
    busy_ = true;
    act(modal);
    // An act ends the dialog; one stopped half-way by a failed assertion must not leave the
    // modal loop waiting for ever: -1 ends it then (after the act's endDialog, nothing).
    ui::endDialog(modal, -1);
    busy_ = false;
    return true;
  }

  // Whether the message box `box`, open since `since`, has stayed open the time its answer asks
  // for (an answer must be queued); the first look at a box starts that time.
  bool boxTimeUp(const void* box, Clock::time_point since) {
    if (boxWindow_ != box) {
      boxWindow_ = box;
      boxDue_ = since + std::chrono::milliseconds(boxes_.front().keepOpenMs);
    }
    return Clock::now() >= boxDue_;
  }
  BoxAnswer takeBoxAnswer() {
    const BoxAnswer a = boxes_.front();
    boxes_.pop_front();
    boxWindow_ = nullptr;
    return a;
  }

  WindowId main_ = ui::kNoWindow;
  std::deque<std::function<void(WindowId)>> modals_;
  std::deque<BoxAnswer> boxes_;
  std::deque<std::optional<std::string>> files_;
  bool busy_ = false;  // a modal act runs its own loop

 private:
  static QueuedAnswersDriver*& current() {
    static QueuedAnswersDriver* d = nullptr;
    return d;
  }

  const void* boxWindow_ = nullptr;
  Clock::time_point boxDue_;
  WindowId lastModal_ = ui::kNoWindow;
};

// ---- Fixture ------------------------------------------------------------------------------------

namespace contract {

using resources::Control;
using resources::ControlKind;
using resources::DialogTemplate;

inline Control control(int id, ControlKind kind, int x, int y, int w, int h,
                       std::string text = "") {
  Control c;
  c.id = id;
  c.kind = kind;
  c.rect = {x, y, w, h};
  c.text = std::move(text);
  return c;
}

// Ids of the test dialog.
enum : int {
  kKindA = 1,
  kKindB,
  kKindC,   // push-like radio group 1..3
  kGo = 4,  // push button
  kPlainA = 5,
  kPlainB,     // plain radio group 5..6 (split from 1..3 by the push button)
  kTick = 7,   // check box
  kField = 8,  // edit field, "4" at start
  kList = 10,
  kBar = 11,
  kEnd = 12,  // push button: the test procedures end a modal dialog with it
};

// A dialog laid out so that every control can be clicked on a real screen.
inline DialogTemplate testDialog(std::string name = "TEST") {
  DialogTemplate d;
  d.name = std::move(name);
  d.title = "Test";
  d.rect = {10, 10, 240, 110};
  d.font.name = "MS Sans Serif";
  d.font.points = 8;
  d.controls = {
      control(kKindA, ControlKind::RadioPushButton, 4, 4, 40, 14, "A"),
      control(kKindB, ControlKind::RadioPushButton, 48, 4, 40, 14, "B"),
      control(kKindC, ControlKind::RadioPushButton, 92, 4, 40, 14, "C"),
      control(kGo, ControlKind::PushButton, 136, 4, 40, 14, "Go"),
      control(kPlainA, ControlKind::RadioButton, 4, 22, 50, 10, "Yks"),
      control(kPlainB, ControlKind::RadioButton, 58, 22, 50, 10, "Kaks"),
      control(kTick, ControlKind::CheckBox, 112, 22, 60, 10, "Linnuke"),
      control(kField, ControlKind::Edit, 4, 36, 100, 12, "4"),
      control(kList, ControlKind::ListBox, 4, 52, 120, 40),
      control(kBar, ControlKind::ProgressBar, 130, 52, 100, 10),
      control(kEnd, ControlKind::PushButton, 180, 4, 40, 14, "Valmis"),
      control(-1, ControlKind::Label, 130, 70, 100, 8, "Silt"),
  };
  return d;
}

}  // namespace contract

class UiContract : public ::testing::TestWithParam<Backend> {
 protected:
  std::unique_ptr<UiDriver> driver;
  std::vector<std::string> events;  // what the procedures heard, in order

  void SetUp() override {
    driver = GetParam().makeDriver();
    driver->setUp();
  }
  void TearDown() override { driver->tearDown(); }

  // A procedure that notes every event as "<kind><id>" (I0, C4, T9) and ends a modal dialog with
  // 7 when kEnd is clicked.
  ui::Procedure recorder(std::function<void(WindowId, const ui::Event&)> also = nullptr) {
    return [this, also](WindowId self, const ui::Event& e) {
      const char kind = e.kind == ui::EventKind::Initialise ? 'I'
                        : e.kind == ui::EventKind::Command  ? 'C'
                                                            : 'T';
      events.push_back(kind + std::to_string(e.id));
      if (e.kind == ui::EventKind::Command && e.id == contract::kEnd) ui::endDialog(self, 7);
      if (also) also(self, e);
    };
  }
  int count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  WindowId openChild() {
    return ui::createChildDialog(contract::testDialog(), driver->mainWindow(), recorder());
  }
  // How many ticks of a `period` timer may come in `ms`: exactly ms / period on virtual time;
  // on real time at least a third of it (a loaded machine) and never more than one extra.
  void expectTicks(int got, int ms, int period, const char* what) {
    if (driver->exactTime()) {
      EXPECT_EQ(got, ms / period) << what;
    } else {
      EXPECT_GE(got, ms / period / 3) << what;
      EXPECT_LE(got, ms / period + 1) << what;
    }
  }
};

// A click settles the buttons before the program hears of it: a radio button of either look is
// chosen and the others of its run released (a push button ends a run), a check box toggles;
// a second click on the chosen radio button keeps it chosen.
TEST_P(UiContract, ClicksSettleRadioGroupsAndCheckBoxesBeforeTheCommand) {
  using namespace contract;
  std::vector<std::string> seen;
  WindowId d = ui::createChildDialog(testDialog(), driver->mainWindow(),
                                     [&](WindowId self, const ui::Event& e) {
                                       if (e.kind != ui::EventKind::Command) return;
                                       std::string state = std::to_string(e.id) + ":";
                                       for (int id : {1, 2, 3, 5, 6, 7})
                                         state += ui::isChecked(self, id) ? '1' : '0';
                                       seen.push_back(state);
                                     });
  ASSERT_NE(d, ui::kNoWindow);
  ui::setChecked(d, kPlainA, true);
  struct Case {
    int click;
    const char* want;
  } cases[] = {{kKindB, "2:010100"},  {kKindC, "3:001100"}, {kKindC, "3:001100"},
               {kPlainB, "6:001010"}, {kTick, "7:001011"},  {kTick, "7:001010"},
               {kGo, "4:001010"},     {kKindA, "1:100010"}};
  for (auto [id, want] : cases) {
    ASSERT_TRUE(driver->click(d, id)) << id;
    driver->wait(0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), want) << "click " << id;
  }
  // The program's own calls: checkRadioButton checks exactly one of its range, setChecked
  // touches one button only.
  ui::checkRadioButton(d, kKindA, kKindC, kKindB);
  ui::setChecked(d, kPlainA, true);
  std::string state;
  for (int id : {1, 2, 3, 5, 6}) state += ui::isChecked(d, id) ? '1' : '0';
  EXPECT_EQ(state, "01011");
  ui::checkRadioButton(d, kKindA, kKindC, 99);  // outside the range: none
  EXPECT_FALSE(ui::isChecked(d, kKindA) || ui::isChecked(d, kKindB) || ui::isChecked(d, kKindC));
  ui::destroyDialog(d);
}

// Texts go in and come back as they were (code page 1257); typing replaces a field's text.
TEST_P(UiContract, TextsOfFieldsAndCaptionsComeBackAsSetOrTyped) {
  using namespace contract;
  WindowId d = openChild();
  EXPECT_EQ(ui::getText(d, kField), "4");  // the template's starting text
  EXPECT_EQ(ui::getText(d, kGo), "Go");
  const std::string estonian = "\xD5un \xE4\xF6\xFC \xD0";  // Õun äöü Š
  ui::setText(d, kField, estonian);
  EXPECT_EQ(ui::getText(d, kField), estonian);
  ui::setText(d, kGo, "Saada @ k\xF5ik");
  EXPECT_EQ(ui::getText(d, kGo), "Saada @ k\xF5ik");
  ASSERT_TRUE(driver->type(d, kField, "T\xE4na 12"));
  driver->wait(0);
  EXPECT_EQ(ui::getText(d, kField), "T\xE4na 12");
  EXPECT_EQ(count("C8"), 0) << "typing sends no command";
  ui::destroyDialog(d);
}

// A typed character that code page 1257 has not reads back as '?', and the user is told so with
// a message box; a text that code page 1257 keeps whole brings none.
TEST_P(UiContract, TypedCharactersOutsideTheCodePageAreTold) {
  using namespace contract;
  WindowId d = openChild();
  driver->answerMessageBox(ui::Answer::Ok);
  ASSERT_TRUE(driver->typeUtf8(d, kField, "Tere \u03A9"));  // omega
  driver->wait(50);
  EXPECT_EQ(ui::getText(d, kField), "Tere ?");
  ui::setText(d, kField, "\xD5un");
  ASSERT_TRUE(driver->type(d, kField, "T\xE4na"));
  driver->wait(20);
  EXPECT_EQ(ui::getText(d, kField), "T\xE4na");
  ui::destroyDialog(d);
}

// An edit field shows what getText gives: a text that enters it, set by the program or pasted
// by the user, keeps every character but as one line (line breaks and tabs become single
// spaces), and a NUL ends it. A toolkit left alone shows "^J", or keeps only the first line.
TEST_P(UiContract, EditFieldsHoldOneLine) {
  using namespace contract;
  WindowId d = openChild();
  struct Case {
    std::string given, held;
  } cases[] = {
      {"esimene rida\nteine rida", "esimene rida teine rida"},
      {"a\r\nb\rc\td\r\n", "a b c d "},
      {"\t\xD5un\n\n\xE4", " \xD5un  \xE4"},
      {std::string("enne\0p\xE4rast", 11), "enne"},
  };
  for (const Case& c : cases) {
    ui::setText(d, kField, c.given);
    EXPECT_EQ(ui::getText(d, kField), c.held) << "set: " << c.held;
    ui::setText(d, kField, "4");
    ASSERT_TRUE(driver->paste(d, kField, c.given));
    driver->wait(0);
    EXPECT_EQ(ui::getText(d, kField), c.held) << "pasted: " << c.held;
  }
  ui::destroyDialog(d);
}

// Check state belongs to check boxes and radio buttons only: checkRadioButton over an id range
// that holds a push button and an edit field, or setChecked on them, leaves them as they were
// (a push button never shows pressed), as Windows does.
TEST_P(UiContract, OnlyCheckBoxesAndRadioButtonsHoldACheck) {
  using namespace contract;
  WindowId d = openChild();
  ui::checkRadioButton(d, kKindA, kField, kGo);
  for (int id : {kKindA, kKindB, kKindC, kGo, kPlainA, kPlainB, kTick, kField})
    EXPECT_FALSE(ui::isChecked(d, id)) << id;
  ui::checkRadioButton(d, kKindA, kField, kPlainB);
  EXPECT_TRUE(ui::isChecked(d, kPlainB));
  ui::setChecked(d, kGo, true);
  ui::setChecked(d, kField, true);
  EXPECT_FALSE(ui::isChecked(d, kGo));
  EXPECT_FALSE(ui::isChecked(d, kField));
  EXPECT_EQ(ui::getText(d, kField), "4");
  ui::destroyDialog(d);
}

// A modal dialog ends with the result of the first endDialog; a second one, in the same event
// or later, changes nothing (as on Windows).
TEST_P(UiContract, TheFirstEndDialogGivesTheResult) {
  using namespace contract;
  driver->whileModal([&](WindowId d) { EXPECT_TRUE(driver->click(d, kEnd)); });
  const int result = ui::runModal(testDialog("MODAL"), driver->mainWindow(),
                                  recorder([](WindowId self, const ui::Event& e) {
                                    // The recorder has ended the dialog with 7 already.
                                    if (e.kind == ui::EventKind::Command && e.id == kEnd)
                                      ui::endDialog(self, 9);
                                  }));
  EXPECT_EQ(result, 7);
}

// A modal dialog that ends in its initialisation is never shown and gives that result; one that
// destroys itself gives the result of an endDialog before, or -1; an ended dialog hears nothing
// more, not even its own timer. As on Windows.
TEST_P(UiContract, AModalDialogEndsOnceHoweverItEnds) {
  using namespace contract;
  EXPECT_EQ(ui::runModal(testDialog("EARLY"), driver->mainWindow(),
                         recorder([](WindowId self, const ui::Event& e) {
                           if (e.kind == ui::EventKind::Initialise) ui::endDialog(self, 5);
                         })),
            5);
  EXPECT_EQ(events, std::vector<std::string>{"I0"});

  struct Case {
    const char* name;
    bool endFirst;
    int result;
  } cases[] = {{"destroyed", false, -1}, {"ended, then destroyed", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    driver->whileModal([&](WindowId d) {
      EXPECT_TRUE(driver->click(d, kGo));
      driver->wait(100);
      EXPECT_FALSE(driver->click(d, kGo));  // gone
    });
    const int result = ui::runModal(testDialog("MODAL"), driver->mainWindow(),
                                    recorder([&](WindowId self, const ui::Event& e) {
                                      if (e.kind == ui::EventKind::Command && e.id == kGo) {
                                        ui::setDialogTimer(self, 8, 10);
                                        if (c.endFirst) ui::endDialog(self, 3);
                                        ui::destroyDialog(self);
                                        ui::endDialog(self, 9);  // too late
                                      }
                                    }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(count("T8"), 0);
    EXPECT_EQ(count("C4"), 1);
  }
}

// Enter in a dialog presses the focused push button, or radio button drawn as one (the kind
// buttons), as Space does (its command alone: the dialog stays open); with the focus on any other
// control it gives the dialog's default command (kIdOk), and a focused check box or plain radio
// button does not change. As Windows does.
TEST_P(UiContract, EnterPressesTheFocusedPushButtonElseGivesOk) {
  using namespace contract;
  struct Case {
    int focused, command;
  } cases[] = {{kGo, kGo},
               {kField, resources::kIdOk},
               {kTick, resources::kIdOk},
               {kPlainA, resources::kIdOk},
               {kList, resources::kIdOk},
               {kKindC, kKindC},
               {kGo, kGo}};
  driver->whileModal([&](WindowId d) {
    for (const Case& c : cases) {
      events.clear();
      ASSERT_TRUE(driver->pressEnter(d, c.focused)) << c.focused;
      driver->wait(50);
      EXPECT_EQ(events, std::vector<std::string>{"C" + std::to_string(c.command)})
          << "Enter with the focus on " << c.focused;
    }
    EXPECT_FALSE(ui::isChecked(d, kTick));
    EXPECT_FALSE(ui::isChecked(d, kPlainA));
    // The radio buttons whose ids are those of Ok and Cancel are not clicked by Enter.
    EXPECT_FALSE(ui::isChecked(d, kKindA));
    EXPECT_FALSE(ui::isChecked(d, kKindB));
    EXPECT_TRUE(ui::isChecked(d, kKindC));  // pressed by Enter: chosen
    EXPECT_TRUE(driver->click(d, kEnd));
  });
  EXPECT_EQ(ui::runModal(testDialog("MODAL"), driver->mainWindow(), recorder()), 7);
}

// Escape and the close box of a modal dialog give its Cancel command once, wherever the focus
// is and whatever state the radio button with Cancel's id is in; the dialog stays open until the
// program ends it. (The Windows dialog manager names the control with Cancel's id in its
// command: a checked radio button there is not clicked by it.)
TEST_P(UiContract, EscapeAndTheCloseBoxOfAModalDialogGiveCancelOnce) {
  using namespace contract;
  struct Case {
    bool closeBox;  // else Escape
    int focused;
    bool kindBChecked;
  } cases[] = {{false, kField, false}, {false, kGo, false},   {false, kList, true},
               {false, kTick, true},   {true, kField, false}, {true, kGo, true}};
  driver->whileModal([&](WindowId d) {
    for (const Case& c : cases) {
      SCOPED_TRACE((c.closeBox ? "close box, focus on " : "Escape, focus on ") +
                   std::to_string(c.focused) + (c.kindBChecked ? ", B checked" : ""));
      ui::checkRadioButton(d, kKindA, kKindC, c.kindBChecked ? kKindB : 0);
      events.clear();
      ASSERT_TRUE(c.closeBox ? driver->closeBox(d) : driver->pressEscape(d, c.focused));
      driver->wait(50);
      EXPECT_EQ(events, std::vector<std::string>{"C2"});
      EXPECT_EQ(ui::isChecked(d, kKindB), c.kindBChecked);
      EXPECT_FALSE(ui::isChecked(d, kKindA) || ui::isChecked(d, kKindC));
      // Still open and taking input.
      events.clear();
      ASSERT_TRUE(driver->click(d, kGo));
      driver->wait(0);
      EXPECT_EQ(events, std::vector<std::string>{"C4"});
    }
    EXPECT_TRUE(driver->click(d, kEnd));
  });
  EXPECT_EQ(ui::runModal(testDialog("MODAL"), driver->mainWindow(), recorder()), 7);
}

// In a child dialog Escape gives nothing, and Enter gives no Ok command: only a focused push
// button takes Enter, as a click. Radio buttons with the ids of Ok and Cancel stay as they were,
// checked or not; the dialog stays open.
TEST_P(UiContract, ChildDialogsTakeNoOkOrCancelFromTheKeyboard) {
  using namespace contract;
  WindowId d = openChild();
  ASSERT_NE(d, ui::kNoWindow);
  struct Case {
    bool enter;  // else Escape
    int focused;
    bool okAndCancelChecked;  // the radio buttons with ids 1 and 2
    std::vector<std::string> want;
  } cases[] = {
      {true, kGo, false, {"C4"}}, {true, kField, false, {}}, {true, kTick, false, {}},
      {true, kPlainA, false, {}}, {true, kList, false, {}},  {true, kGo, true, {"C4"}},
      {true, kField, true, {}},   {true, kTick, true, {}},   {false, kField, false, {}},
      {false, kGo, false, {}},    {false, kField, true, {}}, {false, kList, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.enter ? "Enter, focus on " : "Escape, focus on ") + std::to_string(c.focused) +
                 (c.okAndCancelChecked ? ", 1 and 2 checked" : ""));
    ui::setChecked(d, kKindA, c.okAndCancelChecked);
    ui::setChecked(d, kKindB, c.okAndCancelChecked);
    events.clear();
    ASSERT_TRUE(c.enter ? driver->pressEnter(d, c.focused) : driver->pressEscape(d, c.focused));
    driver->wait(50);
    EXPECT_EQ(events, c.want);
    EXPECT_EQ(ui::isChecked(d, kKindA), c.okAndCancelChecked);
    EXPECT_EQ(ui::isChecked(d, kKindB), c.okAndCancelChecked);
    EXPECT_FALSE(ui::isChecked(d, kTick) || ui::isChecked(d, kPlainA));
  }
  events.clear();
  EXPECT_TRUE(driver->click(d, kGo));
  driver->wait(0);
  EXPECT_EQ(events, std::vector<std::string>{"C4"}) << "the child dialog went";
  ui::destroyDialog(d);
}

// The main window's close box gives its procedure the Cancel command, once a click, also while
// a child dialog has the focus (which hears nothing of it); the window stays until the program
// quits: child dialogs still open on it and take clicks.
TEST_P(UiContract, TheMainWindowsCloseBoxAsksTheProgram) {
  using namespace contract;
  std::vector<int> heard;
  driver->mainProcedure = [&](WindowId, const ui::Event& e) {
    if (e.kind == ui::EventKind::Command) heard.push_back(e.id);
  };
  for (bool withChild : {false, true}) {
    SCOPED_TRACE(withChild ? "a child dialog open" : "no dialog open");
    WindowId d = withChild ? openChild() : ui::kNoWindow;
    if (withChild) {
      ASSERT_TRUE(driver->click(d, kField));
    }
    heard.clear();
    events.clear();
    ASSERT_TRUE(driver->closeBox(driver->mainWindow()));
    driver->wait(50);
    EXPECT_EQ(heard, std::vector<int>{resources::kIdCancel});
    EXPECT_TRUE(events.empty()) << events.front();
    if (!withChild) d = openChild();
    events.clear();
    ASSERT_TRUE(driver->click(d, kGo)) << "the main window went";
    driver->wait(0);
    EXPECT_EQ(events, std::vector<std::string>{"C4"});
    ui::destroyDialog(d);
  }
  driver->mainProcedure = nullptr;
}

// A menu item gives its id to the main window's procedure when it is enabled, nothing when it
// is disabled (it looks like the others, and the menu stays usable after it).
TEST_P(UiContract, OnlyEnabledMenuItemsGiveTheirCommand) {
  using namespace contract;
  std::vector<int> heard;
  driver->mainProcedure = [&](WindowId, const ui::Event& e) {
    if (e.kind == ui::EventKind::Command) heard.push_back(e.id);
  };
  struct Case {
    int item;
    std::vector<int> want;
  } cases[] = {{kMenuOn, {kMenuOn}}, {kMenuOff, {}}, {kMenuOn, {kMenuOn}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    heard.clear();
    driver->chooseMenu(c.item);
    driver->wait(50);
    EXPECT_EQ(heard, c.want);
  }
  driver->mainProcedure = nullptr;
}

// The menu bar from the keyboard alone, as on Windows: F10, or Alt pressed and released on its
// own, opens it on its first popup, Down goes to the first item and Enter chooses it; Left and
// Right go round the popups, across to the one at the right end of the bar. Escape
// leaves the menu with no command, and Alt with a letter opens nothing: the menu has no access
// keys. After each, Enter in the main window gives nothing either (the menu is closed).
TEST_P(UiContract, TheMenuBarWorksFromTheKeyboard) {
  using namespace contract;
  using Key = ui::rules::Key;
  using Stroke = UiDriver::KeyStroke;
  std::vector<int> heard;
  driver->mainProcedure = [&](WindowId, const ui::Event& e) {
    if (e.kind == ui::EventKind::Command) heard.push_back(e.id);
  };
  const auto press = [](std::initializer_list<Key> keys) {
    std::vector<Stroke> strokes;
    for (Key k : keys) {
      strokes.push_back({k, true});
      strokes.push_back({k, false});
    }
    return strokes;
  };
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    std::vector<int> want;
  } cases[] = {
      {"F10, Down, Enter", press({Key::F10, Key::Down, Key::Enter}), {kMenuOn}},
      {"Alt, Down, Enter", press({Key::Alt, Key::Down, Key::Enter}), {kMenuOn}},
      {"F10, Escape", press({Key::F10, Key::Escape}), {}},
      // Left and Right go to the popup beside, round the ends, the one at the right end too.
      {"F10, Right, Down, Enter",
       press({Key::F10, Key::Right, Key::Down, Key::Enter}),
       {kMenuHelp}},
      {"F10, Right, Right, Down, Enter",
       press({Key::F10, Key::Right, Key::Right, Key::Down, Key::Enter}),
       {kMenuEnd}},
      {"F10, Left, Down, Enter", press({Key::F10, Key::Left, Key::Down, Key::Enter}), {kMenuEnd}},
      {"F10, Left, Right, Down, Enter",
       press({Key::F10, Key::Left, Key::Right, Key::Down, Key::Enter}),
       {kMenuOn}},
      {"F10, Left, Left, Down, Enter",
       press({Key::F10, Key::Left, Key::Left, Key::Down, Key::Enter}),
       {kMenuHelp}},
      {"Alt with a letter",
       {{Key::Alt, true}, {Key::Other, true}, {Key::Other, false}, {Key::Alt, false}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    driver->pressKeys(c.strokes);
    driver->wait(50);
    EXPECT_EQ(heard, c.want);
    heard.clear();
    driver->pressKeys(press({Key::Enter}));
    driver->wait(20);
    EXPECT_TRUE(heard.empty()) << "the menu stayed open: Enter chose " << heard.front();
  }
  driver->mainProcedure = nullptr;
}

// listInsert puts an entry before `index` (or at the end) and the selection stays on its entry;
// listDelete of the selected entry leaves none selected, of one before it moves it up.
TEST_P(UiContract, ListInsertAndDeleteKeepTheSelectionOnItsEntry) {
  using namespace contract;
  WindowId d = openChild();
  struct Step {
    char op;  // a: add, i: insert at `index`, d: delete `index`, s: select `index`
    int index;
    const char* entries;  // the list afterwards, one letter an entry
    int selection;
    int returned;  // what listAdd / listInsert gave (-2: not asked)
  } steps[] = {
      {'a', 0, "a", -1, 0},      {'a', 0, "ab", -1, 1},      {'s', 1, "ab", 1, -2},
      {'i', 0, "cab", 2, 0},     {'i', 2, "cadb", 3, 2},     {'i', 4, "cadbe", 3, 4},
      {'i', -1, "cadbef", 3, 5}, {'i', 99, "cadbefg", 3, 6}, {'d', 0, "adbefg", 2, -2},
      {'d', 4, "adbeg", 2, -2},  {'d', 2, "adeg", -1, -2},   {'s', 3, "adeg", 3, -2},
      {'d', 9, "adeg", 3, -2},   {'d', -1, "adeg", 3, -2},   {'s', 4, "adeg", -1, -2},
      {'s', 0, "adeg", 0, -2},   {'s', -1, "adeg", -1, -2},
  };
  char next = 'a';
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(1, s.op) + std::to_string(s.index));
    int returned = -2;
    if (s.op == 'a') returned = ui::listAdd(d, kList, std::string(1, next++));
    if (s.op == 'i') returned = ui::listInsert(d, kList, s.index, std::string(1, next++));
    if (s.op == 'd') ui::listDelete(d, kList, s.index);
    if (s.op == 's') ui::listSelect(d, kList, s.index);
    std::string entries;
    for (int i = 0; i < ui::listCount(d, kList); ++i) entries += ui::listText(d, kList, i);
    EXPECT_EQ(entries, s.entries);
    EXPECT_EQ(ui::listSelection(d, kList), s.selection);
    EXPECT_EQ(returned, s.returned);
  }
  EXPECT_EQ(ui::listText(d, kList, 4), "");
  EXPECT_EQ(ui::listText(d, kList, -1), "");
  ui::listClear(d, kList);
  EXPECT_EQ(ui::listCount(d, kList), 0);
  EXPECT_EQ(ui::listSelection(d, kList), -1);
  ui::destroyDialog(d);
}

// A list gives its entries back as they were given, byte for byte, and its widget keeps showing
// them and the selection when the window is drawn again: '@', which a toolkit may read as a
// formatting mark, bytes that code page 1257 leaves unassigned, a tab, an empty entry, a line far
// wider than the list; also after entries went in and out.
TEST_P(UiContract, ListEntriesComeBackAsGivenAcrossARepaint) {
  using namespace contract;
  WindowId d = openChild();
  const std::string unassigned = "\x81\x83\x88 \xD5un";
  std::vector<std::string> want = {"@C kolm", unassigned, "a\tb", "", std::string(300, 'x') + "@",
                                   "@@ \xE4"};
  for (const std::string& entry : want) ui::listAdd(d, kList, entry);
  ui::listSelect(d, kList, 2);
  const auto expectList = [&](int selection, const char* when) {
    SCOPED_TRACE(when);
    driver->repaint();
    ASSERT_EQ(ui::listCount(d, kList), static_cast<int>(want.size()));
    const std::vector<std::string> shown = driver->listShown(d, kList);
    ASSERT_EQ(shown.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(ui::listText(d, kList, static_cast<int>(i)), want[i]) << i;
      if (want[i] == unassigned) continue;
      if (want[i].empty()) {
        EXPECT_TRUE(shown[i].empty() || shown[i] == " ") << i << ": " << shown[i];
      } else {
        EXPECT_EQ(shown[i], want[i]) << i;
      }
    }
    EXPECT_EQ(ui::listSelection(d, kList), selection);
  };
  expectList(2, "as added");
  ui::listDelete(d, kList, 0);
  ui::listInsert(d, kList, 1, "uus");
  want.erase(want.begin());
  want.insert(want.begin() + 1, "uus");
  expectList(2, "after a delete and an insert");
  ui::destroyDialog(d);
}

// Child dialogs lie over each other by their top edge: one lower on the window lies over those
// above it, and of two at the same height the newer. A dialog that goes leaves the others as
// they lie.
TEST_P(UiContract, ChildDialogsLieOverEachOtherByTheirTopEdge) {
  using namespace contract;
  const auto make = [&](int y) {
    DialogTemplate t = testDialog();
    t.rect.y = y;
    return ui::createChildDialog(t, driver->mainWindow(), recorder());
  };
  const WindowId low = make(60), high = make(10), middle = make(30), twin = make(30);
  driver->wait(0);
  EXPECT_EQ(driver->stackedDialogs(), (std::vector<WindowId>{high, middle, twin, low}));
  ui::destroyDialog(middle);
  const WindowId top = make(0);
  driver->wait(0);
  EXPECT_EQ(driver->stackedDialogs(), (std::vector<WindowId>{top, high, twin, low}));
  for (WindowId d : {low, high, twin, top}) ui::destroyDialog(d);
  driver->wait(0);
  EXPECT_TRUE(driver->stackedDialogs().empty());
}

// The bar shows its position within minimum..maximum: a position outside is held at the nearer
// end, stepping past the maximum leaves it full, a new range pulls the position into it.
TEST_P(UiContract, ProgressBarKeepsItsPositionInRange) {
  using namespace contract;
  WindowId d = openChild();
  struct Step {
    char op;  // r: range a..b, p: position a, s: step
    int a, b;
    double shown;
  } steps[] = {{'r', 0, 4, 0.0},  {'s', 0, 0, 0.25}, {'p', 3, 0, 0.75}, {'s', 0, 0, 1.0},
               {'s', 0, 0, 1.0},  {'p', -5, 0, 0.0}, {'p', 99, 0, 1.0}, {'r', 10, 20, 0.0},
               {'p', 15, 0, 0.5}, {'r', 0, 10, 1.0}, {'r', 5, 5, 1.0},  {'r', 8, 2, 1.0},
               {'p', 0, 0, 1.0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(1, s.op) + std::to_string(s.a) + "," + std::to_string(s.b));
    if (s.op == 'r') ui::progressSetRange(d, kBar, s.a, s.b);
    if (s.op == 'p') ui::progressSetPosition(d, kBar, s.a);
    if (s.op == 's') ui::progressStep(d, kBar);
    auto shown = driver->progressShown(d, kBar);
    ASSERT_TRUE(shown);
    EXPECT_NEAR(*shown, s.shown, 0.01);
  }
  ui::destroyDialog(d);
}

// Dialog and thread timers fire at their periods; setting an id again restarts it with the new
// period; killing one stops it; destroying the dialog ends its timers.
TEST_P(UiContract, TimersFireAtTheirPeriodsUntilKilledOrTheirDialogGoes) {
  WindowId d = openChild();
  int threadTicks = 0;
  ui::setDialogTimer(d, 3, 40);
  ui::setThreadTimer(21, 50, [&] { ++threadTicks; });
  driver->wait(400);
  expectTicks(count("T3"), 400, 40, "dialog timer");
  expectTicks(threadTicks, 400, 50, "thread timer");
  ui::setDialogTimer(d, 3, 100);  // the same id: restarted, slower
  events.clear();
  driver->wait(400);
  expectTicks(count("T3"), 400, 100, "restarted timer");
  ui::killDialogTimer(d, 3);
  ui::killThreadTimer(21);
  events.clear();
  const int before = threadTicks;
  driver->wait(200);
  EXPECT_EQ(count("T3"), 0);
  EXPECT_EQ(threadTicks, before);
  ui::setDialogTimer(d, 4, 20);
  ui::destroyDialog(d);
  driver->wait(100);
  EXPECT_EQ(count("T4"), 0) << "a destroyed dialog's timer fired";
}

// A tick whose handler runs long: the ticks that fell due meanwhile are not made up for, so no
// two ticks come back to back (on virtual time a handler takes no time: nothing to see there).
TEST_P(UiContract, ALateTickIsNotMadeUpFor) {
  if (driver->exactTime()) GTEST_SKIP() << "virtual time";
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> ticks;
  ui::setThreadTimer(25, 10, [&] {
    ticks.push_back(Clock::now());
    if (ticks.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(120));
  });
  driver->wait(250);
  ui::killThreadTimer(25);
  ASSERT_GE(ticks.size(), 3u);
  for (std::size_t i = 1; i < ticks.size(); ++i)
    EXPECT_GE(ticks[i] - ticks[i - 1], std::chrono::milliseconds(5))
        << "tick " << i << " came right after the one before";
}

// A tick whose handler shows a message box: the box stays open a while, and the timers, also
// that one, keep firing meanwhile (the handler guards itself); the answer comes back.
TEST_P(UiContract, TimersKeepFiringWhileAMessageBoxIsOpen) {
  WindowId d = openChild();
  bool inBox = false;
  int ticksDuringBox = 0, threadTicksDuringBox = 0, boxes = 0, dialogTicksDuringBox = 0;
  ui::Answer answer = ui::Answer::Ok;
  ui::setThreadTimer(22, 30, [&] { threadTicksDuringBox += inBox; });
  ui::setDialogTimer(d, 5, 20);
  driver->answerMessageBox(ui::Answer::Yes, 400);
  // The dialog's procedure is the recorder; the box is opened from a thread timer tick.
  ui::setThreadTimer(23, 10, [&] {
    if (inBox) {
      ++ticksDuringBox;
      return;
    }
    if (boxes++ > 0) return;
    inBox = true;
    events.clear();
    answer = ui::messageBox(ui::kNoWindow, "Kas j\xE4tkata?", "K\xFCsimus", ui::Buttons::YesNo,
                            ui::Icon::Question);
    inBox = false;
    dialogTicksDuringBox = count("T5");
    ui::killThreadTimer(23);
  });
  driver->wait(700);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(answer, ui::Answer::Yes);
  expectTicks(dialogTicksDuringBox, 400, 20, "dialog timer while the box was open");
  expectTicks(threadTicksDuringBox, 400, 30, "thread timer while the box was open");
  EXPECT_GT(ticksDuringBox, 0) << "the timer that opened the box stopped while it was open";
  ui::killThreadTimer(22);
  ui::killThreadTimer(23);
  ui::destroyDialog(d);
}

// The answer is the button pressed.
TEST_P(UiContract, MessageBoxesReturnTheButtonPressed) {
  struct Case {
    ui::Buttons buttons;
    ui::Answer press;
  } cases[] = {
      {ui::Buttons::Ok, ui::Answer::Ok},          {ui::Buttons::YesNo, ui::Answer::Yes},
      {ui::Buttons::YesNo, ui::Answer::No},       {ui::Buttons::YesNoCancel, ui::Answer::Yes},
      {ui::Buttons::YesNoCancel, ui::Answer::No}, {ui::Buttons::YesNoCancel, ui::Answer::Cancel}};
  for (auto [buttons, press] : cases) {
    driver->answerMessageBox(press);
    EXPECT_EQ(ui::messageBox(driver->mainWindow(), "Tekst", "", buttons, ui::Icon::Exclamation),
              press);
  }
}

// A modal dialog: Initialise first, then the user acts while timers of the dialog and of the
// thread keep firing; endDialog's value is what runModal returns; the dialog's timer stops with
// it and no event reaches it afterwards. A dialog ended during its Initialise is never shown.
TEST_P(UiContract, ModalDialogRunsUntilEndDialogWhileTimersFire) {
  using namespace contract;
  int threadTicks = 0;
  ui::setThreadTimer(24, 30, [&] { ++threadTicks; });
  WindowId seen = ui::kNoWindow;
  driver->whileModal([&](WindowId dialog) {
    seen = dialog;
    EXPECT_EQ(events.front(), "I0");
    EXPECT_EQ(ui::getText(dialog, kField), "4");
    driver->wait(300);
    expectTicks(count("T6"), 300, 25, "the modal dialog's timer");
    expectTicks(threadTicks, 300, 30, "the thread timer under a modal dialog");
    EXPECT_TRUE(driver->type(dialog, kField, "uus"));
    EXPECT_TRUE(driver->click(dialog, kEnd));
  });
  std::string typed;
  int result = ui::runModal(testDialog("MODAL"), driver->mainWindow(),
                            recorder([&](WindowId self, const ui::Event& e) {
                              if (e.kind == ui::EventKind::Initialise)
                                ui::setDialogTimer(self, 6, 25);
                              if (e.kind == ui::EventKind::Command && e.id == kEnd)
                                typed = ui::getText(self, kField);
                            }));
  EXPECT_EQ(result, 7);
  EXPECT_NE(seen, ui::kNoWindow);
  EXPECT_EQ(typed, "uus");
  const auto after = events.size();
  driver->wait(150);
  EXPECT_EQ(events.size(), after) << "events reached the ended dialog";
  ui::killThreadTimer(24);

  // Ended in its Initialise: runModal returns the value at once, nothing to act on.
  events.clear();
  result = ui::runModal(testDialog("QUICK"), driver->mainWindow(),
                        [&](WindowId self, const ui::Event& e) {
                          if (e.kind == ui::EventKind::Initialise) ui::endDialog(self, 3);
                        });
  EXPECT_EQ(result, 3);
}

// The file dialogs' rules: the default extension is added to a name without one; the open dialog
// takes only a file that exists (for another it says so and asks again); the save dialog asks
// before replacing a file (No asks again); cancelling gives nothing.
TEST_P(UiContract, FileDialogsAddTheExtensionAndKeepTheirRules) {
  TempDir dir;
  std::ofstream(dir.path / "have.txt") << "x";
  std::ofstream(dir.path / "have2.txt") << "x";       // shares its start with "have": no completion
  const std::string base = (dir.path / "").string();  // with the system's own separator
  ui::FileDialogOptions options;
  options.title = "Nelvik k\xE4sk";
  using ui::Answer;
  const std::optional<std::string> cancel;
  struct Case {
    bool save;
    std::vector<std::optional<std::string>> typed;  // one a time the dialog asks
    std::vector<Answer> boxes;                      // answers to its message boxes
    std::optional<std::string> want;
  } cases[] = {
      // The extension added, then it exists: "have" alone is no file, and neither the toolkit's
      // chooser nor its completion toward "have2.txt" may refuse or change it first.
      {false, {base + "have"}, {}, base + "have.txt"},
      {false, {base + "have.txt"}, {}, base + "have.txt"},
      {false, {base + "missing", cancel}, {Answer::Ok}, cancel},  // said so, asked again
      {false, {base + "missing", base + "have"}, {Answer::Ok}, base + "have.txt"},
      {false, {cancel}, {}, cancel},
      {true, {base + "new"}, {}, base + "new.txt"},           // a new name: no question
      {true, {base + "have", cancel}, {Answer::No}, cancel},  // replace? No: asked again
      {true, {base + "have"}, {Answer::Yes}, base + "have.txt"},
      {true, {base + "x.dat"}, {}, base + "x.dat"},  // its own extension kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.save ? "save " : "open ") + c.typed[0].value_or("cancel"));
    for (const auto& t : c.typed) driver->answerFileDialog(t);
    for (Answer a : c.boxes) driver->answerMessageBox(a);
    auto got = c.save ? ui::saveFileDialog(driver->mainWindow(), options)
                      : ui::openFileDialog(driver->mainWindow(), options);
    EXPECT_EQ(got, c.want);
  }
}

// Calls on a window that does not exist, or a control id the window lacks, are ignored; getters
// give empty text, false, 0 or -1.
TEST_P(UiContract, CallsOnMissingWindowsAndControlsAreIgnored) {
  using namespace contract;
  WindowId d = openChild();
  for (auto [window, id] :
       {std::pair<WindowId, int>{9999, kField}, std::pair<WindowId, int>{d, 77}}) {
    SCOPED_TRACE(std::to_string(window) + "/" + std::to_string(id));
    ui::setText(window, id, "x");
    EXPECT_EQ(ui::getText(window, id), "");
    ui::setChecked(window, id, true);
    EXPECT_FALSE(ui::isChecked(window, id));
    ui::checkRadioButton(window, id, id, id);
    EXPECT_EQ(ui::listAdd(window, id, "x"), -1);
    EXPECT_EQ(ui::listInsert(window, id, 0, "x"), -1);
    ui::listDelete(window, id, 0);
    ui::listSelect(window, id, 0);
    ui::listClear(window, id);
    EXPECT_EQ(ui::listCount(window, id), 0);
    EXPECT_EQ(ui::listText(window, id, 0), "");
    EXPECT_EQ(ui::listSelection(window, id), -1);
    ui::progressSetRange(window, id, 0, 10);
    ui::progressSetPosition(window, id, 5);
    ui::progressStep(window, id);
  }
  ui::setDialogTimer(9999, 1, 10);
  ui::killDialogTimer(9999, 1);
  ui::destroyDialog(9999);
  ui::endDialog(9999, 1);
  driver->wait(50);
  // The real dialog is untouched.
  EXPECT_EQ(ui::getText(d, kField), "4");
  // Destroyed from inside its own procedure: nothing reaches it afterwards, and calls on it are
  // ignored like on any missing window.
  WindowId self = ui::createChildDialog(testDialog("SELF"), driver->mainWindow(),
                                        recorder([](WindowId w, const ui::Event& e) {
                                          if (e.kind == ui::EventKind::Command && e.id == kGo) {
                                            ui::setDialogTimer(w, 8, 10);
                                            ui::destroyDialog(w);
                                          }
                                        }));
  ASSERT_TRUE(driver->click(self, kGo));
  driver->wait(100);
  EXPECT_EQ(count("T8"), 0);
  EXPECT_EQ(ui::getText(self, kField), "");
  EXPECT_FALSE(driver->click(self, kGo));
  ui::destroyDialog(d);
}

// Enter in a message box presses the button that has the focus: the first one as the box opens,
// and the one Tab has moved it to (Tab goes round the buttons, left to right), not always "Jah".
TEST_P(UiContract, EnterInAMessageBoxPressesTheFocusedButton) {
  using ui::Answer;
  using ui::Buttons;
  struct Case {
    Buttons buttons;
    int tabs;
    Answer want;
  } cases[] = {{Buttons::YesNoCancel, 0, Answer::Yes},
               {Buttons::YesNoCancel, 1, Answer::No},
               {Buttons::YesNoCancel, 2, Answer::Cancel},
               {Buttons::YesNoCancel, 3, Answer::Yes},
               {Buttons::YesNo, 1, Answer::No},
               {Buttons::YesNo, 2, Answer::Yes},
               {Buttons::Ok, 0, Answer::Ok}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tabs) + " x Tab");
    driver->answerMessageBoxWithKeys(c.tabs);
    EXPECT_EQ(ui::messageBox(driver->mainWindow(), "Kas salvestada?", "K\xFCsimus", c.buttons,
                             ui::Icon::Question),
              c.want);
  }
}

// A message box gives the keyboard back as it closes: the control that had the focus has it
// again, whether the box named the main window as its owner or none, and whether it was answered
// with a click or with Enter (the keys went nowhere after an Enter until the user clicked).
TEST_P(UiContract, AMessageBoxGivesTheKeyboardBackAsItCloses) {
  using namespace contract;
  WindowId d = openChild();
  struct Case {
    const char* name;
    bool ownerNamed;
    bool enter;
  } cases[] = {{"no owner, Enter", false, true},
               {"no owner, click", false, false},
               {"main window, Enter", true, true},
               {"main window, click", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(driver->focus(d, kField));
    if (c.enter)
      driver->answerMessageBoxWithKeys(0);
    else
      driver->answerMessageBox(ui::Answer::Ok);
    ui::messageBox(c.ownerNamed ? driver->mainWindow() : ui::kNoWindow, "Tere", "");
    driver->wait(50);
    EXPECT_TRUE(driver->hasFocus(d, kField));
  }
  ui::destroyDialog(d);
}

// Tab walks every control of the main window's child dialogs that takes the focus (not labels,
// frames or progress bars), across the dialogs in the order they stand: top to bottom, and side
// by side from left to right, whatever order they were made in; in a dialog, in template order.
// After the last comes the first; Shift+Tab walks the same way back.
TEST_P(UiContract, TabWalksEveryControlOfTheChildDialogsInTheOrderTheyStand) {
  using namespace contract;
  const auto dialog = [](const char* name, int x, int y, std::vector<Control> controls) {
    DialogTemplate d;
    d.name = name;
    d.rect = {x, y, 150, 36};
    d.font.name = "MS Sans Serif";
    d.font.points = 8;
    d.controls = std::move(controls);
    return d;
  };
  const auto none = [](WindowId, const ui::Event&) {};
  // Made in another order than they stand.
  const WindowId bottom =
      ui::createChildDialog(dialog("BOTTOM", 0, 150,
                                   {control(1, ControlKind::PushButton, 4, 4, 40, 14, "Lisa"),
                                    control(-1, ControlKind::Label, 50, 4, 40, 8, "Silt"),
                                    control(2, ControlKind::Edit, 50, 16, 60, 12, "x")}),
                            driver->mainWindow(), none);
  const WindowId right =
      ui::createChildDialog(dialog("RIGHT", 160, 100,
                                   {control(1, ControlKind::RadioPushButton, 4, 4, 40, 14, "A"),
                                    control(2, ControlKind::RadioPushButton, 48, 4, 40, 14, "B"),
                                    control(3, ControlKind::CheckBox, 4, 20, 60, 10, "Linnuke")}),
                            driver->mainWindow(), none);
  const WindowId top =
      ui::createChildDialog(dialog("TOP", 0, 60,
                                   {control(-1, ControlKind::GroupBox, 1, 1, 140, 34, "Raam"),
                                    control(1, ControlKind::Edit, 4, 10, 60, 12, "4"),
                                    control(2, ControlKind::ProgressBar, 70, 10, 60, 10),
                                    control(3, ControlKind::ListBox, 70, 22, 60, 12)}),
                            driver->mainWindow(), none);
  const WindowId left = ui::createChildDialog(
      dialog("LEFT", 0, 100, {control(1, ControlKind::PushButton, 4, 4, 40, 14, "Muuda")}),
      driver->mainWindow(), none);
  for (WindowId d : {bottom, right, top, left}) ASSERT_NE(d, ui::kNoWindow);
  const std::vector<std::pair<WindowId, int>> order = {{top, 1},    {top, 3},    {left, 1},
                                                       {right, 1},  {right, 2},  {right, 3},
                                                       {bottom, 1}, {bottom, 2}, {top, 1}};
  const auto where = [&] {
    const std::pair<WindowId, const char*> names[] = {
        {top, "TOP "}, {left, "LEFT "}, {right, "RIGHT "}, {bottom, "BOTTOM "}};
    for (const auto& [d, name] : names)
      for (int id = 1; id <= 3; ++id)
        if (driver->hasFocus(d, id)) return name + std::to_string(id);
    return std::string("nowhere");
  };
  ASSERT_TRUE(driver->focus(top, 1));
  for (std::size_t i = 1; i < order.size(); ++i) {
    driver->pressTab(false);
    driver->wait(20);
    EXPECT_TRUE(driver->hasFocus(order[i].first, order[i].second))
        << "Tab " << i << ": the focus is on " << where();
  }
  for (std::size_t i = order.size() - 1; i > 0; --i) {
    driver->pressTab(true);
    driver->wait(20);
    EXPECT_TRUE(driver->hasFocus(order[i - 1].first, order[i - 1].second))
        << "Shift+Tab " << order.size() - i << ": the focus is on " << where();
  }
  for (WindowId d : {bottom, right, top, left}) ui::destroyDialog(d);
}

// "Avamine" with changes in the list that were not saved asks first, with the program's real
// message box and file dialogs: "Jah" saves and then opens (nothing opens when the save is
// cancelled), "Ei" opens without saving, "Loobu" leaves the list as it is. An unchanged list
// opens at once.
TEST_P(UiContract, OpeningOverAChangedListAsksFirst) {
  namespace res = resources;
  TempDir dir;
  // A script of one line: a file without a command is refused, not opened.
  script::DisplayCommand newLine;
  newLine.text = "Uus rida";
  newLine.seconds = 4;
  const std::string line = script::formatCommandLine(newLine);
  std::ofstream(dir.path / "uus.txt", std::ios::binary) << line << "\r\n";
  const std::string opened = (dir.path / "uus.txt").string();
  const std::string kept = (dir.path / "kept.txt").string();
  using ui::Answer;
  struct Case {
    const char* name;
    bool changed;
    std::optional<Answer> answer;            // to the question; nothing: none may come
    std::optional<std::string> saveAs = {};  // after "Jah" (nothing: the save is cancelled)
    bool opens = false;
  } cases[] = {
      {"unchanged", false, std::nullopt, {}, true},
      {"Jah", true, Answer::Yes, kept, true},
      {"Jah, save cancelled", true, Answer::Yes, std::nullopt, false},
      {"Ei", true, Answer::No, {}, true},
      {"Loobu", true, Answer::Cancel, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(kept);
    auto app = std::make_unique<app::App>();
    app->mainWindow = driver->mainWindow();
    app->allaken = ui::createChildDialog(res::dialogTemplate(res::TemplateId::Allaken),
                                         driver->mainWindow(), [](WindowId, const ui::Event&) {});
    ASSERT_NE(app->allaken, ui::kNoWindow);
    ui::listAdd(app->allaken, res::kAllakenList, "Muudetud");
    if (!c.changed) app->keptList = app::commandList(*app);
    if (c.answer) driver->answerMessageBox(*c.answer);
    if (c.answer == Answer::Yes) driver->answerFileDialog(c.saveAs);
    if (c.answer != Answer::Cancel && (c.answer != Answer::Yes || c.saveAs))
      driver->answerFileDialog(opened);
    app::openCommandFile(*app);
    driver->wait(50);
    EXPECT_EQ(app::commandList(*app), std::vector<std::string>{c.opens ? line : "Muudetud"});
    std::ifstream saved(kept, std::ios::binary);
    const std::string savedBytes((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_EQ(savedBytes, c.saveAs ? "Muudetud\r\n" : "");
    ui::destroyDialog(app->allaken);
  }
}

// "Salvestamine" never writes script lines over one of the program's own files beside the
// scripts: the name is refused with a message before any replace question (which used to come,
// with "Jah" first, and the list of boards was lost), the dialog asks again, and the next name
// is saved. Letter case aside, as Windows names go.
TEST_P(UiContract, TheSaveDialogRefusesTheProgramsOwnFiles) {
  namespace res = resources;
  TempDir dir;
  const std::string script = (dir.path / "uus.txt").string();
  for (const char* own : {"nelvik-targets.list", "NELVIK.CFG", "nelvik7.ldf",
                          "nelvik-service.token", "nelvik-targets"}) {
    SCOPED_TRACE(own);
    std::filesystem::remove(script);
    const std::string kept = (dir.path / own).string();
    std::ofstream(kept, std::ios::binary) << "keep\n";
    auto app = std::make_unique<app::App>();
    app->mainWindow = driver->mainWindow();
    app->allaken = ui::createChildDialog(res::dialogTemplate(res::TemplateId::Allaken),
                                         driver->mainWindow(), [](WindowId, const ui::Event&) {});
    ASSERT_NE(app->allaken, ui::kNoWindow);
    ui::listAdd(app->allaken, res::kAllakenList, "Rida");
    driver->answerFileDialog(kept);
    driver->answerMessageBox(ui::Answer::Ok);  // the refusal; a replace question would take it
    driver->answerFileDialog(script);
    EXPECT_TRUE(app::saveCommandFile(*app));
    driver->wait(50);
    const auto bytes = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(bytes(kept), "keep\n");
    EXPECT_EQ(bytes(script), "Rida\r\n");
    std::filesystem::remove(kept);
    ui::destroyDialog(app->allaken);
  }
}

// "Saatmise sihtkohad": an address longer than its field, typed key by key and added with
// "Lisa", is kept whole in the list and in its file; the field scrolls instead of stopping at
// its edge (the port's last digits were lost without a word).
TEST_P(UiContract, TheTargetFieldTakesAnAddressLongerThanItself) {
  namespace res = resources;
  TempDir dir;
  const std::string address =
      "tcp://sign-board-in-the-main-hall.second-floor.office.example.com:4001";
  app::App app;
  app.mainWindow = driver->mainWindow();
  app.targetsFolder = dir.path.string();
  app::loadTargets(app);
  std::string typed;
  driver->whileModal([&](WindowId d) {
    ASSERT_TRUE(driver->typeKeys(d, res::kTargetsText, address));
    driver->wait(20);
    typed = ui::getText(d, res::kTargetsText);
    ASSERT_TRUE(driver->click(d, res::kTargetsAdd));
    driver->wait(20);
    ASSERT_TRUE(driver->click(d, res::kExitButton));
  });
  ui::runModal(res::dialogTemplate(res::TemplateId::Sihtkohad), driver->mainWindow(),
               [&](WindowId self, const ui::Event& e) { app::sihtkohadProcedure(app, self, e); });
  EXPECT_EQ(typed, address);
  std::ifstream file(dir.path / device::kBoardListFileName, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(saved.find(address + "\n"), std::string::npos) << saved;
}

}  // namespace nelvik::testing

// The window-layer contract on the FLTK backend, in this process, on a virtual X server that the
// test starts itself. The driver acts as the user through FLTK's own event dispatch: a click is a
// button press and release at the control's centre, typing is a key event with the text, both
// sent to the real window by Fl::handle; message boxes and file dialogs are answered by pressing
// their buttons while their own event loop runs. Time is real.
#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/codepage.h"
#include "resources/texts.h"
#include "tests/ui_contract.h"
#include "tests/xvfb.h"
#include "ui/fltk/fltk_testing.h"

namespace nelvik::testing {
namespace {

namespace fltk = ui::fltk;

// ---- The virtual X server --------------------------------------------------------------------

// The server for the whole run, and whether it started; DISPLAY names it.
Xvfb gXvfb;
bool gDisplay = false;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gDisplay = gXvfb.start("/dev/null");
    if (gDisplay) ::setenv("DISPLAY", gXvfb.display().c_str(), 1);
  }
  void TearDown() override { gXvfb.stop(); }
};
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// ---- Acting on widgets -----------------------------------------------------------------------

// A left-button click at the centre of `w`, dispatched by FLTK to whatever widget is there.
void clickWidget(Fl_Widget* w) {
  Fl_Window* win = w->window() ? w->window() : w->as_window();
  if (!win) return;
  const int x = w == win ? w->w() / 2 : w->x() + w->w() / 2;
  const int y = w == win ? w->h() / 2 : w->y() + w->h() / 2;
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = win->x_root() + x;
  Fl::e_y_root = win->y_root() + y;
  Fl::e_clicks = 0;
  Fl::e_is_click = 1;
  Fl::e_keysym = FL_Button + 1;
  Fl::e_state = FL_BUTTON1;
  Fl::handle(FL_MOVE, win);
  Fl::handle(FL_PUSH, win);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, win);
}

// A key event to the focused widget: `text` (UTF-8) typed at once, or one special key, with the
// modifier keys of `state` (FL_SHIFT ...) held.
void keyEvent(Fl_Window* win, int keysym, const std::string& text, int state = 0) {
  static std::string buffer;
  buffer = text;
  Fl::e_keysym = keysym;
  Fl::e_state = state;
  Fl::e_text = buffer.data();
  Fl::e_length = static_cast<int>(buffer.size());
  Fl::handle(FL_KEYBOARD, win);
  Fl::e_length = 0;
  Fl::e_state = 0;
}

// Replaces an input's text as a user does: everything selected, then the new text typed.
void typeInto(Fl_Input_* in, const std::string& utf8) {
  Fl::focus(in);
  in->position(0, in->size());
  keyEvent(in->window(), 'x', utf8);
}

// The same, one character a key press (each press runs what the field does while the user
// types), the selection made with Ctrl+A.
void typeKeyByKey(Fl_Input_* in, const std::string& utf8) {
  Fl::focus(in);
  keyEvent(in->window(), 'a', "\x01", FL_CTRL);
  if (in->mark() == in->position()) in->position(0, in->size());  // a toolkit without Ctrl+A
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 1;
    while (i + length < utf8.size() &&
           (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80)
      ++length;
    keyEvent(in->window(), static_cast<unsigned char>(utf8[i]), utf8.substr(i, length));
    i += length;
  }
}

template <typename T>
T* findChild(Fl_Group* g, const std::function<bool(T*)>& match = nullptr) {
  for (int i = 0; i < g->children(); ++i) {
    Fl_Widget* c = g->child(i);
    if (auto* t = dynamic_cast<T*>(c); t && (!match || match(t))) return t;
    if (auto* sub = c->as_group())
      if (T* t = findChild<T>(sub, match)) return t;
  }
  return nullptr;
}

// The visible button with caption `label` (code page 1257, as in resources/texts.h).
Fl_Button* buttonLabelled(Fl_Group* g, const char* label) {
  const std::string utf8 = platform::cp1257ToUtf8(label);
  return findChild<Fl_Button>(
      g, [&](Fl_Button* b) { return b->label() && utf8 == b->label() && b->visible_r(); });
}

// ---- The driver ------------------------------------------------------------------------------

class FltkDriver : public QueuedAnswersDriver {
 public:
  void setUp() override {
    if (!gDisplay) GTEST_SKIP() << "Xvfb could not be started";
    openMainWindow();
    self() = this;
    Fl::add_timeout(0.005, poll);
    wait(50);
  }
  void tearDown() override {
    Fl::remove_timeout(poll);
    if (self() == this) self() = nullptr;
    expectAnswersUsed();
  }

  bool click(WindowId dialog, int controlId) override {
    Fl_Widget* w = fltk::widgetOf(dialog, controlId);
    if (!w || !w->visible_r()) return false;
    clickWidget(w);
    return true;
  }
  bool type(WindowId dialog, int controlId, const std::string& text) override {
    auto* in = dynamic_cast<Fl_Input_*>(fltk::widgetOf(dialog, controlId));
    if (!in || !in->visible_r()) return false;
    typeInto(in, platform::cp1257ToUtf8(text));
    return true;
  }
  bool typeUtf8(WindowId dialog, int controlId, const std::string& utf8) override {
    auto* in = dynamic_cast<Fl_Input_*>(fltk::widgetOf(dialog, controlId));
    if (!in || !in->visible_r()) return false;
    typeInto(in, utf8);
    return true;
  }
  // What FLTK does with a paste from the clipboard: the text arrives as FL_PASTE at the focused
  // input, replacing its selection.
  bool paste(WindowId dialog, int controlId, const std::string& text) override {
    auto* in = dynamic_cast<Fl_Input_*>(fltk::widgetOf(dialog, controlId));
    if (!in || !in->visible_r()) return false;
    Fl::focus(in);
    in->position(0, in->size());
    static std::string buffer;
    buffer = platform::cp1257ToUtf8(text);
    Fl::e_text = buffer.data();
    Fl::e_length = static_cast<int>(buffer.size());
    in->handle(FL_PASTE);
    Fl::e_length = 0;
    return true;
  }
  bool typeKeys(WindowId dialog, int controlId, const std::string& text) override {
    auto* in = dynamic_cast<Fl_Input_*>(fltk::widgetOf(dialog, controlId));
    if (!in || !in->visible_r()) return false;
    typeKeyByKey(in, platform::cp1257ToUtf8(text));
    return true;
  }
  bool pressEnter(WindowId dialog, int focusedId) override {
    return pressKey(dialog, focusedId, FL_Enter, "\r");
  }
  bool pressEscape(WindowId dialog, int focusedId) override {
    return pressKey(dialog, focusedId, FL_Escape, "\x1b");
  }
  // The window manager's close: FLTK hands a window FL_CLOSE when the manager asks it to go.
  bool closeBox(WindowId window) override {
    Fl_Window* w = fltk::topLevelOf(window);
    if (!w || !w->shown()) return false;
    Fl::handle(FL_CLOSE, w);
    return true;
  }
  // The item as the open menu hands it on when the user releases the mouse over it.
  void chooseMenu(int id) override {
    Fl_Window* main = fltk::topLevelOf(main_);
    Fl_Menu_Bar* bar = main ? findChild<Fl_Menu_Bar>(main) : nullptr;
    ASSERT_TRUE(bar);
    for (int i = 0; i < bar->size(); ++i) {
      const Fl_Menu_Item& item = bar->menu()[i];
      if (item.label() && !item.submenu() && item.argument() == id) {
        bar->picked(&item);
        return;
      }
    }
    ADD_FAILURE() << "no menu item " << id;
  }
  // The first key goes to the main window as FLTK delivers a key press (through its event
  // dispatch, so the window layer sees it before any widget). A key that opens the menu runs the
  // menu's own loop inside that call: the poll then hands the menu the keys that follow, one
  // each time round.
  void pressKeys(const std::vector<KeyStroke>& strokes) override {
    Fl_Window* main = fltk::topLevelOf(main_);
    ASSERT_TRUE(main);
    keys_.assign(strokes.begin(), strokes.end());
    while (!keys_.empty()) {
      const KeyStroke k = keys_.front();
      keys_.pop_front();
      keyStroke(main, k);
    }
    wait(20);
  }
  void wait(int ms) override {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    Fl::check();
    for (auto now = Clock::now(); now < end; now = Clock::now())
      Fl::wait(std::chrono::duration<double>(end - now).count());
  }
  bool focus(WindowId dialog, int controlId) override {
    Fl_Widget* w = fltk::widgetOf(dialog, controlId);
    return w && w->visible_r() && w->take_focus();
  }
  // Tab reaches the focused widget first, as FLTK delivers a key press.
  void pressTab(bool backwards) override {
    Fl_Widget* focused = Fl::focus();
    Fl_Window* win = focused && focused->window() ? focused->window() : fltk::topLevelOf(main_);
    ASSERT_TRUE(win);
    keyEvent(win, FL_Tab, "\t", backwards ? FL_SHIFT : 0);
  }
  bool hasFocus(WindowId dialog, int controlId) override {
    Fl_Widget* w = fltk::widgetOf(dialog, controlId);
    return w && Fl::focus() == w;
  }
  std::vector<std::string> listShown(WindowId dialog, int listId) override {
    std::vector<std::string> entries;
    if (auto* b = dynamic_cast<Fl_Browser*>(fltk::widgetOf(dialog, listId)))
      for (int line = 1; line <= b->size(); ++line)
        entries.push_back(platform::utf8ToCp1257(b->text(line) ? b->text(line) : ""));
    return entries;
  }
  void repaint() override {
    Fl_Window* main = fltk::topLevelOf(main_);
    ASSERT_TRUE(main);
    main->redraw();
    Fl::flush();
    wait(20);
  }
  std::vector<WindowId> stackedDialogs() override { return fltk::stackedDialogs(); }
  std::optional<double> progressShown(WindowId dialog, int barId) override {
    auto* p = dynamic_cast<Fl_Progress*>(fltk::widgetOf(dialog, barId));
    if (!p || p->maximum() == p->minimum()) return std::nullopt;
    return (p->value() - p->minimum()) / (p->maximum() - p->minimum());
  }

 private:
  static FltkDriver*& self() {
    static FltkDriver* d = nullptr;
    return d;
  }

  // The key goes to the focused widget first, as FLTK delivers a key press.
  bool pressKey(WindowId dialog, int focusedId, int key, const char* text) {
    Fl_Widget* w = fltk::widgetOf(dialog, focusedId);
    if (!w || !w->visible_r()) return false;
    Fl::focus(w);
    keyEvent(w->window(), key, text);
    return true;
  }

  // A key going down or up: its keysym, and the text a key press types.
  static void keyStroke(Fl_Window* win, KeyStroke k) {
    using Key = ui::rules::Key;
    int sym = 'f';
    const char* text = "f";
    switch (k.key) {
      case Key::F10:
        sym = FL_F + 10, text = "";
        break;
      case Key::Alt:
        sym = FL_Alt_L, text = "";
        break;
      case Key::Enter:
        sym = FL_Enter, text = "\r";
        break;
      case Key::Escape:
        sym = FL_Escape, text = "\x1b";
        break;
      case Key::Up:
        sym = FL_Up, text = "";
        break;
      case Key::Down:
        sym = FL_Down, text = "";
        break;
      case Key::Left:
        sym = FL_Left, text = "";
        break;
      case Key::Right:
        sym = FL_Right, text = "";
        break;
      case Key::Other:
        break;
    }
    if (k.down) {
      keyEvent(win, sym, text);
      return;
    }
    Fl::e_keysym = sym;
    Fl::e_length = 0;
    Fl::handle(FL_KEYUP, win);
  }

  // Looks, every few milliseconds, for a box, chooser or modal dialog that waits for the user;
  // while the menu is open (it grabs the input), hands it the next key, and closes it, failing
  // the test, when no key is left for it.
  static void poll(void*) {
    Fl::repeat_timeout(0.005, poll);
    FltkDriver* d = self();
    if (!d) return;
    if (Fl_Window* menu = Fl::grab()) {
      // One key every 40 ms at most, as a quick typist: FLTK's menu, opened afresh beside the
      // last (Left and Right), takes its first key only after its first round.
      const auto now = Clock::now();
      if (now - d->lastMenuKey_ < std::chrono::milliseconds(40)) return;
      if (!d->keys_.empty()) {
        d->lastMenuKey_ = now;
        const KeyStroke k = d->keys_.front();
        d->keys_.pop_front();
        keyStroke(menu, k);
        d->menuIdleSince_.reset();
        return;
      }
      if (!d->menuIdleSince_) d->menuIdleSince_ = now;
      if (now - *d->menuIdleSince_ > std::chrono::seconds(1)) {
        ADD_FAILURE() << "the keys left the menu open";
        keyStroke(menu, {ui::rules::Key::Escape, true});
        d->menuIdleSince_.reset();
      }
      return;
    }
    d->act();
  }

  std::deque<KeyStroke> keys_;  // for the menu's own loop
  std::optional<Clock::time_point> menuIdleSince_;
  Clock::time_point lastMenuKey_;

  const Fl_Window* answered_ = nullptr;  // the message box answered last

  // Acts on the window that takes the input now: the modal one on top.
  void act() {
    if (busy_) return;
    Fl_Window* w = Fl::modal();
    if (!w || !w->shown()) return;
    if (auto* name = findChild<Fl_File_Input>(w)) {
      if (files_.empty()) {
        // Asked again with no name left to give (it refused one): say so and end it.
        ADD_FAILURE() << "the file chooser is open again with no answer left";
        if (Fl_Button* cancel = buttonLabelled(w, resources::kButtonCancel)) clickWidget(cancel);
        return;
      }
      auto path = files_.front();
      files_.pop_front();
      if (!path) {
        if (Fl_Button* cancel = buttonLabelled(w, resources::kButtonCancel)) clickWidget(cancel);
        return;
      }
      // Typed key by key over what the field holds, then Enter, as a user does.
      typeKeyByKey(name, *path);
      keyEvent(w, FL_Enter, "\r");
      return;
    }
    // A message box: ours ("OK", "Jah", "Ei") or the chooser's own alert ("Sulge").
    Fl_Button* close = buttonLabelled(w, resources::kButtonClose);
    const bool isBox = buttonLabelled(w, resources::kButtonYes) ||
                       buttonLabelled(w, resources::kButtonOk) || close;
    if (isBox && boxes_.empty()) {
      if (w == answered_) return;  // answered, and closing once its loop has seen that
      answered_ = w;
      ADD_FAILURE() << "a message box that no answer was queued for: "
                    << (w->label() ? w->label() : "");
      Fl_Button* b = close ? close : buttonLabelled(w, resources::kButtonOk);
      if (!b) b = buttonLabelled(w, resources::kButtonNo);
      if (b) clickWidget(b);
      return;
    }
    if (isBox) {
      if (!boxTimeUp(w, Clock::now())) return;  // a box just shown stays open its time first
      const BoxAnswer a = takeBoxAnswer();
      answered_ = w;
      if (a.tabs >= 0) {
        for (int i = 0; i < a.tabs; ++i) keyEvent(w, FL_Tab, "\t");
        keyEvent(w, FL_Enter, "\r");
        return;
      }
      const char* label = a.answer == ui::Answer::Yes      ? resources::kButtonYes
                          : a.answer == ui::Answer::No     ? resources::kButtonNo
                          : a.answer == ui::Answer::Cancel ? resources::kButtonCancel
                                                           : resources::kButtonOk;
      Fl_Button* b = close && a.answer == ui::Answer::Ok ? close : buttonLabelled(w, label);
      if (!b) {
        // Another box than the one the answer was queued for: say so, and close it.
        ADD_FAILURE() << "the message box has no button for the queued answer: "
                      << (w->label() ? w->label() : "");
        b = buttonLabelled(w, resources::kButtonNo);
        if (!b) b = buttonLabelled(w, resources::kButtonOk);
      }
      if (b) clickWidget(b);
      return;
    }
    if (const WindowId modal = fltk::topModalDialog(); modal != ui::kNoWindow) actInModal(modal);
  }
};

std::unique_ptr<UiDriver> makeFltkDriver() {
  return std::make_unique<FltkDriver>();
}

INSTANTIATE_TEST_SUITE_P(Fltk, UiContract, ::testing::Values(Backend{"fltk", &makeFltkDriver}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- FLTK's own keys, beyond the contract -------------------------------------------------------

using FltkKeys = UiContract;

// An edit field that gets the focus by Tab selects its text, as Windows does for its edit
// controls, and so does one the program gives the focus to (ui::setFocus: the panel's first field
// once a kind button was pressed with Space), so that what is typed next replaces it (the hold
// panel's "24" seconds and a "2" typed give 2, not 224 or 242). In a child dialog of the main
// window, where Tab walks the dialogs, and in a modal dialog, where the toolkit walks its window.
TEST_P(FltkKeys, AFieldGivenTheFocusSelectsItsText) {
  using namespace contract;
  const auto focusFieldAndType = [](WindowId d, bool byTab) {
    SCOPED_TRACE(byTab ? "Tab" : "setFocus after Space");
    ui::setText(d, kField, "24");
    auto* field = dynamic_cast<Fl_Input_*>(fltk::widgetOf(d, kField));
    Fl_Widget* tick = fltk::widgetOf(d, kTick);
    ASSERT_TRUE(field && tick);
    Fl::focus(tick);
    field->position(1);  // where a click once left the cursor
    if (byTab) {
      keyEvent(tick->window(), FL_Tab, "\t");
    } else {
      Fl::e_keysym = ' ';  // the key that pressed the button whose command moves the focus
      ui::setFocus(d, kField);
    }
    ASSERT_EQ(Fl::focus(), field);
    EXPECT_EQ(std::min(field->position(), field->mark()), 0);
    EXPECT_EQ(std::max(field->position(), field->mark()), 2);
    keyEvent(field->window(), '5', "5");
    EXPECT_EQ(ui::getText(d, kField), "5");
  };
  const WindowId child = ui::createChildDialog(testDialog("CHILD"), driver->mainWindow(),
                                               [](WindowId, const ui::Event&) {});
  ASSERT_NE(child, ui::kNoWindow);
  for (bool byTab : {true, false}) {
    SCOPED_TRACE("child dialog");
    focusFieldAndType(child, byTab);
  }
  ui::destroyDialog(child);
  driver->whileModal([&](WindowId d) {
    for (bool byTab : {true, false}) {
      SCOPED_TRACE("modal dialog");
      focusFieldAndType(d, byTab);
    }
    ui::endDialog(d, 1);
  });
  EXPECT_EQ(ui::runModal(testDialog("MODAL"), driver->mainWindow(), recorder()), 1);
}

INSTANTIATE_TEST_SUITE_P(Fltk, FltkKeys, ::testing::Values(Backend{"fltk", &makeFltkDriver}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
}  // namespace nelvik::testing

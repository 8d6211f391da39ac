// The window-layer contract on the FLTK backend, in this process, on a virtual X server that the
// test starts itself. The driver acts as the user through FLTK's own event dispatch: a click is a
// button press and release at the control's centre, typing is a key event with the text, both
// sent to the real window by Fl::handle; message boxes and file dialogs are answered by pressing
// their buttons while their own event loop runs. Time is real.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>

#include "platform/fltk/fltk_testing.h"
#include "resources/texts.h"
#include "script/codepage.h"
#include "tests/ui_contract.h"

namespace nelvik::testing {
namespace {

namespace fltk = platform::fltk;
using Clock = std::chrono::steady_clock;

// ---- The virtual X server --------------------------------------------------------------------

pid_t gXvfb = -1;
bool gDisplay = false;

bool startXvfb() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  gXvfb = ::fork();
  if (gXvfb == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server goes with the test, however it ends
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: the server stays as it is between clients.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  // fds[0] stays open: Xvfb writes nothing more, but a closed pipe could end it.
  if (number.empty()) return false;
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gDisplay = startXvfb(); }
  void TearDown() override {
    if (gXvfb > 0) {
      ::kill(gXvfb, SIGTERM);
      ::waitpid(gXvfb, nullptr, 0);
    }
  }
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

// A key event to the focused widget: `text` (UTF-8) typed at once, or one special key.
void keyEvent(Fl_Window* win, int keysym, const std::string& text) {
  static std::string buffer;
  buffer = text;
  Fl::e_keysym = keysym;
  Fl::e_state = 0;
  Fl::e_text = buffer.data();
  Fl::e_length = static_cast<int>(buffer.size());
  Fl::handle(FL_KEYBOARD, win);
  Fl::e_length = 0;
}

// Replaces an input's text as a user does: everything selected, then the new text typed.
void typeInto(Fl_Input_* in, const std::string& utf8) {
  Fl::focus(in);
  in->position(0, in->size());
  keyEvent(in->window(), 'x', utf8);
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
  const std::string utf8 = script::cp1257ToUtf8(label);
  return findChild<Fl_Button>(
      g, [&](Fl_Button* b) { return b->label() && utf8 == b->label() && b->visible_r(); });
}

// ---- The driver ------------------------------------------------------------------------------

class FltkDriver : public UiDriver {
 public:
  void setUp() override {
    if (!gDisplay) GTEST_SKIP() << "Xvfb could not be started";
    static WindowId main = ui::kNoWindow;  // one main window for the whole run
    if (main == ui::kNoWindow)
      main = ui::createMainWindow("Test", 700, 490, menu(), [](WindowId, const ui::Event&) {});
    main_ = main;
    self() = this;
    Fl::add_timeout(0.005, poll);
    wait(50);
  }
  void tearDown() override {
    Fl::remove_timeout(poll);
    if (self() == this) self() = nullptr;
    EXPECT_TRUE(modals_.empty() && boxes_.empty() && files_.empty())
        << "answers left unused: " << modals_.size() << " modal, " << boxes_.size()
        << " message box, " << files_.size() << " file dialog";
  }
  WindowId mainWindow() override { return main_; }

  bool click(WindowId dialog, int controlId) override {
    Fl_Widget* w = fltk::widgetOf(dialog, controlId);
    if (!w || !w->visible_r()) return false;
    clickWidget(w);
    return true;
  }
  bool type(WindowId dialog, int controlId, const std::string& text) override {
    auto* in = dynamic_cast<Fl_Input_*>(fltk::widgetOf(dialog, controlId));
    if (!in || !in->visible_r()) return false;
    typeInto(in, script::cp1257ToUtf8(text));
    return true;
  }
  void answerMessageBox(ui::Answer answer, int keepOpenMs) override {
    boxes_.push_back({answer, keepOpenMs});
  }
  void answerFileDialog(std::optional<std::string> path) override {
    files_.push_back(std::move(path));
  }
  void whileModal(std::function<void(WindowId)> act) override { modals_.push_back(std::move(act)); }
  void wait(int ms) override {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    Fl::check();
    for (auto now = Clock::now(); now < end; now = Clock::now())
      Fl::wait(std::chrono::duration<double>(end - now).count());
  }
  bool exactTime() const override { return false; }
  std::optional<double> progressShown(WindowId dialog, int barId) override {
    auto* p = dynamic_cast<Fl_Progress*>(fltk::widgetOf(dialog, barId));
    if (!p || p->maximum() == p->minimum()) return std::nullopt;
    return (p->value() - p->minimum()) / (p->maximum() - p->minimum());
  }

 private:
  struct BoxAnswer {
    ui::Answer answer;
    int keepOpenMs;
  };
  static resources::MenuTemplate& menu() {
    static resources::MenuTemplate m;
    return m;
  }
  static FltkDriver*& self() {
    static FltkDriver* d = nullptr;
    return d;
  }

  // Looks, every few milliseconds, for a box, chooser or modal dialog that waits for the user.
  static void poll(void*) {
    Fl::repeat_timeout(0.005, poll);
    if (FltkDriver* d = self()) d->act();
  }

  // Acts on the window that takes the input now: the modal one on top.
  void act() {
    if (busy_) return;  // a modal act is running its own loop
    Fl_Window* w = Fl::modal();
    if (!w || !w->shown()) return;
    if (auto* name = findChild<Fl_File_Input>(w)) {
      if (files_.empty()) return;
      auto path = files_.front();
      files_.pop_front();
      if (!path) {
        if (Fl_Button* cancel = buttonLabelled(w, resources::kButtonCancel)) clickWidget(cancel);
        return;
      }
      typeInto(name, *path);
      // The chooser's OK button takes only a file that exists; Enter is what a user tries then.
      Fl_Return_Button* ok = findChild<Fl_Return_Button>(w);
      if (ok && ok->active_r())
        clickWidget(ok);
      else
        keyEvent(w, FL_Enter, "\r");
      return;
    }
    // A message box: ours ("OK", "Jah", "Ei") or the chooser's own alert ("Sulge").
    Fl_Button* close = buttonLabelled(w, resources::kButtonClose);
    if ((buttonLabelled(w, resources::kButtonYes) || buttonLabelled(w, resources::kButtonOk) ||
         close) &&
        !boxes_.empty()) {
      if (boxWindow_ != w) {  // a box just shown: it stays open its time first
        boxWindow_ = w;
        boxDue_ = Clock::now() + std::chrono::milliseconds(boxes_.front().keepOpenMs);
      }
      if (Clock::now() < boxDue_) return;
      const ui::Answer a = boxes_.front().answer;
      boxes_.pop_front();
      boxWindow_ = nullptr;
      const char* label = a == ui::Answer::Yes  ? resources::kButtonYes
                          : a == ui::Answer::No ? resources::kButtonNo
                                                : resources::kButtonOk;
      Fl_Button* b = close && a == ui::Answer::Ok ? close : buttonLabelled(w, label);
      if (b) clickWidget(b);
      return;
    }
    const WindowId modal = fltk::topModalDialog();
    if (modal != ui::kNoWindow && modal != lastModal_ && !modals_.empty()) {
      lastModal_ = modal;
      auto actInside = std::move(modals_.front());
      modals_.pop_front();
      busy_ = true;
      actInside(modal);
      busy_ = false;
    }
  }

  WindowId main_ = ui::kNoWindow;
  std::deque<std::function<void(WindowId)>> modals_;
  std::deque<BoxAnswer> boxes_;
  std::deque<std::optional<std::string>> files_;
  Fl_Window* boxWindow_ = nullptr;
  Clock::time_point boxDue_;
  WindowId lastModal_ = ui::kNoWindow;
  bool busy_ = false;
};

std::unique_ptr<UiDriver> makeFltkDriver() {
  return std::make_unique<FltkDriver>();
}

INSTANTIATE_TEST_SUITE_P(Fltk, UiContract, ::testing::Values(Backend{"fltk", &makeFltkDriver}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvik::testing

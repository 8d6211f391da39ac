// Message boxes: a small modal window of our own, so that the caption, the Estonian buttons "OK",
// "Jah", "Ei", "Loobu" and a drawn icon are as asked, and the event loop (with every timer) keeps
// running while it is open.
#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <utility>
#include <vector>

#include "resources/texts.h"
#include "ui/rules.h"

namespace nelvik::ui::toolkit {

namespace {

using fltk_backend::kFont;
using fltk_backend::toUtf8;

// The drawn icon: a coloured disc with a white sign.
void addIcon(Icon icon) {
  static constexpr struct {
    Icon icon;
    const char* glyph;
    unsigned char r, g, b;
  } kIcons[] = {{Icon::Exclamation, "!", 230, 160, 0},
                {Icon::Question, "?", 0, 90, 200},
                {Icon::Error, "X", 200, 0, 0},
                {Icon::Information, "i", 0, 90, 200}};
  for (const auto& k : kIcons)
    if (k.icon == icon) {
      auto* box = new Fl_Box(FL_OVAL_BOX, 15, 15, 40, 40, k.glyph);
      box->color(fl_rgb_color(k.r, k.g, k.b));
      box->labelcolor(FL_WHITE);
      box->labelfont(FL_HELVETICA_BOLD);
      box->labelsize(26);
    }
}

// What a button (or the close box) answers, and where the box notes it.
struct Choice {
  std::optional<Answer>* answer;
  bool* done;
  std::optional<Answer> value;
};

void press(Fl_Widget*, void* data) {
  auto* c = static_cast<Choice*>(data);
  *c->answer = c->value;
  *c->done = true;
}

// The box's window: Enter presses the button that has the focus (Tab moves it from button to
// button), or the first one when none has it, as the rules say; FLTK would give Enter to a
// button that has it as its shortcut, wherever the focus is.
class BoxWindow : public Fl_Double_Window {
 public:
  BoxWindow(int w, int h, Buttons buttons) : Fl_Double_Window(w, h), buttons_(buttons) {}
  std::vector<std::pair<Fl_Button*, Choice*>> answers;

  int handle(int event) override {
    const bool enter = (event == FL_KEYBOARD || event == FL_SHORTCUT) &&
                       (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter);
    if (!enter) return Fl_Double_Window::handle(event);
    std::optional<Answer> focused;
    for (const auto& [button, choice] : answers)
      if (button == Fl::focus()) focused = choice->value;
    const Answer pressed = rules::enterAnswer(buttons_, focused);
    for (const auto& [button, choice] : answers)
      if (choice->value == pressed) press(button, choice);
    return 1;
  }

 private:
  Buttons buttons_;
};

const char* buttonText(Answer answer) {
  switch (answer) {
    case Answer::Ok:
      return resources::kButtonOk;
    case Answer::Yes:
      return resources::kButtonYes;
    case Answer::No:
      return resources::kButtonNo;
    case Answer::Cancel:
      return resources::kButtonCancel;
  }
  return resources::kButtonOk;
}

}  // namespace

std::optional<Answer> messageBox(core::WindowRecord* owner, std::string_view text,
                                 std::string_view caption, Buttons buttons, Icon icon) {
  fl_open_display();
  // Where the keyboard was, to give it back once the box is gone (the widget may go meanwhile:
  // the timers keep running).
  Fl_Widget_Tracker before(Fl::focus());
  std::string body = fltk_backend::labelText(text);
  fl_font(kFont, 14);
  int tw = 360, th = 0;
  fl_measure(body.c_str(), tw, th, 0);
  if (tw > 360) {  // long lines: wrap at 360 pixels
    tw = 360;
    th = 0;
    fl_measure(body.c_str(), tw, th, 0);
  }
  tw += 12;  // the label is drawn a few pixels inside its box
  int iconW = icon == Icon::None ? 0 : 50;
  const int narrowest = buttons == Buttons::YesNoCancel ? 320 : 240;
  int width = std::max(narrowest, 20 + iconW + tw + 20), height = std::max(th, iconW) + 75;
  Fl_Group::current(nullptr);
  BoxWindow window(width, height, buttons);
  window.copy_label(toUtf8(caption).c_str());
  addIcon(icon);
  auto* message = new Fl_Box(20 + iconW, 15, tw, std::max(th, 40));
  message->copy_label(body.c_str());
  message->labelfont(kFont);
  message->labelsize(14);
  message->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);

  std::optional<Answer> answer;
  bool done = false;
  // The buttons left to right, in the order Tab walks them; the first has the focus.
  const std::vector<Answer> order = rules::messageBoxButtons(buttons);
  std::vector<Choice> choices;
  choices.reserve(order.size());
  for (Answer a : order) choices.push_back({&answer, &done, a});
  Choice closed{&answer, &done, std::nullopt};
  const int count = static_cast<int>(order.size());
  const int by = height - 40, left = width / 2 - (count * 100 - 10) / 2;
  for (int i = 0; i < count; ++i) {
    auto* b = new Fl_Button(left + 100 * i, by, 90, 28);
    b->copy_label(toUtf8(buttonText(order[static_cast<std::size_t>(i)])).c_str());
    b->callback(press, &choices[static_cast<std::size_t>(i)]);
    window.answers.emplace_back(b, &choices[static_cast<std::size_t>(i)]);
  }
  window.end();
  window.callback(press, &closed);  // the close box and Escape: the core says what that answers
  window.set_modal();
  fltk_backend::centreOverMain(&window);
  window.show();
  window.answers.front().first->take_focus();
  // Unlike a dialog, a message box waits for its answer also once the program is quitting: the
  // last message of a run (the settings could not be saved) comes after the loop has ended.
  while (!done && Fl::wait(0.5) >= 0) {
  }
  window.hide();
  fltk_backend::focusBack(owner, before.deleted() ? nullptr : before.widget());
  return answer;
}

}  // namespace nelvik::ui::toolkit

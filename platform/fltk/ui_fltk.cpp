// platform/ui.h on FLTK 1.3: the real windows of the desktop program.
//
// - The main window is a double-buffered window: the preview is one widget that draws the
//   program's surface with fl_draw_image, so a frame appears whole, without flicker.
// - Child dialogs are groups inside the main window (below the menu bar); modal dialogs are
//   modal windows whose loop runs Fl::wait(), so every timer keeps firing while they are open.
// - Dialog units become pixels with the base units of the dialog font (Helvetica 11 px, the
//   size of an 8-point font on a 96 dpi screen), measured from the font as the platform would,
//   but never larger than the 6 x 13 pixels the templates were laid out for. Child dialogs
//   stack by their top edge (the command list window lies over the panels it overlaps).
// - Texts cross between code page 1257 and UTF-8 only in toUtf8 / fromUtf8 below.
// - Disabled menu items are drawn like the others (not greyed); choosing one does nothing.
// - Message boxes are our own small modal window: Estonian buttons "OK", "Jah", "Ei", "Loobu", a
// drawn
//   icon, and "Viga" as the caption when the program gives none.
// - The file dialogs are FLTK's own chooser (the GTK one would stop the timers), placed over the
//   main window; an open dialog that is given a missing file says so and asks again. The rules
//   every backend shares (default extension, must exist, replace question, list selection, radio
//   groups, progress range, one-line fields, the Enter key, what closing a box answers) come
//   from platform/ui_rules.h.
// - Check boxes are drawn square, and the chosen push-like radio button is dark blue, so that the
//   chosen command kind is seen at a glance.

// First, before the X11 headers that FLTK brings in define macros such as None.
#include "platform/ui.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/fltk/fltk_testing.h"
#include "platform/ui_rules.h"
#include "resources/icon.h"
#include "resources/texts.h"
#include "script/codepage.h"

#ifdef None
#undef None  // X11's; Icon::None is ours
#endif

namespace nelvik::platform::ui {

namespace {

using resources::ControlKind;

// ---------------------------------------------------------------------------------------------
// Text at the edge: the program speaks code page 1257, FLTK UTF-8.

std::string toUtf8(std::string_view cp1257) {
  return script::cp1257ToUtf8(cp1257);
}
std::string fromUtf8(std::string_view utf8) {
  return script::utf8ToCp1257(utf8);
}

// A label: FLTK draws "@name" at either end of a label as a symbol; "@@" is a plain '@'.
std::string labelText(std::string_view cp1257) {
  std::string in = toUtf8(cp1257), out;
  for (char c : in) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Dialog units.

constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 11;  // an 8-point font at 96 dpi: gives the base units
// Texts are drawn a size smaller: FLTK's Helvetica (usually DejaVu Sans) runs wider than the
// narrow dialog font the templates were laid out with.
constexpr Fl_Fontsize kTextSize = 10;
constexpr int kMenuHeight = 25;

int gBaseX = 6, gBaseY = 13;  // pixels; measured once the display is open

void measureBaseUnits() {
  fl_font(kFont, kFontSize);
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  int x = static_cast<int>((fl_width(letters) / 26 + 1) / 2);
  int y = fl_height();
  // The templates are laid out for base units of 6 x 13 pixels (466 units of the NUPUD row fill
  // the 700-pixel window; the command list ends above its bottom edge). A font that measures
  // larger keeps that layout; a smaller one is followed.
  if (x >= 4 && x <= 6) gBaseX = x;
  if (y >= 10 && y <= 13) gBaseY = y;
}

int duX(int units) {
  return (units * gBaseX + 2) / 4;
}
int duY(int units) {
  return (units * gBaseY + 4) / 8;
}

// ---------------------------------------------------------------------------------------------
// Widgets that FLTK lacks as such.

// A group box: an etched frame with its caption in the top border.
class GroupBox : public Fl_Box {
 public:
  GroupBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  void draw() override {
    fl_font(labelfont(), labelsize());
    int half = fl_height() / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
    const char* text = label();
    if (!text || !*text) return;
    int tw = 0, th = 0;
    fl_measure(text, tw, th, 0);
    fl_color(parent() ? parent()->color() : FL_BACKGROUND_COLOR);
    fl_rectf(x() + 6, y(), tw + 4, fl_height());
    fl_color(labelcolor());
    fl_draw(text, x() + 8, y() + fl_height() - fl_descent());
  }
};

// An edit field that holds one line (rules::oneLineText), the same on every backend: a pasted
// text goes in whole, its line breaks and tabs as spaces, up to a NUL (FLTK itself would keep
// them, shown as "^J", and drop trailing blanks); a control character typed (Ctrl+I, Ctrl+J)
// becomes a space as well.
class OneLineInput : public Fl_Input {
 public:
  OneLineInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}
  int handle(int event) override {
    if (event == FL_PASTE) {
      const std::string line = rules::oneLineText(
          std::string_view(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
      return replace(Fl_Input::position(), Fl_Input::mark(), line.c_str(),
                     static_cast<int>(line.size()));
    }
    const int result = Fl_Input::handle(event);
    if (event == FL_KEYBOARD) keepOneLine();
    return result;
  }

 private:
  void keepOneLine() {
    const std::string_view now(value(), static_cast<std::size_t>(size()));
    if (now.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos) return;
    const std::string line = rules::oneLineText(now);
    const std::size_t before =
        rules::oneLineText(now.substr(0, static_cast<std::size_t>(Fl_Input::position()))).size();
    value(line.c_str(), static_cast<int>(line.size()));
    const int cursor = static_cast<int>(std::min(before, line.size()));
    Fl_Input::position(cursor, cursor);
  }
};

// An edit field that does not scroll: typing that would run past the right edge is refused.
class FitInput : public OneLineInput {
 public:
  FitInput(int x, int y, int w, int h) : OneLineInput(x, y, w, h) {}
  int handle(int event) override {
    if (event != FL_KEYBOARD && event != FL_PASTE) return OneLineInput::handle(event);
    std::string before = value();
    int position = Fl_Input::position(), mark = Fl_Input::mark();
    int result = OneLineInput::handle(event);
    fl_font(textfont(), textsize());
    if (fl_width(value()) > w() - Fl::box_dw(box()) - 6) {
      value(before.c_str());
      Fl_Input::position(position, mark);
    }
    return result;
  }
};

// A centred edit field: the text stands in the middle of the field while it is narrower than
// it. Drawing and the mouse use the same narrowed box, so clicks land on the right character.
class CentredInput : public OneLineInput {
 public:
  CentredInput(int x, int y, int w, int h) : OneLineInput(x, y, w, h) {}
  void draw() override {
    Fl_Boxtype b = box();
    if (damage() & FL_DAMAGE_ALL) draw_box(b, color());
    int p = pad();
    drawtext(x() + Fl::box_dx(b) + p, y() + Fl::box_dy(b), w() - Fl::box_dw(b) - 2 * p,
             h() - Fl::box_dh(b));
  }
  int handle(int event) override {
    if (event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE) {
      Fl_Boxtype b = box();
      int p = pad();
      return handletext(event, x() + Fl::box_dx(b) + p, y() + Fl::box_dy(b),
                        w() - Fl::box_dw(b) - 2 * p, h() - Fl::box_dh(b));
    }
    int result = OneLineInput::handle(event);
    if (event == FL_KEYBOARD || event == FL_PASTE) redraw();  // the text moves as it grows
    return result;
  }

 private:
  int pad() {
    fl_font(textfont(), textsize());
    int inner = w() - Fl::box_dw(box());
    int text = static_cast<int>(fl_width(value())) + 4;  // and room for the cursor
    return std::max(0, (inner - text) / 2);
  }
};

// A child dialog. Dialogs overlap a little (the panels reach into the top of the command list
// window). When one beneath redraws only some of its controls, those paint over the dialog above,
// so every dialog above that overlaps it is marked to be drawn again whole; the window draws its
// children in stacking order, so that comes right after, in the same update. (Drawing the dialog
// above here, clipped, and putting its damage back would not do: a list box keeps its own note of
// the lines it still has to draw, and a clipped full draw uses that note up, so lines added to
// the command list stayed missing on screen.)
class DialogGroup : public Fl_Group {
 public:
  DialogGroup(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}
  void draw() override {
    bool partial = (damage() & ~FL_DAMAGE_CHILD) == 0;
    Fl_Group::draw();
    if (!partial || !parent()) return;
    Fl_Group* p = parent();
    for (int i = p->find(this) + 1; i < p->children(); ++i) {
      auto* above = dynamic_cast<DialogGroup*>(p->child(i));
      if (!above || !above->visible()) continue;
      bool overlaps = std::max(x(), above->x()) < std::min(x() + w(), above->x() + above->w()) &&
                      std::max(y(), above->y()) < std::min(y() + h(), above->y() + above->h());
      if (overlaps) above->damage(FL_DAMAGE_ALL);
    }
  }
};

// A check box: a square box with a tick, the caption to its right. (The toolkit's own check box
// takes the rounded box of the scheme, which at this size looks like a radio button.)
class SquareCheckBox : public Fl_Check_Button {
 public:
  SquareCheckBox(int x, int y, int w, int h) : Fl_Check_Button(x, y, w, h) {}
  void draw() override {
    if (box()) draw_box(box(), color());
    const int side = std::max(7, std::min(h() - 2, 13));
    const int bx = x() + 2, by = y() + (h() - side) / 2;
    fl_color(active_r() ? FL_WHITE : FL_BACKGROUND_COLOR);
    fl_rectf(bx, by, side, side);
    fl_color(fl_rgb_color(96, 96, 96));
    fl_rect(bx, by, side, side);
    if (value()) {
      fl_color(FL_BLACK);
      fl_line_style(FL_SOLID, 2);
      fl_line(bx + 3, by + side / 2, bx + side / 2 - 1, by + side - 4, bx + side - 3, by + 3);
      fl_line_style(0);
    }
    draw_label(bx + side + 4, y(), w() - side - 6, h());
    if (Fl::focus() == this) draw_focus();
  }
};

// A picture of a template (Bitmap control) that owns its image, so the image lives exactly as
// long as the widget that draws it, also through FLTK's deferred deletion of a closed dialog.
class PictureBox : public Fl_Box {
 public:
  PictureBox(int x, int y, int w, int h, const resources::Bitmap* bitmap) : Fl_Box(x, y, w, h) {
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return;
    picture_ = std::make_unique<Fl_RGB_Image>(bitmap->rgb.data(), bitmap->width, bitmap->height, 3);
    image(picture_.get());
    align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
  }

 private:
  std::unique_ptr<Fl_RGB_Image> picture_;
};

// The preview: the program's surface, drawn whole.
class PreviewBox : public Fl_Widget {
 public:
  PreviewBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  preview::Surface surface;
  void draw() override {
    fl_rectf(x(), y(), w(), h(), FL_BLACK);
    if (surface.width > 0 && surface.height > 0)
      fl_draw_image(surface.rgb.data(), x(), y(), std::min(surface.width, w()),
                    std::min(surface.height, h()), 3, surface.width * 3);
  }
};

// ---------------------------------------------------------------------------------------------
// Windows.

struct ControlRecord {
  resources::Control tmpl;
  Fl_Widget* widget = nullptr;
  int groupFirst = -1, groupLast = -1;  // radio run: indices into Win::controls
  std::vector<std::string> items;       // list boxes: the entries as given (code page 1257)
  std::string lastSet, lastSetUtf8;     // edit fields: text as set, to give it back unchanged
  rules::ProgressRange bar;             // progress bars
};

struct Win {
  WindowId id = kNoWindow;
  bool isMain = false, modal = false, ended = false;
  int result = -1;
  std::string name;
  Procedure procedure;
  Fl_Group* group = nullptr;  // child: a group in the main window; modal: its window
  std::vector<ControlRecord> controls;
  resources::MenuTemplate menu;  // main window
};

class MainWindow : public Fl_Double_Window {
 public:
  MainWindow(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
};

class ModalWindow : public Fl_Double_Window {
 public:
  ModalWindow(int w, int h) : Fl_Double_Window(w, h) {}
  WindowId id = kNoWindow;
  int handle(int event) override;
};

struct State {
  WindowId nextId = 1;
  std::map<WindowId, std::unique_ptr<Win>> windows;
  WindowId main = kNoWindow;
  MainWindow* mainWindow = nullptr;
  PreviewBox* preview = nullptr;
  bool quitting = false;
  int quitCode = 0;
};

State& state() {
  static State s;
  return s;
}

Win* findWin(WindowId id) {
  auto it = state().windows.find(id);
  return it == state().windows.end() ? nullptr : it->second.get();
}

ControlRecord* findControl(WindowId dialog, int controlId) {
  Win* w = findWin(dialog);
  if (!w || controlId == -1) return nullptr;
  for (ControlRecord& c : w->controls)
    if (c.tmpl.id == controlId) return &c;
  return nullptr;
}

void deliver(WindowId id, Event event) {
  Win* w = findWin(id);
  if (!w || w->ended || !w->procedure) return;
  Procedure procedure = w->procedure;  // the window may go while it runs
  procedure(id, event);
}

void killTimersOf(WindowId dialog);

// Removes a window from the table; its widgets are deleted once the current event is over.
void dropWindow(WindowId id) {
  auto it = state().windows.find(id);
  if (it == state().windows.end()) return;
  killTimersOf(id);
  Win* w = it->second.get();
  if (w->group) {
    w->group->hide();
    if (w->group->parent()) w->group->parent()->remove(w->group);
    Fl::delete_widget(w->group);
  }
  state().windows.erase(it);
  if (state().mainWindow) state().mainWindow->redraw();
}

intptr_t packIds(WindowId window, int controlId) {
  return (static_cast<intptr_t>(window) << 20) | (controlId & 0xFFFFF);
}

// Clicks on buttons, check boxes and radio buttons. The widget has already changed its own
// state (a check box toggled); radio buttons are settled here so that a run of them is one group
// and a second click keeps the button pressed.
void onControl(Fl_Widget*, void* data) {
  auto packed = reinterpret_cast<intptr_t>(data);
  WindowId window = static_cast<WindowId>(packed >> 20);
  int controlId = static_cast<int>(packed & 0xFFFFF);
  Win* w = findWin(window);
  if (!w || w->ended) return;
  for (std::size_t i = 0; i < w->controls.size(); ++i) {
    ControlRecord& c = w->controls[i];
    if (c.tmpl.id != controlId || c.groupFirst < 0) continue;
    for (int j = c.groupFirst; j <= c.groupLast; ++j)
      static_cast<Fl_Button*>(w->controls[j].widget)->value(static_cast<int>(j == int(i)));
    break;
  }
  deliver(window, {EventKind::Command, controlId});
}

using rules::isRadio;

// One-line labels whose text runs wider than its place take a smaller size (down to 8 pixels)
// rather than running into their neighbour, and the other one-line labels of the dialog take the
// same size: labels standing one above the other read as one column only in one font.
void fitLabels(Win& w, Fl_Font font) {
  auto oneLine = [](const ControlRecord& r) {
    return (r.tmpl.kind == ControlKind::Label || r.tmpl.kind == ControlKind::LabelRight) &&
           r.tmpl.rect.height <= 8 && r.widget && r.widget->label();
  };
  Fl_Fontsize size = kTextSize;
  for (const ControlRecord& r : w.controls) {
    if (!oneLine(r)) continue;
    for (; size > 8; --size) {
      fl_font(font, size);
      if (fl_width(r.widget->label()) <= r.widget->w()) break;
    }
  }
  for (ControlRecord& r : w.controls)
    if (oneLine(r)) r.widget->labelsize(size);
}

// Builds the controls of a template inside the current group, at (ox, oy) in pixels.
void buildControls(Win& w, const resources::DialogTemplate& t, int ox, int oy) {
  Fl_Font font = t.font.fixedPitch ? FL_COURIER : kFont;
  w.controls.resize(t.controls.size());
  for (std::size_t i = 0; i < t.controls.size(); ++i) {
    const resources::Control& c = t.controls[i];
    ControlRecord& r = w.controls[i];
    r.tmpl = c;
    int x = ox + duX(c.rect.x), y = oy + duY(c.rect.y);
    int cw = std::max(1, duX(c.rect.width)), ch = std::max(1, duY(c.rect.height));
    Fl_Widget* widget = nullptr;
    void* ids = reinterpret_cast<void*>(packIds(w.id, c.id));
    switch (c.kind) {
      case ControlKind::PushButton: {
        auto* b = new Fl_Button(x, y, cw, ch);
        b->align(FL_ALIGN_CENTER | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        b->callback(onControl, ids);
        widget = b;
        break;
      }
      case ControlKind::RadioPushButton: {
        auto* b = new Fl_Toggle_Button(x, y, cw, ch);
        b->align(FL_ALIGN_CENTER | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        // The chosen one stands out: pressed in, dark blue, its caption in white (the button
        // draws the caption in a colour that contrasts with the fill).
        b->down_box(FL_DOWN_BOX);
        b->selection_color(fl_rgb_color(40, 80, 150));
        b->callback(onControl, ids);
        widget = b;
        break;
      }
      case ControlKind::CheckBox: {
        auto* b = new SquareCheckBox(x, y, cw, ch);
        b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        b->callback(onControl, ids);
        widget = b;
        break;
      }
      case ControlKind::RadioButton: {
        auto* b = new Fl_Round_Button(x, y, cw, ch);
        b->type(FL_TOGGLE_BUTTON);
        b->callback(onControl, ids);
        widget = b;
        break;
      }
      case ControlKind::Edit: {
        Fl_Input* in = nullptr;
        if (c.centred)
          in = new CentredInput(x, y, cw, ch);
        else if (c.fitsWidth)
          in = new FitInput(x, y, cw, ch);
        else
          in = new OneLineInput(x, y, cw, ch);
        in->textfont(font);
        in->textsize(kTextSize);
        in->value(toUtf8(c.text).c_str());
        widget = in;
        break;
      }
      case ControlKind::ReadOnlyEdit: {
        auto* out = new Fl_Output(x, y, cw, ch);
        out->color(FL_BACKGROUND_COLOR);
        out->textfont(font);
        out->textsize(kTextSize);
        out->value(toUtf8(c.text).c_str());
        widget = out;
        break;
      }
      case ControlKind::Label:
      case ControlKind::LabelRight: {
        auto* b = new Fl_Box(x, y, cw, ch);
        // A one-line label is never broken up: a text a little wider than its place runs on
        // past the edge instead (to the left for right-aligned ones).
        Fl_Align wrap = c.rect.height > 8 ? FL_ALIGN_WRAP : 0;
        b->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | wrap |
                 (c.kind == ControlKind::Label ? FL_ALIGN_LEFT : FL_ALIGN_RIGHT));
        widget = b;
        break;
      }
      case ControlKind::GroupBox:
        widget = new GroupBox(x, y, cw, ch);
        break;
      case ControlKind::EtchedFrame:
        widget = new Fl_Box(FL_ENGRAVED_FRAME, x, y, cw, ch, nullptr);
        break;
      case ControlKind::EtchedLine:
        widget = new Fl_Box(FL_ENGRAVED_FRAME, x, y, cw, 2, nullptr);
        break;
      case ControlKind::ListBox:
      case ControlKind::FixedPitchListBox: {
        auto* b = new Fl_Hold_Browser(x, y, cw, ch);
        b->format_char(0);  // entries are shown as they are, '@' and all
        b->column_char(0);
        b->has_scrollbar(Fl_Browser_::VERTICAL);
        b->textfont(c.kind == ControlKind::FixedPitchListBox ? FL_COURIER : font);
        b->textsize(kTextSize);
        b->color(FL_WHITE);
        widget = b;
        break;
      }
      case ControlKind::ProgressBar: {
        auto* p = new Fl_Progress(x, y, cw, ch);
        p->minimum(0);
        p->maximum(100);
        p->value(0);
        p->selection_color(fl_rgb_color(0, 120, 215));
        widget = p;
        break;
      }
      case ControlKind::Bitmap: {
        widget = new PictureBox(x, y, cw, ch, c.bitmap);
        break;
      }
    }
    widget->labelfont(font);
    widget->labelsize(kTextSize);
    if (c.kind != ControlKind::Edit && c.kind != ControlKind::ReadOnlyEdit &&
        c.kind != ControlKind::Bitmap && !c.text.empty())
      widget->copy_label(labelText(c.text).c_str());
    r.widget = widget;
    rules::Group group = rules::radioGroupOf(t.controls, i);
    r.groupFirst = group.first;
    r.groupLast = group.last;
  }
  fitLabels(w, font);
}

// Enter presses the focused push button, or else gives the dialog's OK command (as on
// Windows); Escape and the close box give its Cancel command.
int ModalWindow::handle(int event) {
  if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    const ControlRecord* focused = nullptr;
    if (Win* w = findWin(id))
      for (const ControlRecord& r : w->controls)
        if (r.widget && r.widget == Fl::focus()) focused = &r;
    const int command = rules::enterCommand(focused ? &focused->tmpl : nullptr);
    if (focused && command == focused->tmpl.id)
      focused->widget->do_callback();  // what a click on it does
    else
      deliver(id, {EventKind::Command, command});
    return 1;
  }
  return Fl_Double_Window::handle(event);
}

void onModalClose(Fl_Widget*, void* data) {
  deliver(static_cast<WindowId>(reinterpret_cast<intptr_t>(data)),
          {EventKind::Command, resources::kIdCancel});
}

// The close box asks the program (it may have unsaved work); the window stays until it quits.
void onMainClose(Fl_Widget*, void*) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;  // not a close
  deliver(state().main, {EventKind::Command, resources::kIdCancel});
}

void onMenu(Fl_Widget*, void* data) {
  int id = static_cast<int>(reinterpret_cast<intptr_t>(data));
  Win* w = findWin(state().main);
  if (w && rules::menuItemEnabled(w->menu, id)) deliver(w->id, {EventKind::Command, id});
}

// Escapes the characters that Fl_Menu_::add reads as structure.
std::string menuText(std::string_view cp1257) {
  std::string out;
  for (char c : toUtf8(cp1257)) {
    if (c == '/' || c == '\\' || c == '&' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

void fillMenu(Fl_Menu_Bar* bar, const resources::MenuPopup& popup) {
  std::string top = menuText(popup.text);
  for (std::size_t i = 0; i < popup.items.size(); ++i) {
    const resources::MenuItem& item = popup.items[i];
    if (item.separator) continue;
    int flags = 0;
    if (i + 1 < popup.items.size() && popup.items[i + 1].separator) flags |= FL_MENU_DIVIDER;
    bar->add((top + "/" + menuText(item.text)).c_str(), 0, onMenu,
             reinterpret_cast<void*>(static_cast<intptr_t>(item.id)), flags);
  }
}

// ---------------------------------------------------------------------------------------------
// Timers: one FLTK timeout per timer, found again through a token so that a timer killed or
// replaced from inside its own tick is never touched afterwards.

struct TimerRecord {
  WindowId dialog = kNoWindow;  // kNoWindow: a thread timer
  int id = 0;
  double period = 0.001;
  std::function<void()> callback;
};

std::map<std::uintptr_t, TimerRecord>& timers() {
  static std::map<std::uintptr_t, TimerRecord> t;
  return t;
}
std::uintptr_t gNextToken = 1;

void onTimer(void* data) {
  auto token = reinterpret_cast<std::uintptr_t>(data);
  auto it = timers().find(token);
  if (it == timers().end()) return;
  // Schedule the next tick first: a handler that opens a message box runs a nested loop in
  // which the following ticks must still come.
  Fl::repeat_timeout(it->second.period, onTimer, data);
  if (it->second.dialog == kNoWindow) {
    auto callback = it->second.callback;
    if (callback) callback();
  } else {
    deliver(it->second.dialog, {EventKind::Timer, it->second.id});
  }
}

void killTimer(WindowId dialog, int id) {
  for (auto it = timers().begin(); it != timers().end(); ++it)
    if (it->second.dialog == dialog && it->second.id == id) {
      Fl::remove_timeout(onTimer, reinterpret_cast<void*>(it->first));
      timers().erase(it);
      return;
    }
}

void killTimersOf(WindowId dialog) {
  for (auto it = timers().begin(); it != timers().end();) {
    if (it->second.dialog == dialog) {
      Fl::remove_timeout(onTimer, reinterpret_cast<void*>(it->first));
      it = timers().erase(it);
    } else {
      ++it;
    }
  }
}

void setTimer(WindowId dialog, int id, int periodMs, std::function<void()> callback) {
  killTimer(dialog, id);
  std::uintptr_t token = gNextToken++;
  TimerRecord r;
  r.dialog = dialog;
  r.id = id;
  r.period = std::max(1, periodMs) / 1000.0;
  r.callback = std::move(callback);
  timers()[token] = std::move(r);
  Fl::add_timeout(timers()[token].period, onTimer, reinterpret_cast<void*>(token));
}

// Runs the event loop until `done` says so or the program quits.
template <typename Done>
void waitUntil(Done done) {
  while (!done() && !state().quitting) {
    if (Fl::wait(0.5) < 0) break;
  }
}

// FLTK ends the program through Fl::fatal when it cannot reach a display. Say what that means
// for this program in one line, and end it before anything is saved.
[[noreturn]] void fatalWithoutDisplay(const char* format, ...) {
  char reason[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  std::fprintf(stderr,
               "nelvik: %s: the window needs a graphical display "
               "(nelvik-cli play SCRIPT shows a script in the terminal)\n",
               reason);
  std::exit(1);
}

void centre(Fl_Window* w) {
  w->position((Fl::w() - w->w()) / 2, (Fl::h() - w->h()) / 2);
}

// Centred over the main window (on the screen when there is none), kept on the screen.
void centreOverMain(Fl_Window* w) {
  Fl_Window* main = state().mainWindow;
  if (!main || !main->shown()) return centre(w);
  int x = main->x() + (main->w() - w->w()) / 2, y = main->y() + (main->h() - w->h()) / 2;
  w->position(std::clamp(x, 0, std::max(0, Fl::w() - w->w())),
              std::clamp(y, 0, std::max(0, Fl::h() - w->h())));
}

void estonianChooserLabels() {
  static bool done = false;
  if (done) return;
  done = true;
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);  // the GTK chooser stops FLTK's timers
  // FLTK keeps the pointers: the UTF-8 texts live as long as the program. A deque never moves
  // its elements when it grows, so each pointer stays valid.
  static std::deque<std::string> texts;
  const auto utf8 = [](const char* cp1257) { return texts.emplace_back(toUtf8(cp1257)).c_str(); };
  fl_ok = utf8(resources::kButtonOk);
  fl_cancel = utf8(resources::kButtonCancel);
  fl_yes = utf8(resources::kButtonYes);
  fl_no = utf8(resources::kButtonNo);
  fl_close = utf8(resources::kButtonClose);
  Fl_File_Chooser::filename_label = utf8(resources::kChooserFileName);
  Fl_File_Chooser::show_label = utf8(resources::kChooserShow);
  Fl_File_Chooser::all_files_label = utf8(resources::kChooserAllFiles);
  Fl_File_Chooser::custom_filter_label = utf8(resources::kChooserCustomFilter);
  Fl_File_Chooser::favorites_label = utf8(resources::kChooserFavorites);
  Fl_File_Chooser::add_favorites_label = utf8(resources::kChooserAddFavorites);
  Fl_File_Chooser::manage_favorites_label = utf8(resources::kChooserManageFavorites);
  Fl_File_Chooser::filesystems_label = utf8(resources::kChooserFileSystems);
  Fl_File_Chooser::new_directory_label = utf8(resources::kChooserNewFolder);
  Fl_File_Chooser::new_directory_tooltip = utf8(resources::kChooserNewFolderTip);
  Fl_File_Chooser::preview_label = utf8(resources::kChooserPreview);
  Fl_File_Chooser::save_label = utf8(resources::kChooserSave);
  Fl_File_Chooser::hidden_label = utf8(resources::kChooserHidden);
  Fl_File_Chooser::existing_file_label = utf8(resources::kFileNotFound);
}

}  // namespace

// ================================ platform/ui.h ================================================

WindowId createMainWindow(std::string_view title, int width, int height,
                          const resources::MenuTemplate& menu, Procedure procedure) {
  State& s = state();
  Fl::scheme("gtk+");
  Fl::fatal = fatalWithoutDisplay;
  Fl::visual(FL_DOUBLE | FL_RGB);
  fl_open_display();
  measureBaseUnits();
  estonianChooserLabels();

  auto w = std::make_unique<Win>();
  w->id = s.nextId++;
  w->isMain = true;
  w->menu = menu;
  w->procedure = std::move(procedure);

  auto* window = new MainWindow(width, height, nullptr);
  window->copy_label(toUtf8(title).c_str());
  window->color(FL_BLACK);
  window->box(FL_FLAT_BOX);
  window->callback(onMainClose);
  window->begin();
  // The menu bar: every popup on the left but those marked for the right end, which get a bar
  // of their own there.
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  int rightWidth = 0;
  for (const auto& popup : menu.popups)
    if (popup.rightEnd) rightWidth += static_cast<int>(fl_width(toUtf8(popup.text).c_str())) + 20;
  auto* left = new Fl_Menu_Bar(0, 0, width - rightWidth, kMenuHeight);
  Fl_Menu_Bar* right =
      rightWidth > 0 ? new Fl_Menu_Bar(width - rightWidth, 0, rightWidth, kMenuHeight) : nullptr;
  for (Fl_Menu_Bar* bar : {left, right})
    if (bar) bar->box(FL_FLAT_BOX);  // one flat bar across the window, as menu bars are
  for (const auto& popup : menu.popups) fillMenu(popup.rightEnd && right ? right : left, popup);
  s.preview = new PreviewBox(0, kMenuHeight, preview::kPreviewWidth, preview::kPreviewHeight);
  window->end();
  window->resizable(nullptr);
  centre(window);
  s.mainWindow = window;
  s.main = w->id;
  WindowId id = w->id;
  s.windows[id] = std::move(w);
  // The program's icon, the one the Windows program carries (FLTK copies the images).
  const std::vector<std::uint8_t> small = resources::iconPixels(32),
                                  large = resources::iconPixels(64);
  const Fl_RGB_Image smallIcon(small.data(), 32, 32, 4), largeIcon(large.data(), 64, 64, 4);
  const Fl_RGB_Image* icons[] = {&smallIcon, &largeIcon};
  window->icons(icons, 2);
  window->show();
  deliver(id, {EventKind::Initialise, 0});
  return id;
}

WindowId createChildDialog(const resources::DialogTemplate& dialog, WindowId parent,
                           Procedure procedure) {
  State& s = state();
  (void)parent;  // every child dialog lives in the main window
  if (!s.mainWindow) return kNoWindow;
  auto w = std::make_unique<Win>();
  w->id = s.nextId++;
  w->name = dialog.name;
  w->procedure = std::move(procedure);
  int x = duX(dialog.rect.x), y = kMenuHeight + duY(dialog.rect.y);
  s.mainWindow->begin();
  auto* group = new DialogGroup(x, y, duX(dialog.rect.width), duY(dialog.rect.height));
  group->box(FL_FLAT_BOX);
  group->color(FL_BACKGROUND_COLOR);
  buildControls(*w, dialog, x, y);
  group->end();
  s.mainWindow->end();
  // Child dialogs stack by their top edge: one lower on the window lies over those above it. The
  // panels overlap the top of the command list window, whose buttons must stay whole and usable
  // also for the first panel, which is made before the command list window.
  int at = s.mainWindow->children();
  for (int i = s.mainWindow->find(s.preview) + 1; i < s.mainWindow->children(); ++i)
    if (s.mainWindow->child(i) != group && s.mainWindow->child(i)->y() > group->y()) {
      at = i;
      break;
    }
  s.mainWindow->insert(*group, at);
  w->group = group;
  WindowId id = w->id;
  s.windows[id] = std::move(w);
  group->redraw();
  deliver(id, {EventKind::Initialise, 0});
  return id;
}

void destroyDialog(WindowId dialog) {
  Win* w = findWin(dialog);
  if (!w || w->isMain) return;
  if (w->modal) {
    w->ended = true;  // runModal takes it down
    killTimersOf(dialog);
    return;
  }
  dropWindow(dialog);
}

int runModal(const resources::DialogTemplate& dialog, WindowId owner, Procedure procedure) {
  (void)owner;
  State& s = state();
  auto w = std::make_unique<Win>();
  w->id = s.nextId++;
  w->name = dialog.name;
  w->modal = true;
  w->procedure = std::move(procedure);
  Fl_Group::current(nullptr);  // a top-level window, whatever group a caller left open
  auto* window = new ModalWindow(duX(dialog.rect.width), duY(dialog.rect.height));
  window->id = w->id;
  window->copy_label(toUtf8(dialog.title).c_str());
  window->callback(onModalClose, reinterpret_cast<void*>(static_cast<intptr_t>(w->id)));
  buildControls(*w, dialog, 0, 0);
  window->end();
  window->set_modal();
  centre(window);
  w->group = window;
  WindowId id = w->id;
  s.windows[id] = std::move(w);
  deliver(id, {EventKind::Initialise, 0});
  Win* live = findWin(id);
  if (live && !live->ended) {
    window->show();
    waitUntil([&] {
      Win* x = findWin(id);
      return !x || x->ended;
    });
  }
  live = findWin(id);
  int result = live ? live->result : -1;
  dropWindow(id);
  return result;
}

void endDialog(WindowId dialog, int result) {
  Win* w = findWin(dialog);
  if (!w || w->isMain || w->ended) return;  // the first result stands, as on Windows
  w->result = result;
  if (w->modal) {
    w->ended = true;
    killTimersOf(dialog);
  } else {
    dropWindow(dialog);
  }
}

std::string getText(WindowId dialog, int controlId) {
  ControlRecord* c = findControl(dialog, controlId);
  if (!c) return {};
  if (auto* in = dynamic_cast<Fl_Input_*>(c->widget)) {
    std::string now = in->value();
    return now == c->lastSetUtf8 && !c->lastSetUtf8.empty() ? c->lastSet : fromUtf8(now);
  }
  if (c->widget->label() == nullptr) return {};
  std::string text = c->widget->label(), plain;  // undo the '@' doubling of labelText
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == '@') ++i;
  }
  return fromUtf8(plain);
}

void setText(WindowId dialog, int controlId, std::string_view text) {
  ControlRecord* c = findControl(dialog, controlId);
  if (!c) return;
  if (auto* in = dynamic_cast<Fl_Input_*>(c->widget)) {
    c->lastSet = rules::oneLineText(text);
    c->lastSetUtf8 = toUtf8(c->lastSet);
    in->value(c->lastSetUtf8.c_str());
    in->redraw();
    return;
  }
  c->widget->copy_label(labelText(text).c_str());
  if (c->widget->parent()) c->widget->parent()->redraw();
}

bool isChecked(WindowId dialog, int controlId) {
  ControlRecord* c = findControl(dialog, controlId);
  auto* b = c && rules::isCheckable(c->tmpl.kind) ? dynamic_cast<Fl_Button*>(c->widget) : nullptr;
  return b && b->value() != 0;
}

void setChecked(WindowId dialog, int controlId, bool checked) {
  ControlRecord* c = findControl(dialog, controlId);
  if (auto* b =
          c && rules::isCheckable(c->tmpl.kind) ? dynamic_cast<Fl_Button*>(c->widget) : nullptr)
    b->value(static_cast<int>(checked));
}

void checkRadioButton(WindowId dialog, int firstId, int lastId, int checkedId) {
  Win* w = findWin(dialog);
  if (!w) return;
  for (ControlRecord& c : w->controls)
    if (c.tmpl.id >= firstId && c.tmpl.id <= lastId && rules::isCheckable(c.tmpl.kind))
      if (auto* b = dynamic_cast<Fl_Button*>(c.widget))
        b->value(static_cast<int>(c.tmpl.id == checkedId));
}

namespace {
Fl_Hold_Browser* browser(ControlRecord* c) {
  return c ? dynamic_cast<Fl_Hold_Browser*>(c->widget) : nullptr;
}

// Sets the selection (-1: none) and has the whole list drawn again: an insert or delete moves
// lines, changes the selection and may bring or take away the scroll bar at once, and the list
// is small enough to draw whole.
void showSelection(Fl_Hold_Browser* b, int index) {
  if (index < 0)
    b->deselect();
  else
    b->select(index + 1);
  b->redraw();
}
}  // namespace

int listAdd(WindowId dialog, int listId, std::string_view text) {
  return listInsert(dialog, listId, -1, text);
}

int listInsert(WindowId dialog, int listId, int index, std::string_view text) {
  ControlRecord* c = findControl(dialog, listId);
  Fl_Hold_Browser* b = browser(c);
  if (!b) return -1;
  int selection = listSelection(dialog, listId);
  index = rules::insertPosition(static_cast<int>(c->items.size()), index);
  c->items.insert(c->items.begin() + index, std::string(text));
  b->insert(index + 1, toUtf8(text).c_str());  // lines count from 1
  showSelection(b, rules::selectionAfterInsert(selection, index));
  return index;
}

void listDelete(WindowId dialog, int listId, int index) {
  ControlRecord* c = findControl(dialog, listId);
  Fl_Hold_Browser* b = browser(c);
  if (!b || index < 0 || index >= static_cast<int>(c->items.size())) return;
  int selection = listSelection(dialog, listId);
  c->items.erase(c->items.begin() + index);
  b->remove(index + 1);
  showSelection(b, rules::selectionAfterDelete(selection, index));
}

void listClear(WindowId dialog, int listId) {
  ControlRecord* c = findControl(dialog, listId);
  if (Fl_Hold_Browser* b = browser(c)) {
    c->items.clear();
    b->clear();
    b->redraw();
  }
}

int listCount(WindowId dialog, int listId) {
  ControlRecord* c = findControl(dialog, listId);
  return browser(c) ? static_cast<int>(c->items.size()) : 0;
}

std::string listText(WindowId dialog, int listId, int index) {
  ControlRecord* c = findControl(dialog, listId);
  if (!browser(c) || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index];
}

int listSelection(WindowId dialog, int listId) {
  Fl_Hold_Browser* b = browser(findControl(dialog, listId));
  return b ? b->value() - 1 : -1;
}

void listSelect(WindowId dialog, int listId, int index) {
  ControlRecord* c = findControl(dialog, listId);
  Fl_Hold_Browser* b = browser(c);
  if (!b) return;
  index = rules::selectionFor(static_cast<int>(c->items.size()), index);
  showSelection(b, index);
  if (index >= 0 && !b->displayed(index + 1)) b->bottomline(index + 1);
}

namespace {
void showProgress(ControlRecord* c) {
  if (auto* p = dynamic_cast<Fl_Progress*>(c->widget)) {
    // An empty range (minimum = maximum) holds only its maximum: a full bar.
    const bool empty = c->bar.maximum == c->bar.minimum;
    p->minimum(static_cast<float>(empty ? 0 : c->bar.minimum));
    p->maximum(static_cast<float>(empty ? 1 : c->bar.maximum));
    p->value(static_cast<float>(empty ? 1 : c->bar.position));
  }
}
}  // namespace

void progressSetRange(WindowId dialog, int barId, int minimum, int maximum) {
  ControlRecord* c = findControl(dialog, barId);
  if (!c) return;
  c->bar.setRange(minimum, maximum);
  showProgress(c);
}

void progressSetPosition(WindowId dialog, int barId, int position) {
  ControlRecord* c = findControl(dialog, barId);
  if (!c) return;
  c->bar.setPosition(position);
  showProgress(c);
}

void progressStep(WindowId dialog, int barId) {
  ControlRecord* c = findControl(dialog, barId);
  if (!c) return;
  c->bar.step();
  showProgress(c);
}

void setDialogTimer(WindowId dialog, int timerId, int periodMs) {
  Win* w = findWin(dialog);
  if (!w || w->ended) return;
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

// ---------------------------------------------------------------------------------------------
// Message boxes: a small modal window of our own, so that the caption, the Estonian buttons and
// the icon are as asked and the event loop (with every timer) keeps running while it is open.

Answer messageBox(WindowId owner, std::string_view text, std::string_view caption, Buttons buttons,
                  Icon icon) {
  (void)owner;
  fl_open_display();
  std::string body = labelText(text);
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
  Fl_Double_Window window(width, height);
  window.copy_label(toUtf8(caption.empty() ? resources::kMessageCaption : caption).c_str());
  if (icon != Icon::None) {
    static const struct {
      Icon icon;
      const char* glyph;
      Fl_Color colour;
    } kIcons[] = {{Icon::Exclamation, "!", fl_rgb_color(230, 160, 0)},
                  {Icon::Question, "?", fl_rgb_color(0, 90, 200)},
                  {Icon::Error, "X", fl_rgb_color(200, 0, 0)},
                  {Icon::Information, "i", fl_rgb_color(0, 90, 200)}};
    for (const auto& k : kIcons)
      if (k.icon == icon) {
        auto* box = new Fl_Box(FL_OVAL_BOX, 15, 15, 40, 40, k.glyph);
        box->color(k.colour);
        box->labelcolor(FL_WHITE);
        box->labelfont(FL_HELVETICA_BOLD);
        box->labelsize(26);
      }
  }
  auto* message = new Fl_Box(20 + iconW, 15, tw, std::max(th, 40));
  message->copy_label(body.c_str());
  message->labelfont(kFont);
  message->labelsize(14);
  message->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
  Answer answer = rules::closedAnswer(buttons);  // closing the box
  bool done = false;
  struct Choice {
    Answer* answer;
    bool* done;
    Answer value;
  };
  auto press = [](Fl_Widget*, void* data) {
    auto* c = static_cast<Choice*>(data);
    *c->answer = c->value;
    *c->done = true;
  };
  Choice ok{&answer, &done, Answer::Ok}, yes{&answer, &done, Answer::Yes},
      no{&answer, &done, Answer::No}, cancel{&answer, &done, Answer::Cancel};
  int by = height - 40;
  if (buttons == Buttons::Ok) {
    auto* b = new Fl_Button(width / 2 - 45, by, 90, 28);
    b->copy_label(toUtf8(resources::kButtonOk).c_str());
    b->callback(press, &ok);
    b->shortcut(FL_Enter);
  } else {
    const bool withCancel = buttons == Buttons::YesNoCancel;
    const int left = width / 2 - (withCancel ? 145 : 95);
    auto* y = new Fl_Button(left, by, 90, 28);
    y->copy_label(toUtf8(resources::kButtonYes).c_str());
    y->callback(press, &yes);
    y->shortcut(FL_Enter);
    auto* n = new Fl_Button(left + 100, by, 90, 28);
    n->copy_label(toUtf8(resources::kButtonNo).c_str());
    n->callback(press, &no);
    if (withCancel) {
      auto* c = new Fl_Button(left + 200, by, 90, 28);
      c->copy_label(toUtf8(resources::kButtonCancel).c_str());
      c->callback(press, &cancel);
    }
  }
  window.end();
  Choice closed{&answer, &done, answer};
  window.callback(press, &closed);  // the close box and Escape
  window.set_modal();
  centre(&window);
  window.show();
  // Unlike a dialog, a message box waits for its answer also once the program is quitting: the
  // last message of a run (the settings could not be saved) comes after the loop has ended.
  while (!done && Fl::wait(0.5) >= 0) {
  }
  window.hide();
  return answer;
}

// ---------------------------------------------------------------------------------------------
// File dialogs: FLTK's own chooser (it keeps the timers running).

namespace {

// The chooser's name field, or nullptr.
Fl_File_Input* nameField(Fl_Group* group) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* child = group->child(i);
    if (auto* field = dynamic_cast<Fl_File_Input*>(child)) return field;
    if (Fl_Group* inner = child->as_group())
      if (Fl_File_Input* field = nameField(inner)) return field;
  }
  return nullptr;
}

// The chooser opens with the folder's path selected in its name field. A name typed at once
// would replace it with a name relative to nothing, which the chooser's completion turns back
// into the folder's path at every key ("FOLDER/sFOLDER/u..."). So the path stays, ends in a
// separator, and the cursor waits after it: what the user types is the name in that folder.
void typeAfterFolder(Fl_File_Chooser& chooser, const std::string& folder) {
  Fl_File_Input* field = nameField(chooser.newButton->window());
  if (!field) return;
  std::string start = folder;
  if (start.empty() || start.back() != '/') start += '/';
  field->value(start.c_str());
  const int end = field->size();
  field->position(end, end);
  field->take_focus();
}

// The chooser's filter for a pattern of several names ("*.ttf;*.otf", as Windows takes it):
// FLTK writes the alternatives in braces ("*.{ttf,otf}").
std::string chooserFilter(const std::string& pattern) {
  if (pattern.find(';') == std::string::npos) return pattern;
  std::string out = "*.{";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pattern.find(';', start);
    const std::string part = pattern.substr(start, end - start);
    if (part.rfind("*.", 0) != 0) return pattern;
    out += part.substr(2);
    if (end == std::string::npos) break;
    out += ',';
    start = end + 1;
  }
  return out + "}";
}

std::optional<std::string> chooseFile(bool save, WindowId owner, const FileDialogOptions& o) {
  fl_open_display();
  estonianChooserLabels();
  std::string title = toUtf8(o.title);
  std::string folder = std::filesystem::current_path().string();
  rules::FileDialogSteps steps;
  steps.choose = [&]() -> std::optional<std::string> {
    const std::string filter = chooserFilter(o.pattern);
    Fl_File_Chooser chooser(folder.c_str(), filter.c_str(),
                            save ? Fl_File_Chooser::CREATE : Fl_File_Chooser::SINGLE,
                            title.c_str());
    chooser.show();
    // Over the main window, where the user is looking: the chooser itself places its window at
    // the mouse pointer (the screen's corner when the pointer is there).
    centreOverMain(chooser.newButton->window());
    typeAfterFolder(chooser, folder);
    while (chooser.shown() && Fl::wait(0.5) >= 0) {
    }
    const char* picked = chooser.value();
    if (!picked) return std::nullopt;  // cancelled
    return std::string(picked);
  };
  steps.ask = [&](const std::string& text, bool yesNo) {
    const Answer answer =
        messageBox(owner, text, o.title, yesNo ? Buttons::YesNo : Buttons::Ok, Icon::Exclamation);
    return !yesNo || answer == Answer::Yes;
  };
  steps.shown = [](const std::string& path) { return fromUtf8(path); };
  return rules::runFileDialog(save, o.defaultExtension, steps);
}

}  // namespace

std::optional<std::string> openFileDialog(WindowId owner, const FileDialogOptions& options) {
  return chooseFile(false, owner, options);
}

std::optional<std::string> saveFileDialog(WindowId owner, const FileDialogOptions& options) {
  return chooseFile(true, owner, options);
}

void showPreview(WindowId mainWindow, const preview::Surface& surface) {
  (void)mainWindow;
  State& s = state();
  if (!s.preview) return;
  s.preview->surface = surface;
  s.preview->redraw();
}

int runMessageLoop() {
  State& s = state();
  while (!s.quitting) {
    if (!s.mainWindow || !s.mainWindow->shown()) break;
    if (Fl::wait(0.5) < 0) break;
  }
  // Close every window: the program ends once this returns.
  while (Fl_Window* w = Fl::first_window()) w->hide();
  return s.quitCode;
}

void quit(int code) {
  State& s = state();
  if (s.quitting) return;
  s.quitting = true;
  s.quitCode = code;
}

}  // namespace nelvik::platform::ui

namespace nelvik::platform::fltk {

Fl_Widget* widgetOf(ui::WindowId dialog, int controlId) {
  ui::ControlRecord* c = ui::findControl(dialog, controlId);
  ui::Win* w = ui::findWin(dialog);
  return c && w && !w->ended ? c->widget : nullptr;
}

ui::WindowId topModalDialog() {
  for (auto it = ui::state().windows.rbegin(); it != ui::state().windows.rend(); ++it)
    if (it->second->modal && !it->second->ended && it->second->group &&
        it->second->group->visible())
      return it->first;
  return ui::kNoWindow;
}

}  // namespace nelvik::platform::fltk

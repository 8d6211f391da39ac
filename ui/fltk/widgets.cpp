/*
 * Draws and handles events for the backend's own widgets. GroupBox draws an engraved frame with
 * its title set into the top edge. The input classes keep their text on one line, tell the core
 * whether it still fits code page 1257, and FitInput and CentredInput add a width limit and
 * centring. DialogGroup, MainWindow and ModalWindow pass Tab, Enter and close requests to the core
 * by window id, and keep stacked child dialogs drawn in order.
 */
#include "ui/fltk/widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "ui/rules.h"

namespace nelvik::ui::fltk_backend {

void GroupBox::draw() {
  fl_font(labelfont(), labelsize());
  int half = fl_height() / 2;
  // The frame starts half a text line down, so the title sits centred on its top edge.
  fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
  const char* text = label();
  if (!text || !*text) return;
  int tw = 0, th = 0;
  fl_measure(text, tw, th, 0);
  fl_color(parent() ? parent()->color() : FL_BACKGROUND_COLOR);
  // A strip in the parent's colour erases the frame under the title, leaving 2 pixels on each side
  // of the text drawn at x + 8.
  fl_rectf(x() + 6, y(), tw + 4, fl_height());
  fl_color(labelcolor());
  fl_draw(text, x() + 8, y() + fl_height() - fl_descent());
}

int OneLineInput::handle(int event) {
  // Returning 1 keeps Fl_Input from also using the Tab.
  if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab && tabAcrossDialogs(this)) return 1;
  if (event == FL_PASTE) {
    // Pasted text is made one line first, then replaces the selection between position and mark.
    const std::string line = rules::oneLineText(
        std::string_view(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
    const int result = replace(Fl_Input::position(), Fl_Input::mark(), line.c_str(),
                               static_cast<int>(line.size()));
    tellWhetherKept();
    return result;
  }
  const int result = Fl_Input::handle(event);
  // Typed keys may still insert a line break or tab, so the text is cleaned after every keystroke.
  if (event == FL_KEYBOARD) keepOneLine();
  if (event == FL_KEYBOARD && result) tellWhetherKept();
  return result;
}

void OneLineInput::tellWhetherKept() {
  bool whole = true;
  // The conversion clears `whole` when a character has no code page 1257 form.
  platform::utf8ToCp1257(std::string_view(value(), static_cast<std::size_t>(size())), &whole);
  core::textTyped(whole);
}

void OneLineInput::keepOneLine() {
  const std::string_view now(value(), static_cast<std::size_t>(size()));
  // Length 4, so that the NUL is among the characters searched for.
  if (now.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos) return;
  const std::string line = rules::oneLineText(now);
  // The cursor goes to the cleaned length of the text before it, so it stays behind the same
  // character.
  const std::size_t before =
      rules::oneLineText(now.substr(0, static_cast<std::size_t>(Fl_Input::position()))).size();
  value(line.c_str(), static_cast<int>(line.size()));
  const int cursor = static_cast<int>(std::min(before, line.size()));
  Fl_Input::position(cursor, cursor);
}

int FitInput::handle(int event) {
  if (event != FL_KEYBOARD && event != FL_PASTE) return OneLineInput::handle(event);
  std::string before = value();
  int position = Fl_Input::position(), mark = Fl_Input::mark();
  int result = OneLineInput::handle(event);
  fl_font(textfont(), textsize());
  // An edit that makes the text wider than the inside less 6 pixels is undone, with the old
  // selection restored.
  if (fl_width(value()) > w() - Fl::box_dw(box()) - 6) {
    value(before.c_str());
    Fl_Input::position(position, mark);
  }
  return result;
}

void CentredInput::draw() {
  Fl_Boxtype b = box();
  if (damage() & FL_DAMAGE_ALL) draw_box(b, color());
  int p = pad();
  drawtext(x() + Fl::box_dx(b) + p, y() + Fl::box_dy(b), w() - Fl::box_dw(b) - 2 * p,
           h() - Fl::box_dh(b));
}

int CentredInput::handle(int event) {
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

int CentredInput::pad() {
  fl_font(textfont(), textsize());
  int inner = w() - Fl::box_dw(box());
  int text = static_cast<int>(fl_width(value())) + 4;  // and room for the cursor
  // Inner 100 and a text 36 wide give (100 - 40) / 2 = 30 on each side; text wider than the inside
  // gives 0.
  return std::max(0, (inner - text) / 2);
}

void DialogGroup::draw() {
  // Only child damage means the siblings above were not redrawn; those that overlap this group are
  // marked, so they are drawn again over it.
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

void SquareCheckBox::draw() {
  if (box()) draw_box(box(), color());
  // The side stays between 7 and 13: h = 20 gives 13, h = 6 gives 7.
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

PictureBox::PictureBox(int x, int y, int w, int h, const resources::Bitmap* bitmap)
    : Fl_Box(x, y, w, h) {
  // Without a usable bitmap the box stays empty; picture_ owns the image the box shows.
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return;
  picture_ = std::make_unique<Fl_RGB_Image>(bitmap->rgb.data(), bitmap->width, bitmap->height, 3);
  image(picture_.get());
  align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
}

void PreviewBox::draw() {
  fl_rectf(x(), y(), w(), h(), FL_BLACK);
  // The row stride is the surface's full width, so a surface larger than the box is cropped rather
  // than skewed.
  if (surface.width > 0 && surface.height > 0)
    fl_draw_image(surface.rgb.data(), x(), y(), std::min(surface.width, w()),
                  std::min(surface.height, h()), 3, surface.width * 3);
}

namespace {

bool isEnter(int event) {
  return event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter);
}

}  // namespace

bool tabAcrossDialogs(Fl_Widget* focused) {
  // Only a Tab without Ctrl, Alt or Meta, with a DialogGroup among the widget's ancestors, goes to
  // the core.
  if (!Fl::event_state(FL_CTRL | FL_ALT | FL_META))
    for (Fl_Widget* w = focused->parent(); w; w = w->parent())
      if (dynamic_cast<DialogGroup*>(w)) {
        core::tabPressed(Fl::event_state(FL_SHIFT) != 0);
        return true;
      }
  return false;
}

MainWindow::MainWindow(WindowId id, int w, int h) : Fl_Double_Window(w, h), id_(id) {
  callback(onClose);
}

int MainWindow::handle(int event) {
  // Enter goes to the nearest dialog group above the focused widget; without one, the window
  // handles it as usual.
  if (isEnter(event))
    for (Fl_Widget* w = Fl::focus(); w && w != this; w = w->parent())
      if (auto* dialog = dynamic_cast<DialogGroup*>(w)) {
        core::enterPressed(dialog->id());
        return 1;
      }
  return Fl_Double_Window::handle(event);
}

void MainWindow::draw() {
  // Black above the highest visible dialog and background colour below; with no visible dialog the
  // whole window is black.
  if (damage() & ~FL_DAMAGE_CHILD) {
    int top = h();
    for (int i = 0; i < children(); ++i)
      if (auto* dialog = dynamic_cast<DialogGroup*>(child(i)); dialog && dialog->visible())
        top = std::min(top, dialog->y());
    fl_rectf(0, 0, w(), top, FL_BLACK);
    fl_rectf(0, top, w(), h() - top, FL_BACKGROUND_COLOR);
  }
  draw_children();
}

void MainWindow::onClose(Fl_Widget* widget, void*) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;  // not a close
  core::closeRequested(static_cast<MainWindow*>(widget)->id_);
}

ModalWindow::ModalWindow(WindowId id, int w, int h) : Fl_Double_Window(w, h), id_(id) {
  callback(onClose);
}

int ModalWindow::handle(int event) {
  if (isEnter(event)) {
    core::enterPressed(id_);
    return 1;
  }
  return Fl_Double_Window::handle(event);
}

void ModalWindow::onClose(Fl_Widget* widget, void*) {
  // Unlike the main window, Escape also reaches the core here as a close request.
  core::closeRequested(static_cast<ModalWindow*>(widget)->id_);
}

}  // namespace nelvik::ui::fltk_backend

// Control texts, check state, list boxes and progress bars on FLTK's widgets. The core has
// checked the window, the control and its kind, and applies the rules (one-line fields, radio
// groups, where a list's selection goes, the progress range); this reads and sets the widgets.
#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Progress.H>

namespace nelvik::ui::toolkit {

namespace {

NativeControl& control(Native& n, int index) {
  return n.controls[static_cast<std::size_t>(index)];
}

Fl_Hold_Browser* browser(Native& n, int index) {
  return dynamic_cast<Fl_Hold_Browser*>(control(n, index).widget);
}

// Sets the selection (-1: none) and has the whole list drawn again: an insert or delete moves
// lines, changes the selection and may bring or take away the scroll bar at once, and the list
// is small enough to draw whole.
void showSelection(Fl_Hold_Browser* b, int selection) {
  if (selection < 0)
    b->deselect();
  else
    b->select(selection + 1);  // lines count from 1
  b->redraw();
}

}  // namespace

std::string text(Native& n, int index) {
  NativeControl& c = control(n, index);
  if (auto* in = dynamic_cast<Fl_Input_*>(c.widget)) return fltk_backend::fromUtf8(in->value());
  const char* label = c.widget->label();
  return label ? fltk_backend::plainLabel(label) : std::string();
}

void setText(Native& n, int index, std::string_view text) {
  NativeControl& c = control(n, index);
  if (auto* in = dynamic_cast<Fl_Input_*>(c.widget)) {
    in->value(fltk_backend::toUtf8(text).c_str());
    in->redraw();
    return;
  }
  c.widget->copy_label(fltk_backend::labelText(text).c_str());
  if (c.widget->parent()) c.widget->parent()->redraw();
}

bool checked(Native& n, int index) {
  auto* b = dynamic_cast<Fl_Button*>(control(n, index).widget);
  return b && b->value() != 0;
}

void setChecked(Native& n, int index, bool checked) {
  if (auto* b = dynamic_cast<Fl_Button*>(control(n, index).widget))
    b->value(static_cast<int>(checked));
}

void listInsert(Native& n, int index, int position, std::string_view text) {
  if (Fl_Hold_Browser* b = browser(n, index)) {
    // An empty line is shown as a blank: FLTK's browser, with no format character, reads past
    // the end of an empty line when it measures it. (The entry stays empty in the core.)
    b->insert(position + 1, text.empty() ? " " : fltk_backend::toUtf8(text).c_str());
    b->redraw();
  }
}

void listDelete(Native& n, int index, int position) {
  if (Fl_Hold_Browser* b = browser(n, index)) {
    b->remove(position + 1);
    b->redraw();
  }
}

void listClear(Native& n, int index) {
  if (Fl_Hold_Browser* b = browser(n, index)) {
    b->clear();
    b->redraw();
  }
}

int listSelection(Native& n, int index) {
  Fl_Hold_Browser* b = browser(n, index);
  return b ? b->value() - 1 : -1;
}

void listSelect(Native& n, int index, int selection) {
  Fl_Hold_Browser* b = browser(n, index);
  if (!b) return;
  showSelection(b, selection);
  if (selection >= 0 && !b->displayed(selection + 1)) b->bottomline(selection + 1);
}

void focus(Native& n, int index) {
  Fl_Widget* widget = control(n, index).widget;
  if (!widget || !widget->take_focus()) return;
  if (auto* in = dynamic_cast<Fl_Input_*>(widget)) in->position(in->size(), 0);
}

bool hasFocus(Native& n, int index) {
  return control(n, index).widget == Fl::focus();
}

void showProgress(Native& n, int index, const rules::ProgressRange& range) {
  auto* p = dynamic_cast<Fl_Progress*>(control(n, index).widget);
  if (!p) return;
  const rules::ProgressRange bar = range.shown();
  p->minimum(static_cast<float>(bar.minimum));
  p->maximum(static_cast<float>(bar.maximum));
  p->value(static_cast<float>(bar.position));
}

}  // namespace nelvik::ui::toolkit

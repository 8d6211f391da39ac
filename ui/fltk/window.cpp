// The windows of the FLTK backend: the main window with its menu bar and the preview, child
// dialogs as groups inside it (below the menu bar), modal dialogs as modal windows whose loop
// runs Fl::wait(), so every timer keeps firing while they are open; the message loop.
//
// - Dialog units become pixels with the base units of the dialog font (Helvetica 11 px, the
//   size of an 8-point font on a 96 dpi screen), measured from the font as the platform would,
//   but never larger than the 6 x 13 pixels the templates were laid out for. Child dialogs
//   stack by their top edge (the command list window lies over the panels it overlaps).
// - Disabled menu items are drawn like the others (not greyed); choosing one does nothing (the
//   core checks the menu).
// - Check boxes are drawn square, and the chosen push-like radio button is dark blue, so that the
//   chosen command kind is seen at a glance.
#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "resources/icon.h"
#include "ui/fltk/fltk_testing.h"
#include "ui/fltk/widgets.h"

namespace nelvik::ui {

namespace fltk_backend {

State& state() {
  static State s;
  return s;
}

void WidgetDeleter::operator()(Fl_Group* group) const {
  // Child dialogs inside the main window are owned by their own windows' records.
  for (int i = group->children() - 1; i >= 0; --i)
    if (auto* dialog = dynamic_cast<DialogGroup*>(group->child(i))) group->remove(dialog);
  group->hide();
  if (Fl_Group* parent = group->parent()) {
    parent->remove(group);
    parent->redraw();
  }
  Fl::delete_widget(group);
}

toolkit::Native* nativeOf(WindowId id) {
  core::WindowRecord* w = core::find(id);
  return w ? w->native.get() : nullptr;
}

Fl_Window* mainFlWindow() {
  core::WindowRecord* w = core::mainWindow();
  return w && w->native ? w->native->group->as_window() : nullptr;
}

namespace {

void measureBaseUnits() {
  fl_font(kFont, kFontSize);
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  int x = static_cast<int>((fl_width(letters) / 26 + 1) / 2);
  int y = fl_height();
  // The templates are laid out for base units of 6 x 13 pixels (466 units of the NUPUD row fill
  // the 700-pixel window; the command list ends above its bottom edge). A font that measures
  // larger keeps that layout; a smaller one is followed.
  if (x >= 4 && x <= 6) state().baseX = x;
  if (y >= 10 && y <= 13) state().baseY = y;
}

}  // namespace

int duX(int units) {
  return (units * state().baseX + 2) / 4;
}
int duY(int units) {
  return (units * state().baseY + 4) / 8;
}

void centre(Fl_Window* w) {
  w->position((Fl::w() - w->w()) / 2, (Fl::h() - w->h()) / 2);
}

void centreOverMain(Fl_Window* w) {
  Fl_Window* main = mainFlWindow();
  if (!main || !main->shown()) return centre(w);
  int x = main->x() + (main->w() - w->w()) / 2, y = main->y() + (main->h() - w->h()) / 2;
  w->position(std::clamp(x, 0, std::max(0, Fl::w() - w->w())),
              std::clamp(y, 0, std::max(0, Fl::h() - w->h())));
}

namespace {

using resources::ControlKind;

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

// ---- The menu bar ------------------------------------------------------------------------------

void onMenu(Fl_Widget*, void* data) {
  core::menuChosen(static_cast<int>(reinterpret_cast<intptr_t>(data)));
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

// The keys of the main window that work its menu bar from the keyboard. FLTK's bar opens only
// with the mouse (or by access keys, which this menu has none of), so every key event of the
// main window passes the core's rule first, before any widget sees it: a text field that keeps
// Alt with a letter for itself must still count as the letter between Alt going down and up.
rules::Key keyOf(int key) {
  switch (key) {
    case FL_F + 10:
      return rules::Key::F10;
    case FL_Alt_L:
    case FL_Alt_R:
      return rules::Key::Alt;
    default:
      return rules::Key::Other;
  }
}

// Left and Right in the menu bar opened from the keyboard go round the ends and across to the
// popup at the right end (a bar of its own), as on Windows: FLTK's menu stops at the ends of its
// own bar. The core's rule says which popup is beside; the key closes FLTK's menu (as Escape)
// and openMenu opens that popup. (Letting FLTK's menu move within its bar and closing it only at
// the ends does not do: once it has moved, it no longer ends at an Escape from here.) True: the
// key was rewritten.
bool keyMenuStep(int event) {
  State& s = state();
  if (s.keyMenuPopup < 0) return false;
  const bool moved =
      (event == FL_MOVE || event == FL_DRAG) &&
      (Fl::event_x_root() != s.keyMenuPointerX || Fl::event_y_root() != s.keyMenuPointerY);
  if (event == FL_PUSH || moved) {
    s.keyMenuPopup = -1;  // the mouse works the menu now: FLTK's own ways
    return false;
  }
  if (event != FL_KEYBOARD || (Fl::event_key() != FL_Left && Fl::event_key() != FL_Right))
    return false;
  const core::WindowRecord* main = core::mainWindow();
  if (!main || !main->native) return false;
  const auto& titles = main->native->menuTitles;
  rules::MenuCursor cursor{s.keyMenuPopup, 0};
  rules::menuKey(main->menu, cursor,
                 Fl::event_key() == FL_Left ? rules::Key::Left : rules::Key::Right);
  const int from = s.keyMenuPopup, to = cursor.popup;
  if (from < 0 || to < 0 || static_cast<std::size_t>(std::max(from, to)) >= titles.size())
    return false;
  s.keyMenuPopup = to;
  s.keyMenuNext = to;
  Fl::e_keysym = FL_Escape;
  return true;
}

int dispatchEvent(int event, Fl_Window* window) {
  // A mouse button between Alt going down and up makes it no menu key, as a key does.
  if (event == FL_PUSH) core::menuBarKey(rules::Key::Other, true, false);
  keyMenuStep(event);
  if ((event == FL_KEYBOARD || event == FL_KEYUP) && window && window == mainFlWindow() &&
      !Fl::grab() && !Fl::modal() &&
      core::menuBarKey(keyOf(Fl::event_key()), event == FL_KEYBOARD,
                       Fl::event_state(FL_SHIFT | FL_CTRL) != 0))
    return 1;
  return Fl::handle_(event, window);
}

// ---- Controls from a template ----------------------------------------------------------------

intptr_t packIds(WindowId window, int controlId) {
  return (static_cast<intptr_t>(window) << 20) | (controlId & 0xFFFFF);
}

// Clicks on buttons, check boxes and radio buttons. The widget has already changed its own
// state (a check box toggled); the core settles the radio group and tells the program.
void onControl(Fl_Widget*, void* data) {
  auto packed = reinterpret_cast<intptr_t>(data);
  core::clicked(static_cast<WindowId>(packed >> 20), static_cast<int>(packed & 0xFFFFF));
}

// One-line labels whose text runs wider than its place take a smaller size (down to 8 pixels)
// rather than running into their neighbour, and the other one-line labels of the dialog take the
// same size: labels standing one above the other read as one column only in one font.
void fitLabels(const core::WindowRecord& w, toolkit::Native& native, Fl_Font font) {
  auto oneLine = [&](std::size_t i) {
    const resources::Control& t = *w.controls[i].tmpl;
    const Fl_Widget* widget = native.controls[i].widget;
    return (t.kind == ControlKind::Label || t.kind == ControlKind::LabelRight) &&
           t.rect.height <= 8 && widget && widget->label();
  };
  Fl_Fontsize size = kTextSize;
  for (std::size_t i = 0; i < native.controls.size(); ++i) {
    if (!oneLine(i)) continue;
    for (; size > 8; --size) {
      fl_font(font, size);
      if (fl_width(native.controls[i].widget->label()) <= native.controls[i].widget->w()) break;
    }
  }
  for (std::size_t i = 0; i < native.controls.size(); ++i)
    if (oneLine(i)) native.controls[i].widget->labelsize(size);
}

Fl_Widget* makeControl(const resources::Control& c, int x, int y, int cw, int ch, Fl_Font font,
                       void* ids) {
  switch (c.kind) {
    case ControlKind::PushButton: {
      auto* b = new TabStop<Fl_Button>(x, y, cw, ch);
      b->align(FL_ALIGN_CENTER | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
      b->callback(onControl, ids);
      return b;
    }
    case ControlKind::RadioPushButton: {
      auto* b = new TabStop<Fl_Toggle_Button>(x, y, cw, ch);
      b->align(FL_ALIGN_CENTER | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
      // The chosen one stands out: pressed in, dark blue, its caption in white (the button
      // draws the caption in a colour that contrasts with the fill).
      b->down_box(FL_DOWN_BOX);
      b->selection_color(fl_rgb_color(40, 80, 150));
      b->callback(onControl, ids);
      return b;
    }
    case ControlKind::CheckBox: {
      auto* b = new TabStop<SquareCheckBox>(x, y, cw, ch);
      b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
      b->callback(onControl, ids);
      return b;
    }
    case ControlKind::RadioButton: {
      auto* b = new TabStop<Fl_Round_Button>(x, y, cw, ch);
      b->type(FL_TOGGLE_BUTTON);
      b->callback(onControl, ids);
      return b;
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
      return in;  // the core sets its text
    }
    case ControlKind::ReadOnlyEdit: {
      auto* out = new TabStop<Fl_Output>(x, y, cw, ch);
      out->color(FL_BACKGROUND_COLOR);
      out->textfont(font);
      out->textsize(kTextSize);
      return out;
    }
    case ControlKind::Label:
    case ControlKind::LabelRight: {
      auto* b = new Fl_Box(x, y, cw, ch);
      // A one-line label is never broken up: a text a little wider than its place runs on
      // past the edge instead (to the left for right-aligned ones).
      Fl_Align wrap = c.rect.height > 8 ? FL_ALIGN_WRAP : 0;
      b->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | wrap |
               (c.kind == ControlKind::Label ? FL_ALIGN_LEFT : FL_ALIGN_RIGHT));
      return b;
    }
    case ControlKind::GroupBox:
      return new GroupBox(x, y, cw, ch);
    case ControlKind::EtchedFrame:
      return new Fl_Box(FL_ENGRAVED_FRAME, x, y, cw, ch, nullptr);
    case ControlKind::EtchedLine:
      return new Fl_Box(FL_ENGRAVED_FRAME, x, y, cw, 2, nullptr);
    case ControlKind::ListBox:
    case ControlKind::FixedPitchListBox: {
      auto* b = new TabStop<Fl_Hold_Browser>(x, y, cw, ch);
      b->format_char(0);  // entries are shown as they are, '@' and all
      b->column_char(0);
      b->has_scrollbar(Fl_Browser_::VERTICAL);
      b->textfont(c.kind == ControlKind::FixedPitchListBox ? FL_COURIER : font);
      b->textsize(kTextSize);
      b->color(FL_WHITE);
      return b;
    }
    case ControlKind::ProgressBar: {
      auto* p = new Fl_Progress(x, y, cw, ch);
      p->minimum(0);
      p->maximum(100);
      p->value(0);
      p->selection_color(fl_rgb_color(0, 120, 215));
      return p;
    }
    case ControlKind::Bitmap:
      return new PictureBox(x, y, cw, ch, c.bitmap);
  }
  return new Fl_Box(x, y, cw, ch);
}

// Builds the controls of the window's template inside the current group, at (ox, oy) in pixels.
void buildControls(const core::WindowRecord& w, toolkit::Native& native, int ox, int oy) {
  Fl_Font font = w.dialog.font.fixedPitch ? FL_COURIER : kFont;
  native.controls.resize(w.controls.size());
  for (std::size_t i = 0; i < w.controls.size(); ++i) {
    const resources::Control& c = *w.controls[i].tmpl;
    int x = ox + duX(c.rect.x), y = oy + duY(c.rect.y);
    int cw = std::max(1, duX(c.rect.width)), ch = std::max(1, duY(c.rect.height));
    Fl_Widget* widget =
        makeControl(c, x, y, cw, ch, font, reinterpret_cast<void*>(packIds(w.id, c.id)));
    widget->labelfont(font);
    widget->labelsize(kTextSize);
    const std::string& text = w.controls[i].text;
    if (c.kind != ControlKind::Edit && c.kind != ControlKind::ReadOnlyEdit &&
        c.kind != ControlKind::Bitmap && !text.empty())
      widget->copy_label(labelText(text).c_str());
    native.controls[i].widget = widget;
  }
  fitLabels(w, native, font);
}

toolkit::NativePtr makeChild(core::WindowRecord& w) {
  Fl_Window* window = mainFlWindow();
  if (!window) return nullptr;  // every child dialog lives in the main window
  toolkit::NativePtr native(new toolkit::Native);
  native->kind = core::WindowKind::Child;
  const resources::DialogTemplate& dialog = w.dialog;
  int x = duX(dialog.rect.x), y = kMenuHeight + duY(dialog.rect.y);
  window->begin();
  auto* group = new DialogGroup(w.id, x, y, duX(dialog.rect.width), duY(dialog.rect.height));
  native->group.reset(group);
  group->box(FL_FLAT_BOX);
  group->color(FL_BACKGROUND_COLOR);
  buildControls(w, *native, x, y);
  group->end();
  window->end();
  return native;
}

toolkit::NativePtr makeModal(core::WindowRecord& w) {
  toolkit::NativePtr native(new toolkit::Native);
  native->kind = core::WindowKind::Modal;
  Fl_Group::current(nullptr);  // a top-level window, whatever group a caller left open
  auto* window = new ModalWindow(w.id, duX(w.dialog.rect.width), duY(w.dialog.rect.height));
  native->group.reset(window);
  window->copy_label(toUtf8(w.dialog.title).c_str());
  buildControls(w, *native, 0, 0);
  window->end();
  window->set_modal();
  centre(window);
  return native;
}

}  // namespace

}  // namespace fltk_backend

// ================================ toolkit:: ====================================================

namespace toolkit {

using namespace fltk_backend;

void NativeDeleter::operator()(Native* native) const {
  delete native;
}

NativePtr createMain(core::WindowRecord& w, std::string_view title, int width, int height) {
  Fl::scheme("gtk+");
  Fl::fatal = fatalWithoutDisplay;
  Fl::visual(FL_DOUBLE | FL_RGB);
  fl_open_display();
  measureBaseUnits();
  estonianChooserLabels();

  NativePtr native(new Native);
  native->kind = core::WindowKind::Main;
  Fl_Group::current(nullptr);
  auto* window = new MainWindow(w.id, width, height);
  native->group.reset(window);
  window->copy_label(toUtf8(title).c_str());
  window->color(FL_BLACK);
  window->box(FL_FLAT_BOX);
  // The menu bar: every popup on the left but those marked for the right end, which get a bar
  // of their own there.
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  int rightWidth = 0;
  for (const auto& popup : w.menu.popups)
    if (popup.rightEnd) rightWidth += static_cast<int>(fl_width(toUtf8(popup.text).c_str())) + 20;
  auto* left = new Fl_Menu_Bar(0, 0, width - rightWidth, kMenuHeight);
  Fl_Menu_Bar* right =
      rightWidth > 0 ? new Fl_Menu_Bar(width - rightWidth, 0, rightWidth, kMenuHeight) : nullptr;
  for (Fl_Menu_Bar* bar : {left, right})
    if (bar) bar->box(FL_FLAT_BOX);  // one flat bar across the window, as menu bars are
  int titles[2] = {0, 0};
  for (const auto& popup : w.menu.popups) {
    Fl_Menu_Bar* bar = popup.rightEnd && right ? right : left;
    fillMenu(bar, popup);
    native->menuTitles.emplace_back(bar, titles[bar == right]++);
  }
  native->menuBar = left->size() > 0 ? left : right;
  Fl::event_dispatch(dispatchEvent);
  native->preview = new PreviewBox(0, kMenuHeight, preview::kPreviewWidth, preview::kPreviewHeight);
  window->end();
  window->resizable(nullptr);
  centre(window);
  // The program's icon, the one the Windows program carries (FLTK copies the images).
  const std::vector<std::uint8_t> small = resources::iconPixels(32),
                                  large = resources::iconPixels(64);
  const Fl_RGB_Image smallIcon(small.data(), 32, 32, 4), largeIcon(large.data(), 64, 64, 4);
  const Fl_RGB_Image* icons[] = {&smallIcon, &largeIcon};
  window->icons(icons, 2);
  window->show();
  return native;
}

NativePtr createDialog(core::WindowRecord& w, core::WindowRecord* /*parentOrOwner*/) {
  return w.kind == core::WindowKind::Modal ? makeModal(w) : makeChild(w);
}

void raise(Native& child) {
  // The main window's children after the menu bars and the preview are the child dialogs, the
  // last drawn on top.
  Fl_Group* group = child.group.get();
  if (Fl_Window* window = mainFlWindow()) window->insert(*group, window->children());
  group->redraw();
}

void runModal(core::WindowRecord& w) {
  Fl_Window* window = w.native ? w.native->group->as_window() : nullptr;
  if (!window) return;
  window->show();
  while (w.open && !core::quitting())
    if (Fl::wait(0.5) < 0) break;
}

void openMenu(Native& main) {
  // The bar's first popup dropped down, as a click on its title opens it; FLTK's menu then takes
  // the keys itself (its own loop, with the timers running): arrows move, Enter chooses, Escape
  // closes. Left and Right past what that bar reaches close it and open the popup asked for
  // (keyMenuStep).
  State& s = state();
  for (int popup = 0; popup >= 0 && static_cast<std::size_t>(popup) < main.menuTitles.size();) {
    const auto [bar, title] = main.menuTitles[static_cast<std::size_t>(popup)];
    if (!bar || !bar->menu() || !bar->visible_r()) return;
    const Fl_Menu_Item* item = bar->menu();
    for (int i = 0; i < title && item && item->label(); ++i) item = item->next();
    if (!item || !item->label()) return;
    s.keyMenuPopup = popup;
    s.keyMenuNext = -1;
    Fl::get_mouse(s.keyMenuPointerX, s.keyMenuPointerY);
    const Fl_Menu_Item* chosen =
        bar->menu()->pulldown(bar->x(), bar->y(), bar->w(), bar->h(), item, bar, nullptr, 1);
    s.keyMenuPopup = -1;
    if (chosen && !chosen->submenu()) {
      bar->picked(chosen);
      return;
    }
    popup = s.keyMenuNext;
  }
}

void endModal(core::WindowRecord&) {
  // The loop of runModal sees the window closed once the current event has been handled.
}

void showPreview(Native& main, const preview::Surface& surface) {
  if (!main.preview) return;
  main.preview->surface = surface;
  main.preview->redraw();
}

void runMessageLoop() {
  while (!core::quitting()) {
    Fl_Window* main = mainFlWindow();
    if (!main || !main->shown()) break;
    if (Fl::wait(0.5) < 0) break;
  }
  core::closeAll();
  // FLTK's own windows too (a chooser, an alert): the program ends once the loop has returned.
  while (Fl_Window* w = Fl::first_window()) w->hide();
}

void stopMessageLoop() {
  // The loops look at core::quitting() after every event.
}

void misuse(std::string_view) {}

}  // namespace toolkit

}  // namespace nelvik::ui

// ================================ tests' access ================================================

namespace nelvik::ui::fltk {

Fl_Widget* widgetOf(ui::WindowId dialog, int controlId) {
  ui::core::WindowRecord* w = ui::core::find(dialog);
  if (!w || !w->open || !w->native) return nullptr;
  const int index = w->controlIndex(controlId);
  return index >= 0 ? w->native->controls[index].widget : nullptr;
}

Fl_Window* topLevelOf(ui::WindowId window) {
  ui::core::WindowRecord* w = ui::core::find(window);
  if (!w || !w->open || !w->native || w->kind == ui::core::WindowKind::Child) return nullptr;
  return w->native->group->as_window();
}

ui::WindowId topModalDialog() {
  const std::vector<ui::WindowId> ids = ui::core::windows();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    ui::core::WindowRecord* w = ui::core::find(*it);
    if (w && w->kind == ui::core::WindowKind::Modal && w->open && w->native &&
        w->native->group->visible())
      return *it;
  }
  return ui::kNoWindow;
}

std::vector<ui::WindowId> stackedDialogs() {
  std::vector<ui::WindowId> ids;
  if (Fl_Window* main = ui::fltk_backend::mainFlWindow())
    for (int i = 0; i < main->children(); ++i)
      if (auto* dialog = dynamic_cast<ui::fltk_backend::DialogGroup*>(main->child(i)))
        ids.push_back(dialog->id());
  return ids;
}

}  // namespace nelvik::ui::fltk

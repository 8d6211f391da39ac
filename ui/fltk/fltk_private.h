// What the files of the FLTK window backend share: the backend's one state, the native part of a
// window (toolkit::Native), text conversion, dialog units and window placement. Private to
// ui/fltk/; the core (ui/core.h) keeps the window records, this keeps the widgets.
//
// The files, by concern:
//   widgets.h/.cpp     the widget classes FLTK lacks as such (group box, one-line fields, square
//                      check box, picture, preview, the main and modal windows)
//   window.cpp         the main window with its menu, child and modal dialogs built from
//                      templates, base units, the message loop, the preview
//   controls.cpp       control texts, check state, list boxes, progress bars
//   message_box.cpp    our own message box
//   file_chooser.cpp   FLTK's file chooser with Estonian labels
//   timers.cpp         one FLTK timeout per timer
//   text.cpp           code page 1257 <-> UTF-8, label escapes
#pragma once

// First, before the X11 headers that FLTK brings in define macros such as None.
#include "ui/core.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>  // and through it the X11 headers, so that None is undone below

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef None
#undef None  // X11's; Icon::None is ours
#endif

namespace nelvik::ui {

namespace fltk_backend {

class PreviewBox;

// ---- Text at the edge: the program speaks code page 1257, FLTK UTF-8 --------------------------

std::string toUtf8(std::string_view cp1257);
std::string fromUtf8(std::string_view utf8);
// A label as FLTK should draw it: FLTK reads "@name" at either end of a label as a symbol, so
// every '@' is doubled. plainLabel undoes that (UTF-8 to code page 1257).
std::string labelText(std::string_view cp1257);
std::string plainLabel(std::string_view utf8Label);

// ---- Fonts and dialog units ------------------------------------------------------------------

inline constexpr Fl_Font kFont = FL_HELVETICA;
inline constexpr Fl_Fontsize kFontSize = 11;  // an 8-point font at 96 dpi: gives the base units
// Texts are drawn a size smaller: FLTK's Helvetica (usually DejaVu Sans) runs wider than the
// narrow dialog font the templates were laid out with.
inline constexpr Fl_Fontsize kTextSize = 10;
inline constexpr int kMenuHeight = 25;

// Dialog units to pixels with the base units measured once the display is open.
int duX(int units);
int duY(int units);

// ---- Placement ---------------------------------------------------------------------------------

void centre(Fl_Window* w);
// Centred over the main window (on the screen when there is none), kept on the screen.
void centreOverMain(Fl_Window* w);

// ---- Once the display is open -------------------------------------------------------------------

// FLTK's own dialogs (the chooser, its alerts) in Estonian, and the chooser rather than the GTK
// one; the first call does it.
void estonianChooserLabels();

// ---- Ownership -------------------------------------------------------------------------------

// A widget tree owned by the backend: hidden, taken out of its parent and deleted with
// Fl::delete_widget when the owner goes. The deletion waits until the current event has been
// handled, since a dialog may be destroyed from inside a callback of one of its own controls.
struct WidgetDeleter {
  void operator()(Fl_Group* group) const;
};
using OwnedGroup = std::unique_ptr<Fl_Group, WidgetDeleter>;

// ---- The backend's state for the run -----------------------------------------------------------

struct State {
  int baseX = 6, baseY = 13;  // dialog base units in pixels; measured once the display is open
  // FLTK's texts for its own chooser and alerts, in Estonian; FLTK keeps the pointers, so the
  // UTF-8 texts live here for the run (made once; a deque never moves its elements).
  bool chooserLabelsSet = false;
  std::deque<std::string> chooserLabels;
  struct Timer {
    double period = 0;                               // seconds
    std::chrono::steady_clock::time_point lastTick;  // when the last tick was delivered
  };
  std::map<std::uint64_t, Timer> timers;  // running timers by the core's token
  // The menu bar opened from the keyboard (toolkit::openMenu): the popup FLTK's menu is on, -1
  // when it is not open or the mouse took it over; and the popup to open next, when Left or Right
  // asked for one that FLTK's menu does not reach (round the ends, or on the other bar).
  int keyMenuPopup = -1;
  int keyMenuNext = -1;
  int keyMenuPointerX = 0, keyMenuPointerY = 0;  // where the mouse pointer was as it opened
};

State& state();

}  // namespace fltk_backend

// ---- The native part of a window -----------------------------------------------------------

// One control's widget.
struct NativeControl {
  Fl_Widget* widget = nullptr;  // owned by the window's widget tree
};

struct toolkit::Native {
  core::WindowKind kind = core::WindowKind::Child;
  std::vector<NativeControl> controls;          // one per template control, in template order
  fltk_backend::PreviewBox* preview = nullptr;  // main window: in `group`
  Fl_Menu_Bar* menuBar = nullptr;               // main window: the bar of the first popup
  // Main window: each popup of the menu, in the template's order: its bar (the left one, or the
  // one at the right end) and its title's place among that bar's titles.
  std::vector<std::pair<Fl_Menu_Bar*, int>> menuTitles;
  // Main: the top-level window; Child: a group inside the main window; Modal: its own window.
  // Declared last, so it goes first: the window is hidden and out of its parent before anything
  // above goes. (What its widgets draw they own themselves, since the deletion waits for the
  // current event to end.)
  fltk_backend::OwnedGroup group;
};

namespace fltk_backend {

// Gives the keyboard back to `owner`'s window once a window of ours over it (a message box, the
// chooser) has closed: to `widget` when it is still on screen in that window, else to the
// window's first control that takes the focus; and the window system's focus to that window, so
// that keys reach it without a click (the window manager may have handed it elsewhere).
void focusBack(core::WindowRecord* owner, Fl_Widget* widget);
// The native part of window `id` when it exists, or nullptr.
toolkit::Native* nativeOf(WindowId id);
// The main window's FLTK window, or nullptr.
Fl_Window* mainFlWindow();

}  // namespace fltk_backend

}  // namespace nelvik::ui

// The widgets the FLTK backend builds its windows from, where FLTK lacks one as such or draws it
// otherwise than the program's dialogs want.
#pragma once

#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>

#include <memory>

#include "preview/led_surface.h"
#include "resources/templates.h"

namespace nelvik::ui::fltk_backend {

// A group box: an etched frame with its caption in the top border.
class GroupBox : public Fl_Box {
 public:
  GroupBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  void draw() override;
};

// An edit field that holds one line (rules::oneLineText), the same on every backend: a pasted
// text goes in whole, its line breaks and tabs as spaces, up to a NUL (FLTK itself would keep
// them, shown as "^J", and drop trailing blanks); a control character typed (Ctrl+I, Ctrl+J)
// becomes a space as well.
class OneLineInput : public Fl_Input {
 public:
  OneLineInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}
  int handle(int event) override;

 private:
  void keepOneLine();
  // Tells the window layer whether the field keeps what was typed or pasted whole (code page
  // 1257 has every character of it).
  void tellWhetherKept();
};

// An edit field that does not scroll: typing that would run past the right edge is refused.
class FitInput : public OneLineInput {
 public:
  FitInput(int x, int y, int w, int h) : OneLineInput(x, y, w, h) {}
  int handle(int event) override;
};

// A centred edit field: the text stands in the middle of the field while it is narrower than
// it. Drawing and the mouse use the same narrowed box, so clicks land on the right character.
class CentredInput : public OneLineInput {
 public:
  CentredInput(int x, int y, int w, int h) : OneLineInput(x, y, w, h) {}
  void draw() override;
  int handle(int event) override;

 private:
  int pad();
};

// A child dialog: a group inside the main window. Dialogs overlap a little (the panels reach
// into the top of the command list window). When one beneath redraws only some of its controls,
// those paint over the dialog above, so every dialog above that overlaps it is marked to be drawn
// again whole; the window draws its children in stacking order, so that comes right after, in
// the same update. (Drawing the dialog above here, clipped, and putting its damage back would not
// do: a list box keeps its own note of the lines it still has to draw, and a clipped full draw
// uses that note up, so lines added to the command list stayed missing on screen.)
class DialogGroup : public Fl_Group {
 public:
  DialogGroup(WindowId id, int x, int y, int w, int h) : Fl_Group(x, y, w, h), id_(id) {}
  void draw() override;
  WindowId id() const { return id_; }

 private:
  WindowId id_;
};

// A check box: a square box with a tick, the caption to its right. (The toolkit's own check box
// takes the rounded box of the scheme, which at this size looks like a radio button.)
class SquareCheckBox : public Fl_Check_Button {
 public:
  SquareCheckBox(int x, int y, int w, int h) : Fl_Check_Button(x, y, w, h) {}
  void draw() override;
};

// A picture of a template (Bitmap control) that owns its image, so the image lives exactly as
// long as the widget that draws it, also through FLTK's deferred deletion of a closed dialog.
class PictureBox : public Fl_Box {
 public:
  PictureBox(int x, int y, int w, int h, const resources::Bitmap* bitmap);

 private:
  std::unique_ptr<Fl_RGB_Image> picture_;
};

// The preview: one copy of the program's last surface, drawn whole.
class PreviewBox : public Fl_Widget {
 public:
  PreviewBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  preview::Surface surface;
  void draw() override;
};

// Tab or Shift+Tab pressed with the focus on `focused`: when it is a control of a child dialog
// of the main window, the focus goes to the next control across all child dialogs, in the order
// the core gives (core::tabPressed), and true. FLTK's own navigation keeps it inside one
// dialog's group. False elsewhere (a modal dialog): FLTK's navigation goes on.
bool tabAcrossDialogs(Fl_Widget* focused);

// A control that takes the focus, with Tab handled by tabAcrossDialogs before the widget's own
// keys (the widget gets the key first, before its dialog's group).
template <typename Base>
class TabStop : public Base {
 public:
  using Base::Base;
  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab && tabAcrossDialogs(this)) return 1;
    return Base::handle(event);
  }
};

// The main window: double-buffered, so a preview frame appears whole, without flicker. Its close
// box asks the program (it may have unsaved work); the window stays until the program quits.
// Enter in a child dialog presses its focused push button, as on Windows (the dialog's OK
// command that Enter gives otherwise is none of a child dialog's: the core drops it).
class MainWindow : public Fl_Double_Window {
 public:
  MainWindow(WindowId id, int w, int h);
  int handle(int event) override;
  // Black above the child dialogs (the LED preview's band), the dialogs' colour below them:
  // the dialogs do not reach the window's bottom and right edges, and what they leave there is
  // part of the working surface, not of the board.
  void draw() override;

 private:
  static void onClose(Fl_Widget* widget, void*);
  WindowId id_;
};

// A modal dialog's window. Enter presses the focused push button, or else gives the dialog's OK
// command (as on Windows); Escape and the close box give its Cancel command.
class ModalWindow : public Fl_Double_Window {
 public:
  ModalWindow(WindowId id, int w, int h);
  int handle(int event) override;

 private:
  static void onClose(Fl_Widget* widget, void*);
  WindowId id_;
};

}  // namespace nelvik::ui::fltk_backend

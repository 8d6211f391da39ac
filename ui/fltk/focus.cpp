// Giving the keyboard back to a window once a box or chooser over it has closed. Apart from the
// rest of the backend: it speaks to the X server itself (FLTK has no call that moves the window
// system's focus), and the X headers' names stay in this file.
#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>

namespace nelvik::ui::fltk_backend {

namespace {

Fl_Window* topLevel(core::WindowRecord* w) {
  if (!w || !w->open || !w->native || w->kind == core::WindowKind::Child) return nullptr;
  Fl_Window* window = w->native->group->as_window();
  return window && window->shown() && window->visible() ? window : nullptr;
}

// Whether the window system's focus is on `window` (or on a window inside it).
bool hasSystemFocus(Fl_Window* window) {
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(fl_display, &focused, &revert);
  return focused == fl_xid(window);
}

void giveSystemFocus(Fl_Window* window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(fl_display, fl_xid(window), &a) || a.map_state != IsViewable) return;
  // The request a window manager reads (from an application: source 1), and for a display
  // without one the focus set directly.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = fl_xid(window);
  e.xclient.message_type = XInternAtom(fl_display, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSetInputFocus(fl_display, fl_xid(window), RevertToParent, CurrentTime);
  XFlush(fl_display);
}

// The keys go to a control of the window: the focus stays where it is when it is inside the
// window, else the first control that takes it.
void focusInside(Fl_Window* window) {
  if (Fl::focus() && Fl::focus()->top_window() == window) return;
  window->take_focus();  // FLTK hands it on to the first child that takes it
}

// A window manager may still hand the focus elsewhere as it sees the box go (after the box's
// window was taken down): a moment later the owner takes it again if it has gone astray.
void focusAgain(void* data) {
  const auto id = static_cast<WindowId>(reinterpret_cast<std::intptr_t>(data));
  Fl_Window* window = topLevel(core::find(id));
  if (!window || Fl::modal() != (window->modal() ? window : nullptr)) return;
  if (!hasSystemFocus(window)) giveSystemFocus(window);
  focusInside(window);
}

}  // namespace

void focusBack(core::WindowRecord* owner, Fl_Widget* widget) {
  Fl_Window* window = topLevel(owner);
  if (!window) return;
  if (widget && widget->visible_r() && widget->top_window() == window) widget->take_focus();
  giveSystemFocus(window);
  focusInside(window);
  Fl::add_timeout(0.2, focusAgain, reinterpret_cast<void*>(static_cast<std::intptr_t>(owner->id)));
}

}  // namespace nelvik::ui::fltk_backend

// What the window-layer contract tests need to act on the FLTK backend as a user does: the real
// widget behind a control and the modal dialog on screen. Tests only; the program never calls
// these.
#pragma once

#include <vector>

#include "ui/ui.h"

class Fl_Widget;
class Fl_Window;

namespace nelvik::ui::fltk {

// The widget that shows control `controlId` of an open dialog; nullptr when there is none.
Fl_Widget* widgetOf(ui::WindowId dialog, int controlId);

// The top-level window of the main window or of an open modal dialog; nullptr for a child
// dialog (a group inside the main window) or a window that is not open.
Fl_Window* topLevelOf(ui::WindowId window);

// The modal dialog opened most recently that is still open (kNoWindow: none).
ui::WindowId topModalDialog();

// The child dialogs as the main window draws them, the one on top last.
std::vector<ui::WindowId> stackedDialogs();

}  // namespace nelvik::ui::fltk

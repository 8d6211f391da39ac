// Private to the Win32 window layer (platform/win32ui/*.cpp) and to the Windows-side tests that
// act on its windows. The layer implements the toolkit interface of ui/core.h; the core
// does the rest of ui/ui.h. Its files, by concern:
//   ui_window.cpp        the main window, child and modal dialogs, their window procedures, the
//                        modal loop and the message loop
//   ui_controls.cpp      control texts, check state, list boxes, progress bars, one-line fields
//   ui_message_box.cpp   MessageBoxW with the Estonian button texts
//   ui_file_chooser.cpp  the common open and save dialogs
//   ui_timers.cpp        thread timers for the core's timer table
//   ui_preview.cpp       the LED preview in the main window
//   ui_template.cpp      DLGTEMPLATEEX from resources/templates.h
//   ui_text.cpp          code page 1257 <-> UTF-16
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resources/templates.h"
#include "ui/core.h"
#include "ui/rules.h"

namespace nelvik::ui {

namespace win32 {

// The program's texts (code page 1257 bytes) <-> UTF-16, for every W function of this layer and
// nowhere else. Lossless both ways: the twelve bytes that code page 1257 leaves unassigned travel
// as U+F700 + byte (private use), so a command file line shown in a list box or an edit field
// comes back byte for byte. UTF-16 text that code page 1257 cannot hold (typed or pasted by the
// user) becomes '?'.
std::wstring toWide(std::string_view cp1257);
std::string fromWide(std::wstring_view utf16, bool* whole = nullptr);

// The classes of the controls a template kind becomes.
enum class ControlClass { Button, Edit, Static, ListBox, Progress };
ControlClass controlClass(resources::ControlKind kind);

// A DLGTEMPLATEEX with its items, ready for CreateDialogIndirectParamW: the template's rectangles
// in dialog units and its font, so Windows converts them with the base units of that font.
// `child`: a modeless child window of the main window at the template's position, visible;
// otherwise a modal dialog with caption and close box, centred on the screen, made hidden.
// Aligned to 4 bytes (the vector's storage is).
std::vector<std::uint32_t> buildDialogTemplate(const resources::DialogTemplate& dialog, bool child);

// The HWND of an open window or dialog of ui/ui.h (nullptr when it is not open), for the
// tests that act on it as a user would. A dialog's DWLP_USER holds its window id.
void* windowHandle(int window);

// A GDI object (bitmap, font) owned by one holder and deleted with it.
template <typename Handle>
class Gdi {
 public:
  Gdi() = default;
  explicit Gdi(Handle h) : h_(h) {}
  Gdi(Gdi&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Gdi& operator=(Gdi&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, nullptr));
    return *this;
  }
  Gdi(const Gdi&) = delete;
  Gdi& operator=(const Gdi&) = delete;
  ~Gdi() { reset(); }
  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(Handle h = nullptr) {
    if (h_) DeleteObject(h_);
    h_ = h;
  }

 private:
  Handle h_ = nullptr;
};

// --- Shared between the files of the layer ------------------------------------------------------

HINSTANCE instance();

// The HWND of a window that is open and still has its native window, else nullptr.
HWND hwndOf(const core::WindowRecord* window);
// The control at `index` of the window's template.
HWND controlOf(const toolkit::Native& window, int index);

// The system's dots per inch over the 96 that the program's pixel sizes are drawn for (at least
// 1). The program declares itself DPI aware (its manifest), so Windows does not stretch its
// window: the dialogs grow with their font, and the main window and the preview by this factor.
double dpiScale();

// A 32-bit DIB of width x height pixels, top row first, whose pixels (B, G, R, 0) the caller
// writes at *bits; nullptr when it cannot be made.
HBITMAP topDownBitmap(int width, int height, void** bits);
// Writes `pixels` pixels of R, G, B bytes into such a DIB.
void copyRgb(const std::uint8_t* rgb, std::size_t pixels, void* bits);

// Makes an edit field take a pasted text whole, as one line (rules::oneLineText).
void holdOneLine(HWND edit);
// Shows a progress bar's range and position.
void showBar(HWND bar, const rules::ProgressRange& range);

// Draws the main window's preview (WM_PAINT).
void paintPreview(const toolkit::Native& main, HDC dc);

// The dialog manager's part of a message loop: Tab, the arrow keys, Enter and Escape for the
// dialog (child or modal) that holds the message's window, which Enter and Escape reach as the
// core's key rules say. True when it took the message (it has been handled then). Every loop of
// the layer calls it before dispatching; so do the tests that stand in for the program's loop.
bool dialogMessage(MSG& msg);

}  // namespace win32

namespace toolkit {

// A window of the layer: its HWND and the GDI objects it draws with. Destroying it takes the
// window down first (a modal dialog's owner enabled again before, as EndDialog does, so that the
// owner becomes the active window) and only then deletes the fonts and bitmaps the window's
// controls used.
struct Native {
  explicit Native(WindowId window) : id(window) {}
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native();

  WindowId id;
  HWND hwnd = nullptr;           // GWLP_USERDATA holds this record while the window lives
  HWND disabledOwner = nullptr;  // a modal dialog's owner, disabled while the dialog runs
  std::vector<HWND> controls;    // one per template control, in template order
  win32::Gdi<HFONT> font;        // a fixed-pitch dialog's own font
  std::vector<win32::Gdi<HBITMAP>> bitmaps;  // the pictures of its bitmap controls
  // The main window: the preview, a top-down 32-bit DIB the size of the last surface shown.
  win32::Gdi<HBITMAP> preview;
  void* previewBits = nullptr;
  int previewWidth = 0, previewHeight = 0;
};

}  // namespace toolkit

}  // namespace nelvik::ui

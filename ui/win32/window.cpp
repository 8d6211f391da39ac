// The windows: the main window, child dialogs and modal dialogs, their window procedures, the
// modal loop and the message loop.
//
// - The main window is a popup with caption of 700 x 490 pixels (its outer size, grown by the
//   display's DPI), centred on the screen, with the class menu PEAAKEN whose last popup stands at
//   the right end of the bar. Disabled menu items are drawn like the others (not greyed).
// - Child dialogs and modal dialogs come from DLGTEMPLATEEX made from the same templates (see
//   ui_template.cpp), so Windows converts dialog units with the base units of the template's font.
//   Child dialogs stack by their top edge: one lower on the window lies over those above it (the
//   command list window over the top of the panels it overlaps).
// - A modal dialog is made hidden with CreateDialogIndirectParamW, so that the program's
//   initialisation runs before it shows (DialogBoxIndirectParamW would run it inside its own
//   call); runModal then disables the owner, shows it and runs the dialog manager's loop until
//   the dialog ends, as DialogBox does.
// - The window procedures hand what the user did to the core: clicks, Enter and Escape, the close
//   box, menu choices. Both loops give every message to the dialog manager of the dialog it is
//   for first (win32::dialogMessage), child dialogs included.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/win32/win32_private.h"

namespace nelvik::ui {

namespace win32 {

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

HWND hwndOf(const core::WindowRecord* window) {
  return window && window->open && window->native ? window->native->hwnd : nullptr;
}

HWND controlOf(const toolkit::Native& window, int index) {
  if (index < 0 || index >= static_cast<int>(window.controls.size())) return nullptr;
  return window.controls[index];
}

double dpiScale() {
  static const double scale = [] {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 96 ? dpi / 96.0 : 1.0;
  }();
  return scale;
}

void* windowHandle(int window) {
  return hwndOf(core::find(window));
}

}  // namespace win32

namespace {

using resources::ControlKind;
using toolkit::Native;
using win32::toWide;

constexpr const wchar_t* kMainClass = L"vaatavaike";

Native* nativeOf(HWND hwnd) {
  return reinterpret_cast<Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void initCommonControls() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
}

int scaled(int pixels) {
  return static_cast<int>(pixels * win32::dpiScale() + 0.5);
}

// --- Dialogs -----------------------------------------------------------------------------------

// What CreateDialogIndirectParamW hands to WM_INITDIALOG.
struct Making {
  const core::WindowRecord* window;
  Native* native;
};

// A picture control: a DIB of the template's RGB pixels, owned by the dialog.
void attachBitmap(Native& n, const resources::Bitmap& b, HWND control) {
  if (!control || b.width <= 0 || b.height <= 0) return;
  void* bits = nullptr;
  win32::Gdi<HBITMAP> bitmap(win32::topDownBitmap(b.width, b.height, &bits));
  if (!bitmap) return;
  win32::copyRgb(b.rgb.data(), static_cast<std::size_t>(b.width) * b.height, bits);
  SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.get()));
  n.bitmaps.push_back(std::move(bitmap));
}

// A dialog drawn in a fixed-pitch font ("Courier New", so the fields of the command list stand
// in columns). Where that face is missing the dialog manager falls back to a proportional font:
// ask the font mapper for the same face and height with fixed pitch instead, which gives the
// nearest fixed-pitch font. The dialog's layout keeps the base units it was made with.
void useFixedPitch(Native& n) {
  auto current = reinterpret_cast<HFONT>(SendMessageW(n.hwnd, WM_GETFONT, 0, 0));
  LOGFONTW font{};
  if (!current || !GetObjectW(current, sizeof font, &font)) return;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  n.font.reset(CreateFontIndirectW(&font));
  if (!n.font) return;
  for (HWND c : n.controls)
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(n.font.get()), FALSE);
}

// The dialog's controls, as the dialog manager made them from the template: in template order.
void setUpControls(const core::WindowRecord& window, Native& n) {
  for (HWND c = GetWindow(n.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    n.controls.push_back(c);
  const auto& controls = window.dialog.controls;
  if (n.controls.size() != controls.size()) {  // not expected; the ids still find theirs
    n.controls.assign(controls.size(), nullptr);
    for (std::size_t i = 0; i < controls.size(); ++i)
      if (controls[i].id != -1) n.controls[i] = GetDlgItem(n.hwnd, controls[i].id);
  }
  if (window.dialog.font.fixedPitch) useFixedPitch(n);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const resources::Control& c = controls[i];
    if (c.kind == ControlKind::Bitmap && c.bitmap) attachBitmap(n, *c.bitmap, n.controls[i]);
    if (c.kind == ControlKind::Edit && n.controls[i]) win32::holdOneLine(n.controls[i]);
    if (c.kind == ControlKind::ProgressBar && n.controls[i])
      win32::showBar(n.controls[i], window.controls[i].bar);
  }
}

// Enter or Escape while the dialog manager handles it for dialog `keyDialog` (see
// win32::dialogMessage): the command it sends for the key is the key's.
HWND keyDialog = nullptr;
WPARAM keyPressed = 0;

// WM_COMMAND of a dialog: a button's click, or what the dialog manager makes of Enter and Escape.
// For a key it names the focused push button, or else IDOK or IDCANCEL together with whatever
// control has that id (a radio button there, checked or not, was not clicked); the core's rules
// decide instead: Enter presses the focused push button or gives Ok, Escape gives Cancel, and
// neither reaches a child dialog as Ok or Cancel. Edit fields and lists report nothing.
void dialogCommand(const Native& n, int id, int code, HWND from) {
  const core::WindowRecord* w = core::find(n.id);
  if (!w) return;
  if (code == EN_CHANGE) {
    // Typed or pasted (a text the program sets is code page 1257 already, so always whole).
    const int index = w->controlIndex(id);
    if (index < 0 || !from || from != n.controls[index] ||
        w->controls[index].tmpl->kind != resources::ControlKind::Edit)
      return;
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(from)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(from, text.data(), static_cast<int>(text.size()))));
    bool whole = true;
    win32::fromWide(text, &whole);
    core::textTyped(whole);
    return;
  }
  if (code != BN_CLICKED) return;  // also for IDOK and IDCANCEL (both 0)
  if (keyDialog == n.hwnd) {
    keyDialog = nullptr;  // one command a key
    if (keyPressed == VK_RETURN)
      core::enterPressed(n.id);
    else
      core::command(n.id, IDCANCEL);
    return;
  }
  const int index = w->controlIndex(id);
  if (index >= 0 && from && from == n.controls[index] &&
      rules::reportsClicks(w->controls[index].tmpl->kind)) {
    core::clicked(n.id, id);
    return;
  }
  if (id == IDOK || id == IDCANCEL) core::command(n.id, id);
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* making = reinterpret_cast<const Making*>(lParam);
    making->native->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, static_cast<LONG_PTR>(making->native->id));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(making->native));
    setUpControls(*making->window, *making->native);
    return TRUE;  // the dialog manager puts the focus on the first control that takes it
  }
  const Native* n = nativeOf(hwnd);
  if (!n) return FALSE;
  switch (message) {
    case WM_COMMAND:
      dialogCommand(*n, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_CLOSE:  // the close box of a modal dialog
      core::closeRequested(n->id);
      return TRUE;
    default:
      return FALSE;
  }
}

// --- The main window -------------------------------------------------------------------------

LRESULT CALLBACK mainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const Native* n = nativeOf(hwnd);
  switch (message) {
    case WM_COMMAND:
      if (n && HIWORD(wParam) == 0 && lParam == 0) {  // a menu item
        core::menuChosen(LOWORD(wParam));
        return 0;
      }
      break;
    case WM_ERASEBKGND: {
      // Black above the child dialogs (the LED preview's band), the dialogs' colour below
      // them: they do not reach the client area's bottom and right edges, and what they leave
      // there belongs to the working surface, not to the board.
      RECT client;
      GetClientRect(hwnd, &client);
      LONG top = client.bottom;
      for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        if (!IsWindowVisible(c) || !GetWindowRect(c, &r)) continue;
        POINT corner{r.left, r.top};
        ScreenToClient(hwnd, &corner);
        top = std::min(top, std::max<LONG>(corner.y, 0));
      }
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT band = client, surface = client;
      band.bottom = surface.top = top;
      FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      FillRect(dc, &surface, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      if (n) win32::paintPreview(*n, dc);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_CLOSE:  // Alt+F4 or the task bar: the program decides (it may have unsaved work)
      if (n) core::closeRequested(n->id);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The class menu: popups left to right; a popup marked for the right end of the bar stands there.
HMENU buildMenu(const resources::MenuTemplate& menu) {
  HMENU bar = CreateMenu();
  for (const auto& popup : menu.popups) {
    HMENU sub = CreatePopupMenu();
    for (const auto& item : popup.items) {
      if (item.separator) {
        AppendMenuW(sub, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      // Disabled but not greyed: it looks like the others and cannot be chosen.
      const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_DISABLED);
      AppendMenuW(sub, flags, static_cast<UINT_PTR>(item.id), toWide(item.text).c_str());
    }
    UINT flags = MF_POPUP | MF_STRING;
    if (popup.rightEnd) flags |= MF_RIGHTJUSTIFY;
    AppendMenuW(bar, flags, reinterpret_cast<UINT_PTR>(sub), toWide(popup.text).c_str());
  }
  return bar;
}

bool registerMainClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = mainProc;
    wc.hInstance = win32::instance();
    // The program's icon (resource 1 of its resource script) in the caption and the taskbar; a
    // program without one (a test) gets the system's.
    wc.hIcon = LoadIconW(win32::instance(), MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hIconSm = static_cast<HICON>(LoadImageW(win32::instance(), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kMainClass;
    return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// The dialog of ours (child or modal) that holds `hwnd` (a control of it, or itself), or nullptr.
HWND dialogHolding(HWND hwnd) {
  for (; hwnd; hwnd = GetAncestor(hwnd, GA_PARENT)) {
    for (WindowId id : core::windows()) {
      const core::WindowRecord* w = core::find(id);
      if (w && w->kind != core::WindowKind::Main && win32::hwndOf(w) == hwnd) return hwnd;
    }
    if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) break;
  }
  return nullptr;
}

}  // namespace

// ================================ The toolkit interface =========================================

namespace toolkit {

Native::~Native() {
  if (disabledOwner) EnableWindow(disabledOwner, TRUE);
  // IsWindow: a child dialog's window has gone already when the main window went before it.
  if (hwnd && IsWindow(hwnd)) {
    // Nothing of its going reaches the core, nor of the going of child dialogs still on it (the
    // main window's only child windows).
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (GetWindowLongPtrW(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(mainProc))
      for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        SetWindowLongPtrW(c, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  // The members follow: the fonts and bitmaps, now that no control draws with them.
}

void NativeDeleter::operator()(Native* native) const {
  delete native;
}

NativePtr createMain(core::WindowRecord& window, std::string_view title, int width, int height) {
  initCommonControls();
  if (!registerMainClass()) return nullptr;
  HMENU menu = buildMenu(window.menu);
  width = scaled(width);
  height = scaled(height);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // WS_CLIPCHILDREN: the preview never paints over the NUPUD row, which its margin reaches into.
  HWND hwnd =
      CreateWindowExW(0, kMainClass, toWide(title).c_str(), WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN,
                      x, y, width, height, nullptr, menu, win32::instance(), nullptr);
  if (!hwnd) {
    DestroyMenu(menu);
    return nullptr;
  }
  NativePtr n(new Native(window.id));
  n->hwnd = hwnd;  // the menu goes with the window
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(n.get()));
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  return n;
}

NativePtr createDialog(core::WindowRecord& window, core::WindowRecord* parentOrOwner) {
  initCommonControls();
  const bool child = window.kind == core::WindowKind::Child;
  // An owner that has ended (a modal dialog whose runModal has not returned yet): the main window.
  HWND parent = win32::hwndOf(parentOrOwner);
  if (!parent) parent = win32::hwndOf(core::mainWindow());
  if (child && !parent) return nullptr;
  NativePtr n(new Native(window.id));
  Making making{&window, n.get()};
  const auto bytes = win32::buildDialogTemplate(window.dialog, child);
  HWND hwnd =
      CreateDialogIndirectParamW(win32::instance(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                 parent, dialogProc, reinterpret_cast<LPARAM>(&making));
  if (!hwnd) return nullptr;  // (its native part destroys whatever was made)
  // The main window's background depends on where its child dialogs stand (WM_ERASEBKGND).
  if (child) InvalidateRect(parent, nullptr, TRUE);
  return n;
}

void raise(Native& child) {
  if (HWND h = child.hwnd)
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void runModal(core::WindowRecord& window) {
  Native* n = window.native.get();
  if (!n || !n->hwnd) return;
  HWND owner = GetWindow(n->hwnd, GW_OWNER);
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    n->disabledOwner = owner;
  }
  ShowWindow(n->hwnd, SW_SHOWNORMAL);
  MSG msg;
  while (window.open && !core::quitting()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      break;
    }
    // Tab, Enter and Escape as in any dialog; everything else (timers too) as usual.
    if (win32::dialogMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void endModal(core::WindowRecord& window) {
  Native* n = window.native.get();
  if (!n || !n->hwnd) return;
  // As EndDialog: the owner takes input again before the dialog hides, so that it becomes the
  // active window; the dialog itself goes when runModal returns.
  if (n->disabledOwner) EnableWindow(std::exchange(n->disabledOwner, nullptr), TRUE);
  ShowWindow(n->hwnd, SW_HIDE);
  PostMessageW(n->hwnd, WM_NULL, 0, 0);  // wakes the loop
}

void runMessageLoop() {
  MSG msg;
  for (;;) {
    HWND main = win32::hwndOf(core::mainWindow());
    if (!main || core::quitting()) break;
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    // Tab and the arrow keys move between the controls of a child dialog.
    if (win32::dialogMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  core::closeAll();
  // A quit message still waiting would end the modal loop of a message box shown after this.
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

void stopMessageLoop() {
  PostQuitMessage(0);
}

void openMenu(Native&) {
  // The system opens the menu bar on F10 and Alt itself (WM_SYSCOMMAND SC_KEYMENU through
  // DefWindowProc), so the core is never asked to.
}

void misuse(std::string_view) {}

}  // namespace toolkit

bool win32::dialogMessage(MSG& msg) {
  HWND dialog = dialogHolding(msg.hwnd);
  // Tab in the main window goes across its child dialogs in the core's order (the dialog
  // manager would keep the focus inside the one dialog it is in).
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) < 0) &&
      !(GetKeyState(VK_MENU) < 0)) {
    const core::WindowRecord* main = core::mainWindow();
    const core::WindowRecord* child = nullptr;
    for (WindowId id : core::windows())
      if (const core::WindowRecord* w = core::find(id);
          w && w->kind == core::WindowKind::Child && win32::hwndOf(w) == dialog && dialog)
        child = w;
    if (child || (main && msg.hwnd == win32::hwndOf(main))) {
      core::tabPressed(GetKeyState(VK_SHIFT) < 0);
      return true;
    }
  }
  if (!dialog) return false;
  const bool key =
      msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE);
  if (key) {
    keyDialog = dialog;
    keyPressed = msg.wParam;
  }
  const bool taken = IsDialogMessageW(dialog, &msg);
  if (key) keyDialog = nullptr;
  return taken;
}

}  // namespace nelvik::ui

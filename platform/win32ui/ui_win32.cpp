// platform/ui.h on Win32: real dialogs, built in memory from the templates of resources/.
//
// - The main window is a popup with caption of 700 x 490 pixels (its outer size), centred on the
//   screen, with the class menu PEAAKEN whose last popup stands at the right end of the bar.
// - Child dialogs and modal dialogs come from DLGTEMPLATEEX made from the same templates (see
//   ui_template.cpp), so Windows converts dialog units with the base units of the template's font.
//   Child dialogs stack by their top edge: one lower on the window lies over those above it (the
//   command list window over the top of the panels it overlaps).
// - Every text crosses between code page 1257 and UTF-16 in ui_text.cpp, and only the W functions
//   are used, so Estonian letters show right whatever the ANSI code page.
// - Message boxes are MessageBoxW with the Estonian button texts and the default caption of
//   resources/texts.h; their modal loop keeps every timer firing.
// - The preview: the program's surface is copied into an off-screen bitmap that WM_PAINT shows.
// - Disabled menu items are drawn like the others (not greyed); Windows sends nothing for them.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_rules.h"
#include "platform/win32/wide.h"
#include "platform/win32ui/ui_win32.h"
#include "resources/texts.h"

namespace nelvik::platform::ui {

namespace {

using resources::ControlKind;
using win32::fromWide;
using win32::toWide;

constexpr const wchar_t* kMainClass = L"vaatavaike";

// A GDI object (bitmap, font) owned by one holder and deleted with it. A window's objects are
// deleted only after the window itself is gone: its controls draw with them until then.
template <typename Handle>
class Gdi {
 public:
  Gdi() = default;
  explicit Gdi(Handle h) : h_(h) {}
  Gdi(Gdi&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Gdi& operator=(Gdi&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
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

struct ControlState {
  std::vector<std::string> items;  // list boxes: entries as given (code page 1257)
  rules::ProgressRange bar;        // progress bars
};

struct Win {
  WindowId id = kNoWindow;
  bool isMain = false, modal = false, ended = false;
  int result = -1;
  HWND hwnd = nullptr;
  resources::DialogTemplate dialog;  // a copy: the kinds of its controls
  resources::MenuTemplate menu;      // main window
  Procedure procedure;
  std::set<int> timers;  // dialog timers set and not killed
  std::map<int, ControlState> controls;
  std::vector<Gdi<HBITMAP>> bitmaps;
  Gdi<HFONT> font;  // a fixed-pitch dialog's own font (see useFixedPitch)
};

struct ThreadTimer {
  UINT_PTR systemId = 0;
  std::function<void()> callback;
};

struct State {
  WindowId nextId = 1;
  std::map<WindowId, std::unique_ptr<Win>> windows;
  WindowId main = kNoWindow;
  HWND mainHwnd = nullptr;
  HMENU menu = nullptr;
  std::map<int, ThreadTimer> threadTimers;  // by the program's timer id
  // The preview: a top-down 32-bit DIB section the size of the last surface shown.
  Gdi<HBITMAP> previewBitmap;  // freed with the main window
  void* previewBits = nullptr;
  int previewWidth = 0, previewHeight = 0;
  bool quitting = false;
  int quitCode = 0;
};

State& state() {
  static State s;
  return s;
}

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

Win* findWin(WindowId id) {
  auto it = state().windows.find(id);
  return it == state().windows.end() ? nullptr : it->second.get();
}

// The dialog's control window, or nullptr for a window or control id that does not exist.
HWND controlHwnd(WindowId dialog, int controlId, const resources::Control** tmpl = nullptr) {
  Win* w = findWin(dialog);
  if (!w || !w->hwnd || w->isMain || controlId == -1) return nullptr;
  const resources::Control* c = w->dialog.control(controlId);
  if (!c) return nullptr;
  if (tmpl) *tmpl = c;
  return GetDlgItem(w->hwnd, controlId);
}

ControlState* controlState(WindowId dialog, int controlId, ControlKind a, ControlKind b) {
  const resources::Control* c = nullptr;
  if (!controlHwnd(dialog, controlId, &c) || (c->kind != a && c->kind != b)) return nullptr;
  return &findWin(dialog)->controls[controlId];
}

void deliver(WindowId id, Event event) {
  Win* w = findWin(id);
  if (!w || w->ended || !w->procedure) return;
  Procedure procedure = w->procedure;  // the window may go while it runs
  procedure(id, event);
}

void killTimersOf(Win& w) {
  if (w.hwnd)
    for (int id : w.timers) KillTimer(w.hwnd, static_cast<UINT_PTR>(id));
  w.timers.clear();
}

void dropWindow(WindowId id) {
  auto it = state().windows.find(id);
  if (it == state().windows.end()) return;
  state().windows.erase(it);  // its fonts and bitmaps with it: the window must be gone first
}

// Child dialogs lie over each other by their top edge: the lowest on top.
void stackChildDialogs() {
  std::vector<Win*> children;
  for (auto& [id, w] : state().windows)
    if (!w->isMain && !w->modal && w->hwnd && !w->ended) children.push_back(w.get());
  std::stable_sort(children.begin(), children.end(),
                   [](const Win* a, const Win* b) { return a->dialog.rect.y < b->dialog.rect.y; });
  for (Win* w : children)
    SetWindowPos(w->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// A 32-bit DIB of width x height pixels, top row first, whose pixels (B, G, R, 0) the program
// writes at *bits; nullptr when it cannot be made.
HBITMAP topDownBitmap(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Writes `pixels` pixels of R, G, B bytes into such a DIB.
void copyRgb(const std::uint8_t* rgb, std::size_t pixels, void* bits) {
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels; ++i) {
    out[i * 4 + 0] = rgb[i * 3 + 2];
    out[i * 4 + 1] = rgb[i * 3 + 1];
    out[i * 4 + 2] = rgb[i * 3 + 0];
    out[i * 4 + 3] = 0;
  }
}

// A picture control: a DIB of the template's RGB pixels.
void attachBitmap(Win& w, const resources::Control& c) {
  if (!c.bitmap || c.bitmap->width <= 0 || c.bitmap->height <= 0) return;
  const resources::Bitmap& b = *c.bitmap;
  void* bits = nullptr;
  HBITMAP bitmap = topDownBitmap(b.width, b.height, &bits);
  if (!bitmap) return;
  copyRgb(b.rgb.data(), static_cast<std::size_t>(b.width) * b.height, bits);
  w.bitmaps.emplace_back(bitmap);
  // Bitmaps have no id in the templates: find the control by its place in the template.
  HWND control = GetWindow(w.hwnd, GW_CHILD);
  for (const resources::Control& other : w.dialog.controls) {
    if (!control) return;
    if (&other == &c) break;
    control = GetWindow(control, GW_HWNDNEXT);
  }
  if (control) SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
}

// A dialog drawn in a fixed-pitch font ("Courier New", so the fields of the command list stand
// in columns). Where that face is missing the dialog manager falls back to a proportional font:
// ask the font mapper for the same face and height with fixed pitch instead, which gives the
// nearest fixed-pitch font. The dialog's layout keeps the base units it was made with.
void useFixedPitch(Win& w) {
  auto current = reinterpret_cast<HFONT>(SendMessageW(w.hwnd, WM_GETFONT, 0, 0));
  LOGFONTW font{};
  if (!current || !GetObjectW(current, sizeof font, &font)) return;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  w.font.reset(CreateFontIndirectW(&font));
  if (!w.font) return;
  for (HWND c = GetWindow(w.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(w.font.get()), FALSE);
}

// An edit field holds one line (rules::oneLineText). A single-line edit control would keep only
// the part of a pasted text before its first line break; here the whole text goes in, its line
// breaks and tabs as spaces, as on every backend.
LRESULT CALLBACK oneLineEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR subclass, DWORD_PTR) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, oneLineEditProc, subclass);
  if (message != WM_PASTE || !IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(hwnd))
    return DefSubclassProc(hwnd, message, wParam, lParam);
  std::wstring pasted;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      pasted = text;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  const std::wstring line = toWide(rules::oneLineText(fromWide(pasted)));
  SendMessageW(hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line.c_str()));
  return 0;
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto id = static_cast<WindowId>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, static_cast<LONG_PTR>(id));
    Win* w = findWin(id);
    if (!w) return TRUE;
    w->hwnd = hwnd;
    if (w->dialog.font.fixedPitch) useFixedPitch(*w);
    for (const resources::Control& c : w->dialog.controls) {
      if (c.kind == ControlKind::Bitmap) attachBitmap(*w, c);
      if (c.kind == ControlKind::Edit && c.id != -1)
        SetWindowSubclass(GetDlgItem(hwnd, c.id), oneLineEditProc, 1, 0);
      if (c.kind == ControlKind::ProgressBar && c.id != -1)
        SendDlgItemMessageW(hwnd, c.id, PBM_SETRANGE32, 0, 100);
    }
    deliver(id, {EventKind::Initialise, 0});
    return TRUE;
  }
  const auto id = static_cast<WindowId>(GetWindowLongPtrW(hwnd, DWLP_USER));
  Win* w = findWin(id);
  if (!w || w->hwnd != hwnd) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int control = LOWORD(wParam);
      const resources::Control* c = w->dialog.control(control);
      if (!c && (control == resources::kIdOk || control == resources::kIdCancel)) {
        // Enter, Escape: commands of modal dialogs only.
        if (w->modal) deliver(id, {EventKind::Command, control});
        return TRUE;
      }
      // Buttons report their clicks; edit fields and lists send nothing.
      if (c && win32::isButtonKind(c->kind) && HIWORD(wParam) == BN_CLICKED)
        deliver(id, {EventKind::Command, control});
      return TRUE;
    }
    case WM_TIMER:
      if (w->timers.count(static_cast<int>(wParam)))
        deliver(id, {EventKind::Timer, static_cast<int>(wParam)});
      return TRUE;
    case WM_CLOSE:  // the close box of a modal dialog
      if (w->modal) deliver(id, {EventKind::Command, resources::kIdCancel});
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

// The system's dots per inch over the 96 that the program's pixel sizes are drawn for. The
// program declares itself DPI aware (its manifest), so Windows does not stretch its window: the
// dialogs grow with their font, and the main window and the preview grow by this factor.
double dpiScale() {
  static const double scale = [] {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 96 ? dpi / 96.0 : 1.0;
  }();
  return scale;
}

int scaled(int pixels) {
  return static_cast<int>(pixels * dpiScale() + 0.5);
}

void paintPreview(HDC dc) {
  State& s = state();
  if (!s.previewBitmap) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, s.previewBitmap.get());
  BitBlt(dc, 0, 0, s.previewWidth, s.previewHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

LRESULT CALLBACK mainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == 0 && lParam == 0) {  // a menu item
        Win* w = findWin(s.main);
        const int id = LOWORD(wParam);
        if (w && rules::menuItemEnabled(w->menu, id)) deliver(s.main, {EventKind::Command, id});
        return 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      paintPreview(dc);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_CLOSE:  // Alt+F4 or the task bar: the program decides (it may have unsaved work)
      deliver(s.main, {EventKind::Command, resources::kIdCancel});
      return 0;
    case WM_DESTROY:
      if (hwnd == s.mainHwnd) {
        s.mainHwnd = nullptr;
        s.previewBitmap.reset();
        quit(0);
      }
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

// The message box's buttons in Estonian: a hook that sees the box come up and renames them.
thread_local HHOOK gBoxHook = nullptr;

LRESULT CALLBACK boxHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    auto box = reinterpret_cast<HWND>(wParam);
    wchar_t name[16] = {};
    GetClassNameW(box, name, 16);
    if (std::wstring_view(name) == L"#32770") {
      SetDlgItemTextW(box, IDOK, toWide(resources::kButtonOk).c_str());
      SetDlgItemTextW(box, IDYES, toWide(resources::kButtonYes).c_str());
      SetDlgItemTextW(box, IDNO, toWide(resources::kButtonNo).c_str());
      SetDlgItemTextW(box, IDCANCEL, toWide(resources::kButtonCancel).c_str());
      UnhookWindowsHookEx(gBoxHook);
      HHOOK next = gBoxHook;
      gBoxHook = nullptr;
      return CallNextHookEx(next, code, wParam, lParam);
    }
  }
  return CallNextHookEx(gBoxHook, code, wParam, lParam);
}

VOID CALLBACK onThreadTimer(HWND, UINT, UINT_PTR systemId, DWORD) {
  for (auto& [id, t] : state().threadTimers)
    if (t.systemId == systemId) {
      auto callback = t.callback;  // the timer may be killed or reset while it runs
      if (callback) callback();
      return;
    }
}

HWND ownerHwnd(WindowId owner) {
  Win* w = findWin(owner);
  return w && w->hwnd && !w->ended ? w->hwnd : nullptr;
}

void initCommonControls() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
}

}  // namespace

void* win32::windowHandle(WindowId window) {
  Win* w = findWin(window);
  return w && !w->ended ? w->hwnd : nullptr;
}

// ================================ platform/ui.h ================================================

WindowId createMainWindow(std::string_view title, int width, int height,
                          const resources::MenuTemplate& menu, Procedure procedure) {
  State& s = state();
  initCommonControls();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = 0;
  wc.lpfnWndProc = mainProc;
  wc.hInstance = instance();
  // The program's icon (resource 1 of its resource script) in the caption and the taskbar; a
  // program without one (a test) gets the system's.
  wc.hIcon = LoadIconW(instance(), MAKEINTRESOURCEW(1));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance(), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kMainClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return kNoWindow;

  auto w = std::make_unique<Win>();
  w->id = s.nextId++;
  w->isMain = true;
  w->menu = menu;
  w->procedure = std::move(procedure);
  s.menu = buildMenu(menu);
  width = scaled(width);
  height = scaled(height);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // WS_CLIPCHILDREN: the preview never paints over the NUPUD row, which its margin reaches into.
  HWND hwnd =
      CreateWindowExW(0, kMainClass, toWide(title).c_str(), WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN,
                      x, y, width, height, nullptr, s.menu, instance(), nullptr);
  if (!hwnd) return kNoWindow;
  w->hwnd = hwnd;
  s.mainHwnd = hwnd;
  s.main = w->id;
  const WindowId id = w->id;
  s.windows[id] = std::move(w);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  deliver(id, {EventKind::Initialise, 0});
  return id;
}

WindowId createChildDialog(const resources::DialogTemplate& dialog, WindowId parent,
                           Procedure procedure) {
  State& s = state();
  HWND parentHwnd = ownerHwnd(parent);
  if (!parentHwnd) parentHwnd = s.mainHwnd;
  if (!parentHwnd) return kNoWindow;
  auto w = std::make_unique<Win>();
  w->id = s.nextId++;
  w->dialog = dialog;
  w->procedure = std::move(procedure);
  const WindowId id = w->id;
  s.windows[id] = std::move(w);
  const auto bytes = win32::buildDialogTemplate(dialog, true);
  HWND hwnd =
      CreateDialogIndirectParamW(instance(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                 parentHwnd, dialogProc, static_cast<LPARAM>(id));
  if (!hwnd) {
    dropWindow(id);
    return kNoWindow;
  }
  if (Win* live = findWin(id); live && !live->ended) stackChildDialogs();
  return id;
}

void destroyDialog(WindowId dialog) {
  Win* w = findWin(dialog);
  if (!w || w->isMain) return;
  if (w->modal) {
    endDialog(dialog, w->result);
    return;
  }
  w->ended = true;
  killTimersOf(*w);
  // The window first, then what its controls draw with (dropWindow frees its fonts and bitmaps).
  if (w->hwnd) DestroyWindow(w->hwnd);
  dropWindow(dialog);
}

int runModal(const resources::DialogTemplate& dialog, WindowId owner, Procedure procedure) {
  State& s = state();
  initCommonControls();
  auto w = std::make_unique<Win>();
  w->id = s.nextId++;
  w->modal = true;
  w->dialog = dialog;
  w->procedure = std::move(procedure);
  const WindowId id = w->id;
  s.windows[id] = std::move(w);
  HWND ownerWindow = ownerHwnd(owner);
  if (!ownerWindow) ownerWindow = s.mainHwnd;
  const auto bytes = win32::buildDialogTemplate(dialog, false);
  const INT_PTR shown =
      DialogBoxIndirectParamW(instance(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                              ownerWindow, dialogProc, static_cast<LPARAM>(id));
  Win* live = findWin(id);
  int result = live && shown != -1 ? live->result : -1;
  if (live) killTimersOf(*live);
  dropWindow(id);
  return result;
}

void endDialog(WindowId dialog, int result) {
  Win* w = findWin(dialog);
  if (!w || w->isMain || w->ended) return;
  w->result = result;
  w->ended = true;
  killTimersOf(*w);
  if (w->modal) {
    if (w->hwnd) EndDialog(w->hwnd, result);
    return;
  }
  if (w->hwnd) DestroyWindow(w->hwnd);  // before its fonts and bitmaps, as in destroyDialog
  dropWindow(dialog);
}

std::string getText(WindowId dialog, int controlId) {
  HWND h = controlHwnd(dialog, controlId);
  if (!h) return {};
  const int length = GetWindowTextLengthW(h);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(h, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(0, got)));
  return fromWide(text);
}

void setText(WindowId dialog, int controlId, std::string_view text) {
  const resources::Control* c = nullptr;
  HWND h = controlHwnd(dialog, controlId, &c);
  if (!h) return;
  const bool edit = c->kind == ControlKind::Edit || c->kind == ControlKind::ReadOnlyEdit;
  SetWindowTextW(h, toWide(edit ? rules::oneLineText(text) : std::string(text)).c_str());
}

namespace {
bool isCheckable(const resources::Control* c) {
  return rules::isCheckable(c->kind);
}
}  // namespace

bool isChecked(WindowId dialog, int controlId) {
  const resources::Control* c = nullptr;
  HWND h = controlHwnd(dialog, controlId, &c);
  return h && isCheckable(c) && SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void setChecked(WindowId dialog, int controlId, bool checked) {
  const resources::Control* c = nullptr;
  HWND h = controlHwnd(dialog, controlId, &c);
  if (h && isCheckable(c)) SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void checkRadioButton(WindowId dialog, int firstId, int lastId, int checkedId) {
  Win* w = findWin(dialog);
  if (!w || w->isMain) return;
  for (const resources::Control& c : w->dialog.controls)
    if (c.id >= firstId && c.id <= lastId) setChecked(dialog, c.id, c.id == checkedId);
}

namespace {
ControlState* listState(WindowId dialog, int listId) {
  return controlState(dialog, listId, ControlKind::ListBox, ControlKind::FixedPitchListBox);
}
}  // namespace

int listAdd(WindowId dialog, int listId, std::string_view text) {
  return listInsert(dialog, listId, -1, text);
}

// The list keeps its entries as given, so they come back byte for byte; the selection is set
// explicitly after every change, whatever the list box would do on its own.
int listInsert(WindowId dialog, int listId, int index, std::string_view text) {
  ControlState* c = listState(dialog, listId);
  if (!c) return -1;
  HWND h = controlHwnd(dialog, listId);
  index = rules::insertPosition(static_cast<int>(c->items.size()), index);
  const int selection = static_cast<int>(SendMessageW(h, LB_GETCURSEL, 0, 0));
  c->items.insert(c->items.begin() + index, std::string(text));
  SendMessageW(h, LB_INSERTSTRING, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(toWide(text).c_str()));
  SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(rules::selectionAfterInsert(selection, index)),
               0);
  return index;
}

void listDelete(WindowId dialog, int listId, int index) {
  ControlState* c = listState(dialog, listId);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
  HWND h = controlHwnd(dialog, listId);
  const int selection = static_cast<int>(SendMessageW(h, LB_GETCURSEL, 0, 0));
  c->items.erase(c->items.begin() + index);
  SendMessageW(h, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(rules::selectionAfterDelete(selection, index)),
               0);
}

void listClear(WindowId dialog, int listId) {
  if (ControlState* c = listState(dialog, listId)) {
    c->items.clear();
    SendMessageW(controlHwnd(dialog, listId), LB_RESETCONTENT, 0, 0);
  }
}

int listCount(WindowId dialog, int listId) {
  ControlState* c = listState(dialog, listId);
  return c ? static_cast<int>(c->items.size()) : 0;
}

std::string listText(WindowId dialog, int listId, int index) {
  ControlState* c = listState(dialog, listId);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index];
}

int listSelection(WindowId dialog, int listId) {
  if (!listState(dialog, listId)) return -1;
  const auto selection = SendMessageW(controlHwnd(dialog, listId), LB_GETCURSEL, 0, 0);
  return selection == LB_ERR ? -1 : static_cast<int>(selection);
}

void listSelect(WindowId dialog, int listId, int index) {
  ControlState* c = listState(dialog, listId);
  if (!c) return;
  index = rules::selectionFor(static_cast<int>(c->items.size()), index);
  // LB_SETCURSEL scrolls the entry into view.
  SendMessageW(controlHwnd(dialog, listId), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

namespace {
// The bar follows our own range and position: PBM_STEPIT would wrap round past the maximum.
// An empty range shows a full bar.
void showProgress(WindowId dialog, int barId, const rules::ProgressRange& bar) {
  HWND h = controlHwnd(dialog, barId);
  const bool empty = bar.maximum <= bar.minimum;
  SendMessageW(h, PBM_SETRANGE32, static_cast<WPARAM>(empty ? 0 : bar.minimum),
               static_cast<LPARAM>(empty ? 1 : bar.maximum));
  SendMessageW(h, PBM_SETPOS, static_cast<WPARAM>(empty ? 1 : bar.position), 0);
}
ControlState* barState(WindowId dialog, int barId) {
  return controlState(dialog, barId, ControlKind::ProgressBar, ControlKind::ProgressBar);
}
}  // namespace

void progressSetRange(WindowId dialog, int barId, int minimum, int maximum) {
  ControlState* c = barState(dialog, barId);
  if (!c) return;
  c->bar.setRange(minimum, maximum);
  showProgress(dialog, barId, c->bar);
}

void progressSetPosition(WindowId dialog, int barId, int position) {
  ControlState* c = barState(dialog, barId);
  if (!c) return;
  c->bar.setPosition(position);
  showProgress(dialog, barId, c->bar);
}

void progressStep(WindowId dialog, int barId) {
  ControlState* c = barState(dialog, barId);
  if (!c) return;
  c->bar.step();
  showProgress(dialog, barId, c->bar);
}

void setDialogTimer(WindowId dialog, int timerId, int periodMs) {
  Win* w = findWin(dialog);
  if (!w || w->ended || !w->hwnd) return;
  // Setting an id the window already has restarts it with the new period.
  SetTimer(w->hwnd, static_cast<UINT_PTR>(timerId), static_cast<UINT>(std::max(1, periodMs)),
           nullptr);
  w->timers.insert(timerId);
}

void killDialogTimer(WindowId dialog, int timerId) {
  Win* w = findWin(dialog);
  if (!w || !w->hwnd || !w->timers.erase(timerId)) return;
  KillTimer(w->hwnd, static_cast<UINT_PTR>(timerId));
}

void setThreadTimer(int timerId, int periodMs, std::function<void()> callback) {
  killThreadTimer(timerId);
  const UINT_PTR systemId =
      SetTimer(nullptr, 0, static_cast<UINT>(std::max(1, periodMs)), onThreadTimer);
  if (systemId) state().threadTimers[timerId] = {systemId, std::move(callback)};
}

void killThreadTimer(int timerId) {
  auto& timers = state().threadTimers;
  auto it = timers.find(timerId);
  if (it == timers.end()) return;
  KillTimer(nullptr, it->second.systemId);
  timers.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Message boxes.

Answer messageBox(WindowId owner, std::string_view text, std::string_view caption, Buttons buttons,
                  Icon icon) {
  UINT flags = buttons == Buttons::Ok      ? MB_OK
               : buttons == Buttons::YesNo ? MB_YESNO
                                           : MB_YESNOCANCEL;
  switch (icon) {
    case Icon::None:
      break;
    case Icon::Exclamation:
      flags |= MB_ICONEXCLAMATION;
      break;
    case Icon::Question:
      flags |= MB_ICONQUESTION;
      break;
    case Icon::Error:
      flags |= MB_ICONERROR;
      break;
    case Icon::Information:
      flags |= MB_ICONINFORMATION;
      break;
  }
  HWND ownerWindow = ownerHwnd(owner);
  // Without an owner the box still keeps the program's other windows from input while it is open.
  if (!ownerWindow) flags |= MB_TASKMODAL;
  const std::wstring body = toWide(text);
  const std::wstring title = toWide(caption.empty() ? resources::kMessageCaption : caption);
  if (!gBoxHook) gBoxHook = SetWindowsHookExW(WH_CBT, boxHook, nullptr, GetCurrentThreadId());
  const int pressed = MessageBoxW(ownerWindow, body.c_str(), title.c_str(), flags);
  if (gBoxHook) {  // the box never came up
    UnhookWindowsHookEx(gBoxHook);
    gBoxHook = nullptr;
  }
  switch (pressed) {
    case IDYES:
      return Answer::Yes;
    case IDNO:
      return Answer::No;
    case IDOK:
      return Answer::Ok;
    case IDCANCEL:
      return Answer::Cancel;
    default:
      return rules::closedAnswer(buttons);
  }
}

// ---------------------------------------------------------------------------------------------
// File dialogs: the common dialogs, whose modal loop keeps the timers running. The current folder
// stays where it is (the program finds its fonts and settings there).

namespace {

std::optional<std::string> chooseFile(bool save, WindowId owner, const FileDialogOptions& o) {
  const std::wstring pattern = toWide(o.pattern);
  std::wstring filter = pattern + L'\0' + pattern + L'\0' + L'\0';
  const std::wstring title = toWide(o.title);
  const std::wstring extension = toWide(o.defaultExtension);
  std::error_code ec;
  const std::wstring folder = std::filesystem::current_path(ec).wstring();
  rules::FileDialogSteps steps;
  steps.choose = [&]() -> std::optional<std::string> {
    std::vector<wchar_t> name(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = ownerHwnd(owner) ? ownerHwnd(owner) : state().mainHwnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // The open dialog's must-exist check is made by the shared rules, after the default
    // extension is added: Wine's own check looks for the name as typed ("demo" for "demo.txt")
    // and refuses it.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (save) ofn.Flags |= OFN_OVERWRITEPROMPT;
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!chosen || !name[0]) return std::nullopt;  // cancelled, or the dialog failed
    return platform::win32::narrow(name.data());
  };
  steps.ask = [&](const std::string& text, bool yesNo) {
    const Answer answer =
        messageBox(owner, text, o.title, yesNo ? Buttons::YesNo : Buttons::Ok, Icon::Exclamation);
    return !yesNo || answer == Answer::Yes;
  };
  steps.shown = [](const std::string& path) { return fromWide(platform::win32::widen(path)); };
  steps.separators = rules::kWindowsSeparators;
  steps.replaceAsked = true;  // OFN_OVERWRITEPROMPT
  return rules::runFileDialog(save, o.defaultExtension, steps);
}

}  // namespace

std::optional<std::string> openFileDialog(WindowId owner, const FileDialogOptions& options) {
  return chooseFile(false, owner, options);
}

std::optional<std::string> saveFileDialog(WindowId owner, const FileDialogOptions& options) {
  return chooseFile(true, owner, options);
}

// ---------------------------------------------------------------------------------------------
// The preview.

void showPreview(WindowId mainWindow, const preview::Surface& surface) {
  (void)mainWindow;
  State& s = state();
  if (!s.mainHwnd || surface.width <= 0 || surface.height <= 0) return;
  // Above 96 dpi the dots are drawn larger, each in one shape, so they stay sharp.
  std::optional<preview::Surface> larger;
  if (dpiScale() > 1) larger = preview::scaleSurface(surface, dpiScale());
  const preview::Surface& shown = larger ? *larger : surface;
  if (!s.previewBitmap || s.previewWidth != shown.width || s.previewHeight != shown.height) {
    s.previewBitmap.reset(topDownBitmap(shown.width, shown.height, &s.previewBits));
    if (!s.previewBitmap) return;
    s.previewWidth = shown.width;
    s.previewHeight = shown.height;
  }
  GdiFlush();
  copyRgb(shown.rgb.data(), static_cast<std::size_t>(shown.width) * shown.height, s.previewBits);
  RECT area{0, 0, shown.width, shown.height};
  InvalidateRect(s.mainHwnd, &area, FALSE);
  UpdateWindow(s.mainHwnd);
}

// ---------------------------------------------------------------------------------------------
// The message loop.

namespace {

// The child dialog that holds `hwnd` (a control of it, or itself), or nullptr.
HWND childDialogOf(HWND hwnd) {
  HWND main = state().mainHwnd;
  while (hwnd && hwnd != main) {
    HWND parent = GetParent(hwnd);
    if (parent == main) return hwnd;
    hwnd = parent;
  }
  return nullptr;
}

}  // namespace

int runMessageLoop() {
  State& s = state();
  MSG msg;
  while (!s.quitting && s.mainHwnd) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) break;
    // Tab and the arrow keys move between the controls of a child dialog.
    if (HWND dialog = childDialogOf(msg.hwnd); dialog && IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Close every window: the program ends once this returns.
  for (auto& [id, t] : s.threadTimers) KillTimer(nullptr, t.systemId);
  s.threadTimers.clear();
  if (HWND main = s.mainHwnd) {
    s.mainHwnd = nullptr;
    DestroyWindow(main);
  }
  // A quit message still waiting would end the modal loop of a message box shown after this.
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  return s.quitCode;
}

void quit(int code) {
  State& s = state();
  if (s.quitting) return;
  s.quitting = true;
  s.quitCode = code;
  PostQuitMessage(code);
}

}  // namespace nelvik::platform::ui

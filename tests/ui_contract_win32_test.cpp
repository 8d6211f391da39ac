// The window-layer contract on the Win32 backend, run under Wine by the Windows step of the test
// command (which gives it an X display). The driver acts as the user through the real controls
// and the thread's real message loop: a click is BM_CLICK on the control's window, typing is
// WM_SETTEXT on the edit field (which sends EN_CHANGE as typing does), a key is posted to the
// focused control and taken from the queue through the dialog manager as the layer's loops take
// it, the close box is SC_CLOSE and a menu choice the WM_COMMAND the menu posts. Message boxes,
// file dialogs and modal dialogs are found, while their own modal loop runs, by a thread timer that
// looks at the thread's top-level windows every few milliseconds and presses their buttons. Time is
// real.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <chrono>
#include <map>

#include "platform/win32/wide.h"
#include "tests/ui_contract.h"
#include "ui/win32/win32_private.h"

namespace nelvik::testing {
namespace {

namespace win32 = ui::win32;

// Controls of the common file dialog: the file name (an edit field, or the combo box holding it).
constexpr int kFileNameEdit = 0x480;   // edt1
constexpr int kFileNameCombo = 0x47c;  // cmb13

HWND hwndOf(WindowId window) {
  return static_cast<HWND>(win32::windowHandle(window));
}

HWND controlOf(WindowId dialog, int controlId) {
  HWND d = hwndOf(dialog);
  return d ? GetDlgItem(d, controlId) : nullptr;
}

bool isDialogClass(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  return std::wstring_view(name) == L"#32770";
}

// The visible, enabled top-level dialogs of this thread: the ones that take the input now.
std::vector<HWND> activeDialogs() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) -> BOOL {
        if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && isDialogClass(hwnd))
          reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The window id of one of our modal dialogs (its procedure keeps the id), or kNoWindow.
WindowId ourDialog(HWND hwnd) {
  const auto id = static_cast<WindowId>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return id != ui::kNoWindow && hwndOf(id) == hwnd ? id : ui::kNoWindow;
}

// Presses a button of a box or dialog as a click on it would: posted, so that whatever the press
// opens (a message box of the file dialog) runs its loop outside this timer's callback.
void press(HWND dialog, int buttonId) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, buttonId)));
}

class Win32Driver : public QueuedAnswersDriver {
 public:
  void setUp() override {
    ASSERT_TRUE(openMainWindow()) << "no main window: Wine needs an X display (DISPLAY)";
    self() = this;
    poll_ = SetTimer(nullptr, 0, 5, onPoll);
    if (!hook_) hook_ = SetWindowsHookExW(WH_CBT, onCreate, nullptr, GetCurrentThreadId());
    wait(50);
  }
  void tearDown() override {
    if (poll_) KillTimer(nullptr, poll_);
    if (hook_) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    created().clear();
    if (self() == this) self() = nullptr;
    expectAnswersUsed();
  }

  bool click(WindowId dialog, int controlId) override {
    HWND h = controlOf(dialog, controlId);
    if (!h || !IsWindowVisible(h)) return false;
    SendMessageW(h, BM_CLICK, 0, 0);
    return true;
  }
  bool type(WindowId dialog, int controlId, const std::string& text) override {
    HWND h = controlOf(dialog, controlId);
    if (!h || !IsWindowVisible(h)) return false;
    SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(win32::toWide(text).c_str()));
    return true;
  }
  bool typeUtf8(WindowId dialog, int controlId, const std::string& utf8) override {
    HWND h = controlOf(dialog, controlId);
    if (!h || !IsWindowVisible(h)) return false;
    SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(platform::win32::widen(utf8).c_str()));
    return true;
  }
  // The field's text selected, then one WM_CHAR a character, as the keyboard gives them.
  bool typeKeys(WindowId dialog, int controlId, const std::string& text) override {
    HWND h = controlOf(dialog, controlId);
    if (!h || !IsWindowVisible(h)) return false;
    SendMessageW(h, EM_SETSEL, 0, -1);
    for (wchar_t c : win32::toWide(text)) SendMessageW(h, WM_CHAR, c, 1);
    return true;
  }
  // Through the clipboard, as Ctrl+V does: the field's text selected, then WM_PASTE. (The
  // clipboard's text ends at a NUL of its own.)
  bool paste(WindowId dialog, int controlId, const std::string& text) override {
    HWND h = controlOf(dialog, controlId);
    if (!h || !IsWindowVisible(h)) return false;
    const std::wstring wide = win32::toWide(text);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    if (!memory) return false;
    std::copy_n(wide.c_str(), wide.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    if (!OpenClipboard(h)) {
      GlobalFree(memory);
      return false;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    CloseClipboard();
    SendMessageW(h, EM_SETSEL, 0, -1);
    SendMessageW(h, WM_PASTE, 0, 0);
    return true;
  }
  bool pressEnter(WindowId dialog, int focusedId) override {
    return pressKey(dialog, focusedId, VK_RETURN, 0x1C);
  }
  bool pressEscape(WindowId dialog, int focusedId) override {
    return pressKey(dialog, focusedId, VK_ESCAPE, 0x01);
  }
  // What a click on the close box makes of it (and Alt+F4, and the task bar's Close).
  bool closeBox(WindowId window) override {
    HWND h = hwndOf(window);
    if (!h || (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD)) return false;
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  // What the menu posts to its window when the user releases the mouse over an item. (The
  // menu itself does not post it for an item it shows disabled; the window layer must refuse
  // such a command whichever way it comes, so the driver posts it for every item.)
  void chooseMenu(int id) override {
    PostMessageW(hwndOf(main_), WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }
  // Posted to the window with the focus (the main window when none has it) as the keyboard
  // posts them: F10 and keys held with Alt as system keys, which DefWindowProc turns into the
  // menu bar's SC_KEYMENU; the menu's own loop then takes the keys still in the queue.
  void pressKeys(const std::vector<KeyStroke>& strokes) override {
    HWND focus = GetFocus();
    if (!focus) focus = hwndOf(main_);
    bool altHeld = false;
    for (const KeyStroke& k : strokes) {
      using Key = ui::rules::Key;
      struct Code {
        WPARAM vk;
        LPARAM scan;
      };
      const Code code = k.key == Key::F10      ? Code{VK_F10, 0x44}
                        : k.key == Key::Alt    ? Code{VK_MENU, 0x38}
                        : k.key == Key::Enter  ? Code{VK_RETURN, 0x1C}
                        : k.key == Key::Escape ? Code{VK_ESCAPE, 0x01}
                        : k.key == Key::Up     ? Code{VK_UP, 0x48}
                        : k.key == Key::Down   ? Code{VK_DOWN, 0x50}
                        : k.key == Key::Left   ? Code{VK_LEFT, 0x4B}
                        : k.key == Key::Right  ? Code{VK_RIGHT, 0x4D}
                                               : Code{'F', 0x21};
      if (k.key == Key::Alt) altHeld = k.down;
      const bool system = k.key == Key::F10 || altHeld || k.key == Key::Alt;
      LPARAM lParam = 1 | (code.scan << 16);
      if (altHeld) lParam |= 0x20000000;
      if (!k.down) lParam |= static_cast<LPARAM>(0xC0000000u);
      const UINT message =
          k.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
      PostMessageW(focus, message, code.vk, lParam);
    }
    keysPosted_ = Clock::now();
    wait(50);
  }
  void wait(int ms) override {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (win32::dialogMessage(msg)) continue;  // as the program's loops do
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
  }
  bool focus(WindowId dialog, int controlId) override {
    HWND d = hwndOf(dialog);
    HWND h = controlOf(dialog, controlId);
    if (!d || !h || !IsWindowVisible(h)) return false;
    SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
    return GetFocus() == h;
  }
  // Tab pressed and released at the focused control, Shift held down in the thread's key state
  // for Shift+Tab, taken from the queue as the program's loop takes it.
  void pressTab(bool backwards) override {
    HWND focus = GetFocus();
    if (!focus) focus = hwndOf(main_);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE shift = keys[VK_SHIFT];
    keys[VK_SHIFT] = backwards ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(focus, WM_KEYUP, VK_TAB, 0xC00F0001);
    wait(0);
    keys[VK_SHIFT] = shift;
    SetKeyboardState(keys);
  }
  bool hasFocus(WindowId dialog, int controlId) override {
    HWND h = controlOf(dialog, controlId);
    return h && GetFocus() == h;
  }
  std::vector<std::string> listShown(WindowId dialog, int listId) override {
    std::vector<std::string> entries;
    HWND h = controlOf(dialog, listId);
    const LRESULT count = h ? SendMessageW(h, LB_GETCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring text(static_cast<std::size_t>(SendMessageW(h, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
      text.resize(static_cast<std::size_t>(
          SendMessageW(h, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
      entries.push_back(win32::fromWide(text));
    }
    return entries;
  }
  void repaint() override {
    RedrawWindow(hwndOf(main_), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    wait(20);
  }
  // The main window's child windows from the top down, as Windows keeps them.
  std::vector<WindowId> stackedDialogs() override {
    std::vector<WindowId> ids;
    for (HWND c = GetWindow(hwndOf(main_), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (const WindowId id = ourDialog(c); id != ui::kNoWindow) ids.insert(ids.begin(), id);
    return ids;
  }
  std::optional<double> progressShown(WindowId dialog, int barId) override {
    HWND h = controlOf(dialog, barId);
    if (!h) return std::nullopt;
    const auto low = static_cast<int>(SendMessageW(h, PBM_GETRANGE, TRUE, 0));
    const auto high = static_cast<int>(SendMessageW(h, PBM_GETRANGE, FALSE, 0));
    const auto position = static_cast<int>(SendMessageW(h, PBM_GETPOS, 0, 0));
    if (high == low) return std::nullopt;
    return static_cast<double>(position - low) / (high - low);
  }

 private:
  static Win32Driver*& self() {
    static Win32Driver* d = nullptr;
    return d;
  }
  // When each top-level window was made: a box is open from then on, though it shows a little
  // later (Wine takes tens of milliseconds to lay it out).
  static std::map<HWND, Clock::time_point>& created() {
    static std::map<HWND, Clock::time_point> c;
    return c;
  }
  // The focus moved by the dialog manager (as Tab moves it, making a push button the default),
  // then the key pressed and released at the focused control, taken from the queue as the
  // program's loop takes it (wait).
  bool pressKey(WindowId dialog, int focusedId, WPARAM key, LPARAM scanCode) {
    HWND h = controlOf(dialog, focusedId);
    HWND d = hwndOf(dialog);
    if (!h || !d || !IsWindowVisible(h)) return false;
    SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
    HWND focus = GetFocus();
    if (!focus) return false;
    PostMessageW(focus, WM_KEYDOWN, key, 0x00000001 | (scanCode << 16));
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001 | (scanCode << 16));
    wait(0);
    return true;
  }

  static LRESULT CALLBACK onCreate(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND &&
        !(reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs->style & WS_CHILD))
      created()[reinterpret_cast<HWND>(wParam)] = Clock::now();
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static VOID CALLBACK onPoll(HWND, UINT, UINT_PTR, DWORD) {
    if (Win32Driver* d = self()) d->act();
  }

  // The thread is in a menu's loop (the menu bar open).
  static bool inMenu() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE);
  }

  void act() {
    // A menu that the keys of pressKeys left open: closed, and the test fails.
    if (keysPosted_ && inMenu() && Clock::now() - *keysPosted_ > std::chrono::seconds(1)) {
      keysPosted_.reset();
      ADD_FAILURE() << "the keys left the menu open";
      EndMenu();
      return;
    }
    if (busy_) return;
    for (HWND w : activeDialogs()) {
      if (w == pressed_) continue;  // answered, its press still on the way
      if (const WindowId modal = ourDialog(w); modal != ui::kNoWindow) {
        if (actInModal(modal)) return;
        continue;
      }
      HWND name = GetDlgItem(w, kFileNameEdit);
      if (!name) name = GetDlgItem(w, kFileNameCombo);
      if (name) {
        if (files_.empty()) continue;
        auto path = files_.front();
        files_.pop_front();
        pressed_ = w;  // until a message box of it is answered
        if (!path) {
          press(w, IDCANCEL);
          return;
        }
        SetWindowTextW(name, platform::win32::widen(*path).c_str());
        press(w, IDOK);
        return;
      }
      // A message box: ours or the file dialog's own.
      if (!GetDlgItem(w, IDOK) && !GetDlgItem(w, IDYES)) continue;
      if (boxes_.empty()) continue;
      auto made = created().find(w);  // a box just shown stays open its time first
      if (!boxTimeUp(w, made == created().end() ? Clock::now() : made->second)) return;
      const BoxAnswer a = takeBoxAnswer();
      pressed_ = w;
      if (a.tabs >= 0) {
        // The keys to the box's focused button, through the box's own dialog manager.
        HWND focus = GetFocus();
        if (!focus || GetAncestor(focus, GA_ROOT) != w) focus = w;
        for (int i = 0; i < a.tabs; ++i) {
          PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
          PostMessageW(focus, WM_KEYUP, VK_TAB, 0xC00F0001);
        }
        PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageW(focus, WM_KEYUP, VK_RETURN, 0xC01C0001);
        return;
      }
      press(w, a.answer == ui::Answer::Yes      ? IDYES
               : a.answer == ui::Answer::No     ? IDNO
               : a.answer == ui::Answer::Cancel ? IDCANCEL
                                                : IDOK);
      return;
    }
  }

  std::optional<Clock::time_point> keysPosted_;
  UINT_PTR poll_ = 0;
  HHOOK hook_ = nullptr;
  HWND pressed_ = nullptr;
};

std::unique_ptr<UiDriver> makeWin32Driver() {
  return std::make_unique<Win32Driver>();
}

INSTANTIATE_TEST_SUITE_P(Win32, UiContract, ::testing::Values(Backend{"win32", &makeWin32Driver}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvik::testing

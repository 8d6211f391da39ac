// Message boxes: MessageBoxW with the Estonian button texts and the caption the core gives. Its
// modal loop dispatches every message, so the timers keep firing.
#include <windows.h>

#include <string_view>

#include "resources/texts.h"
#include "ui/win32/win32_private.h"

namespace nelvik::ui::toolkit {

namespace {

using win32::toWide;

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

UINT iconFlag(Icon icon) {
  switch (icon) {
    case Icon::None:
      break;
    case Icon::Exclamation:
      return MB_ICONEXCLAMATION;
    case Icon::Question:
      return MB_ICONQUESTION;
    case Icon::Error:
      return MB_ICONERROR;
    case Icon::Information:
      return MB_ICONINFORMATION;
  }
  return 0;
}

}  // namespace

std::optional<Answer> messageBox(core::WindowRecord* owner, std::string_view text,
                                 std::string_view caption, Buttons buttons, Icon icon) {
  UINT flags = buttons == Buttons::Ok      ? MB_OK
               : buttons == Buttons::YesNo ? MB_YESNO
                                           : MB_YESNOCANCEL;
  flags |= iconFlag(icon);
  HWND ownerWindow = win32::hwndOf(owner);
  // Without an owner the box still keeps the program's other windows from input while it is open.
  if (!ownerWindow) flags |= MB_TASKMODAL;
  const std::wstring body = toWide(text);
  const std::wstring title = toWide(caption);
  // Where the keyboard was in the owner, to give it back once the box is gone: the system gives
  // the owner the activation back, but not always the control (nor, with Wine, always the
  // window).
  HWND before = GetFocus();
  if (before && GetAncestor(before, GA_ROOT) != ownerWindow) before = nullptr;
  if (!gBoxHook) gBoxHook = SetWindowsHookExW(WH_CBT, boxHook, nullptr, GetCurrentThreadId());
  const int pressed = MessageBoxW(ownerWindow, body.c_str(), title.c_str(), flags);
  if (ownerWindow && IsWindow(ownerWindow) && IsWindowVisible(ownerWindow)) {
    SetActiveWindow(ownerWindow);
    if (before && IsWindow(before) && IsWindowVisible(before) && IsWindowEnabled(before))
      SetFocus(before);
    else if (!GetFocus() || GetAncestor(GetFocus(), GA_ROOT) != ownerWindow)
      SetFocus(ownerWindow);
  }
  if (gBoxHook) {  // the box never came up
    UnhookWindowsHookEx(gBoxHook);
    gBoxHook = nullptr;
  }
  // A box closed with its close box or Escape answers IDOK (OK alone) or IDCANCEL, as the core's
  // rule has it; 0: the box could not be shown.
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
      return std::nullopt;
  }
}

}  // namespace nelvik::ui::toolkit

// The controls of a dialog: texts, check state, list boxes and progress bars, read and written on
// the controls themselves (the core has checked the window, the id and the kind), and edit fields
// that take a pasted text as one line.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>

#include "ui/win32/win32_private.h"

namespace nelvik::ui {

namespace win32 {

namespace {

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

std::string windowText(HWND h) {
  if (!h) return {};
  const int length = GetWindowTextLengthW(h);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(h, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(0, got)));
  return fromWide(text);
}

}  // namespace

void holdOneLine(HWND edit) {
  SetWindowSubclass(edit, oneLineEditProc, 1, 0);
}

// The bar follows the core's range and position: PBM_STEPIT would wrap round past the maximum.
void showBar(HWND bar, const rules::ProgressRange& range) {
  const rules::ProgressRange shown = range.shown();
  SendMessageW(bar, PBM_SETRANGE32, static_cast<WPARAM>(shown.minimum),
               static_cast<LPARAM>(shown.maximum));
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(shown.position), 0);
}

}  // namespace win32

namespace toolkit {

using win32::controlOf;

std::string text(Native& window, int index) {
  return win32::windowText(controlOf(window, index));
}

void setText(Native& window, int index, std::string_view text) {
  if (HWND h = controlOf(window, index)) SetWindowTextW(h, win32::toWide(text).c_str());
}

bool checked(Native& window, int index) {
  HWND h = controlOf(window, index);
  return h && SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void setChecked(Native& window, int index, bool checked) {
  if (HWND h = controlOf(window, index))
    SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void listInsert(Native& window, int index, int position, std::string_view text) {
  if (HWND h = controlOf(window, index))
    SendMessageW(h, LB_INSERTSTRING, static_cast<WPARAM>(position),
                 reinterpret_cast<LPARAM>(win32::toWide(text).c_str()));
}

void listDelete(Native& window, int index, int position) {
  if (HWND h = controlOf(window, index))
    SendMessageW(h, LB_DELETESTRING, static_cast<WPARAM>(position), 0);
}

void listClear(Native& window, int index) {
  if (HWND h = controlOf(window, index)) SendMessageW(h, LB_RESETCONTENT, 0, 0);
}

int listSelection(Native& window, int index) {
  HWND h = controlOf(window, index);
  const LRESULT selection = h ? SendMessageW(h, LB_GETCURSEL, 0, 0) : LB_ERR;
  return selection == LB_ERR ? -1 : static_cast<int>(selection);
}

void listSelect(Native& window, int index, int selection) {
  // LB_SETCURSEL scrolls the entry into view; -1 selects nothing.
  if (HWND h = controlOf(window, index))
    SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void showProgress(Native& window, int index, const rules::ProgressRange& bar) {
  if (HWND h = controlOf(window, index)) win32::showBar(h, bar);
}

bool hasFocus(Native& window, int index) {
  HWND h = controlOf(window, index);
  return h && h == GetFocus();
}

void focus(Native& window, int index) {
  // As the dialog manager moves the focus on Tab: an edit field's text selected, a push button
  // made the dialog's default one.
  HWND h = controlOf(window, index);
  if (!window.hwnd || !h) return;
  HWND before = GetFocus();
  SendMessageW(window.hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
  // A push button of another dialog that the focus left loses its default frame too: the dialog
  // manager takes it only from the buttons of the dialog the focus goes to.
  if (before && before != h && GetParent(before) != window.hwnd &&
      (SendMessageW(before, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
    SendMessageW(before, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
}

}  // namespace toolkit

}  // namespace nelvik::ui

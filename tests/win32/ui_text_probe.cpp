// A Windows program for the Wine tests: it shows a main window whose title holds Estonian
// letters, puts the same letters into an edit field and a list box of a child dialog through
// ui/ui.h, and writes what Windows holds back to probe.txt in the current folder, one check
// a line ("ok NAME" or "FAIL NAME: what"). It keeps the window open for `seconds` (first
// argument, default 20) so that the test can read the title from the X server, then ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "resources/templates.h"
#include "ui/ui.h"

namespace ui = nelvik::ui;
namespace res = nelvik::resources;

namespace {

// "Proov šŠžŽ õÕ äÖ" in code page 1257 and as Windows must hold it.
const std::string kText = nelvik::platform::utf8ToCp1257(
    "Proov \xC5\xA1\xC5\xA0\xC5\xBE\xC5\xBD "
    "\xC3\xB5\xC3\x95 \xC3\xA4\xC3\x96");
const std::wstring kWide = L"Proov \u0161\u0160\u017E\u017D \u00F5\u00D5 \u00E4\u00D6";

std::FILE* gOut = nullptr;

void check(const char* name, bool ok, const std::string& what) {
  std::fprintf(gOut, ok ? "ok %s\n" : "FAIL %s: %s\n", name, what.c_str());
  std::fflush(gOut);
}

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

std::wstring windowText(HWND h) {
  wchar_t buffer[256] = {};
  GetWindowTextW(h, buffer, 256);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  gOut = std::fopen("probe.txt", "w");
  if (!gOut) return 2;
  std::fprintf(gOut, "ansi code page %u\n", GetACP());
  ui::WindowId main = ui::createMainWindow(kText, res::kMainWindowWidth, res::kMainWindowHeight,
                                           res::mainMenu(), [](ui::WindowId, const ui::Event&) {});
  check("main window", main != ui::kNoWindow, "not created");
  HWND top = FindWindowW(L"vaatavaike", nullptr);
  check("title", top && windowText(top) == kWide, "the title differs");

  const auto& panel = res::dialogTemplate(res::TemplateId::Stekst);
  ui::WindowId dialog = ui::createChildDialog(panel, main, [](ui::WindowId, const ui::Event&) {});
  ui::setText(dialog, res::kStekstText, kText);
  HWND field = top ? FindWindowExW(top, nullptr, nullptr, nullptr) : nullptr;
  HWND edit = field ? GetDlgItem(field, res::kStekstText) : nullptr;
  check("edit field holds UTF-16", edit && windowText(edit) == kWide, "the field differs");
  const std::string back = ui::getText(dialog, res::kStekstText);
  check("edit field reads back", back == kText, hex(back));
  // What a user types arrives as UTF-16 and reads back as code page 1257.
  if (edit) SetWindowTextW(edit, L"\u0161\u017E");
  const std::string typed = ui::getText(dialog, res::kStekstText);
  check("typed text reads back", typed == "\xF0\xFE", hex(typed));
  const int index = ui::listAdd(dialog, res::kStekstEffectList, kText);
  const std::string entry = ui::listText(dialog, res::kStekstEffectList, index);
  check("list entry reads back", entry == kText, hex(entry));
  HWND list = field ? GetDlgItem(field, res::kStekstEffectList) : nullptr;
  wchar_t shown[256] = {};
  if (list && SendMessageW(list, LB_GETTEXTLEN, index, 0) < 256)
    SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(shown));
  check("list box holds UTF-16", kWide == shown, "the entry differs");

  ui::setThreadTimer(1, seconds * 1000, [] { ui::quit(0); });
  const int code = ui::runMessageLoop();
  std::fprintf(gOut, "end\n");
  std::fclose(gOut);
  return code;
}

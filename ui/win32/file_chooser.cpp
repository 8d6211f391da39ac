// The file chooser: the common open and save dialogs, shown once for the core's loop (which adds
// the default extension, refuses a missing file or a name the program refuses, and asks before a
// file is replaced). Their modal
// loop dispatches every message, so the timers keep firing. The current folder stays where it is
// (the program finds its fonts and settings there).
#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/win32/wide.h"
#include "resources/texts.h"
#include "ui/win32/win32_private.h"

namespace nelvik::ui::toolkit {

std::optional<std::string> chooseFile(bool save, core::WindowRecord* owner,
                                      const FileDialogOptions& o) {
  // Pairs of a description and its pattern, ended by an empty one.
  const std::wstring pattern = win32::toWide(o.pattern);
  std::wstring filter =
      (o.description.empty() ? pattern : win32::toWide(o.description) + L" (" + pattern + L")") +
      L'\0' + pattern + L'\0';
  if (o.allFiles) filter += win32::toWide(resources::kAllFilesDescription) + L'\0' + L"*.*" + L'\0';
  filter += L'\0';
  const std::wstring title = win32::toWide(o.title);
  const std::wstring extension = win32::toWide(o.defaultExtension);
  std::error_code ec;
  const std::wstring folder = std::filesystem::current_path(ec).wstring();
  std::vector<wchar_t> name(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = win32::hwndOf(owner);
  if (!ofn.hwndOwner) ofn.hwndOwner = win32::hwndOf(core::mainWindow());
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The open dialog's must-exist check is made by the core, after the default extension is
  // added: Wine's own check looks for the name as typed ("demo" for "demo.txt") and refuses it.
  // The replace question is the core's too: it comes after the program's own refusal of a name
  // (a file of the program's own is never offered for replacing).
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!chosen || !name[0]) return std::nullopt;  // cancelled, or the dialog failed
  return platform::win32::narrow(name.data());
}

ChooserTraits chooserTraits() {
  ChooserTraits traits;
  traits.separators = rules::kWindowsSeparators;
  // Paths are UTF-8 inside the program; a message box shows them in code page 1257.
  traits.shown = [](const std::string& path) {
    return win32::fromWide(platform::win32::widen(path));
  };
  return traits;
}

}  // namespace nelvik::ui::toolkit

// Private to the Win32 window layer (platform/win32ui/*.cpp): text conversion at the edge of the
// W functions, and dialog templates built in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resources/templates.h"

namespace nelvik::platform::ui::win32 {

// The program's texts (code page 1257 bytes) <-> UTF-16, for every W function of this layer and
// nowhere else. Lossless both ways: the twelve bytes that code page 1257 leaves unassigned travel
// as U+F700 + byte (private use), so a command file line shown in a list box or an edit field
// comes back byte for byte. UTF-16 text that code page 1257 cannot hold (typed or pasted by the
// user) becomes '?'.
std::wstring toWide(std::string_view cp1257);
std::string fromWide(std::wstring_view utf16);

// The classes of the controls a template kind becomes.
enum class ControlClass { Button, Edit, Static, ListBox, Progress };
ControlClass controlClass(resources::ControlKind kind);
// Kinds whose clicks reach the program as commands.
bool isButtonKind(resources::ControlKind kind);

// A DLGTEMPLATEEX with its items, ready for CreateDialogIndirectParamW / DialogBoxIndirectParamW:
// the template's rectangles in dialog units and its font, so Windows converts them with the base
// units of that font. `child`: a modeless child window of the main window at the template's
// position; otherwise a modal dialog with caption and close box, centred on the screen. Aligned
// to 4 bytes (the vector's storage is).
std::vector<std::uint32_t> buildDialogTemplate(const resources::DialogTemplate& dialog, bool child);

// The HWND of an open window or dialog of platform/ui.h (nullptr when it is not open), for the
// tests that act on it as a user would.
void* windowHandle(int window);

}  // namespace nelvik::platform::ui::win32

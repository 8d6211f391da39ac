// "Fondi importimine...": a TrueType, OpenType, PCF or BDF font becomes an LED font (*.ldf) in
// the font folder, chosen in the font list.
#include <filesystem>
#include <string>

#include "app/app.h"
#include "fontlib/font_import.h"
#include "fontlib/font_source.h"
#include "platform/file.h"
#include "render/led_font.h"
#include "resources/templates.h"
#include "resources/texts.h"

namespace nelvik::app {
namespace {

namespace res = resources;

// The size dialog: a whole number 1..255 in the field, or nothing when the user cancels.
int askFontSize(App& app) {
  int size = 0;
  ui::runModal(res::dialogTemplate(res::TemplateId::FontSize), app.mainWindow,
               [&size](ui::WindowId self, const ui::Event& event) {
                 if (event.kind != ui::EventKind::Command) return;
                 if (event.id == res::kIdCancel) ui::endDialog(self, 0);
                 if (event.id != res::kIdOk) return;
                 const std::string text = ui::getText(self, res::kFontSizeValue);
                 int value = 0;
                 bool digits = !text.empty() && text.size() <= 3;
                 for (char c : text) {
                   if (c < '0' || c > '9') digits = false;
                   value = value * 10 + (c - '0');
                 }
                 if (!digits || value < 1 || value > 255) {
                   ui::messageBox(self, res::kFontSizeInvalid, res::kFontImportTitle);
                   return;  // the dialog stays open for another number
                 }
                 size = value;
                 ui::endDialog(self, 1);
               });
  return size;
}

const char* failureText(fontlib::FontImportFailure failure) {
  switch (failure) {
    case fontlib::FontImportFailure::Unreadable:
      return res::kFontUnreadable;
    case fontlib::FontImportFailure::NotAFont:
      return res::kFontNotAFont;
    case fontlib::FontImportFailure::NoSuchSize:
      return res::kFontNoSuchSize;
    default:
      return res::kFontBroken;
  }
}

// The characters of a list of bytes as the message box shows them: each byte itself (it is
// code page 1257, like the box's text), the no-break space by its name.
std::string characters(const std::vector<int>& bytes) {
  std::string out;
  for (int b : bytes) {
    if (b == 0xA0 || b == 0xAD) continue;  // invisible: counted, not shown
    out += static_cast<char>(b);
    out += ' ';
  }
  return out;
}

}  // namespace

void importFontFromMenu(App& app) {
  ui::FileDialogOptions options;
  options.title = res::kFontImportTitle;
  // The font files this build reads, under a name, and every file besides (a font may come
  // without the usual extension).
  options.pattern = fontlib::fontFilePattern();
  options.description = res::kFontFilesDescription;
  options.allFiles = true;
  options.defaultExtension = "";
  const auto path = ui::openFileDialog(app.mainWindow, options);
  if (!path) return;

  fontlib::FontImportOptions importOptions;
  if (ui::messageBox(app.mainWindow, res::kFontAutoSizeQuestion, res::kFontImportTitle,
                     ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::No) {
    importOptions.size = askFontSize(app);
    if (importOptions.size == 0) return;
  }
  const fontlib::FontImport font = fontlib::importFontFile(*path, importOptions);
  if (!font.ok()) {
    ui::messageBox(app.mainWindow, failureText(font.failure), res::kFontImportTitle,
                   ui::Buttons::Ok, ui::Icon::Exclamation);
    return;
  }

  // Written into the font folder under the font's own name, as a command line can name it (code
  // page 1257; a character it cannot hold, or one no file name may have, becomes '_'), and
  // replacing an older import only when the user says so.
  std::string name = cp(fontlib::ldfNameFor(*path));
  for (char& c : name)
    if (std::string_view("?<>\"|*:/\\").find(c) != std::string_view::npos) c = '_';
  const std::string target = render::fontPath(name, app.fontFolder);
  std::error_code ec;
  if (!target.empty() && std::filesystem::exists(platform::filePath(target), ec) &&
      ui::messageBox(app.mainWindow, res::replaceQuestion(name), res::kFontImportTitle,
                     ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes)
    return;
  if (target.empty() || !fontlib::writeFontFile(font.glyphs, target).ok()) {
    ui::messageBox(app.mainWindow, res::kFontWriteFailed, res::kFontImportTitle, ui::Buttons::Ok,
                   ui::Icon::Exclamation);
    return;
  }

  // The list again, the new font chosen (it is loaded when a line that names it compiles).
  const std::vector<std::string> fonts = render::listFonts(app.fontFolder);
  ui::listClear(app.fontList, res::kFontList);
  int chosen = -1;
  for (const std::string& f : fonts) {
    const int index = ui::listAdd(app.fontList, res::kFontList, f);
    if (f == name) chosen = index;
  }
  ui::listSelect(app.fontList, res::kFontList, chosen);

  std::vector<int> cut;
  for (const fontlib::ClippedGlyph& c : font.clipped)
    if (c.byte >= 0x20) cut.push_back(c.byte);
  ui::messageBox(
      app.mainWindow,
      res::fontImportedText(name, font.pixelSize, font.glyphCount, characters(font.missing),
                            static_cast<int>(font.missing.size()), characters(cut),
                            static_cast<int>(cut.size())),
      res::kFontImportTitle, ui::Buttons::Ok, ui::Icon::Information);
}

}  // namespace nelvik::app

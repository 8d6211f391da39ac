// The command list editor: the kind buttons (NUPUD), the panel of the chosen kind, and the
// command list with "Lisa", "Muuda" and "Kustuta" (ALLAKEN). Its state lives in the controls.
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "app/app.h"
#include "app/editor_rules.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "render/static_text.h"
#include "resources/templates.h"
#include "resources/texts.h"
#include "script/compiler.h"

namespace nelvik::app {
namespace {

namespace res = resources;
using script::CommandKind;

struct KindRow {
  int button;  // NUPUD radio button
  CommandKind kind;
  res::TemplateId panel;
};

// The order in which "Lisa" looks for the pressed kind button.
constexpr std::array<KindRow, 6> kKinds = {{
    {res::kNupudStaticText, CommandKind::StaticText, res::TemplateId::Stekst},
    {res::kNupudExit, CommandKind::ExitEffect, res::TemplateId::Aefekt},
    {res::kNupudPresence, CommandKind::PresenceEffect, res::TemplateId::Eefekt},
    {res::kNupudRunning, CommandKind::RunningText, res::TemplateId::Jtekst},
    {res::kNupudHold, CommandKind::Hold, res::TemplateId::Viide},
    {res::kNupudPicture, CommandKind::Picture, res::TemplateId::Pilt},
}};

const KindRow* kindOfButton(int button) {
  for (const KindRow& row : kKinds)
    if (row.button == button) return &row;
  return nullptr;
}

const KindRow* chosenKind(const App& app) {
  for (const KindRow& row : kKinds)
    if (ui::isChecked(app.nupud, row.button)) return &row;
  return nullptr;
}

void fillList(ui::WindowId panel, int listId, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) ui::listAdd(panel, listId, entry);
  ui::listSelect(panel, listId, 0);
}

// The values of the panel of `kind`, as its controls hold them.
PanelValues readPanel(const App& app, CommandKind kind) {
  PanelValues v;
  const ui::WindowId p = app.panel;
  switch (kind) {
    case CommandKind::StaticText:
      v.text = ui::getText(p, res::kStekstText);
      v.secondsText = ui::getText(p, res::kStekstSeconds);
      v.effect = ui::listSelection(p, res::kStekstEffectList);
      break;
    case CommandKind::ExitEffect:
      v.effect = ui::listSelection(p, res::kAefektEffectList);
      break;
    case CommandKind::PresenceEffect:
      v.secondsText = ui::getText(p, res::kEefektSeconds);
      v.effect = ui::listSelection(p, res::kEefektEffectList);
      break;
    case CommandKind::RunningText:
      v.text = ui::getText(p, res::kJtekstText);
      v.checked = ui::isChecked(p, res::kJtekstFaultyLeds);
      break;
    case CommandKind::Hold:
      v.secondsText = ui::getText(p, res::kViideSeconds);
      v.checked = ui::isChecked(p, res::kViideDark);
      break;
    case CommandKind::Picture:
      v.text = ui::getText(p, res::kPiltFile);
      v.secondsText = ui::getText(p, res::kPiltSeconds);
      v.effect = ui::listSelection(p, res::kPiltEffectList);
      v.checked = ui::isChecked(p, res::kPiltInvert);
      break;
  }
  // The lists always have a selection (the first entry when the panel was made); should it
  // ever be lost, the first effect is the sound default rather than -1.
  if (v.effect < 0) v.effect = 0;
  return v;
}

// The font of the lines added now: the FONT list's selection, empty when it has none.
std::string selectedFont(const App& app) {
  const int selected = ui::listSelection(app.fontList, res::kFontList);
  return selected < 0 ? std::string() : ui::listText(app.fontList, res::kFontList, selected);
}

// "Vali fail..." of the picture panel: the open-file dialog for *.png and *.gif. A command line
// names its picture by bare file name in the current folder (where the fonts are), so the field
// takes the chosen file's name; a file from another folder is named too, with a warning that
// the compile will not find it there.
void choosePicture(const App& app, ui::WindowId panel) {
  ui::FileDialogOptions options;
  options.title = res::kPictureDialogTitle;
  options.pattern = "*.png;*.gif";
  options.defaultExtension = "";
  const std::optional<std::string> chosen = ui::openFileDialog(app.mainWindow, options);
  if (!chosen) return;
  const std::filesystem::path path = platform::filePath(*chosen);
  std::error_code ec;
  const bool here = std::filesystem::equivalent(std::filesystem::absolute(path, ec).parent_path(),
                                                std::filesystem::current_path(ec), ec);
  ui::setText(panel, res::kPiltFile, platform::utf8ToCp1257(platform::utf8Name(path.filename())));
  if (!here)
    ui::messageBox(app.mainWindow, res::kPictureElsewhereText, res::kPictureElsewhereCaption,
                   ui::Buttons::Ok, ui::Icon::Exclamation);
}

// Panels: when one is made, its effect list (if it has one) is filled in effect-number order
// and its first entry selected. Clicks in a panel (its check boxes) do nothing more, except the
// picture panel's button that chooses the file.
void panelProcedure(const App& app, res::TemplateId panel, ui::WindowId self,
                    const ui::Event& event) {
  if (event.kind == ui::EventKind::Command && panel == res::TemplateId::Pilt &&
      event.id == res::kPiltChoose)
    choosePicture(app, self);
  if (event.kind != ui::EventKind::Initialise) return;
  switch (panel) {
    case res::TemplateId::Stekst:
      fillList(self, res::kStekstEffectList, res::entryEffectNames());
      return;
    case res::TemplateId::Pilt:
      fillList(self, res::kPiltEffectList, res::entryEffectNames());
      return;
    case res::TemplateId::Eefekt:
      fillList(self, res::kEefektEffectList, res::presenceEffectNames());
      return;
    case res::TemplateId::Aefekt:
      fillList(self, res::kAefektEffectList, res::exitEffectNames());
      return;
    default:
      return;
  }
}

}  // namespace

void showKindPanel(App& app, int kindButton) {
  const KindRow* row = kindOfButton(kindButton);
  if (!row) return;
  if (app.panel != ui::kNoWindow) ui::destroyDialog(app.panel);
  app.panel = ui::kNoWindow;
  // The panel's procedure fills its effect list when it is initialised, before this returns.
  const res::TemplateId panel = row->panel;
  app.panel = ui::createChildDialog(res::dialogTemplate(panel), app.mainWindow,
                                    [&app, panel](ui::WindowId self, const ui::Event& e) {
                                      panelProcedure(app, panel, self, e);
                                    });
}

namespace {

// After the user chose a kind, the keys go to its panel's first field (its text selected), as
// on Windows: what is typed next is the line's text or time; a panel without a field (the exit
// effect) has them in its list.
void focusFirstField(const App& app, int kindButton) {
  const KindRow* row = kindOfButton(kindButton);
  if (!row || app.panel == ui::kNoWindow) return;
  for (const res::Control& c : res::dialogTemplate(row->panel).controls)
    if (c.kind == res::ControlKind::Edit || c.kind == res::ControlKind::ListBox) {
      ui::setFocus(app.panel, c.id);
      return;
    }
}

}  // namespace

void nupudProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  switch (event.kind) {
    case ui::EventKind::Initialise:
      app.nupud = self;
      showKindPanel(app, res::kNupudStaticText);
      ui::checkRadioButton(self, res::kNupudStaticText, res::kNupudHold, res::kNupudStaticText);
      return;
    case ui::EventKind::Command:
      if (kindOfButton(event.id)) {
        // Also for the kind already chosen: its panel comes back with its defaults.
        showKindPanel(app, event.id);
        focusFirstField(app, event.id);
      } else if (event.id == res::kNupudShowVideo) {
        preview::compileAndPlay(app.preview, [&] { compileCommandList(app); });
      } else if (event.id == res::kNupudStopVideo) {
        preview::stopPreview(app.preview);
        showPreviewSurface(app);
      }
      return;
    case ui::EventKind::Timer:
      return;
  }
}

void insertCommandLine(App& app, const script::CommandLine& line) {
  const int count = ui::listCount(app.allaken, res::kAllakenList);
  const int selected = ui::listSelection(app.allaken, res::kAllakenList);
  const int at = insertPosition(selected, count);
  ui::listInsert(app.allaken, res::kAllakenList, at, line);
  ui::listSelect(app.allaken, res::kAllakenList, at);
}

namespace {

// The line the panel of the chosen kind makes, or nothing: no kind chosen, or the panel's values
// are refused (a static text without time, a picture without a file), which the user is told.
std::optional<script::CommandLine> lineFromPanel(App& app) {
  const KindRow* row = chosenKind(app);
  if (!row) return std::nullopt;
  const auto command = commandFromPanel(row->kind, readPanel(app, row->kind), selectedFont(app));
  if (!command) {
    if (row->kind == CommandKind::Picture)
      ui::messageBox(app.mainWindow, res::kNoPictureText, res::kNoPictureCaption, ui::Buttons::Ok,
                     ui::Icon::Exclamation);
    else
      ui::messageBox(app.mainWindow, res::kNoTimeText, res::kNoTimeCaption, ui::Buttons::Ok,
                     ui::Icon::Exclamation);
    return std::nullopt;
  }
  return script::formatCommandLine(*command);
}

// After a static text went into the list: when it is wider than the board in its font, the
// user is told by how many columns (the line stays; the board shows its first columns). A font
// that cannot be read measures nothing: the compile will say so.
void noteWideText(const App& app, const script::CommandLine& line) {
  const auto command = script::parseCommandLine(line);
  if (!command || command->kind != CommandKind::StaticText) return;
  const auto glyphs = std::make_unique<render::GlyphTable>();
  render::LoadedFontFile loaded;
  if (!render::loadFontOnce(*glyphs, loaded, command->fontFile)) return;
  const int beyond = render::columnsBeyondBoard(*glyphs, command->text);
  if (beyond == 0) return;
  ui::messageBox(app.mainWindow,
                 res::wideTextNote(std::to_string(beyond), std::to_string(render::kBoardColumns)),
                 res::kWideTextCaption, ui::Buttons::Ok, ui::Icon::Information);
}

}  // namespace

void addFromPanel(App& app) {
  if (const auto line = lineFromPanel(app)) {
    insertCommandLine(app, *line);
    noteWideText(app, *line);
  }
}

void deleteSelected(App& app) {
  const int selected = ui::listSelection(app.allaken, res::kAllakenList);
  if (selected >= 0) ui::listDelete(app.allaken, res::kAllakenList, selected);
  ui::listSelect(app.allaken, res::kAllakenList, selectionAfterDelete(selected));
}

// The new line takes the selected line's place, wherever it stands: the first line of a list
// stays first, so the show keeps its order. The panel is read before anything changes: values
// that are refused leave the selected line where it was. With nothing selected, nothing is
// replaced: the line goes in after the first entry, as "Kustuta" then "Lisa" would put it.
void replaceSelected(App& app) {
  const int selected = ui::listSelection(app.allaken, res::kAllakenList);
  const auto line = lineFromPanel(app);
  if (!line) return;
  if (selected < 0) {
    deleteSelected(app);
    insertCommandLine(app, *line);
  } else {
    ui::listDelete(app.allaken, res::kAllakenList, selected);
    ui::listInsert(app.allaken, res::kAllakenList, selected, *line);
    ui::listSelect(app.allaken, res::kAllakenList, selected);
  }
  noteWideText(app, *line);
}

void allakenProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  if (event.kind == ui::EventKind::Initialise) {
    app.allaken = self;
    return;
  }
  if (event.kind != ui::EventKind::Command) return;
  switch (event.id) {
    case res::kAllakenAdd:
      addFromPanel(app);
      return;
    case res::kAllakenReplace:
      replaceSelected(app);
      return;
    case res::kAllakenDelete:
      deleteSelected(app);
      return;
    default:
      return;  // selecting an entry does nothing more
  }
}

std::vector<script::CommandLine> commandList(const App& app) {
  std::vector<script::CommandLine> lines;
  const int count = ui::listCount(app.allaken, res::kAllakenList);
  lines.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) lines.push_back(ui::listText(app.allaken, res::kAllakenList, i));
  return lines;
}

void compileCommandList(App& app) {
  if (!app.storeReady) return;  // no frames to draw into
  const auto lines = commandList(app);
  // A compile also marks the old stream as empty: an upload that finds nothing to encode sends
  // the previous StreamImage with this byte cleared.
  app.stream.bytes[0] = 0;
  script::compileScript(app.render, lines);
  // Nothing to show (an empty list, or no command that draws): the preview goes dark rather
  // than keep the last frame of the previous compile standing still.
  if (render::makesNoFrames(app.render.store)) {
    preview::clearPreview(app.preview.surface);
    showPreviewSurface(app);
  }
}

}  // namespace nelvik::app

// The main window: start-up, the menu, command files, the about box, and shutdown.
#include <cstdio>

#include "app/app.h"
#include "device/program_files.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "render/led_font.h"
#include "resources/templates.h"
#include "resources/texts.h"
#include "script/command_file.h"

namespace nelvik::app {
namespace {

namespace res = resources;

static_assert(script::kMaxCommandFileBytes == 16 * 1024 * 1024 &&
                  script::kMaxCommandFileLines == 100000,
              "the text resources::kCommandFileTooLarge names these limits");

ui::Procedure procedureFor(App& app, void (*procedure)(App&, ui::WindowId, const ui::Event&)) {
  return [&app, procedure](ui::WindowId self, const ui::Event& e) { procedure(app, self, e); };
}

int runDialog(App& app, res::TemplateId id,
              void (*procedure)(App&, ui::WindowId, const ui::Event&)) {
  return ui::runModal(res::dialogTemplate(id), app.mainWindow, procedureFor(app, procedure));
}

// The font file names go into the list as code page 1257 text, like every text of the list: the
// name a new line gets (and a saved command file holds) is then exactly the name the compiler
// opens.
void listFontFiles(App& app) {
  for (const std::string& name : render::listFonts(app.fontFolder))
    ui::listAdd(app.fontList, res::kFontList, name);
  ui::listSelect(app.fontList, res::kFontList, 0);
}

// Loads the font selected in the FONT list. With no *.ldf file there is nothing to load and the
// glyph table stays all zero (every character draws as one dark column).
void loadSelectedFont(App& app) {
  const int selected = ui::listSelection(app.fontList, res::kFontList);
  if (selected < 0) return;
  const std::string name = ui::listText(app.fontList, res::kFontList, selected);
  render::loadFont(app.render.glyphs, render::fontPath(name, app.fontFolder));
}

void showFailure(const std::string& message) {
  ui::messageBox(ui::kNoWindow, message, "");
}

}  // namespace

std::string cp(std::string_view utf8) {
  return platform::utf8ToCp1257(utf8);
}

void showPreviewSurface(App& app) {
  ui::showPreview(app.mainWindow, app.preview.surface);
}

bool startUp(App& app) {
  app.settingsLoad = device::loadSettingsFile(app.settings, app.settingsPath);
  loadTargets(app);
  app.render.store.currentText.clear();

  app.mainWindow =
      ui::createMainWindow(cp(res::kMainWindowTitle), res::kMainWindowWidth, res::kMainWindowHeight,
                           res::mainMenu(), procedureFor(app, mainWindowProcedure));
  if (app.mainWindow == ui::kNoWindow) return false;
  if (app.settingsLoad == device::SettingsLoad::Unreadable) showFailure(res::kSettingsUnreadable);

  app.storeReady = app.allocateStore(app.render.store);
  if (!app.storeReady) {
    // Nothing below may touch the missing frames: the program ends after the message.
    showFailure(res::kNoMemory);
    return false;
  }
  app.stream.size = 0;

  app.nupud = ui::createChildDialog(res::dialogTemplate(res::TemplateId::Nupud), app.mainWindow,
                                    procedureFor(app, nupudProcedure));
  app.allaken = ui::createChildDialog(res::dialogTemplate(res::TemplateId::Allaken), app.mainWindow,
                                      procedureFor(app, allakenProcedure));
  app.fontList = ui::createChildDialog(res::dialogTemplate(res::TemplateId::Font), app.mainWindow,
                                       [](ui::WindowId, const ui::Event&) {});
  listFontFiles(app);
  loadSelectedFont(app);
  app.keptList = commandList(app);

  ui::setThreadTimer(preview::kPreviewTimerId, preview::kPreviewPeriodMs, [&app] {
    if (preview::previewStep(app.preview, app.render.store)) showPreviewSurface(app);
  });
  preview::clearPreview(app.preview.surface);
  showPreviewSurface(app);
  return true;
}

void shutDown(App& app) {
  // The user's port, calibration and options may be in that file: the defaults of this run
  // must not take their place.
  if (app.settingsLoad == device::SettingsLoad::Unreadable) return;
  // The windows are gone by now; the message stands alone. The old file is still there. The
  // second line says which file and why (a folder the user cannot write, a full disk).
  const platform::Result saved = device::saveSettings(app.settings, app.settingsPath);
  if (!saved.ok()) showFailure(res::settingsSaveFailedText(platform::utf8ToCp1257(saved.detail)));
}

int runProgram(App& app, const std::optional<std::string>& commandFile) {
  if (!startUp(app)) {
    // Without a window there is nothing to show a message in.
    if (app.mainWindow == ui::kNoWindow)
      std::fprintf(stderr, "nelvik: the main window cannot be opened (no display?)\n");
    shutDown(app);
    return 1;
  }
  if (commandFile && !openCommandFileAt(app, *commandFile))
    std::fprintf(stderr, "nelvik: cannot read the command file %s\n", commandFile->c_str());
  const int code = ui::runMessageLoop();
  shutDown(app);
  return code;
}

namespace {

// A file with text in it none of whose lines is a command of any kind is no command file: opened,
// it would fill the list with lines that draw nothing (and show its letters garbled, read as code
// page 1257). An empty file, or one of blank lines only, is an empty list as a save writes it.
bool holdsNoCommand(const std::vector<script::CommandLine>& lines) {
  bool anyText = false;
  for (const script::CommandLine& line : lines) {
    if (script::parseCommandLine(line)) return false;
    anyText = anyText || line.find_first_not_of(" \t") != std::string::npos;
  }
  return anyText;
}

}  // namespace

bool openCommandFileAt(App& app, const std::string& path) {
  const script::CommandFileRead read = script::readCommandFileChecked(path);
  const auto& lines = read.lines;
  if (!lines) {
    // The list stays as it was. A file that does not open says nothing, as ever; a file that
    // is no command file at all is refused aloud.
    if (read.file.failure == platform::InputFailure::NotRegular) showFailure(res::kNotRegularFile);
    if (read.file.failure == platform::InputFailure::TooLarge)
      showFailure(res::kCommandFileTooLarge);
    return false;
  }
  if (holdsNoCommand(*lines)) {
    showFailure(res::kNotACommandFile);
    return false;
  }
  ui::listClear(app.allaken, res::kAllakenList);
  for (const script::CommandLine& line : *lines) ui::listAdd(app.allaken, res::kAllakenList, line);
  app.keptList = commandList(app);
  preview::compileKeepingPreview(app.preview, [&] { compileCommandList(app); });
  return true;
}

namespace {

// Whether the list may be replaced or left: at once when it is as the last open, save or "Uus"
// left it; otherwise the user is asked (Yes: save it first, and go on only once it is saved; No:
// go on without saving; Cancel or closing the box: stay).
bool unsavedChangesSettled(App& app, const char* question, const char* caption) {
  if (commandList(app) == app.keptList) return true;
  const ui::Answer answer = ui::messageBox(app.mainWindow, question, caption,
                                           ui::Buttons::YesNoCancel, ui::Icon::Question);
  if (answer == ui::Answer::Cancel) return false;
  return answer == ui::Answer::No || saveCommandFile(app);
}

// "Uus": over a list as the last open, save or "Uus" left it, the plain question; over changes
// that were not saved, the question whether to save them first, as quitting and "Avamine" ask,
// and the list is emptied only once they are saved or the user gave them up.
void askNew(App& app) {
  if (commandList(app) == app.keptList) {
    const ui::Answer answer =
        ui::messageBox(app.mainWindow, res::kNewQuestion, res::kNewCaption, ui::Buttons::YesNo);
    if (answer != ui::Answer::Yes) return;
  } else if (!unsavedChangesSettled(app, res::kNewUnsavedQuestion, res::kNewCaption)) {
    return;
  }
  // Only the list is emptied: the preview keeps playing the last compiled frames.
  ui::listClear(app.allaken, res::kAllakenList);
  app.keptList.clear();
}

}  // namespace

void openCommandFile(App& app) {
  if (!unsavedChangesSettled(app, res::kOpenUnsavedQuestion, res::kOpenCaption)) return;
  ui::FileDialogOptions options;
  options.title = res::kOpenTitle;
  const auto path = ui::openFileDialog(app.mainWindow, options);
  if (path) openCommandFileAt(app, *path);
}

bool saveCommandFile(App& app) {
  ui::FileDialogOptions options;
  options.title = res::kSaveTitle;
  // The program's own files beside the scripts are never written over with script lines.
  options.refusal = [](const std::string& path) {
    if (device::programFileOf(path) == device::ProgramFile::None) return std::string();
    return res::programFileRefused(cp(platform::utf8Name(platform::filePath(path).filename())));
  };
  const auto path = ui::saveFileDialog(app.mainWindow, options);
  if (!path) return false;
  auto lines = commandList(app);
  // The file is written beside the old one and renamed into place: a failed save keeps it. The
  // second line names the file and what the system said.
  const platform::Result written = script::writeCommandFile(*path, lines);
  if (!written.ok()) {
    showFailure(std::string(res::kSaveFailed) + "\n" + cp(written.detail));
    return false;
  }
  app.keptList = std::move(lines);
  return true;
}

void quitProgram(App& app) {
  if (unsavedChangesSettled(app, res::kQuitUnsavedQuestion, res::kQuitCaption)) ui::quit(0);
}

void mainWindowProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  if (event.kind == ui::EventKind::Initialise) {
    app.mainWindow = self;
    return;
  }
  if (event.kind != ui::EventKind::Command) return;
  switch (event.id) {
    case res::kMenuNew:
      askNew(app);
      return;
    case res::kMenuOpen:
      openCommandFile(app);
      return;
    case res::kMenuSave:
      saveCommandFile(app);
      return;
    case res::kMenuUpload:
      runDialog(app, res::TemplateId::Saada, saadaProcedure);
      return;
    // The clock and calibration items stay disabled in the menu; their commands still work.
    case res::kMenuClock:
      runDialog(app, res::TemplateId::Aeg, aegProcedure);
      return;
    case res::kMenuCalibration:
      runDialog(app, res::TemplateId::Kalib, kalibProcedure);
      return;
    case res::kMenuBoardOptions:
      runDialog(app, res::TemplateId::Seaded, seadedProcedure);
      return;
    case res::kMenuPort:
      runDialog(app, res::TemplateId::Comport, comportProcedure);
      return;
    case res::kMenuTargets:
      runDialog(app, res::TemplateId::Sihtkohad, sihtkohadProcedure);
      return;
    case res::kMenuFontImport:
      importFontFromMenu(app);
      return;
    case res::kMenuSaveAnimation:
      saveAnimationFromMenu(app);
      return;
    case res::kMenuAbout:
      runDialog(app, res::TemplateId::About, aboutProcedure);
      return;
    // Closing the main window asks as the menu item does: the list is the user's work.
    case res::kMenuQuit:
    case res::kIdCancel:
      quitProgram(app);
      return;
    default:
      return;
  }
}

void aboutProcedure(App&, ui::WindowId self, const ui::Event& event) {
  if (event.kind != ui::EventKind::Command) return;
  if (event.id == res::kIdOk || event.id == res::kIdCancel || event.id == res::kExitButton)
    ui::endDialog(self, 1);
}

}  // namespace nelvik::app

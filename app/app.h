// The desktop program: its process-wide state, start-up and shutdown, and the procedures of
// its windows and dialogs, written against the window layer (ui/ui.h). The same
// procedures run under the FLTK backend in the real program and under the headless backend in
// tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "device/board_list.h"
#include "device/link.h"
#include "device/net_link.h"
#include "device/settings.h"
#include "device/stream_image.h"
#include "device/target.h"
#include "device/upload.h"
#include "device/upload_engine.h"
#include "platform/clock.h"
#include "preview/preview.h"
#include "render/frame_store.h"
#include "render/render_state.h"
#include "script/command_line.h"
#include "ui/ui.h"

namespace nelvik::app {

// Everything one run of the program owns, for the whole run. Large (the StreamImage alone is
// 300 000 bytes): make it with std::make_unique.
struct App {
  device::Settings settings;
  // How start-up found nelvik.cfg. A file that exists but could not be read is never written:
  // the run uses the defaults and leaves the file as it is.
  device::SettingsLoad settingsLoad = device::SettingsLoad::Missing;
  render::RenderState render;  // frame store, loaded font, text strip, the random generator
  device::StreamImage stream;
  preview::Preview preview;
  platform::LocalTime lastClock{};  // the clock dialog's last reading; outlives the dialog
  // The boards the sends go to (SIHTKOHAD), read at start-up from targetsFolder. When the file
  // exists but cannot be read, the list is COMPORT alone and the file is never written;
  // targetsUnreadableWhy names the file and says why (shown when SIHTKOHAD opens).
  std::vector<device::BoardListEntry> targets = device::defaultTargetList();
  bool targetsUnreadable = false;
  std::string targetsUnreadableWhy;
  // Every send to a board runs as a job of this engine, off the window thread: it outlives the
  // dialogs, and its destructor stops and joins what is left at exit. Tests give it a clock.
  std::unique_ptr<device::UploadEngine> engine = std::make_unique<device::UploadEngine>();
  // SAADA's upload: a job per board (made at "Saadan nelviksse", stopped when the dialog
  // closes), the encode they share, whether only COMPORT is sent to (the dialog then speaks as
  // for one board), and what of the end has been told.
  std::vector<device::JobId> uploadJobs;
  std::shared_ptr<const device::PreparedUpload> uploadPrepared;
  bool uploadSingle = false;
  bool uploadsTold = false;
  bool headerLostTold = false;
  // A board command (AEG, KALIB, SEADED) under way: its jobs, and whether COMPORT alone was sent
  // to (its failure is then told in the one message of old).
  std::vector<device::JobId> commandJobs;
  bool commandSingle = false;
  std::string commandButton;  // the send button's own text, back once the command has ended

  // What the program reaches outside itself, replaceable by tests. Every send builds its link
  // from the Settings port number at that moment, so a port chosen meanwhile applies at once.
  // Both run on a job's thread, given the job's stop token (the serial port opens at once).
  std::function<device::Link(int portNumber)> linkForPort = [](int n) {
    return device::linkForPort(n);
  };
  std::function<device::Link(const device::Target&, std::stop_token)> linkForTarget =
      [](const device::Target& t, std::stop_token stop) { return device::linkForTarget(t, stop); };
  std::function<platform::LocalTime()> localNow = platform::localNow;
  std::function<bool(render::FrameStore&)> allocateStore = render::allocate;
  std::string settingsPath = device::kSettingsFileName;
  std::string targetsFolder;     // where the list file is; empty: settingsPath's folder (startUp)
  std::string fontFolder = ".";  // where *.ldf files are listed (and loaded from)
  int animationScale = 1;        // "Salvesta animatsioonina...": each preview pixel this many
                                 // times (1: the preview's own 695 x 106)

  // Windows; ui::kNoWindow while they do not exist.
  ui::WindowId mainWindow = ui::kNoWindow;
  ui::WindowId nupud = ui::kNoWindow;    // command-kind buttons, show/stop video
  ui::WindowId allaken = ui::kNoWindow;  // the command list with "Lisa", "Muuda", "Kustuta"
  ui::WindowId fontList = ui::kNoWindow;
  ui::WindowId panel = ui::kNoWindow;  // the panel of the chosen command kind
  bool storeReady = false;             // the frame store was allocated
  // The command list as the last open, save or "Uus" left it (empty at start-up): quitting
  // with a different list asks whether to save it.
  std::vector<script::CommandLine> keptList;
};

// The texts the program shows are in resources/texts.h (code page 1257).

// UTF-8 to the code page 1257 bytes the window layer takes.
std::string cp(std::string_view utf8);

// ---- Start-up and shutdown -----------------------------------------------------------------

// Start-up, in this order: settings, CurrentText emptied, the main window (then, once, the
// message that nelvik.cfg exists but cannot be read, when so), the frame store (on
// failure "Mälu eraldamise viga!" and false), StreamImage size 0, NUPUD (which makes the STEKST
// panel), ALLAKEN, FONT, the *.ldf files of fontFolder listed with the first selected and
// loaded, the 50 ms preview timer, every dot unlit. False when the program cannot run: no main
// window, or no frame store (the message has been shown).
bool startUp(App& app);

// After the message loop: writes the settings back, unless nelvik.cfg exists but could not be
// read at start-up. A failed save is told to the user; the old file is kept.
void shutDown(App& app);

// The whole run: start-up, the optional command file opened as "Avamine" would open it, the
// message loop, shutdown. Returns the exit code (1 when start-up failed).
int runProgram(App& app, const std::optional<std::string>& commandFile = std::nullopt);

// ---- Window procedures ---------------------------------------------------------------------

void mainWindowProcedure(App& app, ui::WindowId self, const ui::Event& event);
void nupudProcedure(App& app, ui::WindowId self, const ui::Event& event);
void allakenProcedure(App& app, ui::WindowId self, const ui::Event& event);
void saadaProcedure(App& app, ui::WindowId self, const ui::Event& event);
void aegProcedure(App& app, ui::WindowId self, const ui::Event& event);
void kalibProcedure(App& app, ui::WindowId self, const ui::Event& event);
void seadedProcedure(App& app, ui::WindowId self, const ui::Event& event);
void comportProcedure(App& app, ui::WindowId self, const ui::Event& event);
void sihtkohadProcedure(App& app, ui::WindowId self, const ui::Event& event);
void aboutProcedure(App& app, ui::WindowId self, const ui::Event& event);

// ---- What the menu and the buttons do --------------------------------------------------------

// The command list, as the ALLAKEN list box holds it.
std::vector<script::CommandLine> commandList(const App& app);
// compileScript over the command list.
void compileCommandList(App& app);
// Replaces the command list with the lines of the file and compiles, the preview staying on or
// off as it was. False (and nothing changed) when the file cannot be read. A file that is not a
// regular file, or holds more than a command file may, is refused with a message box.
bool openCommandFileAt(App& app, const std::string& path);
// "Avamine" and "Salvestamine", with their file dialogs. saveCommandFile is true when the list
// was written (false: cancelled, or the save failed and said so). "Avamine" with a list that
// differs from the last open, save or "Uus" asks first, as quitting does (Yes: save, and open
// only once saved; No: open; Cancel or closing the box: nothing happens).
void openCommandFile(App& app);
bool saveCommandFile(App& app);
// "Programmi sulgemine" and closing the main window: quits at once when the list is as the last
// open, save or "Uus" left it; otherwise asks (Yes: save, and quit once saved; No: quit without
// saving; Cancel or closing the box: stay).
void quitProgram(App& app);
// "Fondi importimine...": the open-file dialog for a font file, the size (automatic unless the
// user asks for one), the import, the .ldf written into the font folder (asking before an older
// one is replaced), the font list refreshed with the new font selected, and a message box that
// says what is missing or was cut. A font that cannot be imported is refused with a message.
void importFontFromMenu(App& app);
// "Salvesta animatsioonina...": compiles the list as "Näita videot" does, asks for a file name
// and writes the played frames as an animated GIF (*.gif) with a progress dialog whose "Loobu"
// stops it, or as a contact sheet (*.png). Nothing partial is left on a failure or a stop; a
// file of that name is then kept as it was.
void saveAnimationFromMenu(App& app);
// Redraws the preview surface in the main window.
void showPreviewSurface(App& app);
// Reads the list of boards from app.targetsFolder (start-up). A missing file gives COMPORT alone.
void loadTargets(App& app);
// Every ticked board of the list: COMPORT as comportBoard gives it, the others by their target's
// text, each opening its link on the job's thread (linkForTarget).
std::vector<device::Board> tickedBoards(App& app);
// COMPORT as a board: "COMn" with the Settings port, its link made now (the port is looked up
// once, here: the whole upload goes to that device or fails there).
device::Board comportBoard(App& app);

// The editor (NUPUD and ALLAKEN).
void showKindPanel(App& app, int kindButton);  // kindButton 101..105
void addFromPanel(App& app);                   // "Lisa"
void replaceSelected(App& app);                // "Muuda"
void deleteSelected(App& app);                 // "Kustuta"
void insertCommandLine(App& app, const script::CommandLine& line);

}  // namespace nelvik::app

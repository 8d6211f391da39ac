// The Windows program under Wine and a virtual X server, driven with the mouse and the keyboard
// as a user would: the preview shows the compiled frame as LED dots at their pixels, a script
// made with the buttons is saved and opened again unchanged, "Saada videovoog nelviksse" loads
// the simulated board through COM1, and Estonian letters go through the W functions whatever
// the ANSI code page.
//
// Each test starts its own Xvfb. The Wine prefix is the one the test run made
// (NELVIK_WINE_PREFIX, set by scripts/test-windows.sh), or, when the tests run alone, one made
// once per run in the build folder (its first start takes seconds), both by
// scripts/wine-prefix.sh: COM1..COM15 lead to /dev/null; a test that needs COM1 maps it to its
// own pseudo-terminal before the program starts, and back to /dev/null after. Nothing here opens
// /dev/ttyS*.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "preview/led_surface.h"
#include "render/render_state.h"
#include "resources/templates.h"
#include "resources/texts.h"
#include "script/command_line.h"
#include "script/compiler.h"
#include "tests/temp_dir.h"
#include "tests/xvfb.h"

namespace nelvik::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kExe = NELVIK_WINDOWS_BUILD_DIR "/app/nelvik.exe";
const fs::path kProbe = NELVIK_WINDOWS_BUILD_DIR "/tests/nelvik_ui_text_probe.exe";
// The prefix of this run: the test command's (NELVIK_WINE_PREFIX), else these tests' own in the
// build folder (the CTest fixture removes it before and after the run).
const char* const kRunPrefix = std::getenv("NELVIK_WINE_PREFIX");
const bool kOwnPrefix = !kRunPrefix || !*kRunPrefix;
const fs::path kPrefix =
    kOwnPrefix ? fs::path(NELVIK_BUILD_DIR "/tests/wine-prefix") : fs::path(kRunPrefix);
const std::string kPrefixScript = NELVIK_SOURCE_DIR "/scripts/wine-prefix.sh";

// The 64-bit Wine loader: Debian's wine64 package puts it outside PATH.
std::string wineLoader() {
  if (::access("/usr/lib/wine/wine64", X_OK) == 0) return "/usr/lib/wine/wine64";
  return onPath("wine64") ? "wine64" : "wine";
}
std::string wineServer() {
  if (::access("/usr/lib/wine/wineserver", X_OK) == 0) return "/usr/lib/wine/wineserver";
  return "wineserver";
}

// The environment every Wine command of the tests runs with.
std::vector<std::string> wineEnv(const std::string& display, const std::string& locale) {
  return {"WINEPREFIX=" + kPrefix.string(),
          "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=mscoree,mshtml=",
          "DISPLAY=" + display,
          "LC_ALL=" + locale,
          "LANG=" + locale};
}
std::string wineEnvShell() {
  return "WINEPREFIX=" + quoted(kPrefix.string()) +
         " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY= LC_ALL=C.UTF-8 ";
}

bool wineCommand(const std::string& args) {
  return run(wineEnvShell() + wineLoader() + " " + args + " >/dev/null").has_value();
}

// Ends the prefix's wine server, so that the next program starts a session that reads the
// prefix as it is now.
void endWineServer() {
  run(wineEnvShell() + wineServer() + " -k");
  run(wineEnvShell() + wineServer() + " -w");
}

// Runs scripts/wine-prefix.sh with `args` (no display: it opens no window).
bool prefixScript(const std::string& args) {
  return run("DISPLAY= " + quoted(kPrefixScript) + " " + args + " >/dev/null").has_value();
}

// Makes COMn of the prefix `device` (/dev/null: a port that leads nowhere).
bool mapPort(int n, const std::string& device) {
  const bool ok = prefixScript("map-com " + quoted(kPrefix.string()) + " " + std::to_string(n) +
                               " " + quoted(device));
  endWineServer();
  return ok;
}

// The prefix made ready once per run, by the first test that needs it: made here unless the
// test command gave its own, and told to let Wine draw the window frames itself (no window
// manager runs). Its wine server, maybe started for another display, is ended.
bool ensurePrefix(std::string& error) {
  // Our own prefix is made afresh under the lock, so that lock lies beside it.
  const fs::path lockPath =
      kOwnPrefix ? fs::path(kPrefix.string() + ".lock") : kPrefix / ".nelvik-gui.lock";
  fs::create_directories(lockPath.parent_path());
  const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    error = "cannot lock " + lockPath.string();
    if (lock >= 0) ::close(lock);
    return false;
  }
  const fs::path ready = kPrefix / ".nelvik-gui-ready";
  bool ok = fs::exists(ready);
  if (!ok) {
    if (kOwnPrefix) {
      fs::remove_all(kPrefix);
      ok = prefixScript("create " + quoted(kPrefix.string()));
    } else {
      ok = fs::is_directory(kPrefix / "dosdevices");
    }
    ok = ok && wineCommand("reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Decorated /d N /f");
    endWineServer();
    if (ok) std::ofstream(ready) << "ok\n";
    if (!ok) error = "no Wine prefix made in " + kPrefix.string();
  }
  ::close(lock);
  return ok;
}

bool isBlack(preview::Rgb c) {
  return c.r == 0 && c.g == 0 && c.b == 0;
}

// Where the program put things, read from a screenshot: the client area's origin (the first
// black pixel right of the window's left edge and below its menu bar), the menu bar's middle row,
// and the base units of the dialog font, found from the NUPUD row: its top edge (66 units down)
// and the right edge of its last button, "Näita videot" (406 + 52 units across).
struct Layout {
  int originX = 0, originY = 0, barY = 0;
  int baseX = 0, baseY = 0;
  int duX(int units) const { return (units * baseX + 2) / 4; }
  int duY(int units) const { return (units * baseY + 4) / 8; }
  // Screen position of the centre of control `id` of a child dialog.
  std::pair<int, int> centreOf(const resources::DialogTemplate& dialog, int id) const {
    const auto* c = dialog.control(id);
    return {originX + duX(dialog.rect.x + c->rect.x + c->rect.width / 2),
            originY + duY(dialog.rect.y + c->rect.y + c->rect.height / 2)};
  }
};

// The X server, the program and the folder of one test.
class WineTest : public ::testing::Test {
 protected:
  TempDir dir;
  Xvfb xvfb;
  Child program;
  std::vector<int> mappedPorts;  // COM ports a test led somewhere: back to /dev/null after it

  void SetUp() override {
    ASSERT_TRUE(fs::exists(kExe)) << kExe << " is missing: build the Windows program first";
    ASSERT_TRUE(onPath("Xvfb") && onPath("xdotool") && onPath("import"))
        << "Xvfb, xdotool and ImageMagick are needed";
    ASSERT_TRUE(::access(wineLoader().c_str(), X_OK) == 0 || onPath(wineLoader()))
        << "Wine (wine64) is needed";
    std::string error;
    ASSERT_TRUE(ensurePrefix(error)) << error;
    ASSERT_TRUE(xvfb.start(dir.path / "xvfb.log")) << "Xvfb did not start";
    ASSERT_TRUE(xvfb.answers(10s)) << "Xvfb on " << xvfb.display() << " does not answer";
    fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "nelvik7.ldf");
  }

  void TearDown() override {
    program.stop();
    run(wineEnvShell() + wineServer() + " -k");
    for (int n : mappedPorts) EXPECT_TRUE(mapPort(n, "/dev/null")) << "COM" << n;
    xvfb.stop();
  }

  // Leads COMn of the prefix to `device` for this test.
  bool useComPort(int n, const std::string& device) {
    mappedPorts.push_back(n);
    return mapPort(n, device);
  }

  std::optional<std::string> x(const std::string& command) { return xvfb.x(command); }

  void start(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8") {
    std::vector<std::string> argv = {wineLoader()};
    argv.insert(argv.end(), args.begin(), args.end());
    program.pid = spawn(argv, wineEnv(xvfb.display(), locale), dir.path, dir.path / "wine.log");
  }

  // The window titled `title` (UTF-8), waited for: its position and size on screen.
  std::optional<Geometry> window(const std::string& title, std::chrono::milliseconds limit = 30s) {
    return xvfb.window(title, limit);
  }

  bool gone(const std::string& title) { return xvfb.gone(title, 10s); }

  std::optional<Shot> screenshot(const std::string& name) {
    const fs::path ppm = dir.path / (name + ".ppm");
    auto shot = xvfb.screenshot(ppm);
    // Kept as PNG beside the build for a look by eye when NELVIK_KEEP_SHOTS names a folder.
    if (const char* keep = std::getenv("NELVIK_KEEP_SHOTS"); shot && keep && *keep)
      run("convert " + quoted(ppm.string()) + " " +
          quoted(std::string(keep) + "/" + name + ".png"));
    return shot;
  }

  bool click(int x0, int y0) { return xvfb.click(x0, y0); }
  bool keys(const std::string& keys) { return x("xdotool key --delay 60 " + keys).has_value(); }
  bool type(const std::string& text) {
    return x("xdotool type --delay 60 " + quoted(text)).has_value();
  }

  std::string log() { return "\n--- wine.log:\n" + readFile(dir.path / "wine.log"); }

  // The main window on screen and its layout, once the program has drawn its unlit dots.
  std::optional<Layout> mainLayout(Shot* first = nullptr) {
    const auto main = window(resources::kMainWindowTitle, 60s);
    if (!main) return std::nullopt;
    EXPECT_EQ(main->width, resources::kMainWindowWidth) << "the window's outer width";
    EXPECT_EQ(main->height, resources::kMainWindowHeight) << "the window's outer height";
    // Centred: no window manager runs, so the X window is the whole window.
    int screenW = 0, screenH = 0;
    if (auto g = x("xdotool getdisplaygeometry"))
      std::sscanf(g->c_str(), "%d %d", &screenW, &screenH);
    EXPECT_EQ(main->x, (screenW - resources::kMainWindowWidth) / 2);
    EXPECT_EQ(main->y, (screenH - resources::kMainWindowHeight) / 2);
    std::optional<Layout> found;
    std::optional<Shot> shot;
    // The first unlit dot, (col 0, row 11), appears once start-up has drawn the preview.
    waitUntil(
        [&] {
          shot = screenshot("start");
          if (!shot) return false;
          Layout l;
          // Below the caption and the menu bar, the black client area. Looked for at the right
          // end, where neither the caption nor the menu bar has text.
          int y = main->y + 1;
          const int probeX = main->x + main->width - 6;
          while (y < main->y + 120 && !isBlack(shot->at(probeX, y))) ++y;
          l.originY = y;
          int x0 = main->x;
          while (x0 < main->x + 20 && !isBlack(shot->at(x0, l.originY + 5))) ++x0;
          l.originX = x0;
          if (!(shot->at(l.originX + preview::dotX(0), l.originY + preview::dotY(11) + 1) ==
                preview::kUnlit))
            return false;
          // The menu bar: the rows just above the client area.
          l.barY = l.originY - 9;
          // NUPUD's top edge: the first row below the dots that is not black.
          int nupudTop = l.originY + preview::dotY(0) + 3;
          while (nupudTop < main->y + main->height && isBlack(shot->at(l.originX + 3, nupudTop)))
            ++nupudTop;
          const auto& nupud = resources::dialogTemplate(resources::TemplateId::Nupud);
          for (int b = 8; b <= 20 && l.baseY == 0; ++b)
            if (l.originY + (nupud.rect.y * b + 4) / 8 == nupudTop) l.baseY = b;
          if (l.baseY == 0) return false;
          // The last button's right edge, halfway down it: the column just right of its white
          // face (a themed button's border is a light grey, like the etched frame beside it;
          // the face is the one run of white).
          const auto* show = nupud.control(resources::kNupudShowVideo);
          const int rowY = nupudTop + l.duY(show->rect.y + show->rect.height / 2);
          const auto isFace = [](preview::Rgb c) { return c.r > 250 && c.g > 250 && c.b > 250; };
          int right = main->x + main->width - 3;
          while (right > l.originX + 2 &&
                 !(isFace(shot->at(right - 1, rowY)) && isFace(shot->at(right - 2, rowY))))
            --right;
          const int units = show->rect.x + show->rect.width;
          int best = 1 << 20;
          for (int b = 4; b <= 9; ++b) {
            const int miss = std::abs(l.originX + (units * b + 2) / 4 - 1 - right);
            if (miss < best) {
              best = miss;
              l.baseX = b;
            }
          }
          if (best > 2) return false;
          found = l;
          return true;
        },
        60s);  // Wine starting beside the other test programs of a busy machine can take long
    if (found && first) *first = *shot;
    return found;
  }

  // The menu bar's labels from left to right: runs of dark text columns.
  std::vector<std::pair<int, int>> menuLabels(const Shot& shot, const Layout& l) {
    return inkRuns(shot, l.originX, l.originX + resources::kMainWindowWidth - 4, l.barY - 4,
                   l.barY + 4, 110);
  }

  // Chooses the first item of menu popup `index` (0: "Uus" ... 6: "Programmi sulgemine").
  void chooseMenu(const Layout& l, int index) {
    auto shot = screenshot("menu");
    ASSERT_TRUE(shot);
    const auto words = menuLabels(*shot, l);
    ASSERT_GT(static_cast<int>(words.size()), index) << "the menu bar's labels were not found";
    const int x0 = (words[index].first + words[index].second) / 2;
    ASSERT_TRUE(click(x0, l.barY));
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(click(words[index].first + 12, l.originY + 10));
  }

  // Answers a file dialog titled `title` with `name` (typed into its name field).
  void answerFileDialog(const std::string& title, const std::string& name) {
    ASSERT_TRUE(window(title)) << "no dialog " << title << log();
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(type(name));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(gone(title)) << "the dialog " << title << " stayed open";
  }
};

// A one-command script and its frames, compiled here as the program compiles them: a static
// text held `seconds` (100: the frame on screen stands still), or with `running` the same text
// running across the board.
std::unique_ptr<render::RenderState> writeScript(const fs::path& folder, const std::string& name,
                                                 int seconds = 100, bool running = false,
                                                 const std::string& text = "Tere 123") {
  script::DisplayCommand c;
  c.kind = running ? script::CommandKind::RunningText : script::CommandKind::StaticText;
  c.text = text;
  c.seconds = running ? 0 : seconds;
  c.effect = 0;
  c.fontFile = "nelvik7.ldf";
  const std::string line = script::formatCommandLine(c);
  std::ofstream(folder / name, std::ios::binary) << line << "\r\n";
  auto rs = std::make_unique<render::RenderState>();
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  EXPECT_TRUE(render::allocate(rs->store));
  std::vector<script::CommandLine> lines{line};
  script::compileScript(*rs, lines);
  fs::current_path(before);
  return rs;
}

// Every one of the 1152 dots lit or unlit at its pixels: the dot's middle row and its top and
// bottom pixels in the dot's colour, the corner of its box black.
// Dots under `covered` (a window over the preview) are left out.
int dotMismatches(const Shot& shot, const Layout& l, const render::Frame& frame, std::string* first,
                  const Geometry* covered = nullptr) {
  int mismatches = 0;
  for (int col = 0; col < 96; ++col)
    for (int row = 0; row < 12; ++row) {
      const bool lit = (frame[col] >> row) & 1;
      const preview::Rgb want = lit ? preview::kLit : preview::kUnlit;
      const int x = l.originX + preview::dotX(col), y = l.originY + preview::dotY(row);
      if (covered && x + 4 > covered->x && x < covered->x + covered->width && y + 3 > covered->y &&
          y < covered->y + covered->height)
        continue;
      bool ok = isBlack(shot.at(x, y)) && isBlack(shot.at(x + 3, y + 2));
      for (auto [dx, dy] : {std::pair{0, 1}, {3, 1}, {1, 0}, {2, 0}, {1, 2}, {2, 2}})
        ok = ok && shot.at(x + dx, y + dy) == want;
      if (!ok && mismatches++ == 0 && first)
        *first = "col " + std::to_string(col) + " row " + std::to_string(row) + " want " +
                 (lit ? "lit" : "unlit");
    }
  return mismatches;
}

TEST_F(WineTest, PreviewShowsTheCompiledFrameAsLedDots) {
  auto rs = writeScript(dir.path, "demo.txt");
  const auto& store = rs->store;
  ASSERT_GT(store.frameCount, 1000u);
  const render::Frame& still = store.sequence[store.frameCount / 2];
  for (std::uint32_t slot = 2; slot + 1 < store.frameCount; slot += 97)
    ASSERT_EQ(store.sequence[slot], still) << slot;

  start({kExe.string(), "demo.txt"});
  Shot before;
  const auto layout = mainLayout(&before);
  ASSERT_TRUE(layout) << "cannot find the preview and the NUPUD row on screen" << log();
  std::string first;
  EXPECT_EQ(dotMismatches(before, *layout, render::Frame{}, &first), 0) << first;
  // Below the command list and to the right of it, where no dialog reaches the client area's
  // edges, the window shows the dialogs' colour: no black strips.
  if (const auto main = window(resources::kMainWindowTitle, 5s)) {
    for (const auto& [px, py] : {std::pair{main->x + main->width / 2, main->y + main->height - 6},
                                 std::pair{main->x + main->width - 6, main->y + main->height - 60}})
      EXPECT_FALSE(isBlack(before.at(px, py)))
          << "black at " << px - main->x << ", " << py - main->y;
  }
  // MS Sans Serif 8 at 96 dpi: the base units Windows gives the templates' font.
  EXPECT_GE(layout->baseX, 5);
  EXPECT_LE(layout->baseX, 7);

  const auto& nupud = resources::dialogTemplate(resources::TemplateId::Nupud);
  auto [showX, showY] = layout->centreOf(nupud, resources::kNupudShowVideo);
  ASSERT_TRUE(click(showX, showY));
  std::this_thread::sleep_for(1500ms);  // slot 0 is dark; from slot 1 on the text stands
  auto playing = screenshot("playing");
  ASSERT_TRUE(playing);
  EXPECT_EQ(dotMismatches(*playing, *layout, still, &first), 0) << first << log();

  // "Ei näita videot": every dot unlit again, and so it stays.
  auto [stopX, stopY] = layout->centreOf(nupud, resources::kNupudStopVideo);
  ASSERT_TRUE(click(stopX, stopY));
  std::this_thread::sleep_for(500ms);
  auto stopped = screenshot("stopped");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(dotMismatches(*stopped, *layout, render::Frame{}, &first), 0) << first;
  EXPECT_TRUE(program.running()) << log();
}

// A script made with the buttons: a static text typed into the panel and a hold, each added with
// "Lisa"; saved through the save dialog (the default extension is added), emptied with "Uus",
// opened through the open dialog and saved again under another name: the same bytes.
TEST_F(WineTest, ScriptMadeWithTheButtonsIsSavedAndOpenedAgainUnchanged) {
  start({kExe.string()});
  const auto layout = mainLayout();
  ASSERT_TRUE(layout) << log();
  const auto& nupud = resources::dialogTemplate(resources::TemplateId::Nupud);
  const auto& stekst = resources::dialogTemplate(resources::TemplateId::Stekst);
  const auto& allaken = resources::dialogTemplate(resources::TemplateId::Allaken);

  auto [textX, textY] = layout->centreOf(stekst, resources::kStekstText);
  ASSERT_TRUE(click(textX, textY));
  ASSERT_TRUE(type("Tere 42"));
  auto [addX, addY] = layout->centreOf(allaken, resources::kAllakenAdd);
  ASSERT_TRUE(click(addX, addY));
  auto [holdX, holdY] = layout->centreOf(nupud, resources::kNupudHold);
  ASSERT_TRUE(click(holdX, holdY));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(click(addX, addY));
  std::this_thread::sleep_for(300ms);

  const std::string saveTitle = "Nelvik käskude faili salvestamine.";
  const std::string openTitle = "Nelvik käskude faili avamine.";
  chooseMenu(*layout, 2);  // "Salvestamine"
  answerFileDialog(saveTitle, "minu");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(dir.path / "minu.txt"); }, 5s)) << log();
  const std::string saved = readFile(dir.path / "minu.txt");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = saved.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(saved.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2u) << saved;
  const auto text = script::parseCommandLine(lines[0]);
  const auto hold = script::parseCommandLine(lines[1]);
  ASSERT_TRUE(text && hold) << saved;
  EXPECT_EQ(text->kind, script::CommandKind::StaticText);
  EXPECT_EQ(text->text, "Tere 42");
  EXPECT_EQ(text->seconds, 4);
  EXPECT_EQ(text->fontFile, "nelvik7.ldf");
  EXPECT_EQ(hold->kind, script::CommandKind::Hold);
  EXPECT_EQ(hold->seconds, 4);

  chooseMenu(*layout, 0);  // "Uus": "Jah" is the box's first button
  ASSERT_TRUE(window("Küsimus")) << "the question did not come" << log();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(keys("Return"));
  ASSERT_TRUE(gone("Küsimus"));

  chooseMenu(*layout, 1);  // "Avamine"
  answerFileDialog(openTitle, "minu.txt");
  std::this_thread::sleep_for(500ms);
  chooseMenu(*layout, 2);
  answerFileDialog(saveTitle, "teine.txt");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(dir.path / "teine.txt"); }, 5s)) << log();
  EXPECT_EQ(readFile(dir.path / "teine.txt"), saved);
  EXPECT_TRUE(program.running()) << log();
}

// "Saada videovoog nelviksse" loads the simulated board, which runs on Linux behind a
// pseudo-terminal that the prefix maps to COM1 (and nothing else to any port), and reads it at
// the real line's pace. The board decodes the closing slot too, so it rebuilds frameCount + 1
// frames; its picture of them is the one the board makes from the same script uploaded by the
// Linux nelvik-cli. The stream is long enough (over 150 blocks) that sends paced by Wine's
// early transmit-empty report would fill the pseudo-terminal's buffer (some 20 KiB) and fail.
TEST_F(WineTest, UploadReachesTheBoardThroughCom1) {
  auto rs = writeScript(dir.path, "demo.txt", 0, true,
                        "Tere 123! Nelvik n\xE4itab jooksvat teksti, kuni k\xF5ik t\xE4hed on "
                        "m\xF6\xF6"
                        "dunud ja tablool on j\xE4lle pime.");
  const std::uint32_t frameCount = rs->store.frameCount;
  ASSERT_GT(frameCount, 400u);

  // The reference: the same script uploaded from Linux to a board of its own.
  const fs::path ref = dir.path / "ref";
  fs::create_directories(ref);
  for (const char* f : {"demo.txt", "nelvik7.ldf"}) fs::copy_file(dir.path / f, ref / f);
  Child refBoard;
  refBoard.pid = spawn({NELVIK_CLI_PATH, "board", "--link", (ref / "COM1").string(),
                        "--exit-after-upload", "--gif", "received.gif"},
                       {}, ref, ref / "board.log");
  ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(ref / "COM1"); }, 10s));
  Child refUpload;
  refUpload.pid =
      spawn({NELVIK_CLI_PATH, "upload", "demo.txt", "--port", "1"}, {}, ref, ref / "upload.log");
  ASSERT_EQ(refUpload.wait(60s), 0) << readFile(ref / "upload.log");
  ASSERT_EQ(refBoard.wait(20s), 0) << readFile(ref / "board.log");

  // The board for the Windows program, in a folder of its own: the program's folder has no COM1.
  const fs::path line = dir.path / "line";
  fs::create_directories(line);
  Child board;
  board.pid = spawn({NELVIK_CLI_PATH, "board", "--link", (line / "COM1").string(), "--pace",
                     "--exit-after-upload", "--gif", "received.gif"},
                    {}, line, line / "board.log");
  ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(line / "COM1"); }, 10s));
  const std::string pty = fs::read_symlink(line / "COM1").string();
  ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;
  ASSERT_TRUE(useComPort(1, pty));

  start({kExe.string(), "demo.txt"});
  const auto layout = mainLayout();
  ASSERT_TRUE(layout) << log();
  // COM1 of the prefix leads to the board's line, and no port the program can choose (1..15)
  // to a serial device of the machine. (Wine moves /dev/ttyS0 past them, to COM16.)
  for (int n = 1; n <= 15; ++n) {
    const fs::path link = kPrefix / "dosdevices" / ("com" + std::to_string(n));
    std::error_code ec;
    if (!fs::is_symlink(link, ec)) continue;
    const std::string target = fs::read_symlink(link).string();
    if (n == 1) {
      ASSERT_EQ(target, pty);
    }
    ASSERT_EQ(target.rfind("/dev/ttyS", 0), std::string::npos) << link;
  }

  // The preview plays on while the upload dialog is open (the thread timer fires in its modal
  // loop): two looks half a second apart show two different frames of the running text, each
  // at its dots (those the dialog leaves uncovered).
  const auto& nupud = resources::dialogTemplate(resources::TemplateId::Nupud);
  auto [showX, showY] = layout->centreOf(nupud, resources::kNupudShowVideo);
  ASSERT_TRUE(click(showX, showY));
  chooseMenu(*layout, 3);  // "Nelvik" -> "Saada videovoog nelviksse"
  const std::string title = "Nelviksse videovoo saatmine.";
  const auto saada = window(title);
  ASSERT_TRUE(saada) << "the upload dialog did not open" << log();
  std::this_thread::sleep_for(500ms);
  auto shownSlot = [&]() -> long {
    for (int look = 0; look < 3; ++look) {
      auto shot = screenshot("saada");
      if (!shot) return -1;
      for (std::uint32_t slot = 1; slot < frameCount; ++slot)
        if (dotMismatches(*shot, *layout, rs->store.sequence[slot], nullptr, &*saada) == 0)
          return slot;
    }
    return -1;
  };
  const long firstSlot = shownSlot();
  std::this_thread::sleep_for(500ms);
  const long laterSlot = shownSlot();
  EXPECT_GE(firstSlot, 1) << "no frame of the sequence on the preview";
  EXPECT_GE(laterSlot, 1) << "no frame of the sequence on the preview";
  EXPECT_NE(firstSlot, laterSlot) << "the preview stood still while the dialog was open";

  // "Väljun" has the focus; Tab moves to "Saadan nelviksse", the space bar presses it.
  ASSERT_TRUE(keys("Tab space"));
  const int boardEnd = board.wait(90s);
  auto shot = screenshot("upload");
  ASSERT_EQ(boardEnd, 0) << readFile(line / "board.log") << log();
  const std::string got = readFile(line / "board.log");
  std::smatch decoded;
  if (std::regex_search(got, decoded, std::regex("frames \\d+ decoded[^\n]*")))
    std::printf("board: %s; compiled frameCount %u\n", decoded.str().c_str(), frameCount);
  EXPECT_NE(got.find("erase"), std::string::npos) << got;
  EXPECT_TRUE(std::regex_search(
      got, std::regex("frames " + std::to_string(frameCount + 1) + " decoded \\(\\d+ records\\)")))
      << got;
  const std::string want = readFile(ref / "received.gif");
  ASSERT_EQ(want.substr(0, 6), "GIF89a");
  EXPECT_TRUE(readFile(line / "received.gif") == want)
      << "the board rebuilt other frames than from the Linux upload";
  ASSERT_TRUE(keys("Escape"));
  EXPECT_TRUE(gone(title));
  EXPECT_TRUE(program.running()) << log();
}

// The last message of a run comes after the message loop has ended: the settings cannot be
// written at exit (nelvik.cfg, read at start-up, has become a folder meanwhile). The box, with
// the default caption, waits for its answer, and the program then ends with code 0.
TEST_F(WineTest, AFailedSettingsSaveAtExitIsShownUntilAnswered) {
  std::string settings(612, '\0');
  settings[0] = 1;  // port 1
  std::ofstream(dir.path / "nelvik.cfg", std::ios::binary) << settings;
  start({kExe.string()});
  const auto layout = mainLayout();
  ASSERT_TRUE(layout) << log();
  fs::remove(dir.path / "nelvik.cfg");
  fs::create_directory(dir.path / "nelvik.cfg");
  chooseMenu(*layout, 6);  // "Programmi sulgemine", at the right end of the bar
  const auto box = window(platform::cp1257ToUtf8(resources::kMessageCaption));
  ASSERT_TRUE(box) << "the failed save was not shown" << log();
  ASSERT_TRUE(gone(resources::kMainWindowTitle)) << "the main window stayed";
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(program.running()) << "the message box did not wait for its answer" << log();
  // No window manager hands the keyboard to the box: a click on its caption does, then "OK".
  ASSERT_TRUE(click(box->x + 12, box->y + 8));
  ASSERT_TRUE(keys("Return"));
  EXPECT_EQ(program.wait(20s), 0) << log();
  EXPECT_TRUE(fs::is_directory(dir.path / "nelvik.cfg"));
}

// The letters of the program's texts reach Windows as UTF-16 under a locale whose ANSI code
// page is not the Baltic one: the window title read from the X server, and the texts read back
// inside the program (the probe writes its checks to probe.txt).
TEST_F(WineTest, EstonianLettersGoThroughTheWideFunctions) {
  ASSERT_TRUE(fs::exists(kProbe)) << kProbe << " is missing";
  start({kProbe.string(), "30"}, "C.UTF-8");
  const std::string title =
      "Proov \xC5\xA1\xC5\xA0\xC5\xBE\xC5\xBD \xC3\xB5\xC3\x95 \xC3\xA4\xC3\x96";
  EXPECT_TRUE(window(title)) << "no window titled " << title << log();
  ASSERT_TRUE(waitUntil(
      [&] { return readFile(dir.path / "probe.txt").find("list entry") != std::string::npos; },
      30s))
      << readFile(dir.path / "probe.txt") << log();
  const std::string probe = readFile(dir.path / "probe.txt");
  // A non-Baltic ANSI code page, where byte 0xF0 is not "š".
  EXPECT_NE(probe.find("ansi code page 1252"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("FAIL"), std::string::npos) << probe;
  for (const char* name :
       {"ok title", "ok edit field holds UTF-16", "ok edit field reads back",
        "ok typed text reads back", "ok list entry reads back", "ok list box holds UTF-16"})
    EXPECT_NE(probe.find(name), std::string::npos) << name << "\n" << probe;
}

}  // namespace
}  // namespace nelvik::testing

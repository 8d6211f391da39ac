// Start-up and shutdown of the desktop program, headless: the windows and their order, the font,
// the preview timer, a failed frame store, the settings written back at exit, and a command file
// given on the command line.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "script/command_file.h"

namespace nelvik::testing {
namespace {

using Startup = AppFixture;

TEST_F(Startup, MakesTheWindowsInOrderAndLoadsTheFirstFont) {
  const auto& main = headless::mainWindowRecord();
  EXPECT_EQ(main.title, "Nelvik videovoo valmistamise programm.");
  EXPECT_EQ(main.width, 700);
  EXPECT_EQ(main.height, 490);
  ASSERT_NE(main.menu, nullptr);
  EXPECT_EQ(main.menu->name, "PEAAKEN");

  std::vector<std::string> names;
  for (ui::WindowId w : headless::openDialogs()) names.push_back(headless::templateName(w));
  EXPECT_EQ(names, (std::vector<std::string>{"NUPUD", "STEKST", "ALLAKEN", "FONT"}));

  // a.ldf (first by name) is loaded: every glyph is the column 0x801.
  EXPECT_EQ(app->render.glyphs['x'][0], 0x801u);
  EXPECT_EQ(app->stream.size, 0u);
  EXPECT_EQ(app->render.store.frameCount, 1u);

  EXPECT_TRUE(headless::hasThreadTimer(5));
  EXPECT_EQ(headless::timerPeriod(ui::kNoWindow, 5), 50);
  EXPECT_FALSE(app->preview.previewOn);
  const preview::Surface* shown = headless::shownPreview();
  ASSERT_NE(shown, nullptr);
  for (int col = 0; col < 96; ++col)
    for (int row = 0; row < 12; ++row)
      ASSERT_EQ(shown->pixel(preview::dotX(col) + 1, preview::dotY(row)), preview::kUnlit);
  EXPECT_EQ(shown->pixel(0, 0), preview::kBackground);
}

// The preview timer shows, every 50 ms, the next slot of the compiled sequence.
TEST_F(Startup, PreviewTimerPlaysTheCompiledSlots) {
  addStatic("Tere", "1");
  headless::click(nupud(), res::kNupudShowVideo);
  const auto& store = app->render.store;
  ASSERT_GT(store.frameCount, 2u);
  ASSERT_EQ(store.previewPosition, 0u);
  preview::Surface expected(preview::kPreviewWidth, preview::kPreviewHeight);
  for (std::uint32_t slot = 0; slot < store.frameCount + 3; ++slot) {
    const int shows = headless::previewShowCount();
    headless::advance(50);
    ASSERT_EQ(headless::previewShowCount(), shows + 1);
    preview::drawPreviewFrame(expected, store.sequence[slot % store.frameCount]);
    ASSERT_EQ(headless::shownPreview()->rgb, expected.rgb) << "slot " << slot;
  }
  // Somewhere in the hold the text is lit: the font's 0x801 columns light rows 0 and 11.
  bool anyLit = false;
  for (int col = 0; col < 96; ++col)
    anyLit |=
        headless::shownPreview()->pixel(preview::dotX(col) + 1, preview::dotY(0)) == preview::kLit;
  EXPECT_TRUE(anyLit);
}

struct StartupWithoutMemory : AppFixture {
  void SetUp() override {
    headless::reset();
    app = std::make_unique<app::App>();
    app->settingsPath = dir.file("nelvik.cfg");
    app->fontFolder = dir.path.string();
    app->allocateStore = [](render::FrameStore&) { return false; };
  }
};

// A frame store that cannot be had: the message, no child windows, no timer; the run ends.
TEST_F(StartupWithoutMemory, ShowsTheMessageAndEnds) {
  EXPECT_EQ(app::runProgram(*app), 1);
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].text, app::cp("Mälu eraldamise viga!"));
  EXPECT_EQ(headless::messageBoxes()[0].owner, app->mainWindow);  // over the main window
  EXPECT_TRUE(headless::openDialogs().empty());
  EXPECT_FALSE(headless::hasThreadTimer(5));
}

struct Shutdown : AppFixture {
  std::array<std::uint8_t, 612> original{};
  void prepare() override {
    AppFixture::prepare();
    original[0] = 12;  // port 12: only the file can name it
    original[4] = 0x9C;
    original[5] = 0xFF;
    original[6] = 0xFF;
    original[7] = 0xFF;  // calibration -100
    original[8] = 0x25;  // option bits with bit 5 set
    for (std::size_t i = 12; i < original.size(); ++i)
      original[i] = static_cast<std::uint8_t>(i * 7);
    writeFile(dir.file("nelvik.cfg"),
              std::string(reinterpret_cast<const char*>(original.data()), original.size()));
  }
};

// "Programmi sulgemine" ends the loop; the settings go back to the file with the reserved bytes
// as they were read and the port chosen meanwhile.
TEST_F(Shutdown, SavesTheSettingsKeepingReservedBytes) {
  EXPECT_EQ(app->settings.portNumber, 12);
  EXPECT_EQ(app->settings.calibration, -100);
  headless::setMessageLoopDriver([&] {
    headless::queueModalDriver([&](ui::WindowId d) {
      for (int id = 114; id <= 122; ++id) EXPECT_FALSE(ui::isChecked(d, id));
      headless::click(d, 116);
      headless::click(d, res::kComportSave);
      headless::click(d, res::kExitButton);
    });
    headless::clickMenu(res::kMenuPort);
    ASSERT_TRUE(headless::clickMenu(res::kMenuQuit));
  });
  EXPECT_EQ(ui::runMessageLoop(), 0);
  EXPECT_TRUE(headless::quitCalled());
  app::shutDown(*app);
  const std::string saved = readFile(dir.file("nelvik.cfg"));
  ASSERT_EQ(saved.size(), 612u);
  EXPECT_EQ(saved[0], 3);
  for (std::size_t i = 1; i < 612; ++i)
    ASSERT_EQ(static_cast<std::uint8_t>(saved[i]), original[i]) << "byte " << i;
}

// A run without a settings file writes the defaults at exit.
TEST(ShutdownWithoutFile, WritesTheDefaults) {
  TempDir dir;
  headless::reset();
  auto app = std::make_unique<app::App>();
  app->settingsPath = dir.file("nelvik.cfg");
  app->fontFolder = dir.path.string();
  headless::setMessageLoopDriver([] { headless::clickMenu(res::kMenuQuit); });
  EXPECT_EQ(app::runProgram(*app), 0);
  const std::string saved = readFile(dir.file("nelvik.cfg"));
  std::string want(612, '\0');
  want[0] = 1;
  EXPECT_EQ(saved, want);
}

// A settings save that fails at exit (here: its folder is gone) keeps its message and says on
// a second line which file and why, as the system put it.
TEST(ShutdownWithoutFile, AFailedSaveSaysWhichFileAndWhy) {
  TempDir dir;
  headless::reset();
  auto app = std::make_unique<app::App>();
  app->settingsPath = dir.file("gone") + "/nelvik.cfg";
  app->fontFolder = dir.path.string();
  headless::setMessageLoopDriver([] { headless::clickMenu(res::kMenuQuit); });
  EXPECT_EQ(app::runProgram(*app), 0);
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  const std::string text = headless::messageBoxes()[0].text;
  const std::size_t lineEnd = text.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, lineEnd), res::kSettingsSaveFailed);
  const std::string why = text.substr(lineEnd + 1);
  EXPECT_EQ(why.find('\n'), std::string::npos) << "one line: " << why;
  EXPECT_NE(why.find("nelvik.cfg"), std::string::npos) << why;
  // More than the name: the system's reason follows it.
  EXPECT_GT(why.size(), why.find("nelvik.cfg") + std::string("nelvik.cfg").size() + 5) << why;
}

// `nelvik script.txt`: the file is opened at start-up as "Avamine" opens it; the preview stays
// off until "Näita videot".
TEST(CommandFileArgument, OpensAndCompilesBeforeTheLoop) {
  TempDir dir;
  writeFont(dir.file("a.ldf"), 0x3);
  script::DisplayCommand c;
  c.kind = script::CommandKind::StaticText;
  c.text = "Tere";
  c.seconds = 3;
  c.fontFile = "a.ldf";
  const std::string line = script::formatCommandLine(c);
  writeFile(dir.file("demo.txt"), line + "\r\n" + line + "\r\n");
  const testing::CurrentFolder inFolder(dir.path);

  headless::reset();
  auto app = std::make_unique<app::App>();
  app->settingsPath = dir.file("nelvik.cfg");
  app->fontFolder = dir.path.string();
  std::vector<std::string> listAtLoop;
  std::uint32_t framesAtLoop = 0;
  headless::setMessageLoopDriver([&] {
    listAtLoop = headless::listEntries(app->allaken, res::kAllakenList);
    framesAtLoop = app->render.store.frameCount;
    EXPECT_FALSE(app->preview.previewOn);
    headless::clickMenu(res::kMenuQuit);
  });
  EXPECT_EQ(app::runProgram(*app, dir.file("demo.txt")), 0);
  EXPECT_EQ(listAtLoop, (std::vector<std::string>{line, line}));
  EXPECT_GT(framesAtLoop, 100u);
}

}  // namespace
}  // namespace nelvik::testing

// The menu's commands and dialogs, driven headless through the same procedures the real window
// uses: "Uus", command files, the upload (tick by tick against a fake serial link), the clock,
// calibration, board options and port dialogs.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "device/upload.h"
#include "device/upload_engine_testing.h"
#include "resources/upload_texts.h"
#include "script/command_file.h"
#include "script/compiler.h"

namespace nelvik::testing {
namespace {

std::string cpText(const char* utf8) {
  return app::cp(utf8);
}

// The sends run as jobs of the App's engine on a clock the tests advance: `run` moves the jobs'
// ticks and then the window's time (whose timers show the jobs' snapshots).
struct Dialogs : AppFixture {
  std::shared_ptr<device::ManualClock> ticks = std::make_shared<device::ManualClock>();
  void prepare() override {
    AppFixture::prepare();
    app->engine = std::make_unique<device::UploadEngine>(ticks);
  }
  void run(long long ms) {
    ASSERT_TRUE(ticks->advance(static_cast<std::uint64_t>(ms / 10)));
    headless::advance(ms);
  }
  // "Saadan nelviksse" in SAADA: the jobs have begun (the erase packet is out) on return.
  void press(ui::WindowId saada) {
    headless::click(saada, res::kSendButton);
    ASSERT_TRUE(ticks->settle());
  }
  // "Saadan nelviksse" in a board command's dialog: the jobs have ended and the dialog has told
  // their results on return.
  void send(ui::WindowId dialog) {
    headless::click(dialog, res::kSendButton);
    ASSERT_TRUE(ticks->settle());
    headless::advance(10);
  }
};

// The frame count the same lines give when compiled on their own.
std::uint32_t framesOf(const std::vector<std::string>& lines) {
  auto rs = std::make_unique<render::RenderState>();
  EXPECT_TRUE(render::allocate(rs->store));
  script::compileScript(*rs, lines);
  return rs->store.frameCount;
}

// ---- "Uus" -------------------------------------------------------------------------------------

TEST_F(Dialogs, UusAsksAndOnYesEmptiesOnlyTheList) {
  addStatic("A");
  addStatic("B");
  headless::queueFileDialogAnswer(dir.file("ab.txt"));  // saved: "Uus" asks only its question
  headless::clickMenu(res::kMenuSave);
  headless::click(nupud(), res::kNupudShowVideo);
  const std::uint32_t frames = app->render.store.frameCount;

  headless::queueMessageBoxAnswer(ui::Answer::No);
  ASSERT_TRUE(headless::clickMenu(res::kMenuNew));
  EXPECT_EQ(list().size(), 2u);

  headless::queueMessageBoxAnswer(ui::Answer::Yes);
  ASSERT_TRUE(headless::clickMenu(res::kMenuNew));
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(app->render.store.frameCount, frames);  // the preview keeps the compiled frames
  EXPECT_TRUE(app->preview.previewOn);

  ASSERT_EQ(headless::messageBoxes().size(), 2u);
  for (const auto& box : headless::messageBoxes()) {
    EXPECT_EQ(box.text, cpText("Kas soovite alustada uut videovoogu?"));
    EXPECT_EQ(box.caption, cpText("Küsimus"));
    EXPECT_EQ(box.buttons, ui::Buttons::YesNo);
  }
}

// ---- Command files -----------------------------------------------------------------------------

// A three-line script in font a.ldf of the test's folder (the current folder).
std::string scriptBytes() {
  std::string bytes;
  for (const char* text : {"Yks", "Kaks", "Kolm"}) {
    script::DisplayCommand c;
    c.kind = script::CommandKind::StaticText;
    c.text = text;
    c.seconds = 1;
    c.fontFile = "a.ldf";
    bytes += script::formatCommandLine(c) + "\r\n";
  }
  return bytes;
}

TEST_F(Dialogs, AvamineReplacesTheListAndCompilesKeepingThePreviewFlag) {
  writeFile(dir.file("script.txt"), scriptBytes());
  for (bool previewOn : {false, true}) {
    SCOPED_TRACE(previewOn);
    ui::listClear(allaken(), res::kAllakenList);
    addStatic("old");
    app->preview.previewOn = previewOn;
    app->render.store.frameCount = 1;
    headless::queueMessageBoxAnswer(ui::Answer::No);  // "old" need not be saved
    headless::queueFileDialogAnswer(dir.file("script.txt"));
    ASSERT_TRUE(headless::clickMenu(res::kMenuOpen));
    ASSERT_EQ(list().size(), 3u);
    EXPECT_EQ(script::parseCommandLine(list()[2])->text, "Kolm");
    EXPECT_GT(app->render.store.frameCount, 40u);  // compiled: three 1-second texts
    EXPECT_EQ(app->render.store.frameCount, framesOf(list()));
    EXPECT_EQ(app->preview.previewOn, previewOn);
  }
  const auto& dialog = headless::fileDialogs().back();
  EXPECT_FALSE(dialog.save);
  EXPECT_EQ(dialog.owner, app->mainWindow);
  EXPECT_EQ(dialog.options.title, cpText("Nelvik käskude faili avamine."));
  EXPECT_EQ(dialog.options.pattern, "*.txt");

  // Cancel: nothing changes.
  addStatic("extra");
  headless::queueMessageBoxAnswer(ui::Answer::No);
  headless::queueFileDialogAnswer(std::nullopt);
  headless::clickMenu(res::kMenuOpen);
  EXPECT_EQ(list().size(), 4u);
}

// A file none of whose lines is a command (a read-me in UTF-8, a picture) is refused aloud and
// the list stays as it was; an empty file is an empty list, and one command among other lines
// makes a command file.
TEST_F(Dialogs, AvamineRefusesAFileWithoutCommands) {
  const struct {
    const char* name;
    std::string bytes;
    bool opens;
    std::size_t lines;  // the list's lines once opened
  } cases[] = {
      {"LOEMIND.txt", "Nelvik\r\n\r\nProgramm n\xC3\xA4itab teksti.\r\n", false, 0},
      {"picture.txt", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), false, 0},
      {"blank.txt", "", true, 0},
      {"blanks.txt", "\r\n  \r\n", true, 2},
      {"mixed.txt", "# my show\r\n" + scriptBytes(), true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::listClear(allaken(), res::kAllakenList);
    addStatic("old");
    app->keptList = app::commandList(*app);  // as if saved: "Avamine" asks nothing
    headless::clearMessageBoxes();
    writeFile(dir.file(c.name), c.bytes);
    headless::queueFileDialogAnswer(dir.file(c.name));
    ASSERT_TRUE(headless::clickMenu(res::kMenuOpen));
    if (c.opens) {
      EXPECT_TRUE(headless::messageBoxes().empty());
      EXPECT_EQ(list().size(), c.lines);
      continue;
    }
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text,
              cpText("See ei ole käskude fail: ükski rida ei ole käsk! Faili ei avatud."));
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(script::parseCommandLine(list()[0])->text, "old");
  }
}

TEST_F(Dialogs, SalvestamineWritesTheListAndReportsAFailedSave) {
  addStatic("A");
  addStatic("B");
  headless::queueFileDialogAnswer(dir.file("saved"));  // the dialog adds ".txt"
  ASSERT_TRUE(headless::clickMenu(res::kMenuSave));
  EXPECT_EQ(headless::fileDialogs().back().options.title,
            cpText("Nelvik käskude faili salvestamine."));
  EXPECT_TRUE(headless::fileDialogs().back().save);
  EXPECT_EQ(readFile(dir.file("saved.txt")), list()[0] + "\r\n" + list()[1] + "\r\n");
  EXPECT_TRUE(headless::messageBoxes().empty());

  // A folder that does not exist: the save fails and says so.
  // The message's second line names the file and the system's reason.
  headless::queueFileDialogAnswer(dir.file("missing/x.txt"));
  headless::clickMenu(res::kMenuSave);
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  const std::string& failed = headless::messageBoxes()[0].text;
  const std::string firstLine = cpText("Faili salvestamine ebaõnnestus!") + "\n";
  ASSERT_TRUE(failed.starts_with(firstLine)) << failed;
  EXPECT_NE(failed.find(app::cp(dir.file("missing/x.txt"))), std::string::npos) << failed;
  // The reason in the system's words: POSIX's, or Windows' under Wine.
  EXPECT_TRUE(failed.find("No such file or directory") != std::string::npos ||
              failed.find("Path not found") != std::string::npos)
      << failed;
  EXPECT_EQ(failed.find('\n', firstLine.size()), std::string::npos) << failed;
  EXPECT_EQ(headless::messageBoxes()[0].owner, app->mainWindow);
  EXPECT_EQ(headless::messageBoxes()[0].caption, "Viga");

  // A save that cannot replace what is there (a folder of that name) keeps it as it was.
  fs::create_directories(dir.path / "busy.txt");
  writeFile(dir.file("busy.txt/inside"), "keep");
  headless::queueFileDialogAnswer(dir.file("busy.txt"));
  headless::queueMessageBoxAnswer(ui::Answer::Yes);  // "replace it?"
  headless::clickMenu(res::kMenuSave);
  EXPECT_TRUE(headless::messageBoxes().back().text.starts_with(
      cpText("Faili salvestamine ebaõnnestus!\n")));
  EXPECT_EQ(readFile(dir.file("busy.txt/inside")), "keep");
}

// ---- Quitting -----------------------------------------------------------------------------------

// Quitting ("Programmi sulgemine", or closing the main window) loses no edits. With the list as
// the last open, save or "Uus" left it, the program quits at once; otherwise it asks, and "Jah"
// saves first (and quits only once saved), "Ei" quits as it is, "Loobu" stays.
TEST_F(Dialogs, QuittingAsksOnlyWhenTheListChanged) {
  using Answer = ui::Answer;
  const auto add = [](Dialogs& t) { t.addStatic("A"); };
  const auto open = [](Dialogs& t) {
    // Over a changed list "Avamine" asks first: "Ei", open without saving.
    if (app::commandList(*t.app) != t.app->keptList) headless::queueMessageBoxAnswer(Answer::No);
    headless::queueFileDialogAnswer(t.dir.file("script.txt"));
    headless::clickMenu(res::kMenuOpen);
  };
  const auto deleteFirst = [](Dialogs& t) {
    headless::selectListEntry(t.allaken(), res::kAllakenList, 0);
    headless::click(t.allaken(), res::kAllakenDelete);
  };
  struct Case {
    const char* name;
    std::vector<std::function<void(Dialogs&)>> before;
    int command;                             // the menu item, or the window's close box
    std::optional<Answer> answer;            // nothing: no question may come
    std::optional<std::string> saveAs = {};  // the save dialog after "Jah" (nothing: cancel)
    bool quits = false;
  } cases[] = {
      {"untouched", {}, res::kMenuQuit, std::nullopt, {}, true},
      {"added, Loobu", {add}, res::kMenuQuit, Answer::Cancel, {}, false},
      {"added, Ei", {add}, res::kMenuQuit, Answer::No, {}, true},
      {"added, Jah, saved", {add}, res::kMenuQuit, Answer::Yes, "kept.txt", true},
      {"added, Jah, save cancelled", {add}, res::kMenuQuit, Answer::Yes, std::nullopt, false},
      {"added, Jah, save failed", {add}, res::kMenuQuit, Answer::Yes, "missing/x.txt", false},
      {"added, close box, Loobu", {add}, res::kIdCancel, Answer::Cancel, {}, false},
      {"added, close box, Ei", {add}, res::kIdCancel, Answer::No, {}, true},
      {"opened", {add, open}, res::kMenuQuit, std::nullopt, {}, true},
      {"opened, a line deleted", {open, deleteFirst}, res::kMenuQuit, Answer::Cancel, {}, false},
      {"added and deleted again", {add, deleteFirst}, res::kMenuQuit, std::nullopt, {}, true},
      {"added, Uus",
       {add,
        [](Dialogs&) {
          headless::queueMessageBoxAnswer(Answer::No);  // emptied without saving
          headless::clickMenu(res::kMenuNew);
        }},
       res::kMenuQuit,
       std::nullopt,
       {},
       true},
      {"added, saved",
       {add,
        [](Dialogs& t) {
          headless::queueFileDialogAnswer(t.dir.file("first.txt"));
          headless::clickMenu(res::kMenuSave);
        }},
       res::kIdCancel,
       std::nullopt,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a fresh program in the same folder
    writeFile(dir.file("script.txt"), scriptBytes());
    fs::remove(dir.file("kept.txt"));
    for (const auto& step : c.before) step(*this);
    headless::clearMessageBoxes();
    const std::vector<std::string> listBefore = list();
    if (c.answer) headless::queueMessageBoxAnswer(*c.answer);
    if (c.answer == Answer::Yes)
      headless::queueFileDialogAnswer(c.saveAs ? std::optional(dir.file(*c.saveAs)) : std::nullopt);
    headless::sendCommand(app->mainWindow, c.command);
    EXPECT_TRUE(headless::problems().empty()) << headless::problems().front();
    EXPECT_EQ(headless::quitCalled(), c.quits);
    EXPECT_EQ(list(), listBefore) << "quitting changed the list";
    const auto& boxes = headless::messageBoxes();
    if (!c.answer) {
      EXPECT_TRUE(boxes.empty()) << boxes.front().text;
      continue;
    }
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, cpText("Käskude loendis on salvestamata muudatusi.\nKas soovite need "
                                    "enne sulgemist salvestada?"));
    EXPECT_EQ(boxes[0].caption, cpText("Programmi sulgemine"));
    EXPECT_EQ(boxes[0].buttons, ui::Buttons::YesNoCancel);
    EXPECT_EQ(boxes[0].owner, app->mainWindow);
    if (c.saveAs && *c.saveAs == "kept.txt") {
      std::string want;
      for (const std::string& line : listBefore) want += line + "\r\n";
      EXPECT_EQ(readFile(dir.file("kept.txt")), want);
    }
  }
  EXPECT_EQ(headless::pendingMessageBoxAnswers(), 0);
}

// ---- SAADA -------------------------------------------------------------------------------------

bool isPacket(const FakePort::Send& s, int code) {
  return s.bytes.size() == 30 && s.bytes[18] == code && s.bytes[19] == code;
}

// The whole upload, tick by tick: the erase packet at the press, 500 ticks, then in one tick
// the header, block 0 and block 1, one block per tick after that, then "Valmis".
TEST_F(Dialogs, SaadaUploadsTickByTick) {
  addStatic("Tere", "2");
  headless::click(nupud(), res::kNupudShowVideo);
  bool ran = false;
  headless::queueModalDriver([&](ui::WindowId saada) {
    ran = true;
    EXPECT_EQ(headless::templateName(saada), "SAADA");
    EXPECT_TRUE(app->preview.previewOn);
    EXPECT_GE(app->render.store.frameCount, 40u);  // opening compiled the list
    EXPECT_EQ(app->render.store.frameCount, framesOf(list()));
    EXPECT_EQ(headless::timerPeriod(saada, 12), 10);
    EXPECT_TRUE(port.sends.empty());

    press(saada);
    ASSERT_EQ(port.sends.size(), 1u);
    EXPECT_TRUE(isPacket(port.sends[0], 5));
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), cpText("Kustutan mälu"));
    auto bar = headless::progress(saada, res::kSaadaProgress);
    EXPECT_EQ(bar.maximum, 500);
    EXPECT_EQ(bar.position, 0);

    const int shows = headless::previewShowCount();
    run(10 * 489);
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), cpText("Kustutan mälu"));
    // The preview keeps playing while the dialog is open: one picture every 50 ms.
    EXPECT_GE(headless::previewShowCount(), shows + 97);
    run(10);  // tick 490
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), "");
    run(10 * 9);  // tick 499
    EXPECT_EQ(port.sends.size(), 1u);
    EXPECT_EQ(headless::progress(saada, res::kSaadaProgress).position, 499);

    run(10);  // tick 500: header, block 0, block 1
    ASSERT_EQ(port.sends.size(), 4u);
    EXPECT_TRUE(isPacket(port.sends[1], 4));
    const std::uint32_t size = app->stream.size;
    EXPECT_EQ(size % 256, 0u);
    EXPECT_EQ(port.sends[1].bytes[20] | port.sends[1].bytes[21] << 8 |
                  port.sends[1].bytes[22] << 16 | port.sends[1].bytes[23] << 24,
              static_cast<int>(size));
    for (int b = 0; b < 2; ++b) {
      ASSERT_EQ(port.sends[2 + b].bytes.size(), 256u);
      EXPECT_TRUE(std::equal(port.sends[2 + b].bytes.begin(), port.sends[2 + b].bytes.end(),
                             app->stream.bytes.begin() + 256 * b));
    }
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), cpText("Salvestan videovoo"));
    // m = size / 256 blocks of records, then blocks up to m + 1: m + 2 blocks in all, and the
    // bar counts them.
    const std::size_t blocks = size / 256 + 2;
    bar = headless::progress(saada, res::kSaadaProgress);
    EXPECT_EQ(bar.maximum, static_cast<int>(blocks));
    EXPECT_EQ(bar.position, 2);

    run(10 * static_cast<long long>(blocks - 2));
    EXPECT_EQ(port.sends.size(), 2 + blocks);
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), cpText("Valmis"));
    bar = headless::progress(saada, res::kSaadaProgress);
    EXPECT_EQ(bar.position, bar.maximum);  // a full bar at "Valmis"
    // Enter now closes the dialog: the focus left "Saadan nelviksse" for "Väljun".
    EXPECT_EQ(headless::focus().dialog, saada);
    EXPECT_EQ(headless::focus().controlId, res::kExitButton);
    run(1000);
    EXPECT_EQ(port.sends.size(), 2 + blocks);  // idle: nothing more
    for (const auto& s : port.sends) EXPECT_EQ(s.port, 1);

    headless::click(saada, res::kExitButton);
    EXPECT_FALSE(headless::isOpen(saada));
    EXPECT_FALSE(headless::hasDialogTimer(saada, 12));
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuUpload));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(headless::messageBoxes().empty());
}

// The port is looked up once for each press of "Saadan nelviksse" and that link serves the whole
// upload, so blocks never go to another device than the erase packet did.
TEST_F(Dialogs, SaadaLooksUpThePortOncePerUpload) {
  addStatic("Tere", "2");
  int lookups = 0;
  app->linkForPort = [&](int n) {
    ++lookups;
    return port.linkFor(n);
  };
  headless::queueModalDriver([&](ui::WindowId saada) {
    press(saada);
    EXPECT_EQ(lookups, 1);
    run(10 * 500 + 10 * 20);
    EXPECT_GT(port.sends.size(), 4u);
    EXPECT_EQ(lookups, 1);
    press(saada);  // starts over: a new lookup
    EXPECT_EQ(lookups, 2);
    headless::click(saada, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuUpload));
}

// A send that fails while blocks go out: one message (no owner, default caption), during which
// ticks keep arriving and nothing more is sent; the upload is idle afterwards, and the status
// line says that it failed.
TEST_F(Dialogs, SaadaStopsAtAFailedSend) {
  addStatic("Tere", "2");
  headless::queueModalDriver([&](ui::WindowId saada) {
    port.failAt = 3;  // erase, header, block 0 go out; block 1 fails
    headless::queueMessageBoxAnswer(ui::Answer::Ok, 3000);  // the user reads it for 3 s
    press(saada);
    run(10 * 500);
    EXPECT_EQ(port.sends.size(), 3u);
    EXPECT_EQ(port.attempts, 4);  // nothing was tried while the message was open
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, cpText("Com port kasutusel või pole olemas!"));
    EXPECT_EQ(headless::messageBoxes()[0].owner, saada);  // over the dialog
    EXPECT_EQ(headless::messageBoxes()[0].caption, "Viga");
    EXPECT_TRUE(app->engine->snapshot(app->uploadJobs.at(0))->ended);
    run(1000);
    EXPECT_EQ(port.attempts, 4);
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), cpText("Saatmine ebaõnnestus!"));
    // The whole failure below the bar, where it wraps.
    EXPECT_EQ(ui::getText(saada, res::kSaadaFailure),
              cpText("Com port kasutusel või pole olemas!"));
    headless::sendCommand(saada, res::kIdCancel);
  });
  headless::clickMenu(res::kMenuUpload);
  EXPECT_EQ(headless::pendingModalDrivers(), 0);
}

// Every close command ends the dialog in any phase; an upload under way stops where it is, and
// a board left erased is told of once: how much of the video it holds, and that sending again
// completes it.
TEST_F(Dialogs, SaadaClosesInAnyPhase) {
  addStatic("Tere", "20");
  struct Case {
    long long runMs;
    int command;
    std::size_t sendsAtClose;
    std::optional<std::uint32_t> blocksSent;  // told in the message; none: no message
  } cases[] = {{0, res::kExitButton, 0, std::nullopt},
               {100, res::kExitButton, 1, 0},  // the erase pause: the board holds nothing
               {5010, res::kExitButton, 5, 3},
               {5010, res::kIdCancel, 5, 3},
               {5020, res::kIdOk, 6, std::nullopt},  // the whole video went
               {5020, res::kIdCancel, 6, std::nullopt}};
  for (auto [runMs, command, sendsAtClose, blocksSent] : cases) {
    SCOPED_TRACE(std::to_string(runMs) + " " + std::to_string(command));
    port.sends.clear();
    headless::clearMessageBoxes();
    std::uint32_t blocksToSend = 0;
    headless::queueModalDriver([&, runMs = runMs, command = command](ui::WindowId saada) {
      if (runMs > 0) {
        press(saada);
        run(runMs);
        blocksToSend = device::uploadBlockCount(app->stream.size);
      }
      headless::sendCommand(saada, command);
      EXPECT_FALSE(headless::isOpen(saada));
    });
    headless::clickMenu(res::kMenuUpload);
    run(1000);
    EXPECT_EQ(port.sends.size(), sendsAtClose);
    if (!blocksSent) {
      EXPECT_TRUE(headless::messageBoxes().empty());
      continue;
    }
    device::UploadOutcome cut;
    cut.blocksSent = *blocksSent;
    cut.blocksToSend = *blocksSent > 0 ? blocksToSend : 0;
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, resources::uploadCutMessage(cut));
  }
  // The words themselves: the blocks, and that sending again completes it.
  device::UploadOutcome cut;
  cut.blocksSent = 251;
  cut.blocksToSend = 555;
  EXPECT_EQ(resources::uploadCutMessage(cut),
            cpText("Saatmine katkestati! Nelvikus on ainult osa videost (251 plokki 555-st). "
                   "Saatke video uuesti, siis on see nelvikus tervikuna."));
}

// A list that makes no frames is refused before the erase packet: the board keeps its video, and
// nothing at all is sent.
TEST_F(Dialogs, SaadaRefusesAnEmptyList) {
  headless::queueModalDriver([&](ui::WindowId saada) {
    press(saada);
    run(10 * 600);
    EXPECT_TRUE(port.sends.empty());
    EXPECT_EQ(port.attempts, 0);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text,
              cpText("Nimekirjas ei ole ühtegi kaadrit! Nelviksse ei saadetud midagi, tema video "
                     "jäi alles."));
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), "");
    headless::click(saada, res::kExitButton);
  });
  headless::clickMenu(res::kMenuUpload);
  EXPECT_EQ(headless::messageBoxes().size(), 1u) << "closing told nothing more";
}

// A video longer than the board's memory: after "Valmis" one message says how much of it the
// board holds, in the numbers the encoder counted. (A video that fits shows none: see
// SaadaUploadsTickByTick.)
TEST_F(Dialogs, SaadaTellsWhenTheVideoDidNotFit) {
  // A font whose letters differ, and a long running text in it: every frame differs.
  render::GlyphTable glyphs{};
  for (int code = 0; code < 256; ++code) glyphs[code][0] = 0x801u | (code * 37u & 0x7FEu);
  const auto bytes = render::encodeFontBytes(glyphs);
  writeFile(dir.file("v.ldf"), std::string(bytes.begin(), bytes.end()));
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('A' + i * 7 % 26);
  app::insertCommandLine(*app, script::formatCommandLine(
                                   {script::CommandKind::RunningText, text, 0, 0, false, "v.ldf"}));
  headless::queueModalDriver([&](ui::WindowId saada) {
    const device::MemoryBudget budget = device::memoryBudget(app->render.store);
    ASSERT_TRUE(budget.cut()) << budget.frames << " " << budget.framesKept;
    press(saada);
    run(10 * 500 + 10 * 1007);
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), cpText("Valmis"));
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, resources::streamCutMessage(budget));
    EXPECT_EQ(headless::messageBoxes()[0].owner, saada);  // over the dialog
    headless::click(saada, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuUpload));
}

// ---- AEG ---------------------------------------------------------------------------------------

// AEG reads the clock as it opens, so its fields and a send before the first tick carry the
// real time (not an empty form and a 2000-01-01 of day 0); each tick reads again, and a send
// carries the reading on show.
TEST_F(Dialogs, AegShowsTheClockAndSendsTheLastReading) {
  platform::LocalTime t{2026, 12, 5, 6, 21, 36, 7};
  app->localNow = [&] { return t; };
  const auto clockBytes = [&](std::size_t send) {
    const auto& bytes = port.sends.at(send).bytes;
    return std::vector<std::uint8_t>(bytes.begin() + 18, bytes.end());
  };
  // The menu item is disabled: choosing it does nothing, but the command still opens AEG.
  EXPECT_FALSE(headless::clickMenu(res::kMenuClock));
  headless::queueModalDriver([&](ui::WindowId aeg) {
    EXPECT_EQ(headless::timerPeriod(aeg, 0), 100);
    struct Field {
      int id;
      const char* want;
    } fields[] = {{res::kAegHour, "21"}, {res::kAegMinute, "36"}, {res::kAegSecond, "7"},
                  {res::kAegDay, "5"},   {res::kAegMonth, "12"},  {res::kAegYear, "26"}};
    for (auto [id, want] : fields) EXPECT_EQ(ui::getText(aeg, id), want) << id;
    send(aeg);  // before any tick
    EXPECT_EQ(clockBytes(0),
              (std::vector<std::uint8_t>{1, 1, 0, 0x07, 0x36, 0x21, 6, 0x05, 0x12, 0x26, 32, 32}));
    t.second = 8;
    headless::advance(100);
    EXPECT_EQ(ui::getText(aeg, res::kAegSecond), "8");
    t.second = 9;  // a later reading that no tick has shown yet
    send(aeg);
    ASSERT_EQ(port.sends.size(), 2u);
    EXPECT_EQ(clockBytes(1),
              (std::vector<std::uint8_t>{1, 1, 0, 0x08, 0x36, 0x21, 6, 0x05, 0x12, 0x26, 32, 32}));
    headless::click(aeg, res::kExitButton);
  });
  headless::sendCommand(app->mainWindow, res::kMenuClock);
  EXPECT_EQ(headless::pendingModalDrivers(), 0);
}

// ---- KALIB -------------------------------------------------------------------------------------

TEST_F(Dialogs, KalibClampsStoresAndSends) {
  struct Case {
    const char* typed;
    const char* fieldAfter;
    std::int32_t stored;
    std::array<std::uint8_t, 4> count;
  } cases[] = {{"1000", "935", 935, {0xFF, 0x01, 0x00, 0x00}},
               {"-2000", "-935", -935, {0x01, 0xFE, 0xFF, 0xFF}},
               {"-100", "-100", -100, {0xCA, 0xFF, 0xFF, 0xFF}},
               {"abc", "abc", 0, {0, 0, 0, 0}}};
  EXPECT_FALSE(headless::clickMenu(res::kMenuCalibration));  // disabled in the menu
  app->settings.calibration = 77;
  for (const auto& c : cases) {
    port.sends.clear();
    headless::queueModalDriver([&](ui::WindowId kalib) {
      EXPECT_EQ(ui::getText(kalib, res::kKalibValue), std::to_string(app->settings.calibration));
      headless::typeText(kalib, res::kKalibValue, c.typed);
      send(kalib);
      EXPECT_EQ(ui::getText(kalib, res::kKalibValue), c.fieldAfter);
      EXPECT_EQ(app->settings.calibration, c.stored);
      ASSERT_EQ(port.sends.size(), 1u);
      EXPECT_TRUE(isPacket(port.sends[0], 2));
      EXPECT_TRUE(std::equal(c.count.begin(), c.count.end(), port.sends[0].bytes.begin() + 20));
      EXPECT_TRUE(headless::isOpen(kalib));  // it stays open for another send
      headless::click(kalib, res::kExitButton);
    });
    headless::sendCommand(app->mainWindow, res::kMenuCalibration);
  }
}

// A failed send shows its message; the value stays stored.
TEST_F(Dialogs, KalibStoresEvenWhenTheSendFails) {
  port.failAt = 0;
  port.failKind = platform::ResultKind::NoPort;
  ui::WindowId opened = ui::kNoWindow;  // the box stands over the dialog
  headless::queueModalDriver([&](ui::WindowId kalib) {
    opened = kalib;
    headless::typeText(kalib, res::kKalibValue, "+250");
    send(kalib);
    headless::click(kalib, res::kExitButton);
  });
  headless::sendCommand(app->mainWindow, res::kMenuCalibration);
  EXPECT_EQ(app->settings.calibration, 250);
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].text,
            cpText("Ei leia faili nelvik.cfg või faili sisu vale!"));
  EXPECT_EQ(headless::messageBoxes()[0].owner, opened);
  EXPECT_EQ(headless::messageBoxes()[0].buttons, ui::Buttons::Ok);
}

// ---- SEADED ------------------------------------------------------------------------------------

TEST_F(Dialogs, SeadedMapsBoxesToOptionBits) {
  // Box ids in bit order 0..4.
  const int boxes[] = {106, 101, 102, 103, 105};
  struct Case {
    std::uint32_t before;
    std::vector<int> click;
    std::uint32_t after;
  } cases[] = {
      {0b10110, {}, 0b10110},
      {0, {106, 101, 102, 103, 105}, 31},
      {32, {}, 0},  // a bit without a box is dropped
      {31, {101, 105}, 0b01101},
  };
  for (const auto& c : cases) {
    port.sends.clear();
    app->settings.optionBits = c.before;
    headless::queueModalDriver([&](ui::WindowId seaded) {
      for (int bit = 0; bit < 5; ++bit)
        EXPECT_EQ(ui::isChecked(seaded, boxes[bit]), ((c.before >> bit) & 1) != 0) << bit;
      for (int id : c.click) headless::click(seaded, id);
      send(seaded);
      EXPECT_EQ(app->settings.optionBits, c.after);
      ASSERT_EQ(port.sends.size(), 1u);
      EXPECT_TRUE(isPacket(port.sends[0], 3));
      EXPECT_EQ(port.sends[0].bytes[20], c.after);
      headless::click(seaded, res::kExitButton);
    });
    ASSERT_TRUE(headless::clickMenu(res::kMenuBoardOptions));
  }
}

// ---- COMPORT -----------------------------------------------------------------------------------

TEST_F(Dialogs, ComportChoosesThePortOfTheNextSend) {
  struct Case {
    int before;
    int click;
    int after;
  } cases[] = {{3, -1, 3}, {3, 120, 7}, {12, -1, 12}, {12, 114, 1}, {1, 122, 9}};
  for (auto [before, click, after] : cases) {
    app->settings.portNumber = before;
    headless::queueModalDriver([&, before = before, click = click, after = after](ui::WindowId d) {
      for (int id = 114; id <= 122; ++id)
        EXPECT_EQ(ui::isChecked(d, id), id == before + 113) << before << " " << id;
      if (click > 0) headless::click(d, click);
      headless::click(d, res::kComportSave);
      EXPECT_EQ(app->settings.portNumber, after);
      EXPECT_TRUE(headless::isOpen(d));  // "Salvestan" keeps the dialog open
      headless::click(d, res::kExitButton);
    });
    ASSERT_TRUE(headless::clickMenu(res::kMenuPort));
  }
  // The next send goes to the chosen port.
  headless::queueModalDriver([&](ui::WindowId d) {
    send(d);
    headless::click(d, res::kExitButton);
  });
  headless::clickMenu(res::kMenuBoardOptions);
  ASSERT_EQ(port.sends.size(), 1u);
  EXPECT_EQ(port.sends[0].port, 9);
}

TEST_F(Dialogs, AboutClosesWithVaeljun) {
  headless::queueModalDriver([&](ui::WindowId about) {
    EXPECT_EQ(headless::templateName(about), "ABOUT");
    EXPECT_EQ(res::dialogTemplate(res::TemplateId::About).title, "Info");
    headless::click(about, res::kExitButton);
    EXPECT_FALSE(headless::isOpen(about));
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuAbout));
  EXPECT_EQ(headless::pendingModalDrivers(), 0);
}

}  // namespace
}  // namespace nelvik::testing

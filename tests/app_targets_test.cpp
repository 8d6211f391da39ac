// The boards the desktop program sends to: the list file beside nelvik.cfg, the SIHTKOHAD
// dialog driven headless, and uploads and board commands to several boards at once (fake links
// and a small TCP server on 127.0.0.1).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "app_test_support.h"
#include "device/board_list.h"
#include "tests/fake_link.h"
#include "tests/test_server.h"

namespace nelvik::testing {
namespace {

using device::BoardListEntry;
using Kind = BoardListEntry::Kind;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- The list file ------------------------------------------------------------------------------

// Every kind of line: what it reads as, and that the list writes the file back as it was read
// (an unreadable line word for word).
TEST(TargetList, ReadsEachLineAndWritesTheFileBackUnchanged) {
  struct Case {
    const char* line;
    Kind kind;
    bool ticked;
  } cases[] = {
      {"- COMPORT", Kind::Comport, false},
      {"+ tcp://door:4001", Kind::Board, true},
      {"- rfc2217://[::1]:4002", Kind::Board, false},
      {"+ /dev/ttyUSB0", Kind::Board, true},
      {"+ tcp://", Kind::Unreadable, true},        // no host
      {"+ tcp://door:0", Kind::Unreadable, true},  // port outside 1..65535
      {"+ tcp://door:65536", Kind::Unreadable, true},
      {"+ udp://door:4001", Kind::Unreadable, true},  // unknown scheme
      {"* tcp://door:4001", Kind::Unreadable, true},  // no tick mark
      {"tcp://door:4001", Kind::Unreadable, true},
      {"+ COMPORT", Kind::Unreadable, true},  // a second COMPORT
      {"+tcp://door:4001", Kind::Unreadable, true},
  };
  std::string file;
  for (const Case& c : cases) file += std::string(c.line) + "\n";
  const std::vector<BoardListEntry> list = device::readTargetList(file);
  ASSERT_EQ(list.size(), std::size(cases));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].kind, cases[i].kind) << cases[i].line;
    if (list[i].kind == Kind::Unreadable) {
      EXPECT_EQ(list[i].line, cases[i].line);
    } else {
      EXPECT_EQ(list[i].ticked, cases[i].ticked) << cases[i].line;
    }
  }
  EXPECT_EQ(list[2].target.host, "::1");
  EXPECT_EQ(list[2].target.tcpPort, 4002);
  EXPECT_EQ(device::targetListBytes(list), file);

  // CR LF line ends and empty lines read the same; the file is written with LF.
  EXPECT_EQ(device::readTargetList("- COMPORT\r\n\r\n+ tcp://door:4001\r\n"),
            device::readTargetList("- COMPORT\n+ tcp://door:4001\n"));
}

TEST(TargetList, AFileWithoutComportGetsItFirstAndTicked) {
  const std::vector<BoardListEntry> list = device::readTargetList("- tcp://door:4001\nwhat\n");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, Kind::Comport);
  EXPECT_TRUE(list[0].ticked);
  EXPECT_EQ(device::targetListBytes(list), "+ COMPORT\n- tcp://door:4001\nwhat\n");
  EXPECT_EQ(device::readTargetList(""), device::defaultTargetList());
}

// Only "COMPORT ticked, no other board ticked" sends as the program always has.
TEST(TargetList, OnlyComport) {
  struct Case {
    const char* file;
    bool only;
  } cases[] = {
      {"", true},
      {"+ COMPORT\n- tcp://door:4001\nbroken line\n", true},
      {"+ COMPORT\n+ tcp://door:4001\n", false},
      {"- COMPORT\n", false},
      {"- COMPORT\n+ tcp://door:4001\n", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device::onlyComport(device::readTargetList(c.file)), c.only) << c.file;
}

// ---- SIHTKOHAD
// ------------------------------------------------------------------------------------

struct Targets : AppFixture {
  std::string file() const { return dir.file("nelvik-targets.txt"); }

  // Waits in real time for the boards' threads, letting the dialog's timer run meanwhile.
  template <typename Until>
  bool runUntil(Until until, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!until()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      headless::advance(20);
    }
    return true;
  }
};

struct TargetsWithFile : Targets {
  void prepare() override {
    Targets::prepare();
    writeAll(file(), "+ COMPORT\nbroken line\n");
  }
};

// The program without a list file sends as it always has and writes no list file.
TEST_F(Targets, NoFileIsWrittenUnlessTheListChanges) {
  EXPECT_EQ(app->targets, device::defaultTargetList());
  headless::queueModalDriver([&](ui::WindowId d) {
    EXPECT_EQ(headless::listEntries(d, res::kTargetsList),
              std::vector<std::string>{"[x] COMPORT (COM1)"});
    headless::click(d, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuTargets));
  app::shutDown(*app);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(fs::file_size(dir.file("nelvik.cfg")), 612u);
}

// Add, change, tick, delete, each written to the file at once; the unreadable line is shown
// and kept through them all; bad input changes nothing and says why.
TEST_F(TargetsWithFile, AddChangeTickDeleteKeepTheUnreadableLine) {
  headless::queueModalDriver([&](ui::WindowId d) {
    auto entries = [&] { return headless::listEntries(d, res::kTargetsList); };
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"[x] COMPORT (COM1)", "[?] loetamatu rida: broken line"}));
    headless::typeText(d, res::kTargetsText, "tcp://127.0.0.1:4001");
    headless::click(d, res::kTargetsAdd);
    headless::typeText(d, res::kTargetsText, "rfc2217://[::1]:4002");
    headless::click(d, res::kTargetsAdd);
    EXPECT_EQ(readAll(file()),
              "+ COMPORT\nbroken line\n+ tcp://127.0.0.1:4001\n+ rfc2217://[::1]:4002\n");
    EXPECT_EQ(ui::getText(d, res::kTargetsText), "");
    EXPECT_TRUE(headless::messageBoxes().empty());

    // Bad input: one message each, naming what is wrong; the file stays.
    struct Bad {
      const char* text;
      const char* message;
    } bad[] = {
        {"tcp://", "Sihtkohta ei saa lugeda: tcp://: serveri nimi puudub"},
        {"tcp://door:0", "Sihtkohta ei saa lugeda: tcp://door:0: port 0 ei ole vahemikus 1..65535"},
        {"tcp://127.0.0.1:4001", "See sihtkoht on juba nimekirjas!"},
        {"COMPORT", "COMPORT jääb nimekirja; selle pordi valib \"Com pordi valik\"."},
    };
    for (const Bad& b : bad) {
      headless::clearMessageBoxes();
      headless::typeText(d, res::kTargetsText, b.text);
      headless::click(d, res::kTargetsAdd);
      ASSERT_EQ(headless::messageBoxes().size(), 1u) << b.text;
      EXPECT_EQ(headless::messageBoxes()[0].text, app::cp(b.message));
    }
    EXPECT_EQ(entries().size(), 4u);
    headless::clearMessageBoxes();

    // Change the tcp:// entry, untick COMPORT and the rfc2217:// entry.
    headless::selectListEntry(d, res::kTargetsList, 2);
    headless::click(d, res::kTargetsTake);
    EXPECT_EQ(ui::getText(d, res::kTargetsText), "tcp://127.0.0.1:4001");
    headless::typeText(d, res::kTargetsText, "tcp://sign.local:5000");
    headless::click(d, res::kTargetsChange);
    headless::selectListEntry(d, res::kTargetsList, 0);
    headless::click(d, res::kTargetsTick);
    headless::selectListEntry(d, res::kTargetsList, 3);
    headless::click(d, res::kTargetsTick);
    EXPECT_EQ(readAll(file()),
              "- COMPORT\nbroken line\n+ tcp://sign.local:5000\n- rfc2217://[::1]:4002\n");
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"[ ] COMPORT (COM1)", "[?] loetamatu rida: broken line",
                                        "[x] tcp://sign.local:5000", "[ ] rfc2217://[::1]:4002"}));

    // COMPORT is never deleted; another entry is.
    headless::selectListEntry(d, res::kTargetsList, 0);
    headless::click(d, res::kTargetsDelete);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    headless::selectListEntry(d, res::kTargetsList, 2);
    headless::click(d, res::kTargetsDelete);
    EXPECT_EQ(readAll(file()), "- COMPORT\nbroken line\n- rfc2217://[::1]:4002\n");

    // Nothing selected: told, nothing changes.
    headless::clearMessageBoxes();
    headless::selectListEntry(d, res::kTargetsList, -1);
    headless::click(d, res::kTargetsTick);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, "Vali nimekirjast sihtkoht!");
    headless::clearMessageBoxes();

    // The unreadable line, mended with "Muuda", becomes a ticked board.
    headless::selectListEntry(d, res::kTargetsList, 1);
    headless::click(d, res::kTargetsTake);
    EXPECT_EQ(ui::getText(d, res::kTargetsText), "broken line");
    headless::typeText(d, res::kTargetsText, "tcp://[::1]:4003");
    headless::click(d, res::kTargetsChange);
    EXPECT_EQ(readAll(file()), "- COMPORT\n+ tcp://[::1]:4003\n- rfc2217://[::1]:4002\n");
    headless::click(d, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuTargets));
  EXPECT_TRUE(headless::messageBoxes().empty());
}

// A list file that cannot be written: the change is told with the file's name, the old file
// stays.
TEST_F(TargetsWithFile, AFailedWriteIsToldAndTheOldFileStays) {
  fs::remove(file());
  fs::create_directory(file());  // a folder where the file would go: never replaced
  headless::queueModalDriver([&](ui::WindowId d) {
    headless::typeText(d, res::kTargetsText, "tcp://door:4001");
    headless::click(d, res::kTargetsAdd);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text.rfind(
                  app::cp("Sihtkohtade faili salvestamine ebaõnnestus!\n"), 0),
              0u)
        << headless::messageBoxes()[0].text;
    EXPECT_NE(headless::messageBoxes()[0].text.find("nelvik-targets.txt"), std::string::npos);
    headless::click(d, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuTargets));
  EXPECT_TRUE(fs::is_directory(file()));
}

// A list file that exists but cannot be read (here a folder by its name): the user is told when
// the dialog opens, the sends go to COMPORT alone as before, and the file is never written.
struct UnreadableListFile : Targets {
  void prepare() override {
    Targets::prepare();
    fs::create_directory(file());
    writeAll(file() + "/keep", "x");
  }
};

TEST_F(UnreadableListFile, SendsToComportAloneAndNeverWritesTheFile) {
  EXPECT_TRUE(app->targetsUnreadable);
  int targetLinks = 0;
  app->linkForTarget = [&](const device::Target&) {
    ++targetLinks;
    return port.linkFor(99);
  };
  headless::queueModalDriver([&](ui::WindowId d) {
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text,
              "Sihtkohtade faili ei saa lugeda! Saadan ainult COMPORT-i ja faili ei muuda.");
    headless::typeText(d, res::kTargetsText, "tcp://door:4001");
    headless::click(d, res::kTargetsAdd);
    EXPECT_EQ(headless::messageBoxes().size(), 1u);  // no failed write to tell
    headless::click(d, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuTargets));
  headless::queueModalDriver([&](ui::WindowId seaded) {
    headless::click(seaded, res::kSendButton);
    headless::click(seaded, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuBoardOptions));
  ASSERT_EQ(port.sends.size(), 1u);
  EXPECT_EQ(port.sends[0].port, 1);
  EXPECT_EQ(targetLinks, 0);
  EXPECT_EQ(readAll(file() + "/keep"), "x");
}

// ---- Several boards from the program ------------------------------------------------------------

// Two boards on fake links, COMPORT unticked: the slow one is held inside its third block while
// the other finishes. The bar shows the board furthest behind, the status line says the upload
// goes on, and at the end one message gives both results; both got the same bytes.
struct TwoFakeBoards : Targets {
  void prepare() override {
    Targets::prepare();
    writeAll(file(), "- COMPORT\n+ tcp://slow:1\n+ tcp://fast:2\n");
  }
};

TEST_F(TwoFakeBoards, TheBarShowsTheBoardFurthestBehind) {
  addStatic("Tere", "2");
  FakeLink slow, fast;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;
  slow.duringSend = [&](std::size_t index) {
    // Erase, then header, blocks 0 and 1 in the tick that ends the erase; the next block waits.
    if (index != 4) return;
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    changed.wait(lock, [&] { return released; });
  };
  auto release = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
  };
  // Should the test stop early, the held board still ends (the program joins it at the end).
  struct Releaser {
    std::function<void()> release;
    ~Releaser() { release(); }
  } releaser{release};
  app->linkForTarget = [&](const device::Target& t) {
    return t.host == "slow" ? slow.link() : fast.link();
  };
  headless::queueModalDriver([&](ui::WindowId saada) {
    headless::click(saada, res::kSendButton);
    headless::advance(20);
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), app::cp("Kustutan mälu"));
    EXPECT_EQ(headless::progress(saada, res::kSaadaProgress).maximum, 500);

    // The fast board ends; the slow one is held after block 0.
    ASSERT_TRUE(runUntil([&] {
      const auto boards = device::uploadProgress(*app->uploads);
      std::lock_guard<std::mutex> lock(mutex);
      return held && boards[1].outcome.end == device::UploadEnd::Done;
    }));
    headless::advance(20);
    const auto boards = device::uploadProgress(*app->uploads);
    const auto bar = headless::progress(saada, res::kSaadaProgress);
    EXPECT_EQ(bar.maximum, static_cast<int>(boards[1].outcome.blocksToSend));
    // The slow board's two blocks, not the fast board's full bar.
    EXPECT_EQ(bar.position, 2);
    EXPECT_LT(bar.position, bar.maximum);
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), app::cp("Salvestan videovoo"));
    EXPECT_TRUE(headless::messageBoxes().empty());

    release();
    ASSERT_TRUE(runUntil([&] { return !headless::messageBoxes().empty(); }));
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), "Valmis");
    const auto full = headless::progress(saada, res::kSaadaProgress);
    EXPECT_EQ(full.position, full.maximum);
    EXPECT_EQ(headless::messageBoxes()[0].text, "tcp://slow:1: Valmis\ntcp://fast:2: Valmis");
    EXPECT_EQ(headless::messageBoxes()[0].caption, "Saatmise tulemused");
    headless::advance(200);
    EXPECT_EQ(headless::messageBoxes().size(), 1u);  // told once
    headless::click(saada, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuUpload));
  EXPECT_EQ(slow.sent, fast.sent);
  EXPECT_GT(fast.sent.size(), 3u);
  EXPECT_TRUE(port.sends.empty());  // COMPORT is not ticked
}

// Boards that fail are all named in the status line; a board whose stream header was lost ends
// "Valmis" with the reason beside it, since it may not show the new video.
TEST_F(TwoFakeBoards, TheStatusNamesEveryFailedBoardAndTheResultsALostHeader) {
  addStatic("Tere", "2");
  const std::string portFailure = app::cp("Com port kasutusel või pole olemas!");
  struct Case {
    std::set<std::size_t> slowFails, fastFails;  // sends that fail: 0 the erase, 1 the header
    std::string status, fastLine;
  } cases[] = {
      {{0},
       {1},
       app::cp("tcp://slow:1: Saatmine ebaõnnestus!"),
       "tcp://fast:2: Valmis, " + portFailure + " (fake port)"},
      {{0}, {0}, app::cp("tcp://slow:1, tcp://fast:2: Saatmine ebaõnnestus!"), ""},
      {{}, {1}, "Valmis", "tcp://fast:2: Valmis, " + portFailure + " (fake port)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    headless::clearMessageBoxes();
    FakeLink slow, fast;
    slow.failing = c.slowFails;
    fast.failing = c.fastFails;
    app->linkForTarget = [&](const device::Target& t) {
      return t.host == "slow" ? slow.link() : fast.link();
    };
    headless::queueModalDriver([&](ui::WindowId saada) {
      headless::click(saada, res::kSendButton);
      ASSERT_TRUE(runUntil([&] { return !headless::messageBoxes().empty(); }));
      EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), c.status);
      const std::string text = headless::messageBoxes()[0].text;
      const std::string fastLine = text.substr(text.find('\n') + 1);
      if (!c.fastLine.empty()) {
        EXPECT_EQ(fastLine, c.fastLine);
      }
      if (c.slowFails.empty()) {
        EXPECT_EQ(text.substr(0, text.find('\n')), "tcp://slow:1: Valmis");
      }
      headless::click(saada, res::kExitButton);
    });
    ASSERT_TRUE(headless::clickMenu(res::kMenuUpload));
  }
}

// COMPORT (a fake port), a small TCP server on 127.0.0.1 and an address where nobody listens, at
// once through the real network link: the two boards get the same whole stream, the status line
// names the board that failed, and the message at the end gives each board's result.
struct ThreeBoards : Targets {
  TestServer server{[](int fd, TestServer& s) {
    while (!s.stopping && s.take(fd, 50)) {
    }
  }};
  int closedPort = 0;
  void prepare() override {
    Targets::prepare();
    {
      // A port that was just free: nobody listens there.
      TestServer gone{[](int, TestServer&) {}};
      closedPort = gone.port;
    }
    writeAll(file(), "+ COMPORT\n+ tcp://127.0.0.1:" + std::to_string(server.port) +
                         "\n+ tcp://127.0.0.1:" + std::to_string(closedPort) + "\n");
  }
};

TEST_F(ThreeBoards, EachBoardOnItsOwnLinkAndOneMessageAtTheEnd) {
  addStatic("Tere", "2");
  const std::string deadName = "tcp://127.0.0.1:" + std::to_string(closedPort);
  headless::queueModalDriver([&](ui::WindowId saada) {
    headless::click(saada, res::kSendButton);
    ASSERT_TRUE(
        runUntil([&] { return ui::getText(saada, res::kSaadaStatus).rfind(deadName, 0) == 0; }));
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), deadName + app::cp(": Saatmine ebaõnnestus!"));
    ASSERT_TRUE(runUntil([&] { return !headless::messageBoxes().empty(); }));
    const std::string text = headless::messageBoxes()[0].text;
    const std::string want = "COM1: Valmis\ntcp://127.0.0.1:" + std::to_string(server.port) +
                             ": Valmis\n" + deadName + ": " +
                             app::cp("Nelvikuga ei saanud ühendust! Server keeldus ühendusest.");
    EXPECT_EQ(text.substr(0, want.size()), want) << text;
    headless::click(saada, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuUpload));
  std::vector<std::uint8_t> comport;
  for (const auto& s : port.sends) comport.insert(comport.end(), s.bytes.begin(), s.bytes.end());
  // The server has the same bytes as the port once its last ones have come in.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.received().size() < comport.size() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.received(), comport);
  EXPECT_GT(comport.size(), 60u + 256u);
}

// The board commands go to every ticked board; a failure is told in one message that names
// every board's result. With no board ticked nothing is sent, the value is still kept.
TEST_F(TwoFakeBoards, BoardCommandsGoToEveryTickedBoard) {
  FakeLink slow, fast;
  fast.failing = {0};
  app->linkForTarget = [&](const device::Target& t) {
    return t.host == "slow" ? slow.link() : fast.link();
  };
  headless::queueModalDriver([&](ui::WindowId seaded) {
    headless::click(seaded, res::kSeadedClock);
    headless::click(seaded, res::kSendButton);
    headless::click(seaded, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuBoardOptions));
  ASSERT_EQ(slow.sent.size(), 1u);
  EXPECT_EQ(slow.sent, fast.sent);
  EXPECT_TRUE(port.sends.empty());
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].text,
            "tcp://slow:1: Valmis\ntcp://fast:2: " + kPortMissingMessage + " (fake port)");

  // Nothing ticked: the calibration is stored, nothing is sent, the user is told.
  app->targets[1].ticked = app->targets[2].ticked = false;
  headless::clearMessageBoxes();
  headless::queueModalDriver([&](ui::WindowId kalib) {
    headless::typeText(kalib, res::kKalibValue, "-100");
    headless::click(kalib, res::kSendButton);
    headless::click(kalib, res::kExitButton);
  });
  headless::sendCommand(app->mainWindow, res::kMenuCalibration);
  EXPECT_EQ(app->settings.calibration, -100);
  EXPECT_EQ(slow.sent.size(), 1u);
  EXPECT_TRUE(port.sends.empty());
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].text, app::cp("Ühtegi sihtkohta ei ole märgitud!"));
}

}  // namespace
}  // namespace nelvik::testing

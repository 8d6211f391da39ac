// The boards the desktop program sends to: the list file beside nelvik.cfg, the SIHTKOHAD
// dialog driven headless, and uploads and board commands to several boards at once (fake links
// and a small TCP server on 127.0.0.1).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app_test_support.h"
#include "device/board_list.h"
#include "device/upload_engine_testing.h"
#include "resources/upload_texts.h"
#include "tests/fake_link.h"
#include "tests/test_server.h"
#include "tests/watched_fifo.h"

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

// The list file in a folder as loadBoardList finds it: under its name, under the old name (read
// there once and renamed, bytes unchanged), or something of its name that is no list. A FIFO is
// refused without being opened, so the read never waits for a writer.
TEST(BoardListFile, LoadsUnderEitherNameAndRefusesWhatIsNoList) {
  const std::string list = "- COMPORT\nbroken line\n+ tcp://door:4001\n";
  const std::string other = "+ COMPORT\n- rfc2217://[::1]:4002\n";
  enum class Make { None, File, Folder, Fifo, Large };
  struct Case {
    const char* name;
    Make current, old;  // what is there under kBoardListFileName and kOldBoardListFileName
    bool ok, exists, fromOldName;
    const char* entries;  // the bytes of the list read
    const char* says;     // a failure's detail holds this
  } cases[] = {
      {"no file", Make::None, Make::None, true, false, false, "+ COMPORT\n", ""},
      {"new name", Make::File, Make::None, true, true, false, list.c_str(), ""},
      {"old name", Make::None, Make::File, true, true, true, list.c_str(), ""},
      {"both: the new one", Make::File, Make::File, true, true, false, list.c_str(), ""},
      {"folder", Make::Folder, Make::File, false, true, false, "+ COMPORT\n", "is a folder"},
      {"FIFO", Make::Fifo, Make::File, false, true, false, "+ COMPORT\n", "is a FIFO"},
      {"old FIFO", Make::None, Make::Fifo, false, true, true, "+ COMPORT\n", "is a FIFO"},
      {"too large", Make::Large, Make::None, false, true, false, "+ COMPORT\n", "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string current = dir.file(device::kBoardListFileName);
    const std::string old = dir.file(device::kOldBoardListFileName);
    std::optional<WatchedFifo> fifo;
    auto make = [&](Make what, const std::string& path, const std::string& bytes) {
      switch (what) {
        case Make::None:
          break;
        case Make::File:
          writeAll(path, bytes);
          break;
        case Make::Folder:
          fs::create_directory(path);
          break;
        case Make::Fifo:
          fifo.emplace(path);
          break;
        case Make::Large:
          writeAll(path, list);
          fs::resize_file(path, device::kMaxBoardListBytes + 1);
          break;
      }
    };
    make(c.current, current, list);
    make(c.old, old, c.current == Make::None ? list : other);

    const auto start = std::chrono::steady_clock::now();
    const device::BoardListFile read = device::loadBoardList(dir.path.string());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(read.result.ok(), c.ok) << read.result.detail;
    EXPECT_EQ(read.exists, c.exists);
    EXPECT_EQ(read.fromOldName, c.fromOldName);
    const std::string bytes = device::targetListBytes(read.entries);
    EXPECT_TRUE(bytes == c.entries) << bytes.substr(0, 200);  // a megabyte when it goes wrong
    if (!c.ok) {
      EXPECT_EQ(read.result.kind, platform::ResultKind::ReadFailed);
      EXPECT_NE(read.result.detail.find(c.fromOldName ? old : current), std::string::npos)
          << read.result.detail;
      EXPECT_NE(read.result.detail.find(c.says), std::string::npos) << read.result.detail;
    }
    if (fifo) {
      EXPECT_FALSE(fifo->openedForReading());
    }
    if (c.current == Make::None && c.old == Make::File) {
      // Moved to the new name as it was; the next load reads it there.
      EXPECT_FALSE(fs::exists(old));
      EXPECT_EQ(readAll(current), list);
      const device::BoardListFile again = device::loadBoardList(dir.path.string());
      EXPECT_FALSE(again.fromOldName);
      EXPECT_EQ(again.entries, read.entries);
    } else if (c.old == Make::File) {
      EXPECT_EQ(readAll(old), c.current == Make::None ? list : other);  // left as it is
    }
  }
}

TEST(BoardListFile, SavesUnderTheNewNameAndTellsAFailedWrite) {
  TempDir dir;
  const std::vector<BoardListEntry> list = device::readTargetList("- COMPORT\n+ tcp://door:1\n");
  EXPECT_TRUE(device::saveBoardList(dir.path.string(), list).ok());
  EXPECT_EQ(readAll(dir.file("nelvik-targets.list")), "- COMPORT\n+ tcp://door:1\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"nelvik-targets.list"});

  const std::string missing = dir.file("gone");
  const platform::Result failed = device::saveBoardList(missing, list);
  EXPECT_EQ(failed.kind, platform::ResultKind::WriteFailed);
  EXPECT_NE(failed.detail.find("nelvik-targets.list"), std::string::npos) << failed.detail;
}

// ---- SIHTKOHAD
// ------------------------------------------------------------------------------------

struct Targets : AppFixture {
  std::string file() const { return dir.file("nelvik-targets.list"); }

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
  // "Saadan nelviksse" in a board command's dialog, and the wait until its jobs have ended and
  // the dialog has told their results.
  void sendAndWait(ui::WindowId dialog) {
    headless::click(dialog, res::kSendButton);
    ASSERT_TRUE(runUntil([&] { return app->commandJobs.empty(); }));
  }
  std::vector<device::JobSnapshot> uploads() const {
    std::vector<device::JobSnapshot> out;
    for (device::JobId id : app->uploadJobs) out.push_back(*app->engine->snapshot(id));
    return out;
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

// Enter in the field adds what was typed, as "Lisa" does, and the dialog stays open; a target
// that does not read is told and stays in the field; Enter with the field empty closes the
// dialog. Nothing typed is lost.
TEST_F(Targets, EnterInTheFieldAddsTheTarget) {
  bool closed = false;
  headless::queueModalDriver([&](ui::WindowId d) {
    headless::typeText(d, res::kTargetsText, "tcp://127.0.0.1:4999");
    headless::pressEnter(d, res::kTargetsText);
    EXPECT_EQ(readAll(file()), "+ COMPORT\n+ tcp://127.0.0.1:4999\n");
    EXPECT_EQ(headless::listEntries(d, res::kTargetsList),
              (std::vector<std::string>{"[x] COMPORT (COM1)", "[x] tcp://127.0.0.1:4999"}));
    EXPECT_EQ(ui::getText(d, res::kTargetsText), "");

    headless::typeText(d, res::kTargetsText, "tcp://door:0");
    headless::pressEnter(d, res::kTargetsText);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text,
              "Sihtkohta ei saa lugeda: tcp://door:0: port 0 ei ole vahemikus 1..65535");
    EXPECT_EQ(ui::getText(d, res::kTargetsText), "tcp://door:0");
    EXPECT_EQ(headless::listEntries(d, res::kTargetsList).size(), 2u);

    headless::typeText(d, res::kTargetsText, " ");
    headless::pressEnter(d, res::kTargetsText);
    closed = true;
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuTargets));
  EXPECT_TRUE(closed);
  EXPECT_EQ(app->targets.size(), 2u);
}

// A list under the old name from an earlier version: shown, and after the first change the
// list file under the new name holds it and the change; the old name is gone.
struct OldNameListFile : Targets {
  void prepare() override {
    Targets::prepare();
    writeAll(dir.file("nelvik-targets.txt"), "- COMPORT\nbroken line\n");
  }
};

TEST_F(OldNameListFile, IsReadAndKeptUnderTheNewName) {
  EXPECT_FALSE(fs::exists(dir.file("nelvik-targets.txt")));
  headless::queueModalDriver([&](ui::WindowId d) {
    EXPECT_EQ(headless::listEntries(d, res::kTargetsList),
              (std::vector<std::string>{"[ ] COMPORT (COM1)", "[?] loetamatu rida: broken line"}));
    headless::typeText(d, res::kTargetsText, "tcp://door:4001");
    headless::click(d, res::kTargetsAdd);
    headless::click(d, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuTargets));
  EXPECT_EQ(readAll(file()), "- COMPORT\nbroken line\n+ tcp://door:4001\n");
  EXPECT_FALSE(fs::exists(dir.file("nelvik-targets.txt")));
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
    EXPECT_NE(headless::messageBoxes()[0].text.find("nelvik-targets.list"), std::string::npos);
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
  app->linkForTarget = [&](const device::Target&, std::stop_token) {
    ++targetLinks;
    return port.linkFor(99);
  };
  headless::queueModalDriver([&](ui::WindowId d) {
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    // What is wrong, and on a second line which file and why.
    EXPECT_EQ(headless::messageBoxes()[0].text,
              "Sihtkohtade faili ei saa lugeda! Saadan ainult COMPORT-i ja faili ei muuda.\n" +
                  file() + ": is a folder, not a list of boards (only regular files are read)");
    headless::typeText(d, res::kTargetsText, "tcp://door:4001");
    headless::click(d, res::kTargetsAdd);
    EXPECT_EQ(headless::messageBoxes().size(), 1u);  // no failed write to tell
    headless::click(d, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuTargets));
  headless::queueModalDriver([&](ui::WindowId seaded) {
    sendAndWait(seaded);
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
  app->linkForTarget = [&](const device::Target& t, std::stop_token) {
    return t.host == "slow" ? slow.link() : fast.link();
  };
  headless::queueModalDriver([&](ui::WindowId saada) {
    headless::click(saada, res::kSendButton);
    headless::advance(20);
    EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), app::cp("Kustutan mälu"));
    EXPECT_EQ(headless::progress(saada, res::kSaadaProgress).maximum, 500);

    // The fast board ends; the slow one is held after block 0.
    ASSERT_TRUE(runUntil([&] {
      const auto boards = uploads();
      std::lock_guard<std::mutex> lock(mutex);
      return held && boards[1].outcome.end == device::UploadEnd::Done;
    }));
    headless::advance(20);
    const auto boards = uploads();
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
    app->linkForTarget = [&](const device::Target& t, std::stop_token) {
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
    EXPECT_EQ(ui::getText(saada, res::kSaadaFailure), ui::getText(saada, res::kSaadaStatus));
    ASSERT_TRUE(runUntil([&] { return !headless::messageBoxes().empty(); }));
    const std::string text = headless::messageBoxes()[0].text;
    // A raw server cannot show that its program took the bytes: sent, not confirmed.
    const std::string want = "COM1: Valmis\ntcp://127.0.0.1:" + std::to_string(server.port) +
                             ": Saadetud, kinnitamata\n" + deadName + ": " +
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
  app->linkForTarget = [&](const device::Target& t, std::stop_token) {
    return t.host == "slow" ? slow.link() : fast.link();
  };
  headless::queueModalDriver([&](ui::WindowId seaded) {
    headless::click(seaded, res::kSeadedClock);
    sendAndWait(seaded);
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
    sendAndWait(kalib);
    headless::click(kalib, res::kExitButton);
  });
  headless::sendCommand(app->mainWindow, res::kMenuCalibration);
  EXPECT_EQ(app->settings.calibration, -100);
  EXPECT_EQ(slow.sent.size(), 1u);
  EXPECT_TRUE(port.sends.empty());
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].text, app::cp("Ühtegi sihtkohta ei ole märgitud!"));
}

// ---- The window never waits for a board ---------------------------------------------------------

// A network board that takes the erase packet, the header and block 0, and then holds block 1
// until it is told to stop, as a server that stopped reading does.
struct StalledBoard : Targets {
  std::shared_ptr<device::ManualClock> ticks = std::make_shared<device::ManualClock>();
  FakeLink board;
  std::atomic<bool> held{false}, letGo{false};
  void prepare() override {
    Targets::prepare();
    writeAll(file(), "- COMPORT\n+ tcp://stalled:1\n");
    app->engine = std::make_unique<device::UploadEngine>(ticks);
    app->linkForTarget = [this](const device::Target&, std::stop_token stop) {
      device::Link link = board.link();
      board.duringSend = [this, stop](std::size_t index) {
        if (index != 3) return;
        held = true;
        std::mutex mutex;
        std::unique_lock<std::mutex> lock(mutex);
        std::condition_variable_any never;
        never.wait(lock, stop, [] { return false; });
        letGo = true;
      };
      return link;
    };
  }
};

// "Väljun", Escape or the close box while the board holds a send: the dialog is gone at once,
// the job ends in the background, and one message says what the board holds.
TEST_F(StalledBoard, ClosingSaadaReturnsAtOnceAndTellsWhatTheBoardHolds) {
  addStatic("Tere", "20");
  for (int command : {res::kExitButton, res::kIdCancel}) {
    SCOPED_TRACE(command);
    board.sent.clear();
    held = letGo = false;
    headless::clearMessageBoxes();
    std::chrono::steady_clock::duration closing{};
    headless::queueModalDriver([&](ui::WindowId saada) {
      headless::click(saada, res::kSendButton);
      ASSERT_TRUE(ticks->advance(device::kEraseTicks - 1));
      EXPECT_FALSE(ticks->advance(1, std::chrono::milliseconds(200))) << "held in block 1";
      ASSERT_TRUE(held);
      headless::advance(10);
      EXPECT_EQ(ui::getText(saada, res::kSaadaStatus), app::cp("Salvestan videovoo"));
      const auto start = std::chrono::steady_clock::now();
      headless::sendCommand(saada, command);
      closing = std::chrono::steady_clock::now() - start;
      EXPECT_FALSE(headless::isOpen(saada));
    });
    ASSERT_TRUE(headless::clickMenu(res::kMenuUpload));
    EXPECT_LT(closing, std::chrono::milliseconds(100));
    ASSERT_TRUE(ticks->settle(std::chrono::milliseconds(100))) << "the job ended in the background";
    EXPECT_TRUE(letGo);
    EXPECT_EQ(board.sent.size(), 4u) << "nothing after the stop";
    device::UploadOutcome cut;
    cut.blocksSent = 1;
    cut.blocksToSend = device::uploadBlockCount(app->stream.size);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, resources::uploadCutMessage(cut));
  }
}

// A board command to COMPORT and two network boards that stall: COMPORT has its packet at once,
// the stalled ones fail side by side, and the command ends within one send limit, the dialog
// saying meanwhile that it is under way.
struct TwoStalledBoards : Targets {
  static constexpr auto kLimit = std::chrono::milliseconds(400);
  void prepare() override {
    Targets::prepare();
    writeAll(file(), "+ COMPORT\n+ tcp://a:1\n+ tcp://b:2\n");
    app->linkForTarget = [](const device::Target&, std::stop_token) {
      return device::Link{[](std::span<const std::uint8_t>) {
        std::this_thread::sleep_for(kLimit);
        return platform::SendResult{platform::ResultKind::SendFailed, "stalled"};
      }};
    };
  }
};

TEST_F(TwoStalledBoards, ABoardCommandTakesOneLimitNotOnePerBoard) {
  headless::queueModalDriver([&](ui::WindowId seaded) {
    const std::string button = ui::getText(seaded, res::kSendButton);
    const auto start = std::chrono::steady_clock::now();
    headless::click(seaded, res::kSendButton);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(ui::getText(seaded, res::kSendButton), res::kCommandUnderWay);
    ASSERT_TRUE(runUntil([&] { return port.attempts.load() > 0; }, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLimit / 2) << "COMPORT at once";
    ASSERT_TRUE(runUntil([&] { return app->commandJobs.empty(); }, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLimit * 3 / 2) << "one limit";
    EXPECT_EQ(ui::getText(seaded, res::kSendButton), button);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text,
              "COM1: Valmis\ntcp://a:1: " + std::string(res::kSendFailed) +
                  " (stalled)\ntcp://b:2: " + res::kSendFailed + " (stalled)");
    headless::click(seaded, res::kExitButton);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuBoardOptions));
  EXPECT_EQ(port.sends.size(), 1u);
}

}  // namespace
}  // namespace nelvik::testing

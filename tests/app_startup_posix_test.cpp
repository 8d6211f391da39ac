// Start-up and "Avamine" on POSIX systems, headless: a FIFO, a folder or a device where the
// settings file or a command file should be is never opened for reading and never written over.
// (The rest of the start-up tests, in app_startup_test.cpp, run on every system.)
#include <gtest/gtest.h>

#include <optional>

#include "app_test_support.h"
#include "script/command_file.h"
#include "tests/watched_fifo.h"

namespace nelvik::testing {
namespace {

using Startup = AppFixture;

// A nelvik.cfg that exists but cannot be read (as root, permission bits do not stop a read, so
// a folder and a FIFO of that name stand in for it): the run uses the defaults, says so once at
// start, and never writes the file, so the user's port, calibration and options survive. The
// FIFO is not even opened for reading (it would hang the program).
TEST(UnreadableSettings, RunOnDefaultsSayOnceAndKeepTheFile) {
  for (const char* kind : {"folder", "fifo"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    std::optional<WatchedFifo> fifo;
    if (std::string(kind) == "folder")
      fs::create_directory(dir.file("nelvik.cfg"));
    else
      fifo.emplace(dir.file("nelvik.cfg"));
    headless::reset();
    auto app = std::make_unique<app::App>();
    app->settingsPath = dir.file("nelvik.cfg");
    app->fontFolder = dir.path.string();
    std::size_t boxesAtLoop = 0;
    headless::setMessageLoopDriver([&] {
      boxesAtLoop = headless::messageBoxes().size();
      headless::clickMenu(res::kMenuQuit);
    });
    EXPECT_EQ(app::runProgram(*app), 0);
    EXPECT_EQ(app->settings.portNumber, 1);
    EXPECT_EQ(boxesAtLoop, 1u);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);  // and nothing more at exit
    EXPECT_EQ(headless::messageBoxes()[0].text,
              app::cp("Seadete faili nelvik.cfg ei saa lugeda! Programm kasutab vaikeseadeid ega "
                      "muuda faili."));
    const fs::file_status after = fs::symlink_status(dir.file("nelvik.cfg"));
    EXPECT_EQ(after.type(), fifo ? fs::file_type::fifo : fs::file_type::directory);
    EXPECT_FALSE(fs::exists(dir.file("nelvik.cfg.tmp")));
    if (fifo) {
      EXPECT_FALSE(fifo->openedForReading());
    }
  }
}

// "Avamine" of something that is not a regular file, or of a file larger than a command file
// may be, shows a message box and keeps the list; nothing hangs or fills the memory.
TEST_F(Startup, AvamineRefusesWhatIsNoCommandFile) {
  addStatic("Jääb");
  const std::vector<std::string> before = list();
  app->keptList = before;  // as saved: "Avamine" goes straight to the file
  WatchedFifo fifo(dir.file("fifo.txt"));
  const std::string big = dir.file("big.txt");
  writeFile(big, "");
  fs::resize_file(big, script::kMaxCommandFileBytes + 1);
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {{fifo.path(), "See ei ole tavaline fail! Faili ei avatud."},
               {"/dev/zero", "See ei ole tavaline fail! Faili ei avatud."},
               {dir.path.string(), "See ei ole tavaline fail! Faili ei avatud."},
               {big, "Käskude fail on liiga suur! Lubatud on kuni 16 MB ja 100 000 rida."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    headless::clearMessageBoxes();
    // The headless open dialog offers regular files only; a real one may offer any name that
    // exists, and a name given on the command line is opened the same way.
    if (fs::is_regular_file(c.path)) {
      headless::queueFileDialogAnswer(c.path);
      headless::clickMenu(res::kMenuOpen);
    } else {
      EXPECT_FALSE(app::openCommandFileAt(*app, c.path));
    }
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, app::cp(c.says));
    EXPECT_EQ(list(), before);
  }
  EXPECT_FALSE(fifo.openedForReading());
}

}  // namespace
}  // namespace nelvik::testing

// The settings file on POSIX systems: a FIFO, a folder or a device named like the settings file
// is unreadable, not missing, and never opened for reading. (The rest of the settings tests, in
// settings_test.cpp, run on every system.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/settings.h"
#include "tests/temp_dir.h"
#include "tests/watched_fifo.h"

namespace nelvik::device {
namespace {

namespace fs = std::filesystem;

// A file of that name that cannot be read is told apart from a missing one: it must not be
// written over. Only a regular file is opened, so a FIFO never hangs the load; a device is
// refused too. The defaults stand in every case.
TEST(SettingsFile, UnreadableIsNotMissing) {
  const testing::TempDir dir("nelvik-settings");
  const auto path = [&](const char* name) { return dir.file(name); };
  testing::WatchedFifo fifo(path("fifo.cfg"));
  fs::create_directory(path("folder.cfg"));
  fs::create_symlink("/dev/zero", path("zero.cfg"));
  fs::create_symlink(path("nowhere"), path("dangling.cfg"));
  struct Case {
    std::string file;
    SettingsLoad want;
  } cases[] = {{fifo.path(), SettingsLoad::Unreadable},
               {path("folder.cfg"), SettingsLoad::Unreadable},
               {path("zero.cfg"), SettingsLoad::Unreadable},
               {path("dangling.cfg"), SettingsLoad::Missing},
               {path("missing.cfg"), SettingsLoad::Missing}};
  for (const Case& c : cases) {
    Settings settings;
    settings.portNumber = 7;
    std::string detail;
    EXPECT_EQ(loadSettingsFile(settings, c.file, &detail), c.want) << c.file;
    EXPECT_EQ(settings.portNumber, 1) << c.file;
    if (c.want == SettingsLoad::Unreadable) {
      EXPECT_FALSE(detail.empty()) << c.file;
    }
  }
  EXPECT_FALSE(fifo.openedForReading());
}

}  // namespace
}  // namespace nelvik::device

// The settings file nelvik.cfg: its 612-byte layout, short and missing files, and saves that
// never destroy the old file.
#include "device/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace nelvik::device {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Fixture for the settings tests: each test gets a fresh folder under the system temporary
// directory and builds every path inside it, so no real nelvik.cfg is touched.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number in the name keeps the folders of separate runs apart.
    folder_ =
        fs::temp_directory_path() / ("nelvik-settings-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  // remove_all deletes links themselves rather than what they point to, along with everything the
  // test made.
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char* name = "nelvik.cfg") const { return (folder_ / name).string(); }

  // Binary mode passes bytes through unchanged, and the default open mode truncates, so the file
  // ends up exactly as long as bytes.
  static void write(const std::string& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // When the file cannot be opened, the stream fails at once and the result is empty.
  static Bytes read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
};

TEST_F(SettingsFile, RoundTripKeepsEveryByteIncludingReserved) {
  Bytes file(612);
  // Byte i is the low 8 bits of i*37+11, so a misplaced byte shows: byte 12 is 455 & 0xFF = 199
  // and byte 611 is 22618 & 0xFF = 90.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 37 + 11);
  // port 12, calibration -100, option bits 0x25
  const Bytes head = {12, 0, 0, 0, 0x9C, 0xFF, 0xFF, 0xFF, 0x25, 0, 0, 0};
  std::copy(head.begin(), head.end(), file.begin());
  write(path(), file);

  // The record is three little-endian 4-byte fields at offsets 0, 4 and 8, then 600 reserved bytes
  // at 12..611; 0x9C 0xFF 0xFF 0xFF is 0xFFFFFF9C, which is -100 as a signed value.
  Settings settings;
  ASSERT_TRUE(loadSettings(settings, path()));
  EXPECT_EQ(settings.portNumber, 12);
  EXPECT_EQ(settings.calibration, -100);
  EXPECT_EQ(settings.optionBits, 0x25u);
  EXPECT_EQ(settings.reserved[0], file[12]);
  EXPECT_EQ(settings.reserved[599], file[611]);

  const platform::Result saved = saveSettings(settings, path("copy.cfg"));
  ASSERT_TRUE(saved.ok()) << saved.detail;
  EXPECT_EQ(read(path("copy.cfg")), file);
  EXPECT_FALSE(fs::exists(path("copy.cfg.tmp")));

  // Changed fields go to their own bytes; the reserved bytes stay.
  settings.portNumber = 3;
  settings.calibration = 935;
  settings.optionBits = 31;
  ASSERT_TRUE(saveSettings(settings, path()).ok());
  Bytes want = file;
  // 935 is 0x3A7, stored low byte first as A7 03 00 00.
  const Bytes newHead = {3, 0, 0, 0, 0xA7, 0x03, 0, 0, 31, 0, 0, 0};
  std::copy(newHead.begin(), newHead.end(), want.begin());
  EXPECT_EQ(read(path()), want);
}

// A short file fills the fields from its first bytes and leaves the rest zero: six bytes 9 0 0 0 5
// 1 give port 9 and calibration 0x0105 from the two calibration bytes present, and two bytes 7 1
// give port 0x107.
TEST_F(SettingsFile, ShortAndLongFilesLoadTheirFirstBytesOverZeros) {
  struct Case {
    const char* name;
    Bytes file;
    std::int32_t port, calibration;
    std::uint32_t bits;
  } cases[] = {
      {"six bytes", {9, 0, 0, 0, 5, 1}, 9, 0x105, 0},
      {"two bytes", {7, 1}, 0x107, 0, 0},
      {"empty", {}, 0, 0, 0},
      {"eleven bytes", {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0}, 2, -1, 3},
  };
  for (const Case& c : cases) {
    write(path(), c.file);
    Settings settings;
    // Reserved bytes start at 0xAA, so the check below proves loading clears the bytes the file
    // lacks.
    settings.reserved.fill(0xAA);
    EXPECT_TRUE(loadSettings(settings, path())) << c.name;
    EXPECT_EQ(settings.portNumber, c.port) << c.name;
    EXPECT_EQ(settings.calibration, c.calibration) << c.name;
    EXPECT_EQ(settings.optionBits, c.bits) << c.name;
    EXPECT_EQ(settings.reserved, (std::array<std::uint8_t, 600>{})) << c.name;
    ASSERT_TRUE(saveSettings(settings, path()).ok()) << c.name;
    const Bytes back = read(path());
    // Every save writes the full 612 bytes: the file's own bytes first, then zeros.
    ASSERT_EQ(back.size(), 612u) << c.name;
    EXPECT_TRUE(std::equal(c.file.begin(), c.file.end(), back.begin())) << c.name;
    EXPECT_TRUE(std::all_of(back.begin() + c.file.size(), back.end(), [](auto b) {
      return b == 0;
    })) << c.name;
  }

  // Only the first 612 of these 700 bytes are read, and saving shortens the file to 612.
  Bytes longFile(700, 0x55);
  write(path(), longFile);
  Settings settings;
  EXPECT_TRUE(loadSettings(settings, path()));
  EXPECT_EQ(settings.portNumber, 0x55555555);
  ASSERT_TRUE(saveSettings(settings, path()).ok());
  EXPECT_EQ(read(path()), Bytes(612, 0x55));
}

TEST_F(SettingsFile, MissingOrUnreadableFileGivesDefaults) {
  // The missing pass runs first, because the folder made in the second pass stays.
  for (bool folder : {false, true}) {
    if (folder) fs::create_directory(path());  // a folder named nelvik.cfg cannot be read
    Settings settings;
    settings.portNumber = 7;
    settings.calibration = 5;
    settings.optionBits = 9;
    settings.reserved.fill(1);
    // Loading fails in both passes and still resets every field to the defaults.
    EXPECT_FALSE(loadSettings(settings, path()));
    EXPECT_EQ(settings.portNumber, 1);
    EXPECT_EQ(settings.calibration, 0);
    EXPECT_EQ(settings.optionBits, 0u);
    EXPECT_EQ(settings.reserved, (std::array<std::uint8_t, 600>{}));
  }
  // Defaults written out: port 1, everything else zero.
  ASSERT_TRUE(saveSettings(Settings{}, path("fresh.cfg")).ok());
  Bytes want(612, 0);
  want[0] = 1;
  EXPECT_EQ(read(path("fresh.cfg")), want);
}

// A long file: its first 612 bytes are the record, the rest is not read.
TEST_F(SettingsFile, LongFileLoadsItsFirstRecord) {
  write(path(), Bytes(5000, 3));
  Settings settings;
  EXPECT_EQ(loadSettingsFile(settings, path()), SettingsLoad::Loaded);
  EXPECT_EQ(settings.portNumber, 0x03030303);
}

TEST_F(SettingsFile, FailedSaveKeepsTheOldFileAndSaysSo) {
  const Bytes old(612, 0x42);
  write(path(), old);
  Settings settings;
  settings.portNumber = 5;

  // A folder named like a temporary file is in the way of nothing: the save goes through and
  // leaves it alone.
  fs::create_directory(path("nelvik.cfg.tmp"));
  platform::Result saved = saveSettings(settings, path());
  EXPECT_TRUE(saved.ok()) << saved.detail;
  EXPECT_EQ(read(path())[0], 5);
  EXPECT_TRUE(fs::is_directory(path("nelvik.cfg.tmp")));
  // Puts the old contents back after the save above wrote port 5 over them, so the comparison
  // further down checks only the failed saves.
  write(path(), old);

  // A non-empty folder stands where the file should be.
  fs::create_directories(folder_ / "taken" / "inside");
  // The folder holds an entry, so the save cannot replace it: the result is WriteFailed, its
  // detail names the path, and the folder survives.
  saved = saveSettings(settings, path("taken"));
  EXPECT_EQ(saved.kind, platform::ResultKind::WriteFailed);
  EXPECT_NE(saved.detail.find(path("taken")), std::string::npos) << saved.detail;
  EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "inside"));

  // The folder does not exist at all.
  EXPECT_FALSE(saveSettings(settings, (folder_ / "no" / "such" / "nelvik.cfg").string()).ok());
  EXPECT_EQ(read(path()), old);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted first; apart from the .tmp
  // folder made above, the failed saves must leave nothing new.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"nelvik.cfg", "nelvik.cfg.tmp", "taken"}));
}

// nelvik.cfg kept elsewhere and linked into the working folder stays linked, and a file made
// private stays private.
TEST_F(SettingsFile, SaveThroughALinkKeepsTheLinkAndThePermissions) {
  fs::create_directory(folder_ / "shared");
  const fs::path real = folder_ / "shared" / "nelvik.cfg";
  write(real.string(), Bytes(612, 0));
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  // A relative link target is resolved from the link's own folder, so it points at
  // shared/nelvik.cfg beside the link.
  fs::create_symlink("shared/nelvik.cfg", path());
  Settings settings;
  settings.portNumber = 7;
  const platform::Result saved = saveSettings(settings, path());
  ASSERT_TRUE(saved.ok()) << saved.detail;
  EXPECT_TRUE(fs::is_symlink(path()));
  EXPECT_EQ(read(real.string())[0], 7);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsFile, DefaultPathIsNelvikCfgInTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder_);
  Settings settings;
  settings.portNumber = 11;
  // With no path given, save and load use nelvik.cfg in the current folder, which here is this
  // test's folder.
  const bool saved = saveSettings(settings).ok();
  Settings loaded;
  const bool found = loadSettings(loaded);
  // The working folder is restored before any check, so later tests do not run inside a folder
  // that TearDown removes.
  fs::current_path(previous);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(found);
  EXPECT_EQ(loaded.portNumber, 11);
  EXPECT_EQ(read(path()).size(), 612u);
}

}  // namespace
}  // namespace nelvik::device

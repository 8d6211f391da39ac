/*
 * Converts the Settings record to and from its fixed little-endian byte image, and loads and saves
 * that image through the platform file helpers. toBytes and fromBytes map each field to fixed
 * offsets 0, 4, 8 and 12. loadSettingsFile reads at most kSettingsBytes bytes and sorts the
 * outcome into Loaded, Missing or Unreadable. saveSettings hands the whole image to
 * platform::replaceFile.
 */
#include "device/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/input_file.h"

namespace nelvik::device {

namespace {

void putInt32(std::uint8_t* at, std::uint32_t value) {
  // Least significant byte first: 0x00000102 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getInt32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{at[i]} << (8 * i);
  return value;
}

}  // namespace

std::array<std::uint8_t, kSettingsBytes> toBytes(const Settings& settings) {
  std::array<std::uint8_t, kSettingsBytes> bytes{};
  // The signed fields are stored as their two's-complement bits: a calibration of -1 becomes FF FF
  // FF FF and reads back as -1.
  putInt32(&bytes[0], static_cast<std::uint32_t>(settings.portNumber));
  putInt32(&bytes[4], static_cast<std::uint32_t>(settings.calibration));
  putInt32(&bytes[8], settings.optionBits);
  std::copy(settings.reserved.begin(), settings.reserved.end(), bytes.begin() + 12);
  return bytes;
}

Settings fromBytes(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, kSettingsBytes> record{};
  // Only the bytes given are copied over a zeroed record; anything past kSettingsBytes is ignored.
  std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
  Settings settings;
  settings.portNumber = static_cast<std::int32_t>(getInt32(&record[0]));
  settings.calibration = static_cast<std::int32_t>(getInt32(&record[4]));
  settings.optionBits = getInt32(&record[8]);
  // The reserved bytes are copied through unchanged, so a load followed by a save keeps them as
  // read.
  std::copy(record.begin() + 12, record.end(), settings.reserved.begin());
  return settings;
}

SettingsLoad loadSettingsFile(Settings& settings, const std::string& path, std::string* detail) {
  // Reset first, so every return other than Loaded leaves the defaults.
  settings = Settings{};
  const platform::InputFile file = platform::readInputPrefix(path, kSettingsBytes);
  switch (file.failure) {
    case platform::InputFailure::None:
      settings = fromBytes(
          std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()));
      return SettingsLoad::Loaded;
    case platform::InputFailure::Missing:
      return SettingsLoad::Missing;
    // Every failure other than Missing is Unreadable, and only then is `detail` filled.
    default:
      if (detail) *detail = file.detail;
      return SettingsLoad::Unreadable;
  }
}

bool loadSettings(Settings& settings, const std::string& path) {
  return loadSettingsFile(settings, path) == SettingsLoad::Loaded;
}

platform::Result saveSettings(const Settings& settings, const std::string& path) {
  return platform::replaceFile(path, toBytes(settings));
}

}  // namespace nelvik::device

/*
 * Turns a Settings value into a fixed record of kSettingsBytes bytes and back, and reads or writes
 * that record at a path. Port number, calibration and option bits sit as 32-bit little-endian
 * words at offsets 0, 4 and 8, and the reserved bytes fill the record from offset 12. loadSettings
 * reads at most one record, lets fromBytes zero whatever a short file lacks, and falls back to
 * default Settings with false on any failure. saveSettings passes the record to
 * platform::replaceFile.
 */
#include "app/settings.h"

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

namespace nelvik::app {

namespace {

void putInt32(std::uint8_t* at, std::uint32_t value) {
  // Least significant byte first: 0x01020304 is stored as 04 03 02 01.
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
  putInt32(&bytes[0], static_cast<std::uint32_t>(settings.portNumber));
  putInt32(&bytes[4], static_cast<std::uint32_t>(settings.calibration));
  putInt32(&bytes[8], settings.optionBits);
  std::copy(settings.reserved.begin(), settings.reserved.end(), bytes.begin() + 12);
  return bytes;
}

Settings fromBytes(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, kSettingsBytes> record{};
  // Input shorter than the record leaves the rest zero, and input longer than the record is cut.
  // For example, 6 bytes give calibration its low two bytes and zeros above.
  std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
  Settings settings;
  // Casting back from uint32 restores negative values that toBytes wrote as their two's-complement
  // bits.
  settings.portNumber = static_cast<std::int32_t>(getInt32(&record[0]));
  settings.calibration = static_cast<std::int32_t>(getInt32(&record[4]));
  settings.optionBits = getInt32(&record[8]);
  std::copy(record.begin() + 12, record.end(), settings.reserved.begin());
  return settings;
}

bool loadSettings(Settings& settings, const std::string& path) {
  std::error_code error;
  // The error_code overload does not throw, so a missing path simply counts as not a folder.
  const bool isFolder = std::filesystem::is_directory(path, error);
  std::ifstream in;
  if (!isFolder) in.open(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(kSettingsBytes);
  if (in.is_open() && in) {
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short file ends the read with eof; anything else (a folder of that name, an I/O
    // error) leaves the stream bad and counts as unreadable.
    if (!in.bad() && (in || in.eof())) {
      // Only the bytes actually read reach fromBytes, which zero-fills the rest.
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      settings = fromBytes(bytes);
      return true;
    }
  }
  // Every failure leaves the caller with defaults rather than a half-read record.
  settings = Settings{};
  return false;
}

platform::Result saveSettings(const Settings& settings, const std::string& path) {
  return platform::replaceFile(path, toBytes(settings));
}

}  // namespace nelvik::app

// The program's persistent settings: the 612-byte file nelvik.cfg in the current folder.
//
// File layout (little-endian, byte for byte as the program has always written it):
//   bytes 0..3    port number, signed 32-bit; 1..15 choose a serial port, anything else makes
//                 every send fail with "Ei leia faili nelvik.cfg või faili sisu vale!"
//   bytes 4..7    clock calibration, signed 32-bit, milliseconds per hour (-935..935)
//   bytes 8..11   board option bits, 32-bit (bits 0..4 are used)
//   bytes 12..611 reserved: never interpreted, written back exactly as they were read
//                 (zero in a file that this program creates)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace nelvik::device {

inline constexpr std::size_t kSettingsBytes = 612;
inline constexpr std::size_t kSettingsReservedBytes = kSettingsBytes - 12;
inline constexpr const char* kSettingsFileName = "nelvik.cfg";

// The one settings record of a program run. The defaults are those of a missing file.
struct Settings {
  std::int32_t portNumber = 1;   // 1..15; see the port rules in device/link.h
  std::int32_t calibration = 0;  // ms per hour, -935..935 (the KALIB dialog keeps it in range)
  std::uint32_t optionBits = 0;  // bit 0 video, 1 clock, 2 clock seconds, 3 temperature,
                                 // 4 temperature decimal (see device/board_commands.h)
  std::array<std::uint8_t, kSettingsReservedBytes> reserved{};
};

// The record as it lies in the file, and back. fromBytes() reads what `bytes` holds (at most
// 612 bytes) over an all-zero record, so a short input leaves the rest zero (port number 0
// included when fewer than 4 bytes are given).
std::array<std::uint8_t, kSettingsBytes> toBytes(const Settings& settings);
Settings fromBytes(std::span<const std::uint8_t> bytes);

// What loading found.
enum class SettingsLoad {
  Loaded,      // the file was read
  Missing,     // there is no file of that name: a new one may be written
  Unreadable,  // a file of that name exists but could not be read (no permission, a folder, a
               // FIFO, a device, a read error): it must never be overwritten
};

// Loads the settings file. When it is a regular file that can be read, `settings` becomes its
// record (a file shorter than 612 bytes fills what it holds, the rest is zero; bytes past 612
// are ignored). Otherwise `settings` becomes the defaults (port 1, calibration 0, option bits 0).
// Anything but a regular file is refused before it is opened, so a FIFO never hangs the program.
// `detail`, when given, receives the reason of an Unreadable file.
SettingsLoad loadSettingsFile(Settings& settings, const std::string& path = kSettingsFileName,
                              std::string* detail = nullptr);

// loadSettingsFile() == Loaded.
bool loadSettings(Settings& settings, const std::string& path = kSettingsFileName);

// Writes the whole 612-byte record in place of the file at `path` with platform::replaceFile:
// a failed or interrupted save never destroys the old file, a `path` that is a link keeps the
// link and writes the file it points at, and the file keeps its permissions. A failure is
// WriteFailed, with the file and the system's reason in the detail.
platform::Result saveSettings(const Settings& settings,
                              const std::string& path = kSettingsFileName);

}  // namespace nelvik::device

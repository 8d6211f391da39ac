// The 30-byte command packet: every command the board understands travels as one of these,
// written to the port in a single send.
//
//   bytes 0..17  the preamble kPacketPreamble, the same in every packet
//   byte 18      command code (CommandCode, 1..5)
//   byte 19      the same code again
//   bytes 20..29 payload; bytes a command does not set are blanks (0x20)
//
// Payloads:
//   1 clock          20: 0x00; 21 second, 22 minute, 23 hour (BCD); 24 day of the week as a
//                    plain number, 0 = Sunday; 25 day, 26 month, 27 year - 2000 (BCD);
//                    28..29 blanks
//   2 calibration    20..23 calibration count, signed 32-bit little-endian; 24..29 blanks
//   3 board settings 20 option bits (0..4); 21..23 0x00; 24..29 blanks
//   4 stream header  20..23 StreamImage size in bytes, unsigned 32-bit little-endian;
//                    24..29 six filler bytes
//   5 erase          20..29 ten filler bytes
//
// Filler bytes are draws of the program's one random generator reduced modulo 255 (0..254,
// never 0xFF), one draw per byte in byte order. Each packet is built afresh for each send, so
// every erase or header packet draws its fillers anew.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "render/random.h"

namespace nelvik::device {

inline constexpr std::size_t kPacketBytes = 30;
inline constexpr std::size_t kPayloadOffset = 20;

using CommandPacket = std::array<std::uint8_t, kPacketBytes>;

enum class CommandCode : std::uint8_t {
  Clock = 1,
  Calibration = 2,
  BoardSettings = 3,
  StreamHeader = 4,
  Erase = 5,
};

// 18 printable ASCII characters; byte 0 and bytes 16..17 are blanks. The board looks for it
// before every command, so it never changes.
inline constexpr char kPacketPreamble[] = " NELVIK  KASKLUS  ";
static_assert(sizeof(kPacketPreamble) == 18 + 1);

// The preamble followed by 12 blanks.
CommandPacket packetTemplate();

// The template with `code` written into bytes 18 and 19; the payload is still blanks.
CommandPacket makePacket(CommandCode code);

// Two decimal digits in one byte: tens = value / 10 and units = value - 10 * tens (division
// truncated toward zero), byte = (tens * 16 + units) mod 256. 59 gives 0x59; values of 100 and
// more do not fit two digits and wrap (105 gives 0xA5).
std::uint8_t bcd(int value);

// One filler byte: rng.next() mod 255.
std::uint8_t fillerByte(render::Random& rng);

// The five packets. Fillers are drawn in byte order, lowest index first.
CommandPacket clockPacket(const platform::LocalTime& time);
CommandPacket calibrationPacket(std::int32_t count);
CommandPacket boardSettingsPacket(std::uint8_t optionBits);
CommandPacket streamHeaderPacket(std::uint32_t streamSize, render::Random& rng);
CommandPacket erasePacket(render::Random& rng);

}  // namespace nelvik::device

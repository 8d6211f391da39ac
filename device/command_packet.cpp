/*
 * Builds the five command packets from a blank-filled template: the preamble, the code twice, then
 * each command's payload written over the blanks. Multi-byte numbers go in little-endian, clock
 * fields in BCD, and the header and erase packets draw their filler bytes from the caller's
 * generator.
 */
#include "device/command_packet.h"

namespace nelvik::device {

namespace {

// Low byte first. A negative count goes in as its two's complement: -54 gives CA FF FF FF, and 511
// gives FF 01 00 00.
void putLittleEndian32(CommandPacket& packet, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) packet[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

CommandPacket packetTemplate() {
  CommandPacket packet;
  packet.fill(' ');
  // Stopping at i + 1 < sizeof leaves out the terminating null, so exactly the 18 preamble
  // characters are copied.
  for (std::size_t i = 0; i + 1 < sizeof(kPacketPreamble); ++i)
    packet[i] = static_cast<std::uint8_t>(kPacketPreamble[i]);
  return packet;
}

CommandPacket makePacket(CommandCode code) {
  CommandPacket packet = packetTemplate();
  packet[18] = static_cast<std::uint8_t>(code);
  packet[19] = static_cast<std::uint8_t>(code);
  return packet;
}

std::uint8_t bcd(int value) {
  const int tens = value / 10;
  const int units = value - 10 * tens;
  // Unsigned arithmetic gives the value mod 256 for negative values too.
  return static_cast<std::uint8_t>(static_cast<unsigned>(tens) * 16u +
                                   static_cast<unsigned>(units));
}

std::uint8_t fillerByte(render::Random& rng) {
  return static_cast<std::uint8_t>(rng.next() % 255u);
}

CommandPacket clockPacket(const platform::LocalTime& time) {
  CommandPacket packet = makePacket(CommandCode::Clock);
  packet[20] = 0x00;
  packet[21] = bcd(time.second);
  packet[22] = bcd(time.minute);
  packet[23] = bcd(time.hour);
  packet[24] = static_cast<std::uint8_t>(time.dayOfWeek);
  packet[25] = bcd(time.day);
  packet[26] = bcd(time.month);
  packet[27] = bcd(time.year - 2000);
  return packet;
}

CommandPacket calibrationPacket(std::int32_t count) {
  CommandPacket packet = makePacket(CommandCode::Calibration);
  putLittleEndian32(packet, 20, static_cast<std::uint32_t>(count));
  return packet;
}

CommandPacket boardSettingsPacket(std::uint8_t optionBits) {
  CommandPacket packet = makePacket(CommandCode::BoardSettings);
  packet[20] = optionBits;
  // Bytes 21..23 are zeros here, not the template's blanks.
  packet[21] = 0x00;
  packet[22] = 0x00;
  packet[23] = 0x00;
  return packet;
}

CommandPacket streamHeaderPacket(std::uint32_t streamSize, render::Random& rng) {
  CommandPacket packet = makePacket(CommandCode::StreamHeader);
  putLittleEndian32(packet, 20, streamSize);
  // Six draws, one for each of bytes 24..29, so each header packet advances the generator by six.
  for (std::size_t i = 24; i < kPacketBytes; ++i) packet[i] = fillerByte(rng);
  return packet;
}

CommandPacket erasePacket(render::Random& rng) {
  CommandPacket packet = makePacket(CommandCode::Erase);
  // Ten draws, one for each of bytes 20..29.
  for (std::size_t i = 20; i < kPacketBytes; ++i) packet[i] = fillerByte(rng);
  return packet;
}

}  // namespace nelvik::device

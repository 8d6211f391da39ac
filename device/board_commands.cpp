/*
 * Builds and sends board command packets: calibration from a field's text, display options as a
 * bit set, and the clock. readCalibration parses the text with readWholeNumber and clamps it to
 * plus or minus kMaxCalibration, calibrationCount scales the value to the board's count, and the
 * packet builders take the result. calibrationCommand and boardOptionsCommand also write the value
 * they send back into the caller's setting, and for calibration the corrected text into the field.
 * Every send goes through sendCommand, which hands the packet to sendClaimed on the given link.
 */
#include "device/board_commands.h"

#include <algorithm>
#include <cstdint>

namespace nelvik::device {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Reads a signed decimal whole number with blanks around it; false when the text is anything
// else. Too many digits saturate far beyond the calibration range, which then clamps them.
bool readWholeNumber(std::string_view text, std::int64_t& value) {
  // " -12 " reads as -12; "12a", "+", "- 3" and an empty or all-blank text are refused.
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digitsBegin = i;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), INT64_C(1) << 40);
  if (i == digitsBegin) return false;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i != text.size()) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

platform::SendResult sendCommand(const CommandPacket& packet, const Link& link) {
  return sendClaimed(link, packet);
}

platform::SendResult sendClock(const platform::LocalTime& time, const Link& link) {
  return sendCommand(clockPacket(time), link);
}

CalibrationEntry readCalibration(std::string_view fieldText) {
  CalibrationEntry entry;
  entry.text = std::string(fieldText);
  std::int64_t value = 0;
  // Text that is not a whole number still returns an entry: value 0, wholeNumber false, and the
  // text untouched.
  if (!readWholeNumber(fieldText, value)) return entry;  // value 0, text kept
  entry.wholeNumber = true;
  // Values past either limit are set to that limit, the text is replaced and `clamped` reports it.
  if (value > kMaxCalibration) {
    entry.value = kMaxCalibration;
    entry.text = "935";
    entry.clamped = true;
  } else if (value < -kMaxCalibration) {
    entry.value = -kMaxCalibration;
    entry.text = "-935";
    entry.clamped = true;
  } else {
    entry.value = static_cast<std::int32_t>(value);
  }
  return entry;
}

// The 64-bit product cannot overflow; 100 gives 100000 / 1829 = 54, and -100 gives -54, not -55.
std::int32_t calibrationCount(std::int32_t value) {
  // C++ division truncates toward zero, as the board expects for negative corrections.
  return static_cast<std::int32_t>(std::int64_t{value} * 1000 / 1829);
}

CommandPacket calibrationCommand(std::string& fieldText, std::int32_t& calibrationSetting) {
  // The field text and the setting are both overwritten, so the caller sees the clamped number;
  // text that fails to parse sends a count of 0.
  const CalibrationEntry entry = readCalibration(fieldText);
  fieldText = entry.text;
  calibrationSetting = entry.value;
  return calibrationPacket(calibrationCount(entry.value));
}

platform::SendResult sendCalibration(std::string& fieldText, std::int32_t& calibrationSetting,
                                     const Link& link) {
  return sendCommand(calibrationCommand(fieldText, calibrationSetting), link);
}

std::uint32_t optionBits(const BoardOptions& options) {
  // Five flags in bits 0..4; video and clock alone give 3, so the result always fits the byte the
  // settings packet takes.
  return (options.showVideo ? 1u : 0u) | (options.showClock ? 2u : 0u) |
         (options.showClockSeconds ? 4u : 0u) | (options.showTemperature ? 8u : 0u) |
         (options.showTemperatureDecimal ? 16u : 0u);
}

BoardOptions optionsFromBits(std::uint32_t bits) {
  // Bits above 16 are ignored, so optionsFromBits(optionBits(o)) gives back the same five flags.
  BoardOptions options;
  options.showVideo = (bits & 1u) != 0;
  options.showClock = (bits & 2u) != 0;
  options.showClockSeconds = (bits & 4u) != 0;
  options.showTemperature = (bits & 8u) != 0;
  options.showTemperatureDecimal = (bits & 16u) != 0;
  return options;
}

CommandPacket boardOptionsCommand(const BoardOptions& options, std::uint32_t& optionBitsSetting) {
  // The stored setting is updated before the packet is built, and it stays updated even if the
  // send then fails.
  optionBitsSetting = optionBits(options);
  return boardSettingsPacket(static_cast<std::uint8_t>(optionBitsSetting));
}

platform::SendResult sendBoardOptions(const BoardOptions& options, std::uint32_t& optionBitsSetting,
                                      const Link& link) {
  return sendCommand(boardOptionsCommand(options, optionBitsSetting), link);
}

}  // namespace nelvik::device

// The three small board commands: set the clock, calibrate the clock, set the display options.
// Each builds one command packet and sends it through the link; the caller shows a failed
// send's text (resources::sendFailureText) and nothing else happens. The values they store go into
// the caller's Settings fields (device/settings.h) before the send, whatever its outcome. Each send
// claims the port first (sendClaimed): while an upload holds it, the send fails at once with
// "Com port kasutusel või pole olemas!" instead of landing between two of its blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/command_packet.h"
#include "device/link.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace nelvik::device {

// Sends one command packet while the port is claimed (every command below sends through it; the
// upload engine's command jobs too).
platform::SendResult sendCommand(const CommandPacket& packet, const Link& link);

// ---- Clock ---------------------------------------------------------------------------------

// Sends the clock packet for `time` (the last reading the user saw, not a fresh one).
platform::SendResult sendClock(const platform::LocalTime& time, const Link& link);

// ---- Calibration ---------------------------------------------------------------------------

// The board's clock can be corrected by up to 935 ms per hour either way.
inline constexpr std::int32_t kMaxCalibration = 935;

struct CalibrationEntry {
  std::int32_t value = 0;    // -935..935
  std::string text;          // the field's text afterwards: unchanged, or "935" / "-935" if clamped
  bool clamped = false;      // the text was replaced
  bool wholeNumber = false;  // the text read as a whole number (false: the value 0 stands in)
};

// Reads the calibration field: a signed decimal whole number, optional leading '+' or '-',
// blanks around it allowed. Text that does not read as one ("abc", "12ab", "1.5", "") gives 0
// and the text stays as it was. A number above 935 becomes 935 with the text "935", one below
// -935 becomes -935 with the text "-935" (numbers too long for 32 bits clamp the same way).
CalibrationEntry readCalibration(std::string_view fieldText);

// The count the board takes: value * 1000 / 1829 truncated toward zero (935 -> 511,
// -100 -> -54, 1 -> 0).
std::int32_t calibrationCount(std::int32_t value);

// The "send" of the calibration dialog: reads `fieldText` (rewriting it when clamped), stores
// the value in `calibrationSetting` (Settings::calibration), then sends the calibration packet.
platform::SendResult sendCalibration(std::string& fieldText, std::int32_t& calibrationSetting,
                                     const Link& link);
// The same without the send: the packet it would send (for a send made elsewhere, e.g. by the
// upload engine to several boards).
CommandPacket calibrationCommand(std::string& fieldText, std::int32_t& calibrationSetting);

// ---- Display options -----------------------------------------------------------------------

// The five options the board offers, with their bits in the option byte.
struct BoardOptions {
  bool showVideo = false;               // bit 0, "Luba video näitamine"
  bool showClock = false;               // bit 1, "Luba kellaaja näitamine"
  bool showClockSeconds = false;        // bit 2, "Luba kellaaja sekundi näitamine"
  bool showTemperature = false;         // bit 3, "Luba temperatuuri näitamine"
  bool showTemperatureDecimal = false;  // bit 4, "Luba temperatuuri komakoha näitamine"
};

// Sum of the bits of the chosen options, 0..31.
std::uint32_t optionBits(const BoardOptions& options);

// The options whose bits are set; bits above 4 are ignored.
BoardOptions optionsFromBits(std::uint32_t bits);

// The "send" of the settings dialog: stores optionBits(options) in `optionBitsSetting`
// (Settings::optionBits, replacing the whole field, so bits above 4 are cleared), then sends the
// board settings packet.
platform::SendResult sendBoardOptions(const BoardOptions& options, std::uint32_t& optionBitsSetting,
                                      const Link& link);
// The same without the send: the packet it would send.
CommandPacket boardOptionsCommand(const BoardOptions& options, std::uint32_t& optionBitsSetting);

}  // namespace nelvik::device

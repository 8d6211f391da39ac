// The desktop program's words for what an upload reports (device/upload.h), code page 1257.
// nelvik-cli says the same steps in its own lines (cli/device.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "device/upload.h"
#include "resources/link_texts.h"
#include "resources/texts.h"

namespace nelvik::resources {

// Beside "Valmis": every block left and the server's system acknowledged it, but a raw tcp://
// server cannot show that its program (and so the board) took them.
inline constexpr const char* kStatusSent = "Saadetud, kinnitamata";
inline constexpr const char* kSentUnconfirmed =
    "Videovoog saadeti serverile, kuid see ei saa kinnitada, et nelvik selle k\xE4tte sai "
    "(tcp://). Kasutage v\xF5imalusel rfc2217://.";

// The status line: "Kustutan mälu", "", "Salvestan videovoo", "Valmis".
inline const char* uploadStatusText(device::UploadStatus status) {
  switch (status) {
    case device::UploadStatus::Erasing:
      return kStatusErasing;
    case device::UploadStatus::Blank:
      return "";
    case device::UploadStatus::Sending:
      return kStatusSending;
    case device::UploadStatus::Done:
      return kStatusDone;
    case device::UploadStatus::Sent:
      return kStatusSent;
  }
  return "";
}

// The message a failed upload shows: the send failure text of the result's kind, or "Mälu
// eraldamise viga!" for a failed encode; "" when nothing failed.
inline std::string uploadFailureText(const device::UploadOutcome& outcome) {
  if (!outcome.failed()) return "";
  if (outcome.end == device::UploadEnd::EncodeFailed) return kNoMemory;
  return linkFailureText(outcome.result);
}

// What the user is told after "Valmis" when the board's memory could not hold the whole video,
// e.g. "Videovoog ei mahtunud nelviku mällu! Nelviksse salvestati 1336 kaadrit 6000-st (66,8
// sekundit 300,0-st)."
inline std::string streamCutMessage(const device::MemoryBudget& budget) {
  const auto seconds = [](std::uint32_t frames) {
    const std::uint32_t tenths =
        (frames * 10 + device::kFramesPerSecond / 2) / device::kFramesPerSecond;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
  };
  return streamCutText(std::to_string(budget.framesKept), std::to_string(budget.frames),
                       seconds(budget.framesKept), seconds(budget.frames));
}

// What the user is told when SAADA closed while a board was being loaded: its memory is erased
// and it holds only the blocks that went (none during the erase pause); sending again mends it.
inline std::string uploadCutMessage(const device::UploadOutcome& outcome) {
  if (outcome.blocksSent == 0) return kUploadCutWhileErasing;
  return uploadCutText(std::to_string(outcome.blocksSent), std::to_string(outcome.blocksToSend));
}

}  // namespace nelvik::resources

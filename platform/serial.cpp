// The part of the serial link that every backend shares.
#include "platform/serial.h"

namespace nelvik::platform {

SendResult sendToPort(const std::string& devicePath, std::span<const std::uint8_t> bytes) {
  LineClock idle;
  return sendToPort(devicePath, bytes, idle);
}

}  // namespace nelvik::platform

#include "device/serial_link.h"

#include <utility>

namespace nelvik::device {

namespace {

platform::SendResult sendToPortNumber(int portNumber, std::span<const std::uint8_t> bytes) {
  const auto path = devicePathForPort(portNumber);
  if (!path) {
    return platform::SendResult{
        false, kBadPortMessage,
        "port number " + std::to_string(portNumber) + " is outside 1..15 (nelvik.cfg)"};
  }
  return platform::sendToPort(*path, bytes);
}

}  // namespace

std::optional<std::string> devicePathForPort(int portNumber) {
  if (portNumber < kFirstPort || portNumber > kLastPort) return std::nullopt;
  return platform::serialDeviceForPort(portNumber);
}

SerialLink linkForPort(int portNumber) {
  if (!devicePathForPort(portNumber)) {
    return SerialLink{[portNumber](std::span<const std::uint8_t> bytes) {
      return sendToPortNumber(portNumber, bytes);  // fails with kBadPortMessage
    }};
  }
  return linkForDevice(*devicePathForPort(portNumber));
}

SerialLink linkForPortSource(std::function<int()> portNumber) {
  return SerialLink{[source = std::move(portNumber)](std::span<const std::uint8_t> bytes) {
    return sendToPortNumber(source(), bytes);
  }};
}

SerialLink linkForDevice(std::string devicePath) {
  return SerialLink{[path = std::move(devicePath)](std::span<const std::uint8_t> bytes) {
    return platform::sendToPort(path, bytes);
  }};
}

}  // namespace nelvik::device

/*
 * Turns a port number or device path into a SerialLink whose function sends bytes with
 * platform::sendToPort. devicePathForPort picks the path: an entry named "COMn" in the current
 * folder when one exists, otherwise /dev/ttyS(n-1). linkForPort fixes the path when the link is
 * made. linkForPortSource asks its source for the number on every send, so a changed setting takes
 * effect at the next send.
 */
#include "device/serial_link.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace nelvik::device {

namespace {

platform::SendResult sendToPortNumber(int portNumber, std::span<const std::uint8_t> bytes) {
  const auto path = devicePathForPort(portNumber);
  if (!path) {
    return platform::Result{
        platform::ResultKind::NoPort,
        "port number " + std::to_string(portNumber) + " is outside 1..15 (nelvik.cfg)"};
  }
  return platform::sendToPort(*path, bytes);
}

}  // namespace

std::optional<std::string> devicePathForPort(int portNumber) {
  if (portNumber < kFirstPort || portNumber > kLastPort) return std::nullopt;
  const std::string local = "COM" + std::to_string(portNumber);
  // symlink_status: a link whose target is missing still names this port, so the send fails
  // with "port missing" rather than silently going to /dev/ttyS<n-1>.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(local, error);
  if (!error && status.type() != std::filesystem::file_type::not_found) return local;
  // Port numbers start at 1 and ttyS at 0: port 3 becomes /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

SerialLink linkForPort(int portNumber) {
  // An out-of-range number still yields a link, whose every send returns NoPort with the number in
  // the message.
  if (!devicePathForPort(portNumber)) {
    return SerialLink{[portNumber](std::span<const std::uint8_t> bytes) {
      return sendToPortNumber(portNumber, bytes);  // fails with NoPort
    }};
  }
  // The path is chosen here once, so a COMn entry created later is not seen by this link.
  return linkForDevice(*devicePathForPort(portNumber));
}

SerialLink linkForPortSource(std::function<int()> portNumber) {
  return SerialLink{[source = std::move(portNumber)](std::span<const std::uint8_t> bytes) {
    // The number is read and checked anew on each send.
    return sendToPortNumber(source(), bytes);
  }};
}

SerialLink linkForDevice(std::string devicePath) {
  return SerialLink{[path = std::move(devicePath)](std::span<const std::uint8_t> bytes) {
    return platform::sendToPort(path, bytes);
  }};
}

}  // namespace nelvik::device

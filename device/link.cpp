/*
 * Turns a port number or device path into a Link whose send and claim closures carry the device
 * they were made for. It also runs one claimed packet through claim, send and finish, in that
 * order. A port number outside 1..15 gets a link that opens nothing and fails every send and claim
 * with NoPort.
 */
#include "device/link.h"

#include <memory>
#include <utility>

namespace nelvik::device {

namespace {

platform::SendResult sendToPortNumber(int portNumber, std::span<const std::uint8_t> bytes,
                                      platform::LineClock& line) {
  const auto path = devicePathForPort(portNumber);
  if (!path) {
    return platform::Result{
        platform::ResultKind::NoPort,
        "port number " + std::to_string(portNumber) + " is outside 1..15 (nelvik.cfg)"};
  }
  return platform::sendToPort(*path, bytes, line);
}

PortClaim claimPortNumber(int portNumber) {
  const auto path = devicePathForPort(portNumber);
  if (!path) {
    PortClaim claim;
    claim.result =
        platform::Result{platform::ResultKind::NoPort, "port number " + std::to_string(portNumber) +
                                                           " is outside 1..15 (nelvik.cfg)"};
    return claim;
  }
  return claimDevice(*path);
}

}  // namespace

std::optional<std::string> devicePathForPort(int portNumber) {
  if (portNumber < kFirstPort || portNumber > kLastPort) return std::nullopt;
  return platform::serialDeviceForPort(portNumber);
}

PortClaim claimDevice(const std::string& devicePath) {
  // Held by another upload, or no lock can be made: either way the port is not ours to use.
  PortClaim claim;
  claim.result = platform::lockPort(devicePath, claim.lock);
  return claim;
}

PortClaim claimPort(const Link& link) {
  // An empty claim gives a default PortClaim, whose result counts as ok.
  return link.claim ? link.claim() : PortClaim{};
}

platform::SendResult finishSends(const Link& link) {
  return link.finish ? link.finish() : platform::SendResult{};
}

platform::SendResult sendClaimed(const Link& link, std::span<const std::uint8_t> bytes) {
  // The claim is held until this returns, covering both the send and the finish. A failed claim
  // sends nothing, and a failed send skips the finish.
  const PortClaim claim = claimPort(link);
  if (!claim.result.ok()) return claim.result;
  const platform::SendResult sent = link.send(bytes);
  return sent.ok() ? finishSends(link) : sent;
}

Link linkForPort(int portNumber, std::stop_token stop) {
  if (!devicePathForPort(portNumber)) {
    return Link{[portNumber](std::span<const std::uint8_t> bytes) {
                  // A fresh clock: nothing is written, so there is no line time to keep.
                  platform::LineClock none;
                  return sendToPortNumber(portNumber, bytes, none);  // fails with NoPort
                },
                [portNumber] { return claimPortNumber(portNumber); }};
  }
  return linkForDevice(*devicePathForPort(portNumber), std::move(stop));
}

Link linkForDevice(std::string devicePath, std::stop_token stop) {
  // Shared rather than held per copy: every copy of the returned Link uses one path and one
  // LineClock, so line time is kept across all its sends. No finish is set, so finishSends returns
  // Ok at once.
  auto path = std::make_shared<const std::string>(std::move(devicePath));
  auto line = std::make_shared<platform::LineClock>();
  return Link{[path, line, stop](std::span<const std::uint8_t> bytes) {
                return platform::sendToPort(*path, bytes, *line, platform::kSendStallLimit, stop);
              },
              [path] { return claimDevice(*path); }};
}

}  // namespace nelvik::device

// The board's link through a serial server on the network, and the link for any target.
//
// A network link is the serial link's other implementation: the same Link, the same line
// clock. A TCP connection never drains like a UART (the server takes the bytes at once and
// feeds its serial port at the line's speed), so the link keeps the line's time itself
// (platform::LineClock): a send writes only once the line can have carried the sends before it,
// and returns once it has carried this one (less kSendLead), exactly as on a serial port. Sent
// faster, the bytes would pile up in the server and overrun the board's UART.
//
// The connection is made by the first send (or claim) and held until the claim ends or the link
// goes away; a 256-byte block does not pay a connection of its own. Connecting takes at most
// NetLinkLimits::connect; with rfc2217:// the line is then set to 57600 8N2 (device/rfc2217.h)
// and every setting must come back as asked within NetLinkLimits::answer, else the send is
// refused with the target and what the server refused or did not answer. A claim connects at
// once, so that such a target fails the claim before anything is sent. While sending, what the
// server sends is read and answered. A send that makes no progress for the stall limit fails,
// and so, at once, does a send on a connection the server has closed (when it closes while the
// line carries a send's bytes, which the server took, that send stands and the next one fails);
// the send after the failure connects anew.
//
// Results: PortUnavailable when the target cannot be reached or refuses the settings, SendFailed
// when a send fails on an open connection; `detail` begins with the target ("tcp://sign:4001: ").
#pragma once

#include <chrono>
#include <stop_token>

#include "device/link.h"
#include "device/target.h"
#include "platform/serial.h"

namespace nelvik::device {

struct NetLinkLimits {
  std::chrono::milliseconds connect{3000};  // a server that does not accept by then: refused
  std::chrono::milliseconds answer{3000};   // an RFC 2217 server that has not answered by then
  std::chrono::milliseconds stall = platform::kSendStallLimit;
};

// A link to a serial server (target.kind Tcp or Rfc2217). Its claim locks the target against
// every other upload of ours (platform::lockNetworkTarget) and holds the connection: dropping
// the claim closes it.
Link linkForNetwork(const Target& target, NetLinkLimits limits = {});

// The link for any target: a port number by the port rules (applied once, now), a device path as
// given, a server by linkForNetwork.
Link linkForTarget(const Target& target, std::stop_token stop = {});

// Checks a target before anything is sent to any board: a host that does not resolve is
// PortUnavailable with the target and the resolver's words. Other targets are Ok here (a serial
// port is found or not when it is opened).
platform::Result checkTarget(const Target& target);

}  // namespace nelvik::device

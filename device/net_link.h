// The board's link through a serial server on the network, and the link for any target.
//
// A network link is the serial link's other implementation: the same Link, the same line
// clock. A TCP connection never drains like a UART (the server takes the bytes at once and
// feeds its serial port at the line's speed), so the link keeps the line's time itself
// (platform::LineClock): a send writes only once the line can have carried the sends before it,
// and returns once it has carried this one (less kSendLead), exactly as on a serial port. Sent
// faster, the bytes would pile up in the server and overrun the board's UART.
//
// The target's name is looked up once (within NetLinkLimits::connect, on a helper thread, so a
// resolver that never answers holds nothing) and its addresses kept in the link; the connection
// is made by the first send (or claim) and held until the claim ends or the link goes away; a
// 256-byte block does not pay a connection of its own. Connecting tries the addresses staggered
// (platform::connectTcp) within NetLinkLimits::connect; with rfc2217:// the line is then set to
// 57600 8N2 (device/rfc2217.h) and every setting must come back as asked within
// NetLinkLimits::answer, else the claim or send is refused with what the server refused or did
// not answer.
//
// Sent means sent. Our socket's send queue is small, so a server that stops reading stalls our
// writes within a few blocks and the stall limit fails the send. While sending, what the server
// sends is read and answered; a raw (tcp://) link that gets telnet negotiation fails at once (the
// server wants rfc2217://, and would take our 0xFF bytes for commands). A send on a connection
// the server has closed fails at once (when it closes while the line carries a send's bytes, the
// next send, or the finish, fails). The link's `finish` waits until every byte has left our
// socket and the server has acknowledged it, and the server's program is seen to have taken it:
// an RFC 2217 server answers a question sent behind the data (and where it reports its line
// state, its transmitter is empty); a raw server shows it only by its receive window, so one that
// stops while its buffers can still hold the rest (a hundred kilobytes and more on Linux) cannot
// be told from one that works. A server that closes or stops within the last
// bytes' line time fails the upload instead of letting it end "done" (one that closes later, every
// byte acknowledged, took them). Within one claim a failed
// send is never retried on a new connection: every later send of the claim fails the same way;
// without a claim, the next send connects anew.
//
// Every wait ends within 100 ms of a stop requested through the link's std::stop_token, with
// platform::ResultKind::Stopped, and nothing more is sent.
//
// Results: NetworkUnavailable when the target cannot be reached or refuses the settings,
// SendFailed when a send fails on an open connection, Stopped; `cause` says why
// (platform::NetCause) and `detail` holds what the system or the server said.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "device/link.h"
#include "device/target.h"
#include "platform/net.h"
#include "platform/serial.h"

namespace nelvik::device {

struct NetLinkLimits {
  // A name that does not resolve, or a server that does not accept, by then: unreachable.
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds answer{3000};  // an RFC 2217 server that has not answered by then
  std::chrono::milliseconds stall = platform::kSendStallLimit;
  platform::NetResolver resolver = {};  // the system's when empty (tests hold lookups with it)
};

// A link to a serial server (target.kind Tcp or Rfc2217). Its claim locks every address the
// target resolves to against every other upload of ours (platform::lockNetworkTarget, by
// "address:port") and holds the connection: dropping the claim closes it. A target whose
// `addresses` are filled (resolveTarget) is not looked up again.
Link linkForNetwork(const Target& target, NetLinkLimits limits = {}, std::stop_token stop = {});

// The link for any target: a port number by the port rules (applied once, now), a device path as
// given, a server by linkForNetwork.
Link linkForTarget(const Target& target, std::stop_token stop = {});

// Looks up a network target's name (once: the addresses are kept in `target.addresses` for its
// link). Ok for other targets (a serial port is found or not when it is opened);
// NetworkUnavailable (cause LookupFailed or LookupTimedOut) or Stopped otherwise.
platform::Result resolveTarget(Target& target, const NetLinkLimits& limits = {},
                               std::stop_token stop = {});

// What a target's board is known by once its names are resolved: a serial port or device by its
// real path (a COMn link, ./COM1 and /dev/ttyS0 are one), a server by each address and port it
// resolves to ("net 127.0.0.1:4001"). Two targets name the same board when they share a key.
// A network target must have been resolved (resolveTarget); one that was not gives its text.
std::vector<std::string> boardKeys(const Target& target);
bool sameBoard(const Target& a, const Target& b);

}  // namespace nelvik::device

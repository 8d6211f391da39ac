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
// Sent means sent. A server whose system acknowledges bytes has not shown that its program took
// them: a stopped server's system takes a hundred kilobytes and more into its buffers, and on
// Linux its advertised window neither shrinks nor stops moving while it does, so neither our
// small send queue nor the window tells a stopped raw server from a working one. What the link
// sees instead:
//   - RFC 2217: a question (baudRateQuestion) goes behind the data every kAskEvery while the
//     bytes go, and on every check between sends (the erase pause included); the server answers
//     once its program has read every byte before it. Those answers are what `arrived` counts,
//     and a question left unanswered for the stall limit (beyond the line time of the bytes
//     before it) fails the link (NetCause::Unanswered): a stall is told within the limit of its
//     start, not at the end of the stream. The finish waits for the answer to a last question.
//   - Raw TCP: only the server's system shows, so `arrived` counts what it acknowledged, a stall
//     is bytes not acknowledged for the limit, and the finish, once every byte is acknowledged
//     and the line's clock has carried it, is Ok with NetCause::Unconfirmed: "sent, not
//     confirmed", never "done". A board command over raw TCP ends the same way.
// While sending, what the server sends is read and answered; a raw (tcp://) link that gets
// telnet negotiation fails at once (the server wants rfc2217://, and would take our 0xFF bytes
// for commands). A close or reset by the server is seen at once, in any phase (the upload's
// check between sends reads it): every later send fails with it. What the server said before it
// ended the connection ("Port already in use") is its reason, in `detail`; a server that ends
// it before more than one send went (the erase packet, a board command's packet) turned us away
// whatever the scheme (NetworkUnavailable). A close after every byte was acknowledged, once the
// line's clock is within a few milliseconds of carrying the last byte, is the end of the line
// (a serial server whose device went away after the last block): "sent, not confirmed", never a
// failure. Within one claim a failed send is never retried on a new connection: every later
// send of the claim fails the same way; without a claim, the next send connects anew.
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

// The serial link to the board, as the rest of the program sees it: which device a port number
// names, and one `send` that callers pass around (tests replace it with a fake that records
// what was sent).
//
// Port rules. Port number n (1..15) names the device platform::serialDeviceForPort gives: on
// POSIX the file `COMn` in the current folder when such an entry exists (usually a symlink the
// user points at the real device, e.g. /dev/ttyUSB0), otherwise /dev/ttyS<n-1>; on Windows
// \\.\COMn. Any other number opens nothing and the send fails with
// platform::ResultKind::NoPort.
//
// Messages. A failed send reports its kind and the system's detail; the caller picks the text
// the user is shown (resources::sendFailureText) and shows it: the desktop program in its
// message box, the command-line tool converted for the terminal (platform/codepage.h). Nothing in
// device/ shows anything itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "platform/port_lock.h"
#include "platform/serial.h"

namespace nelvik::device {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 15;

// The device path for a port number by the rules above (looked up now, in the current
// folder); nothing for a number outside 1..15.
std::optional<std::string> devicePathForPort(int portNumber);

// The port held for a run of sends (an upload from the erase packet to its last block, or one
// packet). When `result` is not ok the port was not taken: PortUnavailable ("Com port kasutusel
// või pole olemas!"), or NoPort for a port number outside 1..15; the caller shows its text.
struct PortClaim {
  platform::SendResult result;
  platform::PortLock lock;  // empty for a link that has no port to lock
  // What the link keeps while the claim lasts (a network link's connection); released with it.
  std::shared_ptr<void> hold;
};

// One send: writes all of `bytes` (30 for a command packet, 256 for a stream block), waits
// until they have left the port, and reports the outcome. The links below keep the line's
// clock (platform::LineClock) over all their sends, so a send never writes before the line can
// have carried the sends before it, whatever the port reports. On failure nothing more is sent by
// the caller's sequence; the caller shows the text of the result's kind. `send` must be set.
// `claim` takes the port's lock (platform/port_lock.h) for the sends that follow, until the
// claim is dropped; the sends themselves do not look at the lock. An empty `claim` (a test's
// fake link) claims nothing and always succeeds.
// `finish` comes after the last send of a run (an upload's last block, a board command's
// packet): it waits, within the stall limit, until the bytes sent have reached as far as the
// link can see (a network link: out of our socket and acknowledged by the server, and where the
// server tells it, out of its serial port), and fails when they have not or the connection
// ended meanwhile. Empty for a link whose sends already wait for that (the serial port).
// A finish that is Ok with cause platform::NetCause::Unconfirmed (result.unconfirmed()): every
// byte left and was acknowledged, but the link cannot see that the server's program took them
// (raw TCP): "sent, not confirmed", neither done nor failed.
// `check` looks at the link between sends (the upload calls it every tick, the erase pause
// included): a close or reset by the server, or a stall, fails it at once. Empty: nothing to
// look at (the serial port).
// `arrived` counts the sends of the current claim that the link has seen arrive (a network
// link: what the server was seen to take), never more than returned Ok. Empty: every send that
// returned Ok arrived.
struct Link {
  std::function<platform::SendResult(std::span<const std::uint8_t>)> send;
  std::function<PortClaim()> claim = {};
  std::function<platform::SendResult()> finish = {};
  std::function<platform::SendResult()> check = {};
  std::function<std::uint64_t()> arrived = {};
};

// Takes `link`'s claim (if it has one).
PortClaim claimPort(const Link& link);

// Runs `link`'s finish (Ok when it has none).
platform::SendResult finishSends(const Link& link);

// One packet sent while the port is claimed, so it cannot fall between the blocks of another
// program's upload: a port held by an upload fails at once with the port message. Ok only once
// the link's finish says the packet arrived.
platform::SendResult sendClaimed(const Link& link, std::span<const std::uint8_t> bytes);

// The claim of one device path: its lock, or the port message when another holds it.
PortClaim claimDevice(const std::string& devicePath);

// A link to a fixed port number. The port rules are applied once, when the link is made: every
// send through it goes to that one device, so a COMn link that goes away in the middle of an
// upload makes the rest fail there instead of going on to /dev/ttyS<n-1>. Make a new link for
// each command (or each upload) so that a COMn link made meanwhile counts. A number outside
// 1..15 gives a link whose every send fails with NoPort without opening anything. A stop
// requested through `stop` ends any wait of a send within 100 ms (Stopped) and nothing more is
// sent.
Link linkForPort(int portNumber, std::stop_token stop = {});

// A link to one device path, used as given (the command-line tool's --device, tests with a
// pseudo-terminal). `stop` as for linkForPort.
Link linkForDevice(std::string devicePath, std::stop_token stop = {});

}  // namespace nelvik::device

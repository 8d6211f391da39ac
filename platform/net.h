// A TCP connection to a serial server: the one network service the board's link needs. Sockets
// on POSIX (platform/posix/net.cpp) and Winsock on Windows (platform/win32/net.cpp) behind the
// same few functions; the telnet and pacing rules above it are portable (device/net_link.h).
//
// Contract, for every backend:
//   - Every wait has a time limit; nothing here can hang on a server that does not answer.
//   - A connection is non-blocking with TCP_NODELAY set: a 30-byte packet goes out at once
//     instead of waiting for more bytes to fill a segment.
//   - Writing to a connection the server has closed fails the write (no signal ends the
//     program); reading from it reports the end.
//   - Results: PortUnavailable when the host does not resolve or nobody accepts the connection
//     in time; SendFailed when a connection fails or stalls while in use. `detail` says what
//     the system said, without the target's name (the caller names it).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/result.h"

namespace nelvik::platform {

struct NetConnectionHandle;  // defined by each backend
struct NetConnectionClose {
  void operator()(NetConnectionHandle* handle) const;
};
// An open connection while not empty; reset() or destruction closes it.
using NetConnection = std::unique_ptr<NetConnectionHandle, NetConnectionClose>;

// Whether `host` (a name or an address, an IPv6 address without brackets) resolves to at least
// one address for TCP port `port`. Ok, or PortUnavailable with the resolver's message.
Result resolveHost(const std::string& host, int port);

// Connects to the first address of `host` that accepts within `limit` (all addresses together).
// Ok: `connection` holds it. Otherwise PortUnavailable, and `connection` is not touched.
Result connectTcp(const std::string& host, int port, std::chrono::milliseconds limit,
                  NetConnection& connection);

// Writes all of `bytes`. Fails (SendFailed) when the connection is closed or reset, or when no
// byte could be written for `stallLimit` (the server's buffers full and nothing moving).
Result netWrite(NetConnection& connection, std::span<const std::uint8_t> bytes,
                std::chrono::milliseconds stallLimit);

// What the server has sent, read into `buffer`: waits up to `wait` for the first byte (zero: only
// looks). Returns the bytes read (1..capacity), 0 when nothing came in time, -1 when the server
// closed the connection or it failed (`why` says which).
long netRead(NetConnection& connection, std::uint8_t* buffer, std::size_t capacity,
             std::chrono::milliseconds wait, std::string& why);

}  // namespace nelvik::platform

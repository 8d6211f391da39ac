// A TCP connection to a serial server: the one network service the board's link needs. The
// lookup of a name (on a helper thread, within a time limit) and the connect to its addresses
// (several at once, staggered) are written once, here (platform/net.cpp), over a few primitives
// that each backend implements with its system calls: sockets on POSIX (platform/posix/net.cpp),
// Winsock on Windows (platform/win32/net.cpp). The telnet and pacing rules above it are portable
// (device/net_link.h).
//
// Contract, for every backend:
//   - Every wait has a time limit, and every wait ends within 100 ms of a stop request (the
//     std::stop_token passed in) with ResultKind::Stopped; nothing here can hang on a server
//     that does not answer or a resolver that does not return.
//   - A connection is non-blocking with TCP_NODELAY set (a 30-byte packet goes out at once) and
//     a small send buffer (kNetSendBuffer), so that a server that stops reading stalls our
//     writes after a few blocks instead of letting a hundred kilobytes pile up in our socket.
//   - Writing to a connection the server has closed fails the write (no signal ends the
//     program); reading from it reports the end.
//   - Results: NetworkUnavailable when the host does not resolve or nobody accepts the
//     connection in time; SendFailed when a connection fails or stalls while in use; Stopped.
//     `cause` says why (platform::NetCause), `detail` what the system said, without the
//     target's name (the caller names it).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/result.h"

namespace nelvik::platform {

// The send buffer asked for on every connection: a few 256-byte blocks. (The system may round
// it up to its own minimum, a few kilobytes on Linux.)
inline constexpr int kNetSendBuffer = 4 * 256;

// One address of a server: the system's socket address as bytes (port included).
struct NetAddress {
  std::vector<std::uint8_t> bytes;
  bool v6 = false;
  bool operator==(const NetAddress&) const = default;
};

// The address as text with its port: "127.0.0.1:4999", "[::1]:4999", "[fe80::1%lo]:4001".
std::string netAddressText(const NetAddress& address);

// What a lookup found: Ok with at least one address, or a failure (NetworkUnavailable with
// cause LookupFailed or LookupTimedOut, or Stopped).
struct NetLookup {
  Result result;
  std::vector<NetAddress> addresses;
};

// Something that turns a name and a port into addresses, waiting as long as it takes. Tests pass
// their own (one that holds a lookup until they let it go); empty means the system's resolver.
using NetResolver = std::function<NetLookup(const std::string& host, int port)>;

// The addresses of `host` (a name or an address, an IPv6 address without brackets, a zone
// after %) for TCP port `port`. An address is read at once; a name is looked up by `resolver`
// (the system's when empty) on a helper thread of its own, and this waits for it at most
// `limit` or until `stop` is requested. A lookup given up on finishes on its thread and is
// dropped.
NetLookup lookUpHost(const std::string& host, int port, std::chrono::milliseconds limit,
                     std::stop_token stop, const NetResolver& resolver = {});

struct NetConnectionHandle;  // defined by each backend
struct NetConnectionClose {
  void operator()(NetConnectionHandle* handle) const;
};
// An open connection while not empty; reset() or destruction closes it.
using NetConnection = std::unique_ptr<NetConnectionHandle, NetConnectionClose>;

// Connects to `addresses` within `limit` (all of them together), as RFC 8305 describes: IPv6
// and IPv4 addresses taken in turn, a new attempt started every kConnectStagger while earlier
// ones are still pending (at once when one fails), the first to connect wins and the others are
// closed. Ok: `connection` holds it. Otherwise NetworkUnavailable (cause NoAnswer, Refused or
// ConnectFailed) or Stopped, and `connection` is not touched.
inline constexpr std::chrono::milliseconds kConnectStagger{250};
Result connectTcp(const std::vector<NetAddress>& addresses, std::chrono::milliseconds limit,
                  std::stop_token stop, NetConnection& connection);

// Writes all of `bytes`. Fails (SendFailed) when the connection is closed or reset, or when no
// byte could be written for `stallLimit` (the server's buffers full and nothing moving).
Result netWrite(NetConnection& connection, std::span<const std::uint8_t> bytes,
                std::chrono::milliseconds stallLimit, std::stop_token stop = {});

// What the server has sent, read into `buffer`: waits up to `wait` for the first byte (zero: only
// looks). Returns the bytes read (1..capacity), 0 when nothing came in time (or a stop was
// requested), -1 when the server closed the connection or it failed (`failure` says which).
long netRead(NetConnection& connection, std::uint8_t* buffer, std::size_t capacity,
             std::chrono::milliseconds wait, Result& failure, std::stop_token stop = {});

// The bytes written to the connection that the server has not acknowledged yet (those still in
// our send queue included); -1 when the system cannot tell.
long netUnacknowledged(NetConnection& connection);

// The receive window the server last advertised; -1 when the system cannot tell. It tells
// little of the server's program: a Linux server whose program has stopped goes on advertising
// the same window (its system grows its buffers) until they hold a hundred kilobytes and more.
long netPeerWindow(NetConnection& connection);

// ---- connections another library accepted (the HTTP server's), by the system's handle -------
// The service's HTTP adapter runs each of its connections itself (for a time limit on a whole
// request) and needs only these few calls on the socket that the library accepted. Portable
// declarations; each backend implements them with its system calls.

// A socket as the system knows it: a file descriptor on POSIX, a SOCKET on Windows.
using NetSocket = std::uintptr_t;

// Waits up to `wait` (zero: only looks) until `socket` has something to read (bytes or its end)
// or, with `toWrite`, room to write: 1 ready, 0 not in time, -1 failed.
int netSocketWait(NetSocket socket, bool toWrite, std::chrono::milliseconds wait);
// Reads what is there without waiting longer than the system does for a blocking socket:
// the bytes read, 0 at the end, -1 on failure. With `peek`, the bytes stay to be read again.
long netSocketReceive(NetSocket socket, char* buffer, std::size_t capacity, bool peek = false);
// Writes some of `bytes` (never raising SIGPIPE): the count written, -1 on failure.
long netSocketSend(NetSocket socket, const char* bytes, std::size_t size);
// The numeric address and port of the other end (`peer`) or of this one; false when the
// system cannot tell.
bool netSocketAddress(NetSocket socket, bool peer, std::string& ip, int& port);
// Shuts the socket down both ways and closes it.
void netSocketClose(NetSocket socket);
// Lets a listening socket queue as many connections as the system allows (SOMAXCONN): with a
// short queue, a client that comes while it is full waits for its SYN to be sent again (a
// second on Linux) however idle the server is. False when the system refused.
bool netSocketListenDeep(NetSocket socket);

// ---- the backend's primitives (platform/<backend>/net.cpp), used by the portable part ----------

// The system's lookup, waiting as long as it takes; with `numericOnly`, only an address written
// as numbers is read (no name service is asked) and anything else fails at once.
NetLookup systemLookUp(const std::string& host, int port, bool numericOnly);

// Adds one IPv4 or IPv6 socket address (`length` bytes, the port included) that the system's
// lookup gave to `found`, unless it is there already. Portable: both backends' lookups use it.
void addLookedUpAddress(NetLookup& found, const void* address, std::size_t length, bool v6);

// A non-blocking socket for `address` with its connect begun. Empty on failure (`failure`
// says why).
NetConnection startConnect(const NetAddress& address, Result& failure);

// Waits up to `wait` for one of `pending` to finish connecting, one way or the other: its index,
// or -1 when none did in time.
int waitForConnect(std::span<NetConnection* const> pending, std::chrono::milliseconds wait);

// Whether a connection that finished connecting is connected (Ok), or why not.
Result connectOutcome(NetConnection& connection);

}  // namespace nelvik::platform

// What a serial server sends to the telnet COM port client, in pieces of any size: it must never
// crash, never keep more than one bounded subnegotiation, and answer only with whole option
// commands, each refusal at most once per option, so no server can start an endless exchange.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/rfc2217.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nelvik::device;
  if (size == 0) return 0;
  // The first byte picks the piece sizes (1..16 bytes).
  const std::uint8_t pattern = data[0];
  TelnetSession session;
  std::vector<std::uint8_t> answer;
  std::size_t pos = 1;
  for (unsigned step = 0; pos < size; ++step) {
    const std::size_t piece = 1 + ((pattern >> (step % 5)) + step * 7u) % 16u;
    const std::size_t n = piece < size - pos ? piece : size - pos;
    telnetRead(session, std::span(data + pos, n), answer);
    pos += n;
    if (session.sub.size() > kMaxSubnegotiation) __builtin_trap();
  }
  if (answer.size() % 3 != 0) __builtin_trap();
  for (std::size_t i = 0; i < answer.size(); i += 3)
    if (answer[i] != kTelnetIac || answer[i + 1] < kTelnetWill || answer[i + 1] > kTelnetDont)
      __builtin_trap();
  // At most one refusal per offer or request, and one acceptance of go-ahead each way.
  if (answer.size() / 3 > 2 * 256 + 2) __builtin_trap();
  if (session.declined.size() > 2 * 256) __builtin_trap();
  const Negotiation n = negotiation(session);
  if (n.done && !n.refused.empty()) __builtin_trap();
  (void)unanswered(session);
  return 0;
}

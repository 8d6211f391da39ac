// Fuzzes the reading of MQTT requests: the first byte picks a topic, the rest is the payload.
// Any bytes are read without a crash; a request read whole has what its kind needs, a refused
// one says why, and a topic not ours is neither.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/mqtt/requests.h"

using nelvik::service::mqtt::Request;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const topics[] = {
      "nelvik/hall/show",
      "nelvik/hall/message",
      "nelvik/all/show",
      "nelvik/all/message",
      "nelvik/hall/boards/b1/show",
      "nelvik/hall/boards/b1/message",
      "nelvik/hall/boards/b1/set/message",
      "nelvik/hall/boards/b1/set/script",
      "nelvik/hall/boards/b1/set/reload",
      "homeassistant/status",
      "nelvik/hall/boards//show",
      "nelvik/hall/state",
      "nelvik/halls/show",
  };
  const std::string topic = topics[data[0] % (sizeof topics / sizeof topics[0])];
  const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string ha = data[0] & 0x80 ? "" : "homeassistant";
  const Request r = nelvik::service::mqtt::readRequest("nelvik/hall", ha, topic, payload);
  if (r.kind == Request::None && !r.error.empty()) std::abort();
  const nelvik::service::Request& q = r.request;
  if (q.seconds < 1 || q.seconds > 99) std::abort();
  if (!r.error.empty()) return 0;
  if (q.text.size() > payload.size() || q.script.size() > payload.size() ||
      q.font.size() > payload.size())
    std::abort();  // JSON's escapes only ever shorten what they stand for
  if (!r.board.empty() && r.board != "b1") std::abort();
  // A board's topic asks that board alone, whatever the payload names.
  if (r.kind != Request::None && !r.board.empty() &&
      (!q.boards || *q.boards != std::vector<std::string>{"b1"}))
    std::abort();
  return 0;
}

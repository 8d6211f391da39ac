// Fuzzes the schedule file's reader and the rules over it: any bytes read without a crash, every
// rule kept is whole, and the next change found is a real one with no change before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/schedule.h"

using nelvik::service::Moment;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const nelvik::service::Schedule s = nelvik::service::readSchedule(bytes);
  if (s.rules.size() > nelvik::service::kMaxScheduleRules) std::abort();
  for (const auto& r : s.rules) {
    if (r.script.empty() || r.days == 0 || r.days > 0x7f) std::abort();
    if (r.start < 0 || r.start >= 1440 || r.end < 0 || r.end > 1440 || r.start == r.end)
      std::abort();
    if (r.from.has_value() != r.to.has_value() || (r.from && *r.to < *r.from)) std::abort();
  }
  const Moment start{20'801, 7 * 60 + 30};  // 2026-12-14, a Monday
  for (const char* board : {"hall-1", "b"}) {
    for (const bool ticked : {true, false}) {
      Moment after = start;
      for (int hop = 0; hop < 4; ++hop) {
        const auto now = nelvik::service::pickAt(s, board, ticked, after);
        const auto next =
            nelvik::service::nextChange(s, board, ticked, after, Moment{after.day + 40, 0});
        if (!next) break;
        if (*next <= after || nelvik::service::pickAt(s, board, ticked, *next) == now) std::abort();
        // The minute before it still shows what showed at `after`.
        const Moment before =
            next->minute ? Moment{next->day, next->minute - 1} : Moment{next->day - 1, 1439};
        if (before > after && !(nelvik::service::pickAt(s, board, ticked, before) == now))
          std::abort();
        after = *next;
      }
    }
  }
  return 0;
}

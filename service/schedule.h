// Schedules: which script each board should show when, read from the folder's schedule file
// (kScheduleFileName, a text format of our own, README's "Schedules"). Pure rules: the time
// comes in as an argument, the file's bytes too; the service does the reading and the loads.
//
//   # comment
//   default idle.txt                     what shows where no rule does
//   clock 03:00                          the clock packet to the ticked boards each day
//   mon-fri 08:00-18:00 open.txt         days, window, script
//   sat,sun 22:00-02:00 night.txt boards=hall-1,tcp-door-4001
//   daily 12:00-13:00 lunch 2026-12-01..2026-12-24
//
// A window may run across midnight (its days name the day it begins); 24:00 ends a day. The
// later line wins where two overlap. A line that cannot be read is listed in `problems` and the
// others still apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace nelvik::service {

// Named so the script dialogs (*.txt) do not list it.
inline constexpr const char* kScheduleFileName = "nelvik-schedule.conf";
inline constexpr std::size_t kMaxScheduleRules = 200;

// A local date and minute: days since 1970-01-01 and the minute of that day (0..1439).
struct Moment {
  std::int64_t day = 0;
  int minute = 0;
  auto operator<=>(const Moment&) const = default;
};

Moment momentOf(const platform::LocalTime& time);
// "2026-12-14T18:00"
std::string momentText(Moment m);

struct ScheduleRule {
  int line = 0;                          // in the file, from 1
  std::uint8_t days = 0;                 // bit 0 Sunday .. bit 6 Saturday
  int start = 0, end = 0;                // minutes of the day; end <= start: across midnight
  std::optional<std::int64_t> from, to;  // the days it may begin on (inclusive)
  std::vector<std::string> boards;       // none: every ticked board
  std::string script;                    // a file name of the folder
};

struct Schedule {
  std::vector<ScheduleRule> rules;
  std::string defaultScript;
  int defaultLine = 0;
  std::vector<int> clocks;            // minutes of the day
  std::vector<std::string> problems;  // "line 3: ..."
};

Schedule readSchedule(std::string_view bytes);

// What a board should show at a moment: the rule's index in `rules`, kDefault or kNothing.
inline constexpr int kDefault = -1;
inline constexpr int kNothing = -2;
struct Pick {
  int rule = kNothing;
  std::string script;  // empty for kNothing
  bool operator==(const Pick&) const = default;
};
Pick pickAt(const Schedule& s, const std::string& board, bool ticked, Moment at);

// The first moment after `after` (up to `limit`) at which the board's pick differs from the
// one at `after`.
std::optional<Moment> nextChange(const Schedule& s, const std::string& board, bool ticked,
                                 Moment after, Moment limit);

struct ScheduledBoard {
  std::string id;
  bool ticked = true;
};

struct ScheduleLoad {
  std::string board, script;
  std::string why;  // "start", "boundary", "clock moved", "schedule changed"
};

struct ScheduleActions {
  std::vector<ScheduleLoad> loads;
  bool clock = false;  // time for the clock packet
};

// The schedule over time: given the moments as the clock reads them, what to load and when. A
// board is loaded when its pick changes (a boundary), once however many changes were missed
// (the computer asleep, the clock moved); a show by hand stands until then.
class ScheduleKeeper {
 public:
  // The first call loads what should show now on every board the schedule covers.
  ScheduleActions tick(Moment now, const std::vector<ScheduledBoard>& boards);
  // A new reading of the file: the boards whose script now differs are loaded at once.
  ScheduleActions replace(Schedule next, Moment now, const std::vector<ScheduledBoard>& boards);
  const Schedule& schedule() const { return schedule_; }

 private:
  Schedule schedule_;
  std::optional<Moment> last_;
};

// The schedule as clients see it.
struct BoardSchedule {
  std::string id;
  std::string rule;    // "line 4", "default", or empty: the schedule says nothing
  std::string script;  // what the schedule shows now
  std::string next;    // when that changes ("2026-12-14T18:00"; empty: not within a year)
  std::string nextScript;
  bool byHand = false;  // a show or a message not from the schedule stands until next
};
struct ScheduleView {
  std::string now;  // the service's local time, "2026-12-14T17:59:30", as the moments are given
  std::vector<BoardSchedule> boards;
  std::vector<std::string> clocks;    // "03:00"
  std::vector<std::string> problems;  // the lines not read
};

// The local clock the schedule reads: platform::localNow, replaced only by tests
// (service/schedule_testing.h).
using LocalClock = platform::LocalTime (*)();
LocalClock scheduleClock();

}  // namespace nelvik::service

/*
 * Reads a schedule file and answers which script a board should show at a moment and when that
 * answer next changes. A Moment is a day number counted from the Unix epoch plus a minute of the
 * day. readSchedule collects rules, a default and clock times, records each bad line as a problem
 * and goes on. pickAt lets the last covering rule win, and nextChange tries only the minutes where
 * a pick can change. ScheduleKeeper compares each tick with the one before to decide which boards
 * to load.
 */
#include "service/schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "service/folder.h"
#include "service/schedule_testing.h"

namespace nelvik::service {

namespace {

using namespace std::chrono;

constexpr int kDayMinutes = 24 * 60;

std::int64_t dayNumber(int y, unsigned m, unsigned d) {
  return sys_days{year_month_day{year{y}, month{m}, day{d}}}.time_since_epoch().count();
}

int weekdayOf(std::int64_t day) {
  return int(weekday{sys_days{days{day}}}.c_encoding());  // 0 = Sunday
}

// Empty pieces are kept: "a,,b" gives a, "", b, and "" gives one empty piece. For the last piece
// the npos length takes the rest of the text.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text.find(by, at);
    parts.push_back(text.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// Only spaces and tabs separate words, and empty words are dropped.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers check digits first, and the strings are at most four digits long.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// HH:MM, 00:00..23:59 (24:00 too where `dayEnd`).
std::optional<int> readTime(std::string_view s, bool dayEnd) {
  if (s.size() != 5 || s[2] != ':' || !digits(s.substr(0, 2)) || !digits(s.substr(3)))
    return std::nullopt;
  const int h = number(s.substr(0, 2)), m = number(s.substr(3));
  // 24:00 is read only as an end, as 1440; 24:01 reaches the range check below and fails.
  if (dayEnd && h == 24 && m == 0) return kDayMinutes;
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

// YYYY-MM-DD, a date that exists.
std::optional<std::int64_t> readDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(s.substr(0, 4)) ||
      !digits(s.substr(5, 2)) || !digits(s.substr(8, 2)))
    return std::nullopt;
  const year_month_day date{year{number(s.substr(0, 4))}, month{unsigned(number(s.substr(5, 2)))},
                            day{unsigned(number(s.substr(8, 2)))}};
  // ok() refuses days a month does not have, such as the 30th of February.
  if (!date.ok()) return std::nullopt;
  return sys_days{date}.time_since_epoch().count();
}

std::optional<int> readDayName(std::string_view s) {
  static const char* const names[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  // Day names match in any case, so "Mon" and "MON" both read.
  std::string lower(s);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (int i = 0; i < 7; ++i)
    if (lower == names[i]) return i;
  return std::nullopt;
}

// "mon-fri", "sat,sun", "mon,wed-fri", "daily"; ranges may wrap ("fri-mon").
std::optional<std::uint8_t> readDays(std::string_view s) {
  // Bit d stands for weekday d, with Sunday at bit 0, so all seven bits mean every day.
  if (s == "daily") return 0x7f;
  std::uint8_t days = 0;
  for (std::string_view part : split(s, ',')) {
    const std::vector<std::string_view> ends = split(part, '-');
    // A part with one name has the same front and back, a single day. "fri-mon" walks fri, sat,
    // sun, mon, setting bits 5, 6, 0 and 1. "mon-mon" is one day, not the week. An empty part, as
    // in "mon,", fails readDayName.
    if (ends.size() > 2) return std::nullopt;
    const std::optional<int> first = readDayName(ends.front());
    const std::optional<int> last = readDayName(ends.back());
    if (!first || !last) return std::nullopt;
    for (int d = *first;; d = (d + 1) % 7) {
      days |= std::uint8_t(1u << d);
      if (d == *last) break;
    }
  }
  return days;
}

std::string at(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// Whether a rule may begin on `day`.
bool beginsOn(const ScheduleRule& r, std::int64_t day) {
  // from and to bound the day a window begins, so an overnight window begun on the to day still
  // runs past midnight.
  if (!(r.days & (1u << weekdayOf(day)))) return false;
  if (r.from && day < *r.from) return false;
  if (r.to && day > *r.to) return false;
  return true;
}

bool covers(const ScheduleRule& r, Moment m) {
  // An ordinary window covers start up to end on a day it may begin. One with start after end runs
  // overnight: the evening part on its own day, the morning part when the day before was a
  // beginning day. With fri 22:00-06:00, Saturday 03:00 is covered and Friday 03:00 is not.
  if (r.start < r.end) return beginsOn(r, m.day) && m.minute >= r.start && m.minute < r.end;
  return (beginsOn(r, m.day) && m.minute >= r.start) ||
         (beginsOn(r, m.day - 1) && m.minute < r.end);
}

bool forBoard(const ScheduleRule& r, const std::string& board, bool ticked) {
  // A rule without boards= applies only to ticked boards; one with a list applies to the boards
  // named, ticked or not.
  if (r.boards.empty()) return ticked;
  return std::find(r.boards.begin(), r.boards.end(), board) != r.boards.end();
}

LocalClock clockInUse = &platform::localNow;

}  // namespace

LocalClock scheduleClock() {
  return clockInUse;
}

void setScheduleClock(LocalClock clock) {
  // A null clock brings back the platform's local time.
  clockInUse = clock ? clock : &platform::localNow;
}

Moment momentOf(const platform::LocalTime& t) {
  return Moment{dayNumber(t.year, unsigned(t.month), unsigned(t.day)), t.hour * 60 + t.minute};
}

std::string momentText(Moment m) {
  const year_month_day date{sys_days{days{m.day}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), m.minute / 60, m.minute % 60);
  return text;
}

Schedule readSchedule(std::string_view bytes) {
  Schedule s;
  int lineNo = 0;
  for (std::string_view line : split(bytes, '\n')) {
    ++lineNo;
    // Lines may end in CRLF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Everything after # is left out, even inside a word.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    const std::vector<std::string_view> w = words(line);
    if (w.empty()) continue;
    std::string why;
    if (w[0] == "default") {
      if (w.size() != 2) {
        s.problems.push_back(at(lineNo, "give one script: default SCRIPT"));
      } else if (const auto name = scriptFileName(w[1], &why)) {
        // A later default line replaces an earlier one.
        s.defaultScript = *name, s.defaultLine = lineNo;
      } else {
        s.problems.push_back(at(lineNo, std::string(w[1]) + ": " + why));
      }
      continue;
    }
    if (w[0] == "clock") {
      const std::optional<int> time = w.size() == 2 ? readTime(w[1], false) : std::nullopt;
      if (time)
        s.clocks.push_back(*time);
      else
        s.problems.push_back(at(lineNo, "give one time: clock HH:MM"));
      continue;
    }
    ScheduleRule r;
    r.line = lineNo;
    const std::optional<std::uint8_t> days = readDays(w[0]);
    if (!days) {
      s.problems.push_back(
          at(lineNo, std::string(w[0]) + ": not days of the week (mon-fri, sat,sun, daily)"));
      continue;
    }
    r.days = *days;
    const std::vector<std::string_view> window =
        w.size() > 1 ? split(w[1], '-') : std::vector<std::string_view>{};
    const std::optional<int> start = window.size() == 2 ? readTime(window[0], false) : std::nullopt;
    const std::optional<int> end = window.size() == 2 ? readTime(window[1], true) : std::nullopt;
    // A window whose two times are equal is refused; 00:00-24:00 reads as 0 and 1440, so it
    // passes.
    if (!start || !end || *start == *end) {
      s.problems.push_back(at(lineNo, "give a time window HH:MM-HH:MM that is not empty"));
      continue;
    }
    r.start = *start;
    // An end of 24:00 is kept as 0, so 20:00-24:00 becomes an overnight window that ends at
    // midnight. Only 00:00-24:00, which would become 0-0, is kept as 0-1440.
    r.end = *end == kDayMinutes ? 0 : *end;
    if (r.start == 0 && r.end == 0) r.end = kDayMinutes;  // the whole day
    bool good = true;
    // The words after the window come in any order: boards=, a date range with "..", or one script
    // name. The first bad word stops the line, and the rule is dropped.
    for (std::size_t i = 2; i < w.size() && good; ++i) {
      const std::string_view word = w[i];
      if (word.starts_with("boards=")) {
        for (std::string_view id : split(word.substr(7), ','))
          if (!id.empty()) r.boards.emplace_back(id);
        if (r.boards.empty())
          s.problems.push_back(at(lineNo, "boards= names no board")), good = false;
      } else if (const std::size_t dots = word.find(".."); dots != std::string_view::npos) {
        r.from = readDate(word.substr(0, dots));
        r.to = readDate(word.substr(dots + 2));
        if (!r.from || !r.to || *r.to < *r.from)
          s.problems.push_back(
              at(lineNo, std::string(word) + ": give dates YYYY-MM-DD..YYYY-MM-DD, in order")),
              good = false;
      } else if (!r.script.empty()) {
        s.problems.push_back(at(lineNo, std::string(word) + ": one script a line")), good = false;
      } else if (const auto name = scriptFileName(word, &why)) {
        r.script = *name;
      } else {
        s.problems.push_back(at(lineNo, std::string(word) + ": " + why)), good = false;
      }
    }
    if (!good) continue;
    if (r.script.empty()) {
      s.problems.push_back(at(lineNo, "no script"));
      continue;
    }
    // Each rule past the limit is reported on its own line and dropped; the earlier rules are
    // kept.
    if (s.rules.size() >= kMaxScheduleRules) {
      s.problems.push_back(
          at(lineNo, "more than " + std::to_string(kMaxScheduleRules) + " rules: left out"));
      continue;
    }
    s.rules.push_back(std::move(r));
  }
  // Clock times end up sorted and without duplicates.
  std::sort(s.clocks.begin(), s.clocks.end());
  s.clocks.erase(std::unique(s.clocks.begin(), s.clocks.end()), s.clocks.end());
  return s;
}

Pick pickAt(const Schedule& s, const std::string& board, bool ticked, Moment m) {
  // The walk goes from the last rule back, so a later line wins over an earlier one that also
  // covers the moment. The default applies only to ticked boards; an unticked board that no rule
  // covers gets an empty Pick.
  for (std::size_t i = s.rules.size(); i-- > 0;) {
    const ScheduleRule& r = s.rules[i];
    if (forBoard(r, board, ticked) && covers(r, m)) return Pick{int(i), r.script};
  }
  if (!s.defaultScript.empty() && ticked) return Pick{kDefault, s.defaultScript};
  return Pick{};
}

std::optional<Moment> nextChange(const Schedule& s, const std::string& board, bool ticked,
                                 Moment after, Moment limit) {
  // A pick can change only at a minute where some rule of the board starts or ends, or at
  // midnight, where the beginning day changes; only those minutes are tried. end % kDayMinutes
  // turns 1440 into 0.
  std::set<int> minutes{0};
  std::set<std::int64_t> edges;  // days a date range begins or ends its effect
  for (const ScheduleRule& r : s.rules) {
    if (!forBoard(r, board, ticked)) continue;
    minutes.insert(r.start);
    minutes.insert(r.end % kDayMinutes);
    if (r.from) edges.insert(*r.from);
    // to + 1 is the first day the rule no longer begins.
    if (r.to) edges.insert(*r.to + 1);
  }
  const Pick now = pickAt(s, board, ticked, after);
  std::int64_t day = after.day;
  while (day <= limit.day) {
    // A week and a day: with no change in it, none comes before the next date edge.
    const std::int64_t last = std::min(day + 7, limit.day);
    for (std::int64_t d = day; d <= last; ++d)
      for (int minute : minutes) {
        const Moment m{d, minute};
        // Minutes and days are tried in rising order, so the first candidate past limit ends the
        // search.
        if (m <= after) continue;
        if (m > limit) return std::nullopt;
        if (!(pickAt(s, board, ticked, m) == now)) return m;
      }
    // A date edge inside the days looked at: the week after it is looked at again.
    auto edge = edges.upper_bound(day);
    // With no later date edge, the weekly pattern repeats unchanged and no change can come.
    if (edge == edges.end()) return std::nullopt;
    if (*edge > last) edge = edges.upper_bound(last);
    if (edge == edges.end()) return std::nullopt;
    day = *edge;
  }
  return std::nullopt;
}

ScheduleActions ScheduleKeeper::tick(Moment now, const std::vector<ScheduledBoard>& boards) {
  ScheduleActions a;
  // The first tick loads each board's pick, with the reason "start"; boards with an empty pick are
  // left alone.
  if (!last_) {
    for (const ScheduledBoard& b : boards) {
      const Pick p = pickAt(schedule_, b.id, b.ticked, now);
      if (!p.script.empty()) a.loads.push_back({b.id, p.script, "start"});
    }
    last_ = now;
    return a;
  }
  const Moment last = *last_;
  last_ = now;
  // Ticks within the same minute do nothing.
  if (now == last) return a;
  if (now < last) {  // the clock was set back: what should show then, if it differs
    for (const ScheduledBoard& b : boards) {
      const Pick p = pickAt(schedule_, b.id, b.ticked, now);
      // Only boards whose pick differs between the two moments are loaded.
      if (!p.script.empty() && !(p == pickAt(schedule_, b.id, b.ticked, last)))
        a.loads.push_back({b.id, p.script, "clock moved"});
    }
    return a;
  }
  // A step of more than two minutes counts as the clock moving rather than time passing. From
  // 23:59 to 00:01 of the next day is 2, and that counts as a boundary.
  const bool jumped = (now.day - last.day) * kDayMinutes + now.minute - last.minute > 2;
  for (const ScheduledBoard& b : boards) {
    // nextChange finds any change after last up to now, so after a jump a board is loaded even
    // when its pick at now is the one it had at last.
    if (!nextChange(schedule_, b.id, b.ticked, last, now)) continue;
    const Pick p = pickAt(schedule_, b.id, b.ticked, now);
    if (!p.script.empty()) a.loads.push_back({b.id, p.script, jumped ? "clock moved" : "boundary"});
  }
  for (int c : schedule_.clocks) {
    // A clock time passed since the last tick (today's or, over midnight, yesterday's).
    for (std::int64_t d = std::max(last.day, now.day - 1); d <= now.day; ++d)
      if (Moment{d, c} > last && Moment{d, c} <= now) a.clock = true;
  }
  return a;
}

ScheduleActions ScheduleKeeper::replace(Schedule next, Moment now,
                                        const std::vector<ScheduledBoard>& boards) {
  ScheduleActions a;
  // Before the first tick nothing is loaded; the first tick then loads from the new schedule.
  if (last_) {
    for (const ScheduledBoard& b : boards) {
      const Pick was = pickAt(schedule_, b.id, b.ticked, now);
      const Pick p = pickAt(next, b.id, b.ticked, now);
      // Picks are compared by script only, so a move to another rule with the same script loads
      // nothing.
      if (!p.script.empty() && p.script != was.script)
        a.loads.push_back({b.id, p.script, "schedule changed"});
    }
  }
  schedule_ = std::move(next);
  return a;
}

}  // namespace nelvik::service

// Schedules: the file read line by line, what each board should show at a moment, the next
// change, and the keeper that turns the clock's readings into loads (one at a boundary, one
// after any number of missed changes). The last test runs the service's core in a folder with
// the schedule's clock moved by the test.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "script/command_line.h"
#include "ser2net_server.h"
#include "service/schedule.h"
#include "service/schedule_testing.h"
#include "service/service.h"
#include "service_boards.h"

namespace nelvik::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A moment from a local date and time; 2026-12-14 is a Monday.
Moment at(int y, unsigned mo, unsigned d, int h, int mi) {
  return Moment{sys_days{year_month_day{year{y}, month{mo}, day{d}}}.time_since_epoch().count(),
                h * 60 + mi};
}
Moment mon(int h, int m) {
  return at(2026, 12, 14, h, m);
}
Moment plusDays(Moment m, int days) {
  return Moment{m.day + days, m.minute};
}

const char* const kWeek =
    "# the shop\n"
    "default idle.txt\n"
    "clock 03:00\n"
    "mon-fri 08:00-18:00 open.txt\n"                    // rule 0
    "fri 22:00-02:00 night.txt\n"                       // rule 1: across midnight
    "daily 12:00-13:00 lunch 2026-12-21..2026-12-24\n"  // rule 2: a date range
    "mon 09:00-10:00 meeting.txt boards=hall-1\n";      // rule 3: one board, over rule 0

TEST(ScheduleFile, ReadsRulesAndReportsEachLineItCannotRead) {
  const Schedule s = readSchedule(
      "default idle\r\n"
      "mon-fri 08:00-18:00 open.txt\n"
      "fri-mon 22:00-24:00 late.txt 2026-01-01..2026-02-01 boards=a,b\n"
      "funday 08:00-09:00 x.txt\n"
      "mon 08:00-08:00 x.txt\n"
      "mon 25:00-26:00 x.txt\n"
      "mon 08:00-09:00\n"
      "mon 08:00-09:00 ../etc/passwd\n"
      "mon 08:00-09:00 a.txt b.txt\n"
      "mon 08:00-09:00 a.txt 2026-02-30..2026-03-01\n"
      "mon 08:00-09:00 a.txt 2026-03-02..2026-03-01\n"
      "clock 3:00\n"
      "clock 03:00\n"
      "daily 00:00-24:00 all.txt\n");
  EXPECT_EQ(s.defaultScript, "idle.txt");
  ASSERT_EQ(s.rules.size(), 3u);
  EXPECT_EQ(s.rules[0].days, 0b0111110);
  EXPECT_EQ(s.rules[0].start, 8 * 60);
  EXPECT_EQ(s.rules[0].end, 18 * 60);
  EXPECT_EQ(s.rules[1].days, 0b1100011);  // fri, sat, sun, mon
  EXPECT_EQ(s.rules[1].end, 0);           // 24:00: the day's end
  EXPECT_EQ(s.rules[1].boards, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(s.rules[1].from && s.rules[1].to);
  EXPECT_EQ(*s.rules[1].to - *s.rules[1].from, 31);
  EXPECT_EQ(s.rules[2].start, 0);
  EXPECT_EQ(s.rules[2].end, 24 * 60);
  EXPECT_EQ(s.clocks, std::vector<int>{180});
  ASSERT_EQ(s.problems.size(), 9u);
  const int badLines[] = {4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (std::size_t i = 0; i < s.problems.size(); ++i)
    EXPECT_EQ(s.problems[i].rfind("line " + std::to_string(badLines[i]) + ":", 0), 0u)
        << s.problems[i];
}

TEST(ScheduleRules, PickWhatShowsAtAMoment) {
  const Schedule s = readSchedule(kWeek);
  ASSERT_TRUE(s.problems.empty());
  const Moment fri = plusDays(mon(0, 0), 4), sat = plusDays(fri, 1), thu = plusDays(fri, -1);
  struct Case {
    const char* what;
    Moment when;
    const char* board;
    bool ticked;
    const char* script;
  };
  const Case cases[] = {
      {"before the window", mon(7, 59), "hall-2", true, "idle.txt"},
      {"its first minute", mon(8, 0), "hall-2", true, "open.txt"},
      {"its end is outside it", mon(18, 0), "hall-2", true, "idle.txt"},
      {"the later line wins", mon(9, 30), "hall-1", true, "meeting.txt"},
      {"a board the line does not name", mon(9, 30), "hall-2", true, "open.txt"},
      {"a named board, not ticked", mon(9, 30), "hall-1", false, "meeting.txt"},
      {"a board not ticked: no default", mon(7, 0), "hall-2", false, ""},
      {"across midnight, before it", {fri.day, 23 * 60}, "hall-2", true, "night.txt"},
      {"across midnight, after it", {sat.day, 60}, "hall-2", true, "night.txt"},
      {"across midnight, its end", {sat.day, 120}, "hall-2", true, "idle.txt"},
      {"the day before it began", {fri.day, 60}, "hall-2", true, "idle.txt"},
      {"a day the window does not begin", {thu.day, 23 * 60}, "hall-2", true, "idle.txt"},
      {"before the date range", at(2026, 12, 20, 12, 30), "hall-2", true, "idle.txt"},
      {"the range's first day", at(2026, 12, 21, 12, 30), "hall-2", true, "lunch.txt"},
      {"the range's last day", at(2026, 12, 24, 12, 30), "hall-2", true, "lunch.txt"},
      {"after the range: the weekday rule", at(2026, 12, 25, 12, 30), "hall-2", true, "open.txt"},
      {"after the range, a sunday", at(2026, 12, 27, 12, 30), "hall-2", true, "idle.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pickAt(s, c.board, c.ticked, c.when).script, c.script) << c.what;
}

TEST(ScheduleRules, NextChange) {
  const Schedule s = readSchedule(kWeek);
  const Moment year = plusDays(mon(0, 0), 366);
  struct Case {
    const char* what;
    Moment after;
    std::optional<Moment> next;
  };
  const Moment fri = plusDays(mon(0, 0), 4);
  const Case cases[] = {
      {"the window's start", mon(7, 0), mon(8, 0)},
      {"its end", mon(10, 0), mon(18, 0)},
      {"in the window: its end, not the next day's start", mon(8, 0), mon(18, 0)},
      {"after the last window of the day", mon(18, 0), plusDays(mon(8, 0), 1)},
      {"friday's evening", Moment{fri.day, 18 * 60}, Moment{fri.day, 22 * 60}},
      {"over midnight", Moment{fri.day, 22 * 60}, Moment{fri.day + 1, 120}},
      {"the weekend to monday", Moment{fri.day + 1, 120}, plusDays(mon(8, 0), 7)},
  };
  for (const Case& c : cases) {
    const std::optional<Moment> next = nextChange(s, "hall-2", true, c.after, year);
    EXPECT_EQ(next.has_value(), c.next.has_value()) << c.what;
    if (next && c.next) {
      EXPECT_EQ(momentText(*next), momentText(*c.next)) << c.what;
    }
  }
  // A range that begins weeks ahead, on a weekday it does not reach until the week after.
  const Schedule far =
      readSchedule("default idle\nsun 10:00-11:00 fair 2027-03-01..2027-03-31\n");  // a Monday
  const auto next = nextChange(far, "b", true, mon(0, 0), year);
  ASSERT_TRUE(next);
  EXPECT_EQ(momentText(*next), "2027-03-07T10:00");
  EXPECT_FALSE(
      nextChange(far, "b", true, at(2027, 4, 1, 0, 0), plusDays(at(2027, 4, 1, 0, 0), 366)));
}

struct Step {
  Moment when;
  std::vector<std::string> loads;  // "board:script"
  bool clock = false;
};

std::vector<std::string> loadsOf(const ScheduleActions& a) {
  std::vector<std::string> out;
  for (const ScheduleLoad& l : a.loads) out.push_back(l.board + ":" + l.script);
  return out;
}

TEST(ScheduleKeeper, LoadsOnceAtEachBoundaryAndOnceAfterMissedOnes) {
  const std::vector<ScheduledBoard> boards = {{"hall-1", true}, {"hall-2", true}, {"off", false}};
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Moment tue = plusDays(mon(0, 0), 1);
  const std::vector<Case> cases = {
      {"the start loads what shows now, once; nothing for a board with no rule",
       {{mon(7, 0), {"hall-1:idle.txt", "hall-2:idle.txt"}}, {mon(7, 0), {}}, {mon(7, 1), {}}}},
      {"a boundary, then the minutes inside the window load nothing",
       {{mon(7, 59), {"hall-1:idle.txt", "hall-2:idle.txt"}},
        {mon(8, 0), {"hall-1:open.txt", "hall-2:open.txt"}},
        {mon(8, 1), {}},
        {mon(8, 30), {}}}},
      {"an overlap: only the board the later line names",
       {{mon(8, 59), {"hall-1:open.txt", "hall-2:open.txt"}},
        {mon(9, 0), {"hall-1:meeting.txt"}},
        {mon(10, 0), {"hall-1:open.txt"}}}},
      {"asleep over many changes: one load each",
       {{mon(8, 30), {"hall-1:open.txt", "hall-2:open.txt"}},
        {plusDays(mon(20, 0), 2), {"hall-1:idle.txt", "hall-2:idle.txt"}, true}}},
      {"asleep from one window into the next of the same rule: loaded again, once",
       {{mon(10, 30), {"hall-1:open.txt", "hall-2:open.txt"}},
        {Moment{tue.day, 11 * 60}, {"hall-1:open.txt", "hall-2:open.txt"}, true}}},
      {"the clock set back inside the same rule: nothing",
       {{mon(11, 0), {"hall-1:open.txt", "hall-2:open.txt"}}, {mon(10, 30), {}}}},
      {"the clock set back over a boundary: what shows then",
       {{mon(8, 10), {"hall-1:open.txt", "hall-2:open.txt"}},
        {mon(7, 50), {"hall-1:idle.txt", "hall-2:idle.txt"}}}},
      {"the clock line: once as its minute passes, also over a gap (with one load)",
       {{mon(2, 58), {"hall-1:idle.txt", "hall-2:idle.txt"}},
        {mon(2, 59), {}, false},
        {mon(3, 0), {}, true},
        {mon(3, 1), {}, false},
        {Moment{tue.day, 4 * 60}, {"hall-1:idle.txt", "hall-2:idle.txt"}, true}}},
  };
  for (const Case& c : cases) {
    ScheduleKeeper keeper;
    keeper.replace(readSchedule(kWeek), c.steps.front().when, boards);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const ScheduleActions a = keeper.tick(c.steps[i].when, boards);
      EXPECT_EQ(loadsOf(a), c.steps[i].loads) << c.what << ", step " << i;
      EXPECT_EQ(a.clock, c.steps[i].clock) << c.what << ", step " << i;
    }
  }
}

TEST(ScheduleKeeper, ANewFileLoadsTheBoardsWhoseScriptChanged) {
  const std::vector<ScheduledBoard> boards = {{"hall-1", true}, {"hall-2", true}};
  ScheduleKeeper keeper;
  keeper.replace(readSchedule(kWeek), mon(9, 30), boards);
  EXPECT_EQ(loadsOf(keeper.tick(mon(9, 30), boards)),
            (std::vector<std::string>{"hall-1:meeting.txt", "hall-2:open.txt"}));
  // A line that cannot be read leaves the others standing.
  const ScheduleActions a =
      keeper.replace(readSchedule(std::string(kWeek) + "mon 09:00-10:00 sale.txt nonsense.txt\n"
                                                       "mon 09:00-10:00 sale.txt boards=hall-2\n"),
                     mon(9, 31), boards);
  EXPECT_EQ(loadsOf(a), std::vector<std::string>{"hall-2:sale.txt"});
  EXPECT_EQ(keeper.schedule().problems.size(), 1u);
}

// The service's core with the schedule's clock in the test's hands: the start loads once, a
// boundary loads, a jump over many changes loads once, and the view names the rule and the
// next change. The board is a TCP address nobody answers: each load starts (and fails) at once.
std::atomic<std::int64_t> fakeMinutes{0};  // since 1970-01-01, local

platform::LocalTime fakeNow() {
  const std::int64_t m = fakeMinutes.load();
  const sys_days day{days{m / 1440}};
  const year_month_day date{day};
  platform::LocalTime t;
  t.year = int(date.year());
  t.month = int(unsigned(date.month()));
  t.day = int(unsigned(date.day()));
  t.dayOfWeek = int(weekday{day}.c_encoding());
  t.hour = int(m % 1440 / 60);
  t.minute = int(m % 60);
  return t;
}

void setFake(Moment m) {
  fakeMinutes = m.day * 1440 + m.minute;
}

// A folder of its own made the current one: idle.txt and open.txt, the schedule given, and one
// ticked board at a TCP address nobody answers (each load starts and fails at once).
struct ScheduledFolder {
  fs::path dir, was = fs::current_path();
  std::string target, id;

  ScheduledFolder(const std::string& name, const std::string& schedule) {
    dir = fs::temp_directory_path() / ("nelvik_schedule_" + name + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    target = "tcp://127.0.0.1:" + std::to_string(testing::freeLoopbackPort());
    std::ofstream(dir / "nelvik-targets.txt", std::ios::binary)
        << "- COMPORT\n+ " << target << "\n";
    script::DisplayCommand line;
    line.kind = script::CommandKind::StaticText;
    line.text = "A";
    line.seconds = 1;
    for (const char* name : {"idle.txt", "open.txt"})
      std::ofstream(dir / name, std::ios::binary) << script::formatCommandLine(line) << "\r\n";
    std::ofstream(dir / kScheduleFileName, std::ios::binary) << schedule;
    id = boardId(target);
    setScheduleClock(&fakeNow);
  }
  ~ScheduledFolder() {
    setScheduleClock(nullptr);
    fs::current_path(was);
    fs::remove_all(dir);
  }

  // The loads the service started on the board, once none is under way or waiting.
  std::uint64_t started(Service& service) const {
    for (int i = 0; i < 100; ++i) {
      bool busy = false;
      for (const BoardState& b : service.boards()) busy |= b.job != 0 || b.waitingJob != 0;
      const auto counts = service.counts();
      if (!busy) return counts.count(id) ? counts.at(id).started : 0;
      std::this_thread::sleep_for(50ms);
    }
    return ~std::uint64_t(0);
  }
  bool byHand(Service& service) const {
    for (const BoardSchedule& b : service.schedule().boards)
      if (b.id == id) return b.byHand;
    return false;
  }
};

TEST(ScheduleService, TheClockMovedByTheTest) {
  ScheduledFolder folder("moved", "default idle\nmon-fri 08:00-18:00 open\nsomething else\n");
  const std::string& id = folder.id;
  setFake(mon(7, 59));
  {
    Service service;
    const auto started = [&] { return folder.started(service); };
    service.scheduleTick();
    EXPECT_EQ(started(), 1u) << "the start: one load";
    for (int i = 0; i < 3; ++i) service.scheduleTick();
    EXPECT_EQ(started(), 1u) << "no change, no load";
    const auto mine = [&](const ScheduleView& v) {
      for (const BoardSchedule& b : v.boards)
        if (b.id == id) return b;
      return BoardSchedule{};
    };
    ScheduleView v = service.schedule();
    EXPECT_EQ(mine(v).script, "idle.txt");
    EXPECT_EQ(mine(v).rule, "line 1 (default)");
    EXPECT_EQ(mine(v).next, "2026-12-14T08:00");
    EXPECT_EQ(mine(v).nextScript, "open.txt");
    ASSERT_EQ(v.problems.size(), 1u);
    EXPECT_EQ(v.problems[0].rfind("line 3:", 0), 0u) << v.problems[0];
    EXPECT_EQ(v.now, "2026-12-14T07:59:00");
    EXPECT_FALSE(mine(v).byHand) << "the schedule's own load";

    // A show by hand stands until the next boundary, which takes the board back.
    ASSERT_TRUE(service.show("open.txt", {id}).problem.ok());
    EXPECT_EQ(started(), 2u);
    EXPECT_TRUE(mine(service.schedule()).byHand);
    service.scheduleTick();
    EXPECT_EQ(started(), 2u) << "the schedule leaves a show by hand alone";

    setFake(mon(8, 0));
    service.scheduleTick();
    EXPECT_EQ(started(), 3u) << "the boundary";
    EXPECT_FALSE(mine(service.schedule()).byHand) << "the boundary ends the show by hand";
    for (const BoardState& b : service.boards()) {
      if (b.id == id) {
        EXPECT_EQ(b.script, "open.txt");
      }
    }
    setFake(plusDays(mon(9, 0), 2));  // asleep two days: four changes missed
    service.scheduleTick();
    EXPECT_EQ(started(), 4u) << "one load after the jump";
    v = service.schedule();
    EXPECT_EQ(mine(v).rule, "line 2");
    EXPECT_EQ(mine(v).next, "2026-12-16T18:00");
  }
}

// A simulated board on a pseudo-terminal in a folder of its own, the service's core in it.
struct ScheduleBoard : testing::ServiceBoards {
  fs::path was = fs::current_path();
  void SetUp() override {
    prefix = "nelvik_schedule_board_";
    ServiceBoards::SetUp();
  }
  void TearDown() override {
    setScheduleClock(nullptr);
    fs::current_path(was);
    ServiceBoards::TearDown();
  }
};

// A show by hand outlives a restart of the service until the board's next boundary, whether the
// boundary comes while it runs or passed while it was down. Job numbers go on across restarts.
TEST(ScheduleService, AShowByHandOutlivesARestartUntilTheNextBoundary) {
  struct Case {
    const char* what;
    Moment restart;
    std::uint64_t loads;  // at the restart
    bool byHand;
  };
  const Case cases[] = {
      {"before the boundary", mon(7, 59), 0, true},
      {"after the boundary", mon(8, 30), 1, false},
  };
  for (const Case& c : cases) {
    ScheduledFolder folder("byhand", "default idle\nmon-fri 08:00-18:00 open\n");
    setFake(mon(7, 50));
    std::uint64_t lastJob = 0;
    {
      Service service;
      service.scheduleTick();
      ASSERT_EQ(folder.started(service), 1u) << c.what;
      const Queued q = service.show("open.txt", {folder.id});
      ASSERT_TRUE(q.problem.ok()) << q.problem.message;
      lastJob = q.jobs.front().job;
      ASSERT_EQ(folder.started(service), 2u) << c.what;
    }
    setFake(c.restart);
    Service service;
    service.scheduleTick();
    EXPECT_EQ(folder.started(service), c.loads) << c.what;
    EXPECT_EQ(folder.byHand(service), c.byHand) << c.what;
    setFake(mon(8, 0) < c.restart ? mon(18, 0) : mon(8, 0));
    service.scheduleTick();
    EXPECT_EQ(folder.started(service), c.loads + 1) << c.what << ": the next boundary";
    EXPECT_FALSE(folder.byHand(service)) << c.what;
    const Queued q = service.show("idle.txt", {folder.id});
    ASSERT_TRUE(q.problem.ok());
    EXPECT_GT(q.jobs.front().job, lastJob) << c.what << ": a job number given again";
  }
}

// At a restart the state file says what each board has: a board that already shows what is
// due is left alone; one whose last load failed, or that shows something else, is loaded.
TEST(ScheduleService, ARestartLeavesABoardThatAlreadyShowsWhatIsDue) {
  struct Case {
    const char* what;
    nlohmann::json record;
    std::uint64_t loads;
  };
  const Case cases[] = {
      {"shows it", {{"script", "idle.txt"}, {"kind", "script"}, {"result", "done"}}, 0},
      {"a state file without kinds", {{"script", "idle.txt"}, {"result", "done"}}, 0},
      {"its load failed", {{"script", "idle.txt"}, {"kind", "script"}, {"result", "failed: x"}}, 1},
      {"its load was cut", {{"script", "idle.txt"}, {"kind", "script"}, {"result", "running"}}, 1},
      {"another script", {{"script", "open.txt"}, {"kind", "script"}, {"result", "done"}}, 1},
      {"a message", {{"script", "message: idle.txt"}, {"result", "done"}}, 1},
  };
  for (const Case& c : cases) {
    ScheduledFolder folder("due", "default idle\nmon-fri 08:00-18:00 open\n");
    nlohmann::json record = c.record;
    record["target"] = folder.target;
    std::ofstream(folder.dir / kStateFileName, std::ios::binary)
        << nlohmann::json{{"boards", {{folder.id, record}}}}.dump();
    setFake(mon(7, 59));
    Service service;
    service.scheduleTick();
    EXPECT_EQ(folder.started(service), c.loads) << c.what;
  }
}

// A clock packet due in the minute of a boundary waits for the board's upload and is sent
// after it, on a simulated board that takes both.
TEST_F(ScheduleBoard, TheClockPacketWaitsForTheUploadOfTheSameMinute) {
  script::DisplayCommand line{script::CommandKind::StaticText, "XYZ", 1, 0, false, "tiny.ldf"};
  std::ofstream(dir / "other.txt", std::ios::binary) << script::formatCommandLine(line) << "\r\n";
  std::ofstream(dir / kScheduleFileName, std::ios::binary)
      << "default small\nclock 08:00\nmon-fri 08:00-18:00 other\n";
  listBoards({"B1"});
  auto board = startBoard({}, "B1");
  const auto log = [&] { return testing::readText(dir / "B1.log"); };
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  setFake(mon(7, 59));
  setScheduleClock(&fakeNow);
  fs::current_path(dir);
  {
    Service service;
    service.scheduleTick();
    const auto done = [&] {
      for (const BoardState& b : service.boards())
        if (b.id == idOf("B1")) return b.state == "done";
      return false;
    };
    ASSERT_TRUE(testing::waitUntil(done, 40s)) << log();  // the board is free at the minute
    setFake(mon(8, 0));
    service.scheduleTick();
    ASSERT_TRUE(
        testing::waitUntil([&] { return count(log(), "clock 2026-12-14 08:00") == 1; }, 40s))
        << log();
    const std::string text = log();
    EXPECT_EQ(count(text, "decoded"), 2u) << text;
    EXPECT_GT(text.find("clock 2026-12-14 08:00"), text.rfind("decoded")) << text;
    for (const BoardState& b : service.boards()) {
      if (b.id == idOf("B1")) {
        EXPECT_EQ(b.result, "done") << "the upload kept its port";
      }
    }
  }
}

}  // namespace
}  // namespace nelvik::service

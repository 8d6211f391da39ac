// The upload engine: every board receives exactly the bytes one upload sends (one encode,
// shared), a board that fails neither stops the others nor changes what they receive, the views
// see every step in snapshots and events, and a job stops within 100 ms at each kind of wait.
// It runs under ThreadSanitizer too (the tsan preset).
#include "device/upload_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "device/upload_engine_testing.h"
#include "fake_link.h"

namespace nelvik::device {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct NoView : UploadView {
  void showStatus(UploadStatus) override {}
  void setProgressRange(int) override {}
  void stepProgress() override {}
  void headerLost(const platform::Result&) override {}
  void finished(const UploadOutcome&) override {}
};

// A short sequence whose single lit frames draw random kinds: a stream of a few blocks.
render::FrameStore sequence() {
  render::FrameStore store;
  for (std::uint32_t i = 0; i < 12; ++i) {
    render::Frame frame{};
    frame[0] = i;
    frame[1] = 0x800;
    store.sequence.push_back(frame);
  }
  store.frameCount = 11;
  return store;
}

std::shared_ptr<const PreparedUpload> prepared(const render::FrameStore& store) {
  auto stream = std::make_unique<StreamImage>();
  render::Random rng;
  return prepareUpload(store, *stream, rng);
}

// What one upload sends, driven tick by tick as the machine's own tests drive it, from a fresh
// generator.
std::vector<std::vector<std::uint8_t>> oneUpload(const render::FrameStore& store) {
  auto stream = std::make_unique<StreamImage>();
  render::Random rng;
  testing::FakeLink fake;
  const Link link = fake.link();
  NoView view;
  UploadContext context{store, *stream, rng, link, view};
  Upload upload;
  press(upload, context);
  while (upload.phase != UploadPhase::Idle) tick(upload, context);
  return fake.sent;
}

TEST(UploadEngine, EveryBoardGetsTheBytesOfOneUploadAndAFailureStaysWithItsBoard) {
  const render::FrameStore store = sequence();
  const std::vector<std::vector<std::uint8_t>> want = oneUpload(store);
  ASSERT_GE(want.size(), 5u);  // erase, header, blocks 0..m+1

  testing::FakeLink first, failing, third;
  failing.failing = {4};  // block 2
  auto ticks = std::make_shared<ManualClock>();
  UploadEngine engine(ticks);
  const auto shared = prepared(store);
  std::vector<JobId> ids;
  const std::pair<const char*, testing::FakeLink*> boards[] = {
      {"first", &first}, {"failing", &failing}, {"third", &third}};
  for (auto [name, fake] : boards)
    ids.push_back(engine.startUpload(boardWithLink(name, fake->link()), shared));
  ASSERT_TRUE(ticks->advance(kEraseTicks + 20));
  for (JobId id : ids) ASSERT_TRUE(engine.waitEnded(id, Clock::now() + 5s));

  EXPECT_EQ(first.sent, want);
  EXPECT_EQ(third.sent, want);
  EXPECT_EQ(failing.sent, std::vector(want.begin(), want.begin() + 5))
      << "nothing after the failure";
  struct Want {
    const char* name;
    UploadEnd end;
    std::size_t blocks;
  } wants[] = {{"first", UploadEnd::Done, want.size() - 2},
               {"failing", UploadEnd::BlockFailed, 2},
               {"third", UploadEnd::Done, want.size() - 2}};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::optional<JobSnapshot> got = engine.snapshot(ids[i]);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->name, wants[i].name);
    EXPECT_EQ(got->outcome.end, wants[i].end) << wants[i].name;
    EXPECT_EQ(got->outcome.blocksSent, wants[i].blocks) << wants[i].name;
    EXPECT_EQ(got->outcome.blocksToSend, want.size() - 2) << wants[i].name;
    EXPECT_TRUE(got->ended && !got->stopped) << wants[i].name;
  }
  EXPECT_EQ(engine.snapshot(ids[1])->outcome.result.detail, "fake port");
}

// The snapshot and the events follow the upload tick by tick: the erase pause counted, then the
// blocks, and the end told once.
TEST(UploadEngine, SnapshotsAndEventsFollowEveryStep) {
  const render::FrameStore store = sequence();
  testing::FakeLink fake;
  auto ticks = std::make_shared<ManualClock>();
  UploadEngine engine(ticks);
  std::mutex mutex;
  std::vector<JobSnapshot> events;
  const JobId id = engine.startUpload(boardWithLink("a", fake.link()), prepared(store),
                                      [&](const JobSnapshot& s) {
                                        std::lock_guard<std::mutex> hold(mutex);
                                        events.push_back(s);
                                      });
  ASSERT_TRUE(ticks->settle());
  struct Step {
    std::uint64_t advance;
    UploadPhase phase;
    std::uint32_t eraseTicks, blocksSent;
  } steps[] = {{0, UploadPhase::Erasing, 0, 0},
               {250, UploadPhase::Erasing, 250, 0},
               {250, UploadPhase::Sending, kEraseTicks, 2},
               {1, UploadPhase::Sending, kEraseTicks, 3}};
  for (const Step& step : steps) {
    ASSERT_TRUE(ticks->advance(step.advance));
    const JobSnapshot s = *engine.snapshot(id);
    EXPECT_EQ(s.phase, step.phase) << step.eraseTicks;
    EXPECT_EQ(s.eraseTicks, step.eraseTicks);
    EXPECT_EQ(s.outcome.blocksSent, step.blocksSent);
    EXPECT_TRUE(s.erased());
    EXPECT_FALSE(s.ended);
  }
  ASSERT_TRUE(ticks->advance(20));
  ASSERT_TRUE(engine.waitEnded(id, Clock::now() + 5s));
  std::lock_guard<std::mutex> hold(mutex);
  // An event for every erase tick and every block, in order, and the end told once.
  const std::size_t blocks = fake.sent.size() - 2;
  EXPECT_GE(events.size(), 1 + kEraseTicks + blocks);
  EXPECT_EQ(events.front().phase, UploadPhase::Erasing);
  EXPECT_EQ(events.front().eraseTicks, 0u);
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_GE(events[i].eraseTicks, events[i - 1].eraseTicks) << i;
    EXPECT_GE(events[i].outcome.blocksSent, events[i - 1].outcome.blocksSent) << i;
  }
  EXPECT_EQ(events.back().outcome.end, UploadEnd::Done);
  EXPECT_TRUE(events.back().ended);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.ended; }), 1);
}

// The real clock past the erase pause: its first 500 ticks come at once.
struct FastErase final : UploadClock {
  struct T final : Ticks {
    std::unique_ptr<Ticks> real = realClock()->start();
    std::uint32_t fast = kEraseTicks;
    bool next(std::stop_token stop) override {
      if (fast > 0) return --fast, !stop.stop_requested();
      return real->next(stop);
    }
  };
  std::unique_ptr<Ticks> start() override { return std::make_unique<T>(); }
};

// A link whose waits end only at a stop, as the real ones do (a connect, a send the server does
// not read): `where` says which wait holds; `entered` becomes true once it holds.
struct HeldLink {
  enum class Where { Open, Claim, Send, None } where;
  std::size_t heldSend = 0;  // with Send: this send holds
  std::atomic<bool> entered{false};
  std::atomic<int> sends{0};

  void hold(std::stop_token stop) {
    entered = true;
    std::mutex mutex;
    std::unique_lock<std::mutex> lock(mutex);
    std::condition_variable_any never;
    never.wait(lock, stop, [] { return false; });
  }
  Board board() {
    return Board{"held", Target{}, [this](std::stop_token stop) {
                   if (where == Where::Open) hold(stop);
                   Link link;
                   link.send = [this, stop](std::span<const std::uint8_t>) {
                     const int index = sends++;
                     if (where == Where::Send && static_cast<std::size_t>(index) == heldSend) {
                       hold(stop);
                       return platform::SendResult{platform::ResultKind::Stopped, "held"};
                     }
                     return platform::SendResult{};
                   };
                   link.claim = [this, stop] {
                     PortClaim claim;
                     if (where == Where::Claim) {
                       hold(stop);
                       claim.result = {platform::ResultKind::Stopped, "held"};
                     }
                     return claim;
                   };
                   return link;
                 }};
  }
};

// Each kind of wait ends within 100 ms of the stop, on the real clock; `stop` itself returns at
// once, and nothing is sent after it.
TEST(UploadEngine, AJobStopsWithin100MsAtEveryWait) {
  using Where = HeldLink::Where;
  struct Case {
    const char* name;
    Where where;
    std::size_t heldSend;
    std::function<bool(const JobSnapshot&, const HeldLink&)> reached;
    bool erased;  // the board had the erase packet when it stopped
    bool fastErase;
  } cases[] = {
      {"name lookup or connect while the link opens", Where::Open, 0,
       [](auto&, const HeldLink& l) { return l.entered.load(); }, false, false},
      {"connect or negotiation at the claim", Where::Claim, 0,
       [](auto&, const HeldLink& l) { return l.entered.load(); }, false, false},
      {"the erase pause", Where::None, 0,
       [](const JobSnapshot& s, auto&) { return s.eraseTicks > 3; }, true, false},
      {"a send the server does not take", Where::Send, 3,
       [](auto&, const HeldLink& l) { return l.entered.load(); }, true, true},
  };
  const render::FrameStore store = sequence();
  const auto shared = prepared(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldLink link{c.where, c.heldSend};
    UploadEngine engine(c.fastErase ? std::shared_ptr<UploadClock>(std::make_shared<FastErase>())
                                    : realClock());
    const JobId id = engine.startUpload(link.board(), shared);
    const auto limit = Clock::now() + 10s;
    while (!c.reached(*engine.snapshot(id), link) && Clock::now() < limit)
      std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(c.reached(*engine.snapshot(id), link));
    const int sendsAtStop = link.sends;
    const auto told = Clock::now();
    engine.stop(id);
    EXPECT_LT(Clock::now() - told, 20ms) << "stop waits for nothing";
    ASSERT_TRUE(engine.waitEnded(id, told + 100ms));
    const JobSnapshot s = *engine.snapshot(id);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.outcome.end, UploadEnd::None);
    EXPECT_EQ(s.erased(), c.erased);
    EXPECT_EQ(link.sends, sendsAtStop) << "nothing sent after the stop";
  }
}

// Between two blocks (the real clock, a block every tick): the stop ends the job at the next
// wait, and the snapshot says how far it came.
TEST(UploadEngine, AStopBetweenBlocksKeepsHowFarItCame) {
  render::FrameStore store;
  store.sequence.resize(400);
  for (std::uint32_t i = 0; i < 400; ++i) store.sequence[i][0] = i * 2654435761u;
  store.frameCount = 399;
  auto shared = prepared(store);
  ASSERT_GT(uploadBlockCount(shared->stream.size), 5u);
  testing::FakeLink fake;
  UploadEngine engine(std::make_shared<FastErase>());
  const JobId id = engine.startUpload(boardWithLink("a", fake.link()), shared);
  const auto limit = Clock::now() + 10s;
  while (engine.snapshot(id)->outcome.blocksSent < 4 && Clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  const auto told = Clock::now();
  engine.stop(id);
  ASSERT_TRUE(engine.waitEnded(id, told + 100ms));
  const JobSnapshot s = *engine.snapshot(id);
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.phase, UploadPhase::Sending);
  EXPECT_GE(s.outcome.blocksSent, 4u);
  EXPECT_LT(s.outcome.blocksSent, s.outcome.blocksToSend);
  EXPECT_EQ(fake.sent.size(), 2 + s.outcome.blocksSent);
}

// A board command to two stalled boards and one that takes its packet: that one has it at
// once, and the command ends within one send limit, not one per board.
TEST(UploadEngine, BoardCommandsRunSideBySide) {
  static constexpr auto kLimit = 300ms;  // a stalled board's send limit
  const auto stalled = [&](std::string name) {
    return boardWithLink(name, Link{[](std::span<const std::uint8_t>) {
                           std::this_thread::sleep_for(kLimit);
                           return platform::SendResult{platform::ResultKind::SendFailed, "stall"};
                         }});
  };
  testing::FakeLink working;
  UploadEngine engine;
  const CommandPacket packet = boardSettingsPacket(3);
  const auto send = [&](const Link& link) { return link.send(packet); };
  const auto start = Clock::now();
  const JobId a = engine.startCommand(stalled("a"), send);
  const JobId b = engine.startCommand(stalled("b"), send);
  const JobId ok = engine.startCommand(boardWithLink("ok", working.link()), send);
  ASSERT_TRUE(engine.waitEnded(ok, start + kLimit / 2));
  EXPECT_TRUE(engine.snapshot(ok)->sent.ok());
  ASSERT_EQ(working.sent.size(), 1u);
  EXPECT_TRUE(std::equal(packet.begin(), packet.end(), working.sent[0].begin()));
  ASSERT_TRUE(engine.waitEnded(a, start + kLimit * 3 / 2));
  ASSERT_TRUE(engine.waitEnded(b, start + kLimit * 3 / 2));
  EXPECT_EQ(engine.snapshot(a)->sent.kind, platform::ResultKind::SendFailed);
  EXPECT_EQ(engine.snapshot(b)->kind, JobKind::Command);
}

// A command stopped while its link opens never reads as sent.
TEST(UploadEngine, AStoppedCommandIsNotSent) {
  HeldLink link{HeldLink::Where::Open, 0};
  UploadEngine engine;
  const JobId id = engine.startCommand(
      link.board(), [](const Link& l) { return l.send(std::vector<std::uint8_t>(30, 0)); });
  while (!link.entered) std::this_thread::sleep_for(1ms);
  engine.stop(id);
  ASSERT_TRUE(engine.waitEnded(id, Clock::now() + 100ms));
  const JobSnapshot s = *engine.snapshot(id);
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.sent.kind, platform::ResultKind::Stopped);
  EXPECT_EQ(link.sends, 0);
}

// Released jobs are forgotten once they end; the destructor stops and joins what is left, even
// a job held in a send.
TEST(UploadEngine, ReleaseForgetsAndTheDestructorStopsWhatIsLeft) {
  const render::FrameStore store = sequence();
  HeldLink link{HeldLink::Where::Send, 0};
  const auto start = Clock::now();
  {
    UploadEngine engine;
    const JobId id = engine.startUpload(link.board(), prepared(store));
    while (!link.entered && Clock::now() - start < 10s) std::this_thread::sleep_for(1ms);
    const auto told = Clock::now();
    engine.release(id);
    EXPECT_LT(Clock::now() - told, 20ms);
    ASSERT_TRUE(engine.waitEnded(id, told + 100ms));
    EXPECT_FALSE(engine.snapshot(id)) << "forgotten once ended";

    HeldLink second{HeldLink::Where::Send, 0};
    engine.startUpload(second.board(), prepared(store));
    while (!second.entered && Clock::now() - start < 10s) std::this_thread::sleep_for(1ms);
  }
  EXPECT_LT(Clock::now() - start, 10s);
}

}  // namespace
}  // namespace nelvik::device

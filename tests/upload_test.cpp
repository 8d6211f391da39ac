// The upload driven tick by tick against a link that records every send: what the board
// receives, in which tick, and what the status line and progress bar show.
#include "device/upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "fake_link.h"
#include "platform/port_lock.h"
#include "resources/upload_texts.h"

namespace nelvik::device {
namespace {

using render::Frame;
using resources::streamCutMessage;
using resources::uploadFailureText;

// Shows the upload as the desktop program does: the status line's texts, and a message for a
// lost header and after a failure.
struct RecordingView : UploadView {
  std::vector<std::string> statuses;  // every status set, in order
  std::vector<int> ranges;            // every range set, in order
  std::vector<std::string> messages;
  std::vector<MemoryBudget> cuts;  // every showStreamCut, with the status at that moment
  std::vector<std::string> statusAtCut;
  std::vector<UploadOutcome> outcomes;  // every finished(), in order
  std::vector<std::size_t> messagesAtFinish;
  int max = 0;
  int position = 0;
  std::function<void()> duringMessage;

  void showStatus(UploadStatus status) override {
    statuses.push_back(resources::uploadStatusText(status));
  }
  void setProgressRange(int max) override {
    ranges.push_back(max);
    this->max = max;
    position = 0;
  }
  void stepProgress() override {
    ++position;
    EXPECT_LE(position, max) << "a step past the bar's end";
  }
  void showMessage(const std::string& text) {
    messages.push_back(text);
    if (duringMessage) duringMessage();
  }
  void headerLost(const platform::Result& header) override {
    showMessage(resources::sendFailureText(header.kind));
  }
  void finished(const UploadOutcome& outcome) override {
    outcomes.push_back(outcome);
    messagesAtFinish.push_back(messages.size());
    if (outcome.failed()) showMessage(uploadFailureText(outcome));
  }
  void showStreamCut(const MemoryBudget& budget) override {
    cuts.push_back(budget);
    statusAtCut.push_back(status());
  }
  std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }
};

Frame lit(std::uint32_t id) {
  Frame frame{};
  frame[0] = id;
  frame[1] = 0x800;
  return frame;
}

// One upload dialog: the compiled sequence, the stream, the generator, the fake port and the
// view, and the machine.
struct Dialog {
  render::FrameStore store;
  StreamImage stream;
  render::Random rng;
  testing::FakeLink fake;
  Link link = fake.link();
  RecordingView view;
  UploadContext context{store, stream, rng, link, view};
  Upload upload;

  explicit Dialog(std::vector<Frame> frames) {
    store.sequence = std::move(frames);
    store.frameCount = static_cast<std::uint32_t>(store.sequence.size() - 1);
  }
  void press() { device::press(upload, context); }
  void tick() { device::tick(upload, context); }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
  }
  // Code byte of a 30-byte packet, or -1 for a 256-byte block.
  int kindOf(std::size_t send) const {
    const auto& bytes = fake.sent.at(send);
    return bytes.size() == 30 ? bytes[18] : -1;
  }
  // The StreamImage block that send number `send` should carry.
  std::vector<std::uint8_t> block(std::size_t index) const {
    const auto first = stream.bytes.begin() + index * kBlockBytes;
    return std::vector<std::uint8_t>(first, first + kBlockBytes);
  }
};

// Two lit single frames and a dark one: 388 bytes of records, size 512 (m = 2).
std::vector<Frame> twoBlockStream() {
  return {lit(1), lit(2), Frame{}};
}

TEST(Upload, WholeUploadTickByTick) {
  Dialog d(twoBlockStream());
  d.press();
  EXPECT_EQ(d.upload.phase, UploadPhase::Erasing);
  ASSERT_EQ(d.fake.sent.size(), 1u);
  EXPECT_EQ(d.kindOf(0), 5);
  EXPECT_EQ(d.view.status(), "Kustutan m\xE4lu");
  EXPECT_EQ(d.view.ranges, (std::vector<int>{500}));

  d.ticks(489);
  EXPECT_EQ(d.view.status(), "Kustutan m\xE4lu");
  d.tick();  // 490: the status line empties
  EXPECT_EQ(d.view.status(), "");
  d.ticks(9);  // 499
  EXPECT_EQ(d.fake.sent.size(), 1u);
  EXPECT_EQ(d.view.position, 499);

  d.tick();  // 500: header, block 0 and block 1 in one tick
  EXPECT_EQ(d.upload.phase, UploadPhase::Sending);
  EXPECT_EQ(d.view.status(), "Salvestan videovoo");
  // The bar counts the blocks this stream sends: 0..3 of a 512-byte stream.
  EXPECT_EQ(d.view.ranges, (std::vector<int>{500, 4}));
  ASSERT_EQ(d.fake.sent.size(), 4u);
  EXPECT_EQ(d.kindOf(1), 4);
  EXPECT_EQ(d.stream.size, 512u);
  EXPECT_EQ(d.fake.sent[2], d.block(0));
  EXPECT_EQ(d.fake.sent[3], d.block(1));
  EXPECT_EQ(d.upload.lastBlock, 1u);
  EXPECT_EQ(d.view.position, 2);
  EXPECT_TRUE(d.view.outcomes.empty());

  d.tick();  // block 2
  EXPECT_EQ(d.upload.phase, UploadPhase::Sending);
  d.tick();  // block 3 = m + 1, the last
  ASSERT_EQ(d.fake.sent.size(), 6u);
  EXPECT_EQ(d.fake.sent[4], d.block(2));
  EXPECT_EQ(d.fake.sent[5], d.block(3));
  EXPECT_EQ(d.upload.phase, UploadPhase::Idle);
  EXPECT_EQ(d.view.status(), "Valmis");
  EXPECT_EQ(d.view.position, 4);  // the bar is full at "Valmis"
  EXPECT_TRUE(d.view.messages.empty());
  ASSERT_EQ(d.view.outcomes.size(), 1u);
  EXPECT_EQ(d.view.outcomes[0].end, UploadEnd::Done);
  EXPECT_EQ(d.upload.outcome.end, UploadEnd::Done);
  EXPECT_EQ(d.upload.outcome.blocksSent, 4u);
  EXPECT_EQ(d.upload.outcome.blocksToSend, 4u);
  EXPECT_TRUE(d.upload.outcome.header.ok());

  d.ticks(50);
  EXPECT_EQ(d.fake.sent.size(), 6u);
}

// A link that sees less than was sent (a network server): the count and the bar follow what it
// saw arrive, never the sends; a finish that could not confirm the last bytes ends "sent, not
// confirmed", neither "Valmis" nor a failure; a close the link's check sees between sends ends
// the upload at once, in the erase pause as well as while sending.
TEST(Upload, CountsWhatTheLinkSawArrive) {
  {
    Dialog d(twoBlockStream());
    std::uint64_t arrived = 0;
    d.link.arrived = [&arrived] { return arrived; };
    d.link.finish = [] {
      return platform::Result{platform::ResultKind::Ok, "", platform::NetCause::Unconfirmed};
    };
    d.press();
    d.ticks(500);  // the header, blocks 0 and 1 sent; the link has seen the erase arrive
    arrived = 1;
    d.tick();  // block 2
    EXPECT_EQ(d.upload.outcome.blocksHanded, 3u);
    EXPECT_EQ(d.upload.outcome.blocksSent, 0u);
    EXPECT_EQ(d.view.position, 0) << "the bar ran ahead of the board";
    arrived = 4;  // erase, header, blocks 0 and 1
    d.tick();     // block 3, the last, and the finish
    EXPECT_EQ(d.upload.outcome.blocksSent, 2u);
    EXPECT_EQ(d.view.position, 2);
    EXPECT_EQ(d.upload.outcome.end, UploadEnd::Sent);
    EXPECT_FALSE(d.upload.outcome.failed());
    EXPECT_EQ(d.view.status(), "Saadetud, kinnitamata");
    EXPECT_TRUE(d.view.messages.empty());
  }
  const platform::Result closed{platform::ResultKind::SendFailed, "", platform::NetCause::Closed};
  struct Case {
    int ticks;  // before the close
    UploadEnd end;
    std::uint32_t blocksSent;
  } cases[] = {{100, UploadEnd::EraseFailed, 0}, {500, UploadEnd::BlockFailed, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    Dialog d(twoBlockStream());
    platform::Result seen;
    d.link.arrived = [] { return std::uint64_t{3}; };  // erase, header, block 0
    d.link.check = [&seen] { return seen; };
    d.press();
    d.ticks(c.ticks);
    const std::size_t sends = d.fake.sent.size();
    seen = closed;
    d.tick();
    EXPECT_EQ(d.fake.sent.size(), sends) << "nothing more after the close";
    EXPECT_EQ(d.upload.outcome.end, c.end);
    EXPECT_EQ(d.upload.outcome.result.cause, platform::NetCause::Closed);
    EXPECT_EQ(d.upload.outcome.blocksSent, c.blocksSent);
    EXPECT_EQ(d.view.messages.size(), 1u);
  }
}

// Whichever send fails, the upload stops there, says so once, and its outcome names the step,
// the system's detail and the blocks that went. A header lost to the same failure as block 0 (a
// board switched off during the erase pause) is not a second message; a header lost alone is
// told, and the blocks still go.
TEST(Upload, FailedSendEndsTheUploadWithItsOutcome) {
  struct Case {
    const char* name;
    std::set<std::size_t> failing;  // 0 erase, 1 header, 2 block 0, 3 block 1, 4 block 2
    std::size_t sends;              // sends made in all
    const char* status;             // the status line afterwards (set by the machine)
    UploadEnd end;
    std::uint32_t blocksSent;
    bool headerLost;
  } cases[] = {
      {"erase", {0}, 1, "Kustutan m\xE4lu", UploadEnd::EraseFailed, 0, false},
      {"block 0", {2}, 3, "Salvestan videovoo", UploadEnd::BlockFailed, 0, false},
      {"block 1", {3}, 4, "Salvestan videovoo", UploadEnd::BlockFailed, 1, false},
      {"block 2", {4}, 5, "Salvestan videovoo", UploadEnd::BlockFailed, 2, false},
      {"header and block 0", {1, 2}, 3, "Salvestan videovoo", UploadEnd::BlockFailed, 0, true},
      {"header alone", {1}, 6, "Valmis", UploadEnd::Done, 4, true},
  };
  for (const Case& c : cases) {
    Dialog d(twoBlockStream());
    d.fake.failing = c.failing;
    d.press();
    d.ticks(1000);
    EXPECT_EQ(d.fake.sent.size(), c.sends) << c.name;
    EXPECT_EQ(d.upload.phase, UploadPhase::Idle) << c.name;
    EXPECT_EQ(d.view.status(), c.status) << c.name;
    EXPECT_EQ(d.view.messages, (std::vector<std::string>{testing::kPortMissingMessage})) << c.name;
    const UploadOutcome& o = d.upload.outcome;
    if (o.failed()) {
      EXPECT_EQ(d.upload.eraseTicks, 0u) << c.name;
      EXPECT_EQ(d.upload.lastBlock, 0u) << c.name;
    }
    EXPECT_EQ(o.end, c.end) << c.name;
    EXPECT_EQ(o.blocksSent, c.blocksSent) << c.name;
    EXPECT_EQ(!o.header.ok(), c.headerLost) << c.name;
    if (o.failed()) {
      EXPECT_EQ(o.result.kind, platform::ResultKind::PortUnavailable) << c.name;
      EXPECT_EQ(o.result.detail, "fake port") << c.name;
      EXPECT_EQ(uploadFailureText(o), testing::kPortMissingMessage) << c.name;
      // The view hears of the end once, before the message box opens.
      ASSERT_EQ(d.view.outcomes.size(), 1u) << c.name;
      EXPECT_EQ(d.view.messagesAtFinish[0], 0u) << c.name;
    }
  }
}

TEST(Upload, PressDuringSendingStartsOver) {
  Dialog d(twoBlockStream());
  d.press();
  d.ticks(501);  // header, blocks 0, 1, 2
  ASSERT_EQ(d.fake.sent.size(), 5u);
  d.press();
  EXPECT_EQ(d.upload.phase, UploadPhase::Erasing);
  EXPECT_EQ(d.upload.eraseTicks, 0u);
  EXPECT_EQ(d.kindOf(5), 5);
  EXPECT_EQ(d.view.ranges.back(), 500);
  EXPECT_EQ(d.view.position, 0);
  EXPECT_EQ(d.view.status(), "Kustutan m\xE4lu");
  // The fresh erase packet draws new fillers.
  EXPECT_NE(std::vector<std::uint8_t>(d.fake.sent[0].begin() + 20, d.fake.sent[0].end()),
            std::vector<std::uint8_t>(d.fake.sent[5].begin() + 20, d.fake.sent[5].end()));
  d.ticks(499);
  EXPECT_EQ(d.fake.sent.size(), 6u);
  d.ticks(3);
  ASSERT_EQ(d.fake.sent.size(), 11u);  // header, blocks 0..3
  EXPECT_EQ(d.kindOf(6), 4);
  EXPECT_EQ(d.fake.sent[7], d.block(0));
  EXPECT_EQ(d.fake.sent[10], d.block(3));
  EXPECT_EQ(d.view.status(), "Valmis");
}

TEST(Upload, LargestStreamSendsBlocks0To1008) {
  std::vector<Frame> frames;
  for (std::uint32_t i = 0; i < 6000; ++i) frames.push_back(lit(i + 1));
  Dialog d(std::move(frames));
  d.store.frameCount = 6000;
  d.press();
  d.ticks(500 + 1007);
  ASSERT_EQ(d.stream.size, 1008u * 256u);
  ASSERT_EQ(d.fake.sent.size(), 2u + 1009u);
  for (std::size_t k = 0; k <= 1008; ++k) ASSERT_EQ(d.fake.sent[2 + k], d.block(k)) << k;
  EXPECT_EQ(d.upload.phase, UploadPhase::Idle);
  EXPECT_EQ(d.view.status(), "Valmis");
  EXPECT_EQ(d.view.ranges.back(), 1009);
  EXPECT_EQ(d.view.position, 1009);
  d.ticks(10);
  EXPECT_EQ(d.fake.sent.size(), 2u + 1009u);
}

TEST(Upload, EmptyScriptSendsTheStreamImageAsItIs) {
  // A fresh run: size 0, so blocks 0 and 1, all zero, without a header.
  Dialog d({Frame{}});
  ASSERT_EQ(d.store.frameCount, 0u);
  d.store.frameCount = 1;
  d.store.sequence.push_back(Frame{});
  d.press();
  d.ticks(500);
  ASSERT_EQ(d.fake.sent.size(), 3u);
  EXPECT_EQ(d.kindOf(0), 5);
  EXPECT_EQ(d.fake.sent[1], std::vector<std::uint8_t>(256, 0));
  EXPECT_EQ(d.fake.sent[2], std::vector<std::uint8_t>(256, 0));
  EXPECT_EQ(d.view.status(), "Valmis");

  // After an earlier stream of 512 bytes the same script re-sends blocks 0..3 of it.
  Dialog again({Frame{}, Frame{}});
  again.stream.size = 512;
  again.stream.bytes[700] = 0x33;
  again.press();
  again.ticks(502);
  ASSERT_EQ(again.fake.sent.size(), 5u);
  EXPECT_EQ(again.fake.sent[3], again.block(2));
  EXPECT_EQ(again.fake.sent[3][700 - 512], 0x33);
}

TEST(Upload, TicksAndPressesDuringASendDoNothing) {
  Dialog d(twoBlockStream());
  std::size_t nestedCalls = 0;
  bool nested = false;
  d.fake.duringSend = [&](std::size_t) {
    // The message loop of a send delivers more ticks and even a press (one level deep, so a
    // machine that lets them through fails here instead of recursing without end).
    if (nested) return;
    nested = true;
    const std::size_t before = d.fake.sent.size();
    const auto phase = d.upload.phase;
    const auto erased = d.upload.eraseTicks;
    const auto block = d.upload.lastBlock;
    d.tick();
    d.tick();
    d.press();
    ++nestedCalls;
    nested = false;
    EXPECT_EQ(d.fake.sent.size(), before);
    EXPECT_EQ(d.upload.phase, phase);
    EXPECT_EQ(d.upload.eraseTicks, erased);
    EXPECT_EQ(d.upload.lastBlock, block);
  };
  d.press();
  d.ticks(502);
  EXPECT_EQ(d.fake.sent.size(), 6u);
  EXPECT_EQ(nestedCalls, 6u);
  EXPECT_EQ(d.view.status(), "Valmis");
  EXPECT_FALSE(d.upload.busy);
}

TEST(Upload, TicksWhileAFailureMessageIsOpenSendNothing) {
  Dialog d(twoBlockStream());
  d.fake.failing = {3};
  d.view.duringMessage = [&] { d.ticks(100); };
  d.press();
  d.ticks(600);
  EXPECT_EQ(d.fake.sent.size(), 4u);
  EXPECT_EQ(d.view.messages.size(), 1u);
  EXPECT_EQ(d.upload.phase, UploadPhase::Idle);
}

// The port is held from the press to the end of the upload, however it ends: a second lock of
// the same device meanwhile is refused, and afterwards it is free again.
TEST(Upload, HoldsThePortFromTheEraseToTheLastBlock) {
  const std::string device = ::testing::TempDir() + "nelvik_upload_lock_port";
  std::ofstream(device).put('\0');
  const auto busy = [&] {
    platform::PortLock probe;
    return platform::lockPort(device, probe).kind == platform::ResultKind::PortUnavailable;
  };
  struct Case {
    const char* name;
    std::set<std::size_t> failing;
    int ticks;   // after the press
    bool reset;  // the dialog closes
    bool heldAfterwards;
  } cases[] = {
      {"to Valmis", {}, 502, false, false},       {"failed erase", {0}, 0, false, false},
      {"failed block 1", {3}, 500, false, false}, {"closed while erasing", {}, 100, true, false},
      {"still sending", {}, 501, false, true},
  };
  for (const Case& c : cases) {
    Dialog d(twoBlockStream());
    d.link.claim = [&] { return claimDevice(device); };
    d.fake.failing = c.failing;
    bool heldDuringSends = true;
    d.fake.duringSend = [&](std::size_t) { heldDuringSends = heldDuringSends && busy(); };
    d.press();
    d.ticks(c.ticks);
    if (c.reset) resetUpload(d.upload);
    EXPECT_TRUE(heldDuringSends) << c.name;
    EXPECT_EQ(busy(), c.heldAfterwards) << c.name;
  }
  std::filesystem::remove(device);
}

// Another upload holds the port: the press shows the port message and sends nothing, and
// nothing says that an erase began.
TEST(Upload, APortHeldByAnotherSendsNothing) {
  const std::string device = ::testing::TempDir() + "nelvik_upload_held_port";
  std::ofstream(device).put('\0');
  platform::PortLock other;
  const platform::Result taken = platform::lockPort(device, other);
  ASSERT_TRUE(taken.ok()) << taken.detail;
  Dialog d(twoBlockStream());
  d.link.claim = [&] { return claimDevice(device); };
  d.press();
  d.ticks(600);
  EXPECT_TRUE(d.fake.sent.empty());
  EXPECT_EQ(d.view.messages, (std::vector<std::string>{testing::kPortMissingMessage}));
  EXPECT_EQ(d.upload.phase, UploadPhase::Idle);
  EXPECT_TRUE(d.view.statuses.empty());
  EXPECT_TRUE(d.view.ranges.empty());
  EXPECT_EQ(d.upload.outcome.end, UploadEnd::PortRefused);
  EXPECT_NE(d.upload.outcome.result.detail.find(device), std::string::npos)
      << d.upload.outcome.result.detail;
  std::filesystem::remove(device);
}

// The board is told what did not fit only after "Valmis", and only when something was cut.
TEST(Upload, TellsAfterValmisWhenTheStreamWasCut) {
  for (const std::uint32_t singles : {1336u, 1337u}) {
    std::vector<Frame> frames;
    for (std::uint32_t i = 0; i < singles; ++i) frames.push_back(lit(i + 1));
    Dialog d(std::move(frames));
    d.press();
    d.ticks(500 + 1007);
    ASSERT_EQ(d.view.status(), "Valmis") << singles;
    if (singles == 1336) {
      EXPECT_TRUE(d.view.cuts.empty());
      continue;
    }
    ASSERT_EQ(d.view.cuts.size(), 1u);
    EXPECT_EQ(d.view.statusAtCut[0], "Valmis");
    EXPECT_EQ(d.view.cuts[0].frames, 1337u);
    EXPECT_EQ(d.view.cuts[0].framesKept, 1336u);
    EXPECT_EQ(streamCutMessage(d.view.cuts[0]),
              "Videovoog ei mahtunud nelviku m\xE4llu! Nelviksse salvestati 1336 kaadrit "
              "1337-st (66,8 sekundit 66,9-st).");
  }
}

TEST(Upload, ResetReturnsToIdle) {
  Dialog d(twoBlockStream());
  d.press();
  d.ticks(10);
  resetUpload(d.upload);
  EXPECT_EQ(d.upload.phase, UploadPhase::Idle);
  EXPECT_EQ(d.upload.eraseTicks, 0u);
  EXPECT_EQ(d.upload.lastBlock, 0u);
  d.ticks(600);
  EXPECT_EQ(d.fake.sent.size(), 1u);
}

}  // namespace
}  // namespace nelvik::device

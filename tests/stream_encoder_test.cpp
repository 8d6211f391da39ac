// The stream encoder: runs, records, the size rule, the cut at the board's memory, the header
// packet and the random kinds, checked against streams worked out by hand.
#include "device/stream_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device/stream_decoder.h"
#include "fake_link.h"

namespace nelvik::device {
namespace {

using Bytes = std::vector<int>;
using render::Frame;

// A store whose sequence holds `frames` as slots 0..n-1 and frameCount n-1 (the last slot is
// the closing frame of the last command).
render::FrameStore storeOf(const std::vector<Frame>& frames) {
  render::FrameStore store;
  store.sequence = frames;
  store.frameCount = static_cast<std::uint32_t>(frames.size() - 1);
  return store;
}

// A lit frame told apart by `id` in column 0, with a pattern in the other board columns.
Frame lit(std::uint32_t id) {
  Frame frame{};
  frame[0] = id;
  for (int c = 1; c < render::kBoardColumns; ++c) frame[c] = static_cast<std::uint32_t>(c * 0x51);
  return frame;
}

// The 192 column bytes of a frame as the board reads them: bits 8..15, then bits 0..7.
Bytes columnBytes(const Frame& frame) {
  Bytes bytes;
  for (int c = 0; c < render::kBoardColumns; ++c) {
    bytes.push_back(static_cast<int>((frame[c] >> 8) & 0xFF));
    bytes.push_back(static_cast<int>(frame[c] & 0xFF));
  }
  return bytes;
}

Bytes head(const StreamImage& stream, std::size_t n) {
  return Bytes(stream.bytes.begin(), stream.bytes.begin() + n);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Encoded {
  EncodeResult result;
  StreamImage stream;
  testing::FakeLink fake;
  render::Random rng;
};

std::unique_ptr<Encoded> encodeFrames(const std::vector<Frame>& frames) {
  auto e = std::make_unique<Encoded>();
  const render::FrameStore store = storeOf(frames);
  e->result = encode(store, e->stream, e->rng, e->fake.link());
  return e;
}

TEST(StreamEncoder, NothingToEncodeLeavesEverythingAsItWas) {
  for (std::uint32_t frameCount : {0u, 1u}) {
    render::FrameStore store;
    store.sequence.assign(3, lit(1));
    store.frameCount = frameCount;
    StreamImage stream;
    stream.bytes.fill(0x77);
    stream.size = 1234;
    render::Random rng;
    testing::FakeLink fake;
    const EncodeResult result = encode(store, stream, rng, fake.link());
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.header.has_value());
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_EQ(stream.size, 1234u);
    EXPECT_TRUE(
        std::all_of(stream.bytes.begin(), stream.bytes.end(), [](auto b) { return b == 0x77; }));
    EXPECT_EQ(rng.state, 1u);
  }
}

TEST(StreamEncoder, DarkFramesMakeOneDarkRecordAndTheHeaderCarriesTheSize) {
  auto e = encodeFrames({Frame{}, Frame{}, Frame{}});
  ASSERT_TRUE(e->result.ok);
  EXPECT_EQ(head(e->stream, 4), (Bytes{0x01, 0x03, 0x00, 0x00}));
  EXPECT_EQ(e->stream.size, 256u);
  ASSERT_EQ(e->fake.sent.size(), 1u);
  const auto& header = e->fake.sent[0];
  ASSERT_EQ(header.size(), 30u);
  EXPECT_EQ(Bytes(header.begin() + 18, header.begin() + 24),
            (Bytes{0x04, 0x04, 0x00, 0x01, 0x00, 0x00}));
  // No kind was drawn, so the six fillers are the first six draws.
  render::Random expected;
  for (std::size_t i = 24; i < 30; ++i) EXPECT_EQ(header[i], expected.next() % 255) << i;
  ASSERT_TRUE(e->result.header.has_value());
  EXPECT_TRUE(e->result.header->ok());
}

TEST(StreamEncoder, RunsLongerThan254CountTheFillingFrameTwice) {
  {
    auto e = encodeFrames(std::vector<Frame>(300, lit(9)));  // slots 0..299, frameCount 299
    const Bytes cols = columnBytes(lit(9));
    EXPECT_EQ(head(e->stream, 388 + 2), concat({{2, 255}, cols, {2, 46}, cols, {0, 0}}));
    EXPECT_EQ(e->stream.size, 512u);
  }
  {
    auto e = encodeFrames(std::vector<Frame>(600, Frame{}));
    EXPECT_EQ(head(e->stream, 8), (Bytes{1, 255, 1, 255, 1, 92, 0, 0}));  // 600 + 2 = 255+255+92
    EXPECT_EQ(e->stream.size, 256u);
  }
  {
    auto e = encodeFrames(std::vector<Frame>(254, Frame{}));  // 254 frames fit one run
    EXPECT_EQ(head(e->stream, 3), (Bytes{1, 254, 0}));
  }
  {
    auto e = encodeFrames(std::vector<Frame>(255, Frame{}));  // the 255th opens a run of 1
    EXPECT_EQ(head(e->stream, 5), (Bytes{1, 255, 1, 1, 0}));
  }
  {
    auto e = encodeFrames(std::vector<Frame>(256, Frame{}));  // 256 frames: 255, then 2
    EXPECT_EQ(head(e->stream, 5), (Bytes{1, 255, 1, 2, 0}));
  }
}

TEST(StreamEncoder, LitSingleFramesGetRandomKindsInRunOrder) {
  Frame a = lit(1);
  a[5] = 0x0001F0A5;  // bits above 15 are not sent; bits 12..15 are
  const Frame b = lit(2);
  auto e = encodeFrames({a, b, Frame{}});
  render::Random expected;
  const int kindA = static_cast<int>(expected.next() % 157 + 98);
  const int kindB = static_cast<int>(expected.next() % 157 + 98);
  EXPECT_EQ(head(e->stream, 193 + 193 + 2 + 1),
            concat({{kindA}, columnBytes(a), {kindB}, columnBytes(b), {1, 1, 0}}));
  EXPECT_EQ(e->stream.bytes[1 + 10], 0xF0);
  EXPECT_EQ(e->stream.bytes[1 + 11], 0xA5);
  for (int kind : {kindA, kindB}) {
    EXPECT_GE(kind, 98);
    EXPECT_LE(kind, 254);
  }
  // The header fillers come after the kind draws.
  const auto& header = e->fake.sent.at(0);
  EXPECT_EQ(header[24], expected.next() % 255);
}

TEST(StreamEncoder, OnlyTheBoardColumnsTakePartAsWholeWords) {
  Frame a = lit(3);
  Frame b = a;
  b[96] = 1;
  Frame c = a;
  c[255] = 0xFFFF;
  auto same = encodeFrames({a, b, c});
  EXPECT_EQ(head(same->stream, 2), (Bytes{2, 3}));
  EXPECT_EQ(same->result.runCount, 1u);

  // Margin columns do not make a frame lit either.
  Frame marginOnly{};
  marginOnly[200] = 0xFFF;
  auto dark = encodeFrames({Frame{}, marginOnly, Frame{}});
  EXPECT_EQ(head(dark->stream, 3), (Bytes{1, 3, 0}));

  // A difference in bits 16..31 (never sent) still separates frames, and makes a frame lit.
  Frame high = a;
  high[7] |= 0x10000;
  auto split = encodeFrames({a, a, high});
  EXPECT_EQ(split->result.runCount, 2u);
  EXPECT_EQ(split->stream.bytes[0], 2);
  EXPECT_EQ(split->stream.bytes[1], 2);
}

// 17 lit runs of 2 frames (194 bytes each) and 15 single dark frames between them end at
// p = 3298 + 30 = 3328 = 13 blocks exactly, which gains a whole further block.
TEST(StreamEncoder, RecordsEndingOnABlockBoundaryGainAWholeBlock) {
  std::vector<Frame> frames;
  for (std::uint32_t i = 0; i < 17; ++i) {
    frames.push_back(lit(i + 1));
    frames.push_back(lit(i + 1));
    if (i < 15) frames.push_back(Frame{});
  }
  auto e = encodeFrames(frames);
  EXPECT_EQ(e->result.recordBytes, 3328u);
  EXPECT_EQ(e->stream.size, 3584u);

  frames.pop_back();  // the last run becomes a single frame: p = 3327, still 13 blocks
  auto shorter = encodeFrames(frames);
  EXPECT_EQ(shorter->result.recordBytes, 3327u);
  EXPECT_EQ(shorter->stream.size, 3328u);
}

TEST(StreamEncoder, LongStreamsAreCutAtTheBoardsMemory) {
  std::vector<Frame> frames;
  for (std::uint32_t i = 0; i < 6000; ++i) frames.push_back(lit(i + 1));
  frames.push_back(lit(99999));  // beyond slot 5999: never read
  render::FrameStore store = storeOf(frames);
  store.frameCount = 6000;
  StreamImage stream;
  render::Random rng;
  testing::FakeLink fake;
  const EncodeResult result = encode(store, stream, rng, fake.link());
  EXPECT_EQ(result.runCount, 1336u);
  EXPECT_EQ(result.recordBytes, 1336u * 193u);
  EXPECT_EQ(stream.size, 1008u * 256u);
  // Every lit single frame draws its kind, written or not: 6000 draws, then the fillers.
  render::Random expected;
  for (int i = 0; i < 1336; ++i)
    ASSERT_EQ(stream.bytes[std::size_t(i) * 193], expected.next() % 157 + 98) << i;
  for (int i = 1336; i < 6000; ++i) expected.next();
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(Bytes(fake.sent[0].begin() + 20, fake.sent[0].begin() + 24),
            (Bytes{0x00, 0xF0, 0x03, 0x00}));
  for (std::size_t i = 24; i < 30; ++i) EXPECT_EQ(fake.sent[0][i], expected.next() % 255) << i;
  EXPECT_EQ(rng.state, expected.state);
  // The last record is the frame of slot 1335.
  EXPECT_EQ(Bytes(stream.bytes.begin() + 1335 * 193 + 1, stream.bytes.begin() + 1336 * 193),
            columnBytes(lit(1336)));
}

// The frames the board's memory holds, counted from the encoder's own runs, agree with what the
// board decodes from the records; memoryBudget finds the same without drawing or sending.
// 1336 single frames end at p = 257848, the last record that may begin.
TEST(StreamEncoder, MemoryBudgetCountsTheFramesKeptAndCut) {
  struct Case {
    const char* name;
    std::uint32_t singles;  // lit frames that all differ
    std::uint32_t equal;    // then this many equal lit frames (0: none)
    std::uint32_t dark;     // then this many dark frames
    std::uint32_t frames, kept;
  } cases[] = {
      {"just under the limit", 1336, 0, 0, 1336, 1336},
      {"just over the limit", 1337, 0, 0, 1337, 1336},
      // The run of 255 fits; its last frame also opens the dropped run of 46.
      {"a run across the limit", 1335, 300, 0, 1635, 1590},
      {"dark frames past the limit", 1336, 0, 50, 1386, 1336},
      {"short", 3, 10, 4, 17, 17},
  };
  for (const Case& c : cases) {
    std::vector<Frame> frames;
    for (std::uint32_t i = 0; i < c.singles; ++i) frames.push_back(lit(i + 1));
    for (std::uint32_t i = 0; i < c.equal; ++i) frames.push_back(lit(0xABC));
    for (std::uint32_t i = 0; i < c.dark; ++i) frames.push_back(Frame{});
    const render::FrameStore store = storeOf(frames);
    const MemoryBudget before = memoryBudget(store);
    const auto e = encodeFrames(frames);
    const MemoryBudget& b = e->result.budget;
    EXPECT_EQ(b.frames, c.frames) << c.name;
    EXPECT_EQ(b.framesKept, c.kept) << c.name;
    EXPECT_EQ(b.cut(), c.kept < c.frames) << c.name;
    EXPECT_EQ(before.frames, b.frames) << c.name;
    EXPECT_EQ(before.framesKept, b.framesKept) << c.name;
    const DecodedStream decoded = decodeRecords(std::span(e->stream.bytes).first(e->stream.size));
    EXPECT_EQ(sequenceSlots(decoded), b.framesKept) << c.name;
  }
}

TEST(StreamEncoder, BytesOfAnEarlierLongerStreamAreCleared) {
  std::vector<Frame> frames;
  for (std::uint32_t i = 0; i < 40; ++i) frames.push_back(lit(i + 1));
  render::FrameStore store = storeOf(frames);
  StreamImage stream;
  render::Random rng;
  testing::FakeLink fake;
  encode(store, stream, rng, fake.link());
  ASSERT_EQ(stream.size, 7936u);  // 40 * 193 = 7720
  stream.bytes[299999] = 0x5A;    // anything past the records, even at the very end

  store = storeOf({lit(1), Frame{}, Frame{}});
  const EncodeResult result = encode(store, stream, rng, fake.link());
  ASSERT_EQ(result.recordBytes, 195u);
  EXPECT_EQ(stream.size, 256u);
  EXPECT_TRUE(
      std::all_of(stream.bytes.begin() + 195, stream.bytes.end(), [](auto b) { return b == 0; }));
}

TEST(StreamEncoder, FailedHeaderSendIsReportedButTheEncodeSucceeds) {
  render::FrameStore store = storeOf({lit(1), lit(1), lit(1)});
  StreamImage stream;
  render::Random rng;
  testing::FakeLink fake;
  fake.failing = {0};
  const EncodeResult result = encode(store, stream, rng, fake.link());
  EXPECT_TRUE(result.ok);
  ASSERT_TRUE(result.header.has_value());
  EXPECT_FALSE(result.header->ok());
  EXPECT_EQ(result.header->kind, platform::ResultKind::PortUnavailable);
  EXPECT_EQ(stream.size, 256u);
}

TEST(StreamEncoder, WorksOnAnAllocatedStore) {
  render::FrameStore store;
  ASSERT_TRUE(render::allocate(store));
  store.sequence[0] = lit(5);
  store.sequence[1] = lit(5);
  store.frameCount = 2;  // slots 0..2; slot 2 stays dark
  StreamImage stream;
  render::Random rng;
  testing::FakeLink fake;
  encode(store, stream, rng, fake.link());
  EXPECT_EQ(
      concat({head(stream, 2), Bytes(stream.bytes.begin() + 194, stream.bytes.begin() + 197)}),
      (Bytes{2, 2, 1, 1, 0}));
}

}  // namespace
}  // namespace nelvik::device

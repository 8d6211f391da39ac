// The board's side of the link: streams made by the encoder decode back to the frames they came
// from, and the packet scanner survives garbage, cut packets and uploads that stop halfway.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "device/command_packet.h"
#include "device/stream_decoder.h"
#include "device/stream_encoder.h"
#include "device/upload.h"
#include "fake_link.h"

namespace nelvik::device {
namespace {

using render::Frame;

// A frame with one pattern: column c gets `seed` mixed with c, over rows 0..15.
Frame litFrame(std::uint32_t seed) {
  Frame f{};
  for (int c = 0; c < render::kBoardColumns; ++c)
    f[c] = ((seed * 2654435761u + static_cast<std::uint32_t>(c) * 40503u) >> 7) & 0xFFFFu;
  f[0] |= 1u;  // never dark
  return f;
}

struct Encoded {
  StreamImage stream;
  std::vector<std::uint8_t> header;
};

// A frame store whose sequence slots 0..frames.size()-1 are `frames` (frameCount = size - 1,
// since slot frameCount holds the closing frame and is encoded too).
std::unique_ptr<render::FrameStore> storeOf(const std::vector<Frame>& frames) {
  auto store = std::make_unique<render::FrameStore>();
  store->sequence.assign(frames.begin(), frames.end());
  store->sequence.resize(render::kStoreFrames);
  store->frameCount = static_cast<std::uint32_t>(frames.size() - 1);
  return store;
}

std::unique_ptr<Encoded> encodeFrames(const std::vector<Frame>& frames) {
  auto store = storeOf(frames);
  auto out = std::make_unique<Encoded>();
  testing::FakeLink fake;
  render::Random rng;
  const EncodeResult r = encode(*store, out->stream, rng, fake.link());
  EXPECT_TRUE(r.ok);
  if (!fake.sent.empty()) out->header = fake.sent.front();
  return out;
}

// Every frame a decoded stream stands for, in order, as 96 columns of 16 bits.
std::vector<BoardImage> expand(const DecodedStream& stream) {
  std::vector<BoardImage> frames;
  for (const DecodedRun& run : stream.runs) frames.insert(frames.end(), run.count, run.columns);
  return frames;
}

BoardImage boardImage(const Frame& f) {
  BoardImage image{};
  for (int c = 0; c < render::kBoardColumns; ++c) image[c] = static_cast<std::uint16_t>(f[c]);
  return image;
}

std::vector<BoardImage> boardImages(const std::vector<Frame>& frames) {
  std::vector<BoardImage> images;
  for (const Frame& f : frames) images.push_back(boardImage(f));
  return images;
}

// Sequences without runs as long as 255: the decoded frames are exactly the encoded ones, over
// the 96 board columns and 16 bits (columns 96..255 and bits 16..31 never travel).
TEST(StreamDecoder, EncodedStreamsDecodeToTheirFrames) {
  Frame wide = litFrame(9);
  wide[95] = 0x0F01;  // last board column, rows 0 and 8..11
  wide[96] = 0xFFFF;  // off the board
  wide[5] |= 0xF000;  // bits 12..15 travel as they are
  Frame highBits = litFrame(9);
  highBits[3] |= 0x10000u;  // bit 16: not on the wire

  struct Case {
    const char* name;
    std::vector<Frame> frames;
  } cases[] = {
      {"three dark frames", {Frame{}, Frame{}, Frame{}}},
      {"single lit frames", {litFrame(1), litFrame(2), litFrame(3)}},
      {"dark, lit run, single, dark",
       {Frame{}, Frame{}, litFrame(4), litFrame(4), litFrame(4), litFrame(5), Frame{}}},
      {"edges of the board", {wide, wide, Frame{}, litFrame(6)}},
      {"254 equal frames", std::vector<Frame>(254, litFrame(7))},
  };
  for (const Case& c : cases) {
    const auto encoded = encodeFrames(c.frames);
    const DecodedStream decoded =
        decodeRecords(std::span(encoded->stream.bytes).first(encoded->stream.size));
    EXPECT_FALSE(decoded.cutRecord) << c.name;
    EXPECT_EQ(decoded.frameCount, c.frames.size()) << c.name;
    EXPECT_EQ(expand(decoded), boardImages(c.frames)) << c.name;
  }

  const auto encoded = encodeFrames({highBits, litFrame(9), Frame{}});
  const DecodedStream decoded =
      decodeRecords(std::span(encoded->stream.bytes).first(encoded->stream.size));
  ASSERT_EQ(decoded.runs.size(), 3u);  // different words make two records ...
  EXPECT_EQ(decoded.runs[0].columns, decoded.runs[1].columns);  // ... with the same image
}

// A run that reaches 255 frames is closed and its last frame also opens the next run, so the
// board receives one frame more than the sequence held: 300 equal frames arrive as 255 + 46.
TEST(StreamDecoder, RunOf255IsCountedTwice) {
  const std::vector<Frame> frames(300, litFrame(11));
  const auto encoded = encodeFrames(frames);
  const DecodedStream decoded =
      decodeRecords(std::span(encoded->stream.bytes).first(encoded->stream.size));
  ASSERT_EQ(decoded.runs.size(), 2u);
  EXPECT_EQ(decoded.runs[0].count, 255u);
  EXPECT_EQ(decoded.runs[1].count, 46u);
  EXPECT_EQ(decoded.frameCount, 301u);
  EXPECT_EQ(decoded.runs[0].columns, boardImage(frames[0]));
  EXPECT_EQ(decoded.recordBytes, 2u * 194u);
}

// The board's memory holds 1008 blocks: 6000 frames that all differ are cut after 1336
// single-frame records, and the slots the records stand for say so. Runs of 255 share a frame
// with the run after them and count it once.
TEST(StreamDecoder, SequenceSlotsShowWhatTheLimitCut) {
  std::vector<Frame> frames;
  for (std::uint32_t i = 0; i < 6000; ++i) frames.push_back(litFrame(i + 1));
  auto encoded = encodeFrames(frames);
  EXPECT_EQ(encoded->stream.size, 1008u * 256u);
  DecodedStream decoded =
      decodeRecords(std::span(encoded->stream.bytes).first(encoded->stream.size));
  EXPECT_EQ(decoded.runs.size(), 1336u);
  EXPECT_EQ(sequenceSlots(decoded), 1336u);

  for (std::size_t n : {std::size_t{254}, std::size_t{255}, std::size_t{300}, std::size_t{600}}) {
    std::vector<Frame> equal(n, litFrame(5));
    equal.push_back(Frame{});
    encoded = encodeFrames(equal);
    decoded = decodeRecords(std::span(encoded->stream.bytes).first(encoded->stream.size));
    EXPECT_EQ(sequenceSlots(decoded), n + 1) << n;
  }
}

// Records that do not fit the bytes, the cleared tail after the last record, and every kind
// byte that is not 1 or 2 taking 96 columns.
TEST(StreamDecoder, RecordBoundaries) {
  std::vector<std::uint8_t> bytes = {1, 3, 97};
  bytes.resize(3 + 192, 0x00);
  bytes[5] = 0x0A;  // column 1: bits 8..15 first
  bytes[6] = 0x12;
  bytes.push_back(1);
  bytes.push_back(2);
  bytes.insert(bytes.end(), 20, 0);  // the cleared tail
  DecodedStream d = decodeRecords(bytes);
  ASSERT_EQ(d.runs.size(), 3u);
  EXPECT_EQ(d.runs[0].count, 3u);
  EXPECT_EQ(d.runs[1].count, 1u);
  EXPECT_EQ(d.runs[1].columns[1], 0x0A12);
  EXPECT_EQ(d.runs[1].columns[0], 0);
  EXPECT_EQ(d.runs[2].count, 2u);
  EXPECT_EQ(d.frameCount, 6u);
  EXPECT_EQ(d.recordBytes, 2u + 193u + 2u);
  EXPECT_FALSE(d.cutRecord);

  const std::vector<std::uint8_t> cut = {1, 5, 2, 7, 0xAA};  // a lit run with 1 of 192 bytes
  d = decodeRecords(cut);
  EXPECT_TRUE(d.cutRecord);
  EXPECT_EQ(d.frameCount, 5u);
  EXPECT_EQ(d.recordBytes, 2u);
}

// ---- The board on the line ------------------------------------------------------------------

std::vector<BoardEventKind> kinds(const std::vector<BoardEvent>& events) {
  std::vector<BoardEventKind> k;
  for (const BoardEvent& e : events) k.push_back(e.kind);
  return k;
}

// Feeds `bytes` in pieces of `chunk` bytes, as a line delivers them.
void feedInChunks(BoardDecoder& board, const std::vector<std::uint8_t>& bytes, std::size_t chunk,
                  std::vector<BoardEvent>& events) {
  for (std::size_t i = 0; i < bytes.size(); i += chunk)
    feed(board, std::span(bytes).subspan(i, std::min(chunk, bytes.size() - i)), events);
}

struct NullView : UploadView {
  void showStatus(UploadStatus) override {}
  void setProgressRange(int) override {}
  void stepProgress() override {}
  void headerLost(const platform::Result&) override {}
  void finished(const UploadOutcome&) override {}
};

// A whole upload as the upload machine sends it (erase, 500 ticks, header, blocks 0..m+1),
// preceded by garbage and followed by the three small commands, read by the board in pieces
// of every size: the board names each transfer and rebuilds the frames.
TEST(BoardDecoder, ReadsAWholeUploadAndTheSmallCommands) {
  std::vector<Frame> frames = {Frame{}, litFrame(1), litFrame(1), litFrame(2)};
  frames.insert(frames.end(), 400, litFrame(3));
  auto store = storeOf(frames);
  StreamImage stream;
  render::Random rng;
  testing::FakeLink fake;
  const Link link = fake.link();
  NullView view;
  UploadContext context{*store, stream, rng, link, view};
  Upload upload;
  press(upload, context);
  for (int t = 0; t < 2000 && upload.phase != UploadPhase::Idle; ++t) tick(upload, context);
  ASSERT_EQ(upload.phase, UploadPhase::Idle);
  const std::uint32_t m = stream.size / 256;
  ASSERT_EQ(fake.sent.size(), 2u + m + 2u);  // erase, header, blocks 0..m+1

  platform::LocalTime t{2026, 12, 5, 6, 21, 36, 47};
  std::vector<std::uint8_t> line = {'x', ' ', 'N', 'E', 0xFF, '\n'};  // garbage, a false start
  for (const auto& sent : fake.sent) line.insert(line.end(), sent.begin(), sent.end());
  for (const CommandPacket& p : {clockPacket(t), calibrationPacket(-54), boardSettingsPacket(0x05)})
    line.insert(line.end(), p.begin(), p.end());

  for (std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{30}, std::size_t{256}, std::size_t{4096}}) {
    BoardDecoder board;
    std::vector<BoardEvent> events;
    feedInChunks(board, line, chunk, events);
    lineIdle(board, events);

    std::vector<BoardEventKind> want = {BoardEventKind::Garbage, BoardEventKind::Erase,
                                        BoardEventKind::StreamHeader};
    want.insert(want.end(), m + 2, BoardEventKind::Block);
    want.insert(want.end(), {BoardEventKind::StreamDone, BoardEventKind::Clock,
                             BoardEventKind::Calibration, BoardEventKind::Options});
    ASSERT_EQ(kinds(events), want) << "chunk " << chunk;
    EXPECT_EQ(events[0].value, 6u);
    EXPECT_EQ(events[2].value, stream.size);
    for (std::uint32_t b = 0; b < m + 2; ++b) {
      EXPECT_EQ(events[3 + b].value, b);
      EXPECT_EQ(events[3 + b].pastSize, b >= m) << b;
    }
    ASSERT_TRUE(board.lastStream);
    EXPECT_EQ(events[3 + m + 2].value, frames.size() + 1);  // the 255 run counted twice
    const std::vector<BoardImage> got = expand(*board.lastStream);
    ASSERT_EQ(got.size(), frames.size() + 1);
    std::vector<Frame> want255 = frames;
    want255.insert(want255.begin() + 4 + 254, litFrame(3));
    EXPECT_EQ(got, boardImages(want255));

    EXPECT_EQ(describe(events[events.size() - 3]), "clock 2026-12-05 21:36:47 day 6");
    EXPECT_EQ(describe(events[events.size() - 2]), "calibration count -54");
    EXPECT_EQ(describe(events.back()), "options 0x05 video seconds");
  }
}

// Packets cut short, codes that disagree, and an upload that stops halfway: the board drops
// what it cannot use, says so, and takes the next whole packet.
TEST(BoardDecoder, ResynchronisesAfterBrokenTransfers) {
  render::Random rng;
  const CommandPacket erase = erasePacket(rng);
  const CommandPacket header = streamHeaderPacket(1024, rng);  // expects blocks 0..5
  CommandPacket mismatched = boardSettingsPacket(1);
  mismatched[19] = 2;

  std::vector<std::uint8_t> line;
  line.reserve(1024);
  line.insert(line.end(), erase.begin(), erase.begin() + 15);  // cut inside the preamble
  line.insert(line.end(), mismatched.begin(), mismatched.end());
  line.insert(line.end(), header.begin(), header.end());
  line.insert(line.end(), 2 * 256, 0x01);               // two of the six blocks
  line.insert(line.end(), erase.begin(), erase.end());  // the user starts over

  BoardDecoder board;
  std::vector<BoardEvent> events;
  feed(board, line, events);
  ASSERT_EQ(kinds(events),
            (std::vector<BoardEventKind>{BoardEventKind::Garbage, BoardEventKind::StreamHeader,
                                         BoardEventKind::Block, BoardEventKind::Block,
                                         BoardEventKind::StreamCut, BoardEventKind::Erase}));
  EXPECT_EQ(events[0].value, 15u + 30u);
  EXPECT_EQ(events[1].blocks, 6u);
  EXPECT_EQ(describe(events[4]), "stream cut short after 2 of 6 blocks");
  EXPECT_FALSE(board.lastStream);

  // A header, then silence halfway through block 1: the pause ends the stream.
  events.clear();
  const std::vector<std::uint8_t> partial(256 + 100, 0x01);
  feed(board, header, events);
  feed(board, partial, events);
  lineIdle(board, events);
  EXPECT_EQ(kinds(events),
            (std::vector<BoardEventKind>{BoardEventKind::StreamHeader, BoardEventKind::Block,
                                         BoardEventKind::Garbage, BoardEventKind::StreamCut}));

  // A sender that stops after the blocks within the size (without the two past it): the
  // records are all there, so the board decodes them when the next packet ends the stream.
  events.clear();
  const CommandPacket small = streamHeaderPacket(256, rng);  // blocks 0..2 expected
  std::vector<std::uint8_t> darkRun(256, 0);
  darkRun[0] = 1;
  darkRun[1] = 7;
  feed(board, small, events);
  feed(board, darkRun, events);
  feed(board, erase, events);
  ASSERT_EQ(kinds(events),
            (std::vector<BoardEventKind>{BoardEventKind::StreamHeader, BoardEventKind::Block,
                                         BoardEventKind::StreamCut, BoardEventKind::StreamDone,
                                         BoardEventKind::Erase}));
  EXPECT_EQ(events[3].value, 7u);

  // A packet cut short at the end of a burst is reported once the line falls quiet, and the
  // next packet is read whole.
  events.clear();
  feed(board, std::span(erase).first(25), events);
  EXPECT_TRUE(events.empty());
  lineIdle(board, events);
  feed(board, calibrationPacket(511), events);
  ASSERT_EQ(kinds(events), (std::vector<BoardEventKind>{BoardEventKind::ShortPacket,
                                                        BoardEventKind::Calibration}));
  EXPECT_EQ(events[0].value, 25u);
  EXPECT_EQ(events[1].count, 511);
}

TEST(BoardDecoder, BlocksExpectedAfterAHeader) {
  struct Case {
    std::uint32_t size, blocks;
  } cases[] = {{256, 3},           {512, 4},           {1024, 6},          {300, 4},
               {1007 * 256, 1009}, {1008 * 256, 1009}, {0xFFFFFFFFu, 1009}};
  for (auto [size, blocks] : cases) EXPECT_EQ(blocksForSize(size), blocks) << size;
}

}  // namespace
}  // namespace nelvik::device

// Several boards at once: every board receives exactly the bytes one upload sends (the same
// draws of the random generator, made once), and a board that fails neither stops the others
// nor changes what they receive.
#include "device/uploads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fake_link.h"

namespace nelvik::device {
namespace {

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

// What one upload sends, driven as the dialog drives it, from a fresh generator.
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

TEST(SeveralUploads, EveryBoardGetsTheBytesOfOneUploadAndAFailureStaysWithItsBoard) {
  const render::FrameStore store = sequence();
  const std::vector<std::vector<std::uint8_t>> want = oneUpload(store);
  ASSERT_GE(want.size(), 5u);  // erase, header, blocks 0..m+1

  testing::FakeLink first, failing, third;
  failing.failing = {4};  // block 2
  auto stream = std::make_unique<StreamImage>();
  render::Random rng;
  SeveralUploads uploads;
  startUploads(uploads,
               {{"first", first.link()}, {"failing", failing.link()}, {"third", third.link()}},
               store, *stream, rng);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (uploadsRunning(uploads) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(uploadsRunning(uploads));
  stopUploads(uploads);

  EXPECT_EQ(first.sent, want);
  EXPECT_EQ(third.sent, want);
  EXPECT_EQ(failing.sent, std::vector(want.begin(), want.begin() + 5))
      << "nothing after the failure";
  const std::vector<BoardProgress> got = uploadProgress(uploads);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].name, "first");
  EXPECT_EQ(got[0].outcome.end, UploadEnd::Done);
  EXPECT_EQ(got[2].outcome.end, UploadEnd::Done);
  EXPECT_EQ(got[0].outcome.blocksSent, want.size() - 2);
  EXPECT_EQ(got[1].outcome.end, UploadEnd::BlockFailed);
  EXPECT_EQ(got[1].outcome.blocksSent, 2u);
  EXPECT_EQ(got[1].outcome.result.detail, "fake port");
}

// Stopped mid-way (Ctrl-C, "Väljun"): every thread ends between two sends and the snapshot says
// how far each board came.
TEST(SeveralUploads, StopEndsEveryBoardBetweenTwoSends) {
  const render::FrameStore store = sequence();
  testing::FakeLink a, b;
  auto stream = std::make_unique<StreamImage>();
  render::Random rng;
  SeveralUploads uploads;
  startUploads(uploads, {{"a", a.link()}, {"b", b.link()}}, store, *stream, rng);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // in the erase pause
  stopUploads(uploads);
  EXPECT_FALSE(uploadsRunning(uploads));
  for (const BoardProgress& p : uploadProgress(uploads)) {
    EXPECT_TRUE(p.stopped) << p.name;
    EXPECT_EQ(p.outcome.end, UploadEnd::None) << p.name;
  }
  EXPECT_EQ(a.sent.size(), 1u) << "only the erase packet";
  EXPECT_EQ(b.sent.size(), 1u);
}

}  // namespace
}  // namespace nelvik::device

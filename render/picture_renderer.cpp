// Pictures: the still or animated LED columns of a PNG or GIF file, drawn with the static text's
// entry effects and hold, or run through the board like a running text.
#include "render/picture_renderer.h"

#include <algorithm>
#include <vector>

#include "render/static_text.h"

namespace nelvik::render {

namespace {

// Frame i of a running picture shows picture column i + c - 100 in frame column c, as a running
// text does: the first column reaches board column 95 in frame 5, and twelve dark frames follow
// the last column, so the closing frame is width + 111.
constexpr int kRunOffset = 100;
constexpr int kRunTail = 111;

Frame imageOf(const PictureFrame& frame) {
  Frame image{};
  std::copy_n(frame.columns.begin(), std::min<std::size_t>(frame.columns.size(), kFrameColumns),
              image.begin());
  return image;
}

// Window i of a running picture: frame column c shows picture column i + c - 100, dark where
// that is outside the picture. Only the frame's own 256 columns are written, so an animation that
// changes its frame on every tick costs no more than a still picture.
void drawWindow(Frame& frame, const std::vector<ColumnWord>& columns, int i) {
  frame.fill(0);
  const std::int64_t first = std::max(0, kRunOffset - i);  // the first column that can show one
  const std::int64_t from = i + first - kRunOffset;        // the picture column it shows
  const std::int64_t size = static_cast<std::int64_t>(columns.size());
  const std::int64_t n = std::min<std::int64_t>(kFrameColumns - first, size - from);
  if (n > 0)
    std::copy_n(columns.begin() + from, n, frame.begin() + static_cast<std::ptrdiff_t>(first));
}

void runPicture(RenderState& rs, const LedPicture& picture) {
  FrameStore& store = rs.store;
  const int closing = std::min(picture.width + kRunTail, kStoreFrames - 1);
  store.workArea[0].fill(0);
  std::size_t shown = 0;
  int left = picture.frames[0].ticks;
  for (int i = 1; i <= closing; ++i) {
    drawWindow(store.workArea[i], picture.frames[shown].columns, i);
    // Frame 1 shows the animation's first frame; each frame of it lasts its ticks.
    if (picture.animated() && --left == 0) {
      shown = (shown + 1) % picture.frames.size();
      left = picture.frames[shown].ticks;
    }
  }
  store.pendingCount = closing;
  store.pendingSet = true;
  store.shownImage.fill(0);
}

}  // namespace

void renderPicture(RenderState& rs, const LedPicture& picture, std::uint32_t seconds,
                   std::int32_t effect) {
  if (picture.frames.empty()) return;
  if (picture.width > kBoardColumns) {
    runPicture(rs, picture);
    return;
  }
  FrameStore& store = rs.store;
  std::vector<Frame> images;
  std::vector<int> ticks;
  for (const PictureFrame& f : picture.frames) {
    images.push_back(imageOf(f));
    ticks.push_back(f.ticks);
  }
  // The strip as a static text lays it out: dark lead-in, the picture from column 256, dark.
  buildStrip(rs.strip, rs.glyphs, {});
  std::copy(images[0].begin(), images[0].end(), rs.strip.columns.begin() + kLeadColumns);
  rs.strip.stripLength = static_cast<std::uint32_t>(2 * kLeadColumns + picture.width);
  store.currentText.clear();
  store.currentPicture = images[0];

  const HoldAnimation animation{images, ticks};
  renderStaticStrip(rs, seconds, effect, false, picture.animated() ? &animation : nullptr);
  // An animation leaves the frame it ended on for the commands after it.
  if (store.pendingSet) store.currentPicture = store.shownImage;
}

}  // namespace nelvik::render

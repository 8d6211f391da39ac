// Running text: the command's own text scrolls across the board from right to left, one column
// per frame, from a dark board to a dark board. It does not become the CurrentText, so exit
// effects, presence effects and holds after it still work on the last static text.
#include "render/running_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nelvik::render {

namespace {

// Frame i is the strip window from column 156 + i, so text column t stands at frame column
// t + 100 - i: the text's first column reaches board column 95 in frame 5.
constexpr int kWindowStart = 156;

// The closing frame is stripLength - 401 = g + 111: after the text's last column has left board
// column 0 (frame g + 99) twelve dark frames follow.
constexpr std::int64_t kClosingOffset = 401;

// The broken LEDs are masked eight columns at a time: a text of thousands of frames masks 256
// columns in each.
using EightColumns = ColumnWord __attribute__((vector_size(8 * sizeof(ColumnWord))));
static_assert(kFrameColumns % 8 == 0);

}  // namespace

void renderRunningText(RenderState& rs, std::string_view text, bool faultyLeds) {
  FrameStore& store = rs.store;
  // The broken LEDs, one per frame column (not per text column, so the same LEDs stay dark
  // while the text moves under them). Drawn on every call, used or not, so that the draws that
  // follow in the script do not depend on the check box. The mask also clears bits 16..31.
  std::array<ColumnWord, kFrameColumns> mask{};
  for (ColumnWord& m : mask) m = 0xFFFFu - rowBit(rs.rng.next() % 12);

  buildStrip(rs.strip, rs.glyphs, text);
  // A text longer than the work area (5989 glyph columns or more) is cut after frame 6099; the
  // sequence keeps at most 6000 frames anyway.
  const int closing = static_cast<int>(std::min<std::int64_t>(
      std::int64_t{rs.strip.stripLength} - kClosingOffset, kStoreFrames - 1));

  store.workArea[0].fill(0);
  const std::vector<ColumnWord>& strip = rs.strip.columns;
  for (int i = 1; i <= closing; ++i) {
    Frame& frame = store.workArea[i];
    std::copy_n(strip.begin() + kWindowStart + i, kFrameColumns, frame.begin());
    if (faultyLeds)
      for (int c = 0; c < kFrameColumns; c += 8) {
        EightColumns lit, working;
        std::memcpy(&lit, &frame[c], sizeof lit);
        std::memcpy(&working, &mask[c], sizeof working);
        lit &= working;
        std::memcpy(&frame[c], &lit, sizeof lit);
      }
  }
  store.pendingCount = closing;
  store.pendingSet = true;
  store.shownImage.fill(0);
}

}  // namespace nelvik::render

// Exit effects: take the current text (the last static text, drawn anew in this line's font) or
// the current picture off the board in one of six ways. The command's own text field is not used.
#include "render/exit_effects.h"

#include <iterator>

#include "render/sparkle.h"
#include "render/static_text.h"

namespace nelvik::render {

namespace {

// An exit effect draws work-area frames 0..P from the text image and returns P, the index of
// its closing frame.
using ExitEffectFn = int (*)(RenderState& rs, const Frame& text);

std::vector<Frame>& work(RenderState& rs) {
  return rs.store.workArea;
}

// Effect 1, sparkle out: each of frames 1..16 switches off k more random LEDs of the frame
// before; frame 17 is dark. k counts only rows 0..7 of the text, but the draws cover all 256
// columns and all 12 rows.
int exitSparkle(RenderState& rs, const Frame& text) {
  const int perFrame = litInLowRows(text) / 7 + 2;
  work(rs)[0] = text;
  work(rs)[17].fill(0);
  int lit = litLeds(text);
  for (int f = 1; f <= 16; ++f) {
    Frame& frame = work(rs)[f];
    frame = work(rs)[f - 1];
    for (int k = 0; k < perFrame; ++k) {
      const Led led = drawLitLed(rs.rng, frame, lit);
      if (switchOff(frame[led.col], led.row)) --lit;
    }
  }
  rs.store.shownImage.fill(0);
  return 17;
}

// Effect 2, out to the left, 16 columns per frame; columns of a wide text that lay beyond the
// board slide into view from the right.
int exitLeft(RenderState& rs, const Frame& text) {
  for (int f = 0; f < 16; ++f)
    for (int c = 0; c < kFrameColumns; ++c)
      work(rs)[f][c] = c + 16 * f <= 255 ? text[c + 16 * f] : 0u;
  rs.store.shownImage.fill(0);
  return 15;
}

// Effect 3, out to the right, 16 columns per frame; dark columns come in from the left.
int exitRight(RenderState& rs, const Frame& text) {
  for (int f = 0; f < 16; ++f)
    for (int c = 0; c < kFrameColumns; ++c) work(rs)[f][c] = c >= 16 * f ? text[c - 16 * f] : 0u;
  rs.store.shownImage.fill(0);
  return 15;
}

// Effect 4, up one row per frame. Rows pushed past the top stay in bits 12..15 (the board shows
// bits 0..11) and are cut above bit 15; frame 8 is dark.
int exitUp(RenderState& rs, const Frame& text) {
  for (int f = 0; f < 8; ++f)
    for (int c = 0; c < kFrameColumns; ++c) work(rs)[f][c] = (text[c] << f) & 0xFFFFu;
  work(rs)[8].fill(0);
  rs.store.shownImage.fill(0);
  return 8;
}

// Effect 5, down one row per frame; rows that pass row 0 are lost. The closing frame 8 still
// shows the text's rows 8..11 in rows 0..3.
int exitDown(RenderState& rs, const Frame& text) {
  for (int f = 0; f <= 8; ++f)
    for (int c = 0; c < kFrameColumns; ++c) work(rs)[f][c] = (text[c] >> f) & 0xFFFFu;
  rs.store.shownImage.fill(0);
  return 8;
}

// Effect 6, close to the centre. Only rows 0..7 take part (rows 8..11 are gone from frame 0 on).
// Rows 0..3 move up and rows 4..7 down towards the line between rows 3 and 4, losing what
// crosses it; then the band left after three steps closes from both ends of the 256-column
// frame, 16 columns a side per frame, so the board sees a wipe from the left.
int exitToCentre(RenderState& rs, const Frame& text) {
  Frame low{};
  for (int c = 0; c < kFrameColumns; ++c) low[c] = text[c] & 0xFFu;
  work(rs)[0] = low;
  for (int s = 1; s <= 3; ++s) {
    for (int c = 0; c < kFrameColumns; ++c) {
      const std::uint32_t closed = ((low[c] << s) & 0x0Fu) + ((low[c] >> s) & 0xF0u);
      work(rs)[2 * s - 1][c] = closed;
      work(rs)[2 * s][c] = closed;
    }
  }
  for (int f = 7; f <= 14; ++f) {
    Frame& frame = work(rs)[f];
    frame = work(rs)[5];
    const int cut = 16 * (f - 6);
    for (int c = 0; c < cut; ++c) {
      frame[c] = 0;
      frame[kFrameColumns - 1 - c] = 0;
    }
  }
  work(rs)[15].fill(0);
  rs.store.shownImage.fill(0);
  return 15;
}

// Indexed by the effect number of the command line; 0 and numbers outside the table draw
// nothing and take one frame back.
constexpr ExitEffectFn kExitEffects[] = {nullptr, exitSparkle, exitLeft,    exitRight,
                                         exitUp,  exitDown,    exitToCentre};

}  // namespace

void renderExitEffect(RenderState& rs, std::string_view /*text*/, std::int32_t effect) {
  FrameStore& store = rs.store;
  const Frame text = currentImage(rs);
  store.shownImage = text;

  // Without an effect the text simply stays: the command adds no frame and takes back the
  // previous command's last played frame, which becomes the shared closing slot.
  int closing = -1;
  if (effect > 0 && effect < static_cast<std::int32_t>(std::size(kExitEffects)))
    closing = kExitEffects[effect](rs, text);
  store.pendingCount = closing;
  store.pendingSet = true;
  store.previewPosition = 0;
}

}  // namespace nelvik::render

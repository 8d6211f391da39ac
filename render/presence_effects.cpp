// Presence effects: the current text (the last static text, drawn anew in this line's font) or
// the current picture stays on the board for a number of seconds and sparkles or blinks
// meanwhile. The command's own text field is not used. Effect time runs at 14 frames per second of
// the command's seconds.
#include "render/presence_effects.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "render/sparkle.h"
#include "render/static_text.h"

namespace nelvik::render {

namespace {

// A presence effect draws work-area frames 0..n-1 from the text image; the caller writes the
// closing frame n, which is always the text.
using PresenceEffectFn = void (*)(RenderState& rs, const Frame& text, int n);

constexpr std::int64_t kFramesPerSecond = 14;

// Effect 0, sparkle: frame 0 is the text; from frame 1 on, groups of four frames each show the
// text with the same k random LEDs off (k = one per ten lit LEDs of rows 0..7). Every group
// starts again from the text, so the dark LEDs move every four frames and never add up. A group
// that would reach frame n is cut short.
void presenceSparkle(RenderState& rs, const Frame& text, int n) {
  std::vector<Frame>& work = rs.store.workArea;
  const int perGroup = litInLowRows(text) / 10;
  const int textLit = litLeds(text);
  work[0] = text;
  for (int first = 1; first < n; first += 4) {
    const int end = std::min(first + 4, n);  // frames first..end-1
    for (int f = first; f < end; ++f) work[f] = text;
    int lit = textLit;
    for (int k = 0; k < perGroup; ++k) {
      // The search looks at the group's first frame, so it skips LEDs already off in this group.
      const Led led = drawLitLed(rs.rng, work[first], lit);
      if (switchOff(work[first][led.col], led.row)) --lit;
      for (int f = first + 1; f < end; ++f) switchOff(work[f][led.col], led.row);
    }
  }
}

// Effect 1, blink: every second is 9 frames of the text and then 5 dark frames.
void presenceBlink(RenderState& rs, const Frame& text, int n) {
  for (int f = 0; f < n; ++f) {
    if (f % kFramesPerSecond < 9)
      rs.store.workArea[f] = text;
    else
      rs.store.workArea[f].fill(0);
  }
}

// Indexed by the effect number of the command line; other numbers show the closing frame only.
constexpr PresenceEffectFn kPresenceEffects[] = {presenceSparkle, presenceBlink};

}  // namespace

void renderPresenceEffect(RenderState& rs, std::string_view /*text*/, std::int32_t effect,
                          std::int32_t seconds) {
  FrameStore& store = rs.store;
  const Frame text = currentImage(rs);
  store.shownImage = text;

  int n = 0;
  if (effect >= 0 && effect < static_cast<std::int32_t>(std::size(kPresenceEffects))) {
    // A negative number of seconds counts as 0. An effect longer than the work area (436 seconds
    // or more) is cut so that its closing frame is the work area's last one, 6099; the sequence
    // keeps at most 6000 frames anyway.
    const std::int64_t frames = kFramesPerSecond * std::max<std::int64_t>(seconds, 0);
    n = static_cast<int>(std::min<std::int64_t>(frames, kStoreFrames - 1));
    kPresenceEffects[effect](rs, text, n);
  }
  store.workArea[n] = text;
  store.pendingCount = n;
  store.pendingSet = true;
  store.previewPosition = 0;
}

}  // namespace nelvik::render

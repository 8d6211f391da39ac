// Static text: the text comes in with one of seven entry effects and then stays for a number of
// seconds. The text becomes the CurrentText and the image on the board for the commands after it.
//
// The effects cut their frames from the text strip, which this renderer lays out as
//   columns   0..255  lead-in: dark, or the previous image with keepPrevious
//   columns 256..511  the text image T
//   columns 512..767  dark, or the previous image again with keepPrevious
// so that a 256-column window moving over it slides the text in (and the old image out).
#include "render/static_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

namespace nelvik::render {

namespace {

// One value per column for the vertical slides: the previous image sits in the low half and
// again in the high half, so shifting the sum by k rows moves both images at once.
using SlideValues = std::array<std::uint32_t, kFrameColumns>;

// What an entry effect works with: `text` is the text image T (strip columns 256..511). The
// ShownImage in rs.store is the text itself, or the previous image with keepPrevious.
struct EntryInput {
  RenderState& rs;
  const Frame& text;
  SlideValues& slide;
};

// An entry effect draws work-area frames 0..c-1 and returns c, the number of effect frames.
using EntryEffectFn = int (*)(EntryInput&);

// Frames per second of the hold. The preview plays 20 frames per second, and the same product
// is the one checked against the 6000-frame limit.
constexpr std::uint64_t kHoldFramesPerSecond = 20;

std::vector<Frame>& work(EntryInput& in) {
  return in.rs.store.workArea;
}
ColumnWord stripColumn(const EntryInput& in, int column) {
  return in.rs.strip.columns[column];
}

// Effect 1, sparkle in: frame 0 is dark and every frame adds up to n LEDs of the image, chosen
// at random, to the one before. The image is the ShownImage: the text, or with keepPrevious the
// previous image (the text then shows at once with the hold).
int entrySparkle(EntryInput& in) {
  const Frame& image = in.rs.store.shownImage;
  int count = 0;  // rows 0..15, although only rows 0..11 are ever drawn
  bool anyOnBoardRows = false;
  for (ColumnWord column : image) {
    count += std::popcount(column & 0xFFFFu);
    anyOnBoardRows = anyOnBoardRows || (column & 0xFFFu) != 0;
  }
  // The draw below picks rows 0..11 only and repeats until it hits a lit LED, so an image whose
  // LEDs all lie in rows 12..15 would never finish: it counts as too sparse.
  if (count <= 15 || !anyOnBoardRows) return 0;
  const int perFrame = count / 7 + 2;
  for (int k = 0; k <= 16; ++k) work(in)[k].fill(0);
  for (int s = 0; s < 16; ++s) {
    Frame& next = work(in)[s + 1];
    const Frame& previous = work(in)[s];
    for (int i = 0; i < kFrameColumns; ++i) next[i] |= previous[i];
    for (int led = 0; led < perFrame; ++led) {
      // Column first, then row: the order of the draws fixes which LEDs a script shows.
      std::uint32_t col = 0;
      std::uint32_t row = 0;
      do {
        in.rs.rng.nextPair(col, row);
        col %= 256;
        row %= 12;
      } while ((image[col] & rowBit(row)) == 0);
      next[col] |= rowBit(row);
    }
  }
  return 17;
}

// Effect 2, in from the left: frame k is the strip window from column 512 - 16k, so text column
// t stands at frame column t + 16k - 256. Frame 0 shows columns 512.. (dark, or the previous
// image), frame 15 the text 16 columns left of its place.
int entryFromLeft(EntryInput& in) {
  for (int k = 0; k < 16; ++k)
    for (int j = 0; j < kFrameColumns; ++j) work(in)[k][j] = stripColumn(in, 512 + j - 16 * k);
  return 16;
}

// Effect 3, in from the right: frames 0..7 are the strip window from column 128 + 16k (text
// column t at frame column t + 128 - 16k: on the board's column 80 first in frame 3), then the
// text stands in place for frames 8..15.
int entryFromRight(EntryInput& in) {
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < kFrameColumns; ++j) work(in)[k][j] = stripColumn(in, 128 + 16 * k + j);
  for (int k = 8; k < 16; ++k) work(in)[k] = in.text;
  return 16;
}

// Effect 4, down from above: the text starts in bits 16..31 and comes down one row per frame.
// Frames 1..15 keep the rows still above the board in bits 12..15; frame 0 shows bits 0..11
// only (dark without keepPrevious).
int entryFromAbove(EntryInput& in) {
  for (int i = 0; i < kFrameColumns; ++i) {
    const std::uint32_t v = in.slide[i] + (in.text[i] << 16);
    in.slide[i] = v;
    work(in)[0][i] = v & 0xFFFu;
    for (int k = 1; k <= 16; ++k) work(in)[k][i] = (v >> k) & 0xFFFFu;
  }
  return 17;
}

// Effect 5, up from below: frame k is T >> (8 - k) (without keepPrevious), so frame 0 shows the
// text's rows 8..11 in rows 0..3 and frame 8 the text in place.
int entryFromBelow(EntryInput& in) {
  for (int i = 0; i < kFrameColumns; ++i) {
    const std::uint32_t v = in.slide[i] + (in.text[i] << 8);
    in.slide[i] = v;
    for (int k = 0; k <= 8; ++k) work(in)[k][i] = (v >> (16 - k)) & 0xFFFFu;
  }
  return 9;
}

// Effect 6, open from the middle. Only rows 0..7 of the text take part (rows 8..11 appear with
// the hold). Built backwards from frame 15, the full low byte: each step pulls rows 0..3 one row
// up towards row 3 and rows 4..7 one row down towards row 4, dropping what crosses the middle
// line; frames 1..8 then narrow the band by 16 columns on each side of the 256-column frame.
int entryFromCentre(EntryInput& in) {
  std::array<std::uint32_t, kFrameColumns> lower{};
  std::array<std::uint32_t, kFrameColumns> upper{};
  for (int i = 0; i < kFrameColumns; ++i) {
    const std::uint32_t b = in.text[i] & 0xFFu;
    work(in)[15][i] = b;
    work(in)[0][i] = 0;
    lower[i] = b;
    upper[i] = b;
  }
  for (int step = 1; step <= 3; ++step) {
    for (int i = 0; i < kFrameColumns; ++i) {
      lower[i] = (lower[i] * 2) & 0x0Fu;
      upper[i] = (upper[i] >> 1) & 0xF0u;
      work(in)[16 - 2 * step][i] = lower[i] + upper[i];
      work(in)[15 - 2 * step][i] = lower[i] + upper[i];
    }
  }
  for (int k = 1; k <= 8; ++k) work(in)[k] = work(in)[9];
  for (int e = 0; e < 8; ++e) {
    Frame& frame = work(in)[8 - e];
    const int cut = 16 * (e + 1);
    std::fill(frame.begin(), frame.begin() + cut, 0u);
    std::fill(frame.end() - cut, frame.end(), 0u);
  }
  return 16;
}

// Indexed by the effect number of the command line; 0 and numbers outside the table draw no
// effect frames.
constexpr EntryEffectFn kEntryEffects[] = {nullptr,        entrySparkle,   entryFromLeft,
                                           entryFromRight, entryFromAbove, entryFromBelow,
                                           entryFromCentre};

}  // namespace

void renderStaticText(RenderState& rs, std::string_view text, std::uint32_t seconds,
                      std::int32_t effect, bool keepPrevious) {
  FrameStore& store = rs.store;
  // The text is kept up to its first NUL and within the CurrentText buffer.
  const std::string_view kept = text.substr(0, std::min(text.find('\0'), kCurrentTextBytes - 1));
  store.currentText.assign(kept);
  store.currentPicture.reset();
  buildStrip(rs.strip, rs.glyphs, kept);
  renderStaticStrip(rs, seconds, effect, keepPrevious);
}

void renderStaticStrip(RenderState& rs, std::uint32_t seconds, std::int32_t effect,
                       bool keepPrevious, const HoldAnimation* animation) {
  FrameStore& store = rs.store;
  SlideValues slide{};

  // A text held 300 seconds or more (or a negative number of seconds, which arrives as a huge
  // unsigned one) does not fit the sequence and is refused: nothing is drawn and the command
  // adds nothing. The product is taken in 64 bits so that no value can wrap round to a small one.
  std::uint64_t holdFrames = std::uint64_t{seconds} * kHoldFramesPerSecond;
  if (holdFrames >= kSequenceFrames) return;

  std::vector<ColumnWord>& strip = rs.strip.columns;
  Frame textImage{};
  for (int i = 0; i < kFrameColumns; ++i) textImage[i] = strip[kLeadColumns + i];
  for (int i = 0; i < kFrameColumns; ++i) {
    if (keepPrevious) {
      // The previous image stays on the board during the effect and takes part in it.
      const ColumnWord s = store.shownImage[i];
      strip[i] = s;
      strip[512 + i] = s;
      slide[i] = (s << 16) + s;
    } else {
      strip[512 + i] = 0;
      store.shownImage[i] = textImage[i];
    }
  }

  int effectFrames = 0;
  if (effect > 0 && effect < static_cast<std::int32_t>(std::size(kEntryEffects))) {
    EntryInput in{rs, textImage, slide};
    effectFrames = kEntryEffects[effect](in);
  }

  // An animation plays at least once through, and is cut where the work area ends.
  std::uint64_t loop = 0;
  if (animation) {
    for (int t : animation->ticks) loop += static_cast<std::uint64_t>(std::max(t, 1));
    holdFrames = std::min<std::uint64_t>(std::max(holdFrames, loop),
                                         static_cast<std::uint64_t>(kStoreFrames - effectFrames));
  }

  // With 0 seconds there is no hold. Without an effect the command then draws nothing and adds
  // nothing; with an effect its frames play and the last effect frame is the one the next
  // command's first frame replaces (pendingCount c - 1).
  store.previewPosition = 0;
  const int last = effectFrames + static_cast<int>(holdFrames) - 1;
  if (last < 0) return;
  if (animation && loop > 0) {
    std::size_t image = 0;
    int left = std::max(animation->ticks[0], 1);
    for (int k = effectFrames; k <= last; ++k) {
      store.workArea[k] = animation->images[image];
      if (--left == 0) {
        image = (image + 1) % animation->images.size();
        left = std::max(animation->ticks[image], 1);
      }
    }
    store.shownImage = store.workArea[last];
  } else {
    for (int k = effectFrames; k <= last; ++k) store.workArea[k] = textImage;
    store.shownImage = textImage;
  }
  store.pendingCount = last;
  store.pendingSet = true;
}

int columnsBeyondBoard(const GlyphTable& glyphs, std::string_view text) {
  return std::max(textWidth(glyphs, text) - kBoardColumns, 0);
}

Frame currentImage(RenderState& rs) {
  if (rs.store.currentPicture) return *rs.store.currentPicture;
  buildStrip(rs.strip, rs.glyphs, rs.store.currentText);
  Frame text{};
  for (int c = 0; c < kFrameColumns; ++c) text[c] = textImage(rs.strip, c);
  return text;
}

}  // namespace nelvik::render

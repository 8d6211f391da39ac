#include "preview/gif_encoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace nelvik::preview {

namespace {

constexpr int kMaxDelay = 65535;  // the largest delay a frame can carry, 1/100 s
// A delay longer than kMaxDelay is cut into pieces of this many hundredths (a whole number of
// board frames), the rest in the last piece.
constexpr int kDelayPiece = 65500;

// The preview's visible LEDs of a frame: columns 0..95, bits 0..11.
using Leds = std::array<std::uint16_t, render::kBoardColumns>;

Leds visibleLeds(const render::Frame& frame) {
  Leds leds{};
  for (int c = 0; c < render::kBoardColumns; ++c)
    leds[c] = static_cast<std::uint16_t>(frame[c] & 0xFFFu);
  return leds;
}

// The palette index of a dot's pixels.
constexpr std::uint8_t kUnlitIndex = 1, kLitIndex = 2;
static_assert(kGifPalette[kUnlitIndex] == kUnlit && kGifPalette[kLitIndex] == kLit &&
              kGifPalette[0] == kBackground);

// The pixels (at scale 1, half-open) that a changed LED's 4 x 3 box covers.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  void add(int col, int row) {
    const int x = dotX(col), y = dotY(row);
    if (empty()) {
      *this = Box{x, y, x + 4, y + 3};
      return;
    }
    x0 = std::min(x0, x), y0 = std::min(y0, y);
    x1 = std::max(x1, x + 4), y1 = std::max(y1, y + 3);
  }
};

// The image data of one picture: LZW codes of 2-bit pixels packed into sub-blocks of at most
// 255 bytes, handed to `put` (giflib's EGifPutCodeNext writes them). Greedy LZW, as giflib's
// own encoder, with one difference: when the table is full it is kept while it serves (the
// format allows the clear code to be deferred) and cleared only when the codes of the last
// stretch of pixels come out longer than those of the stretch before. Large frames at a high
// scale repeat the same rows, and a table that knows them is worth keeping.
//
// Each pixel may be given two values (an unchanged pixel: its colour or transparent): it takes
// the one that continues the string being matched; when both or neither do, transparent,
// unless the pixel before took its colour and that continues.
class LzwWriter {
 public:
  using Put = std::function<bool(const GifByteType* block)>;
  LzwWriter() : next_(4096 * 4, -1), defined_(4096) {}

  void begin(Put put) {
    put_ = std::move(put);
    ok_ = true;
    acc_ = 0, accBits_ = 0, length_ = 0;
    restart();
    emit(kClear);
    prefix_ = -1;
    last_ = kGifTransparent;
  }
  std::uint8_t push(std::uint8_t colour, bool unchanged) {
    std::uint8_t v = colour;
    if (unchanged) {
      const bool t = continues(kGifTransparent), c = continues(colour);
      if (t != c)
        v = t ? kGifTransparent : colour;
      else
        v = last_ == colour && c ? colour : kGifTransparent;
    }
    last_ = v;
    add(v);
    return v;
  }
  bool end() {
    if (prefix_ >= 0) emit(prefix_);
    emit(kEnd);
    if (accBits_ > 0) byte(static_cast<std::uint8_t>(acc_ & 0xFF));
    flushBlock();
    return ok_;
  }

 private:
  static constexpr int kClear = 4, kEnd = 5, kFirstCode = 6;
  static constexpr int kLastCode = 4095;       // codes stop below it, as giflib's do
  static constexpr long long kStretch = 8192;  // pixels between two looks at a full table

  bool continues(int pixel) const { return prefix_ >= 0 && next_[prefix_ * 4 + pixel] >= 0; }

  // Forgets the strings defined: only their entries are cleared, so that the small rectangles
  // of most frames do not pay for the whole table.
  void restart() {
    for (int i = 0; i < defines_; ++i) next_[static_cast<std::size_t>(defined_[i])] = -1;
    defines_ = 0;
    nextCode_ = kFirstCode;
    codeBits_ = 3;
  }

  void add(int pixel) {
    if (prefix_ < 0) {
      prefix_ = pixel;
      return;
    }
    ++pixels_;
    const int key = prefix_ * 4 + pixel;
    if (next_[key] >= 0) {
      prefix_ = next_[key];
      return;
    }
    emit(prefix_);
    prefix_ = pixel;
    if (nextCode_ < kLastCode) {
      next_[key] = static_cast<std::int16_t>(nextCode_++);
      defined_[defines_++] = key;
      if (nextCode_ == kLastCode) pixels_ = 0, bits_ = 0, lastRate_ = -1;
      return;
    }
    // A full table: judged after every stretch of pixels.
    if (pixels_ < kStretch) return;
    const double rate = static_cast<double>(bits_) / static_cast<double>(pixels_);
    pixels_ = 0, bits_ = 0;
    if (lastRate_ < 0 || rate <= lastRate_) {
      lastRate_ = rate;
      return;
    }
    emit(kClear);
    restart();
  }

  void emit(int code) {
    acc_ |= static_cast<std::uint32_t>(code) << accBits_;
    accBits_ += codeBits_;
    bits_ += codeBits_;
    while (accBits_ >= 8) {
      byte(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      accBits_ -= 8;
    }
    // The decoder widens its codes when the next code it defines reaches the current width.
    if (code != kClear && nextCode_ >= (1 << codeBits_) && codeBits_ < 12) ++codeBits_;
  }

  void byte(std::uint8_t b) {
    block_[1 + length_++] = b;
    if (length_ == 255) flushBlock();
  }
  // Out of line: it calls the sink, through a std::function, once a block; inlined, it would make
  // every pixel's push set up the frame of that call.
  [[gnu::noinline]] void flushBlock() {
    if (length_ == 0) return;
    block_[0] = static_cast<GifByteType>(length_);
    if (ok_ && !put_(block_)) ok_ = false;
    length_ = 0;
  }

  Put put_;
  bool ok_ = true;
  std::vector<std::int16_t> next_;  // [code * 4 + pixel]: the code of that string, or -1
  std::vector<int> defined_;        // the entries of next_ that are not -1: defined_[0..defines_)
  int defines_ = 0;
  int prefix_ = -1;
  int nextCode_ = kFirstCode;
  int codeBits_ = 3;
  long long pixels_ = 0, bits_ = 0;
  double lastRate_ = -1;
  std::uint32_t acc_ = 0;
  int accBits_ = 0;
  GifByteType block_[256] = {};
  int length_ = 0;
  std::uint8_t last_ = kGifTransparent;
};

}  // namespace

struct GifEncoder::State {
  GifSink sink;
  int scale = 1;
  GifFileType* gif = nullptr;
  std::string error;
  bool sinkFailed = false;
  bool discard = false;  // closing without finish: the bytes go nowhere
  bool finished = false;

  bool havePending = false;  // a frame waits for its delay to be known
  bool haveShown = false;    // a frame has been written
  Leds pending{};
  long long pendingDelay = 0;
  Leds shown{};
  long long written = 0;

  // The picture as it stands, as palette indices at scale 1: the background until the first
  // frame draws every dot.
  std::vector<std::uint8_t> indices =
      std::vector<std::uint8_t>(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight, 0);
  std::vector<std::uint8_t> unchanged;  // the rectangle's pixels: 1 where as the picture was
  LzwWriter lzw;                        // the image data written
  LzwWriter estimate;                   // the same, only counted

  bool fail(const std::string& why) {
    if (error.empty()) error = sinkFailed ? "the output could not be written" : why;
    return false;
  }
  bool failGif(int code) {
    const char* reason = GifErrorString(code);
    return fail(reason ? reason : "GIF error");
  }

  bool putControl(long long delay, bool transparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(delay);
    gcb.TransparentColor = transparent ? kGifTransparent : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
        GIF_ERROR)
      return failGif(gif->Error);
    return true;
  }

  // The picture's row y (at scale 1) from the rectangle's left edge.
  const std::uint8_t* rowOf(const Box& box, int y) const {
    return &indices[static_cast<std::size_t>(y) * kPreviewWidth + box.x0];
  }

  // One image of the rectangle `box` at the scale: the picture's colours, or with `transparent`
  // each unchanged pixel its colour or transparent as the LzwWriter finds shorter.
  bool putImage(const Box& box, long long delay, bool transparent) {
    if (!putControl(delay, transparent)) return false;
    const int w = box.x1 - box.x0;
    if (EGifPutImageDesc(gif, box.x0 * scale, box.y0 * scale, w * scale, (box.y1 - box.y0) * scale,
                         false, nullptr) == GIF_ERROR)
      return failGif(gif->Error);
    // giflib has written the code size; the codes follow as sub-blocks.
    lzw.begin(
        [this](const GifByteType* block) { return EGifPutCodeNext(gif, block) != GIF_ERROR; });
    for (int y = 0; y < box.y1 - box.y0; ++y) {
      const std::uint8_t* colours = rowOf(box, box.y0 + y);
      const std::uint8_t* same =
          transparent ? &unchanged[static_cast<std::size_t>(y) * w] : nullptr;
      for (int k = 0; k < scale; ++k)
        for (int x = 0; x < w; ++x)
          for (int j = 0; j < scale; ++j) lzw.push(colours[x], same && same[x]);
    }
    if (!lzw.end() || EGifPutCodeNext(gif, nullptr) == GIF_ERROR) return failGif(gif->Error);
    ++written;
    return true;
  }

  // Which form of the rectangle is shorter, judged at scale 1: its colours, or with unchanged
  // pixels transparent where the LzwWriter finds that shorter.
  bool transparentIsShorter(const Box& box) {
    const int w = box.x1 - box.x0;
    long long bytes[2] = {0, 0};
    for (int form = 0; form < 2; ++form) {
      long long& count = bytes[form];
      estimate.begin([&count](const GifByteType* block) {
        count += block[0];
        return true;
      });
      for (int y = 0; y < box.y1 - box.y0; ++y) {
        const std::uint8_t* colours = rowOf(box, box.y0 + y);
        const std::uint8_t* same = &unchanged[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < w; ++x) estimate.push(colours[x], form && same[x]);
      }
      estimate.end();
    }
    return bytes[1] < bytes[0];
  }

  // The rest of a long delay: frames of one transparent pixel, which change nothing.
  bool putPause(long long delay) {
    while (delay > 0) {
      const long long piece = delay > kMaxDelay ? kDelayPiece : delay;
      delay -= piece;
      if (!putControl(piece, true) ||
          EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr) == GIF_ERROR)
        return failGif(gif->Error);
      GifPixelType p = kGifTransparent;
      if (EGifPutLine(gif, &p, 1) == GIF_ERROR) return failGif(gif->Error);
      ++written;
    }
    return true;
  }

  // Writes the pending frame: whole when it is the first, else the rectangle of what changed.
  bool writePending() {
    const long long delay = pendingDelay;
    const long long first = delay > kMaxDelay ? kDelayPiece : delay;
    // Calls `f(col, row)` for each LED that changes: every LED, the first time.
    const auto eachChange = [&](auto f) {
      for (int c = 0; c < render::kBoardColumns; ++c) {
        const std::uint16_t changed = haveShown ? shown[c] ^ pending[c] : 0xFFF;
        for (int r = 0; changed >> r; ++r)
          if (changed & (1u << r)) f(c, r);
      }
    };
    Box box;
    bool transparent = false;
    if (!haveShown)
      box = Box{0, 0, kPreviewWidth, kPreviewHeight};
    else
      eachChange([&](int c, int r) { box.add(c, r); });
    // The rectangle as the picture showed it before (the first picture is drawn whole, with no
    // transparent pixels), then the dots that changed drawn into the picture (every dot, the
    // first time).
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (haveShown) {
      unchanged.resize(static_cast<std::size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        std::copy_n(rowOf(box, box.y0 + y), w, &unchanged[static_cast<std::size_t>(y) * w]);
    }
    eachChange([&](int c, int r) {
      const std::uint8_t index = (pending[c] >> r) & 1 ? kLitIndex : kUnlitIndex;
      for (const DotPixel& p : kDotPixels)
        indices[static_cast<std::size_t>(dotY(r) + p.dy) * kPreviewWidth + dotX(c) + p.dx] = index;
    });
    if (haveShown) {
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* now = rowOf(box, box.y0 + y);
        std::uint8_t* same = &unchanged[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < w; ++x) same[x] = now[x] == same[x];
      }
      transparent = transparentIsShorter(box);
    }
    if (!putImage(box, first, transparent)) return false;
    shown = pending;
    haveShown = true;
    return putPause(delay - first);
  }

  // giflib hands its bytes here.
  static int output(GifFileType* gif, const GifByteType* bytes, int size) {
    auto* s = static_cast<State*>(gif->UserData);
    if (s->discard) return size;
    if (s->sinkFailed || !s->sink(bytes, static_cast<std::size_t>(size))) {
      s->sinkFailed = true;
      return 0;
    }
    return size;
  }
};

GifEncoder::GifEncoder(GifSink sink, int scale) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.sink = std::move(sink);
  s.scale = std::clamp(scale, 1, kMaxGifScale);
  int error = 0;
  s.gif = EGifOpen(&s, State::output, &error);
  if (!s.gif) {
    s.failGif(error);
    return;
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(kGifPalette.size()), nullptr);
  if (!map) {
    s.failGif(E_GIF_ERR_NOT_ENOUGH_MEM);
    return;
  }
  for (std::size_t i = 0; i < kGifPalette.size(); ++i)
    map->Colors[i] = GifColorType{kGifPalette[i].r, kGifPalette[i].g, kGifPalette[i].b};
  EGifSetGifVersion(s.gif, true);  // the delays, transparency and the loop need GIF89a
  const int screen = EGifPutScreenDesc(s.gif, width(), height(), 2, 0, map);
  GifFreeMapObject(map);
  if (screen == GIF_ERROR) {
    s.failGif(s.gif->Error);
    return;
  }
  // The NETSCAPE2.0 application extension: loop count 0, play for ever.
  static const char kNetscape[] = "NETSCAPE2.0";
  static const unsigned char kLoopForever[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(s.gif, 11, kNetscape) == GIF_ERROR ||
      EGifPutExtensionBlock(s.gif, 3, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(s.gif) == GIF_ERROR)
    s.failGif(s.gif->Error);
}

GifEncoder::~GifEncoder() {
  if (!state_->gif) return;
  state_->discard = true;
  int error = 0;
  EGifCloseFile(state_->gif, &error);
}

bool GifEncoder::addFrame(const render::Frame& frame, int centiseconds) {
  State& s = *state_;
  if (!s.error.empty()) return false;
  if (s.finished) return s.fail("the picture is already closed");
  const Leds leds = visibleLeds(frame);
  const long long delay = std::max(centiseconds, 1);
  if (s.havePending && leds == s.pending) {
    s.pendingDelay += delay;
    return true;
  }
  if (s.havePending && !s.writePending()) return false;
  s.pending = leds;
  s.pendingDelay = delay;
  s.havePending = true;
  return true;
}

bool GifEncoder::finish() {
  State& s = *state_;
  if (!s.error.empty()) return false;
  if (s.finished) return s.fail("the picture is already closed");
  s.finished = true;
  if (!s.havePending) return s.fail("no frames to write");
  if (!s.writePending()) return false;
  int error = 0;
  const int closed = EGifCloseFile(s.gif, &error);
  s.gif = nullptr;
  if (closed == GIF_ERROR) return s.failGif(error);
  return true;
}

const std::string& GifEncoder::error() const {
  return state_->error;
}

int GifEncoder::width() const {
  return kPreviewWidth * state_->scale;
}

int GifEncoder::height() const {
  return kPreviewHeight * state_->scale;
}

long long GifEncoder::framesWritten() const {
  return state_->written;
}

}  // namespace nelvik::preview

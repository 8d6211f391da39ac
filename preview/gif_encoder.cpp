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

std::uint8_t indexOf(const std::uint8_t* rgb) {
  const Rgb c{rgb[0], rgb[1], rgb[2]};
  if (c == kLit) return 2;
  if (c == kUnlit) return 1;
  return 0;
}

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

// The number of bits an LZW encoder of the GIF kind (2-bit pixels, codes of 3 up to 12 bits,
// a clear code when the table is full) writes for `pixels`: the measure by which a frame
// chooses between its two forms. A hash table of (prefix code, pixel) pairs, as giflib keeps.
class LzwCounter {
 public:
  long long bits(const std::vector<std::uint8_t>& pixels) {
    restart();
    long long total = codeBits_;  // the clear code at the start
    if (pixels.empty()) return total + 2 * codeBits_;
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
      const int key = (prefix << 2) | pixels[i];
      const int found = lookup(key);
      if (found >= 0) {
        prefix = found;
        continue;
      }
      total += codeBits_;
      if (next_ < 4096) {
        insert(key, next_);
        if (next_ >= (1 << codeBits_) && codeBits_ < 12) ++codeBits_;
        ++next_;
      } else {
        total += codeBits_;  // the clear code
        restart();
      }
      prefix = pixels[i];
    }
    return total + 2 * codeBits_;  // the last code and the end code
  }

 private:
  static constexpr int kSlots = 8192;
  void restart() {
    keys_.assign(kSlots, -1);
    codes_.resize(kSlots);
    next_ = 6;  // 4 pixels, clear, end
    codeBits_ = 3;
  }
  int lookup(int key) const {
    for (int h = hash(key);; h = (h + 1) & (kSlots - 1)) {
      if (keys_[h] == key) return codes_[h];
      if (keys_[h] < 0) return -1;
    }
  }
  void insert(int key, int code) {
    int h = hash(key);
    while (keys_[h] >= 0) h = (h + 1) & (kSlots - 1);
    keys_[h] = key;
    codes_[h] = code;
  }
  static int hash(int key) { return static_cast<int>((key * 2654435761u) >> 19) & (kSlots - 1); }
  std::vector<int> keys_, codes_;
  int next_ = 6;
  int codeBits_ = 3;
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

  Surface picture{kPreviewWidth, kPreviewHeight};  // the picture as it stands, at scale 1
  std::vector<std::uint8_t> indices =              // its palette indices, at scale 1
      std::vector<std::uint8_t>(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight, 0);
  std::vector<std::uint8_t> opaque, clear;  // the rectangle's two forms, at scale 1
  std::vector<GifPixelType> line;           // one scaled line
  LzwCounter counter;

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

  // One image of the rectangle `box` (scale-1 pixels, `rows` row-major) at the scale.
  bool putImage(const Box& box, const std::vector<std::uint8_t>& rows, long long delay,
                bool transparent) {
    if (!putControl(delay, transparent)) return false;
    const int w = box.x1 - box.x0;
    if (EGifPutImageDesc(gif, box.x0 * scale, box.y0 * scale, w * scale, (box.y1 - box.y0) * scale,
                         false, nullptr) == GIF_ERROR)
      return failGif(gif->Error);
    line.resize(static_cast<std::size_t>(w) * scale);
    for (int y = 0; y < box.y1 - box.y0; ++y) {
      const std::uint8_t* in = &rows[static_cast<std::size_t>(y) * w];
      GifPixelType* out = line.data();
      for (int x = 0; x < w; ++x, out += scale) std::memset(out, in[x], scale);
      for (int k = 0; k < scale; ++k)
        if (EGifPutLine(gif, line.data(), static_cast<int>(line.size())) == GIF_ERROR)
          return failGif(gif->Error);
    }
    ++written;
    return true;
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
    Box box;
    bool transparent = false;
    if (!haveShown) {
      drawPreviewFrame(picture, toFrame(pending));
      box = Box{0, 0, kPreviewWidth, kPreviewHeight};
    } else {
      for (int c = 0; c < render::kBoardColumns; ++c) {
        const std::uint16_t changed = shown[c] ^ pending[c];
        if (!changed) continue;
        for (int r = 0; r < render::kBoardRows; ++r)
          if (changed & (1u << r)) {
            drawLed(picture, c, r, (pending[c] >> r) & 1 ? kLitPen : kUnlitPen);
            box.add(c, r);
          }
      }
    }
    // The rectangle in both forms; the indices of the picture follow.
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    opaque.resize(static_cast<std::size_t>(w) * h);
    clear.resize(opaque.size());
    std::size_t at = 0;
    for (int y = box.y0; y < box.y1; ++y) {
      const std::uint8_t* rgb =
          &picture.rgb[(static_cast<std::size_t>(y) * kPreviewWidth + box.x0) * 3];
      std::uint8_t* old = &indices[static_cast<std::size_t>(y) * kPreviewWidth + box.x0];
      for (int x = 0; x < w; ++x, ++at, rgb += 3) {
        const std::uint8_t now = indexOf(rgb);
        opaque[at] = now;
        clear[at] = now == old[x] ? kGifTransparent : now;
        old[x] = now;
      }
    }
    if (haveShown) transparent = counter.bits(clear) < counter.bits(opaque);
    if (!putImage(box, transparent ? clear : opaque, first, transparent)) return false;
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

  static render::Frame toFrame(const Leds& leds) {
    render::Frame frame{};
    for (int c = 0; c < render::kBoardColumns; ++c) frame[c] = leds[c];
    return frame;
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

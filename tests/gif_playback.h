// Plays an animated GIF back the way a viewer does, with giflib's decoder: each image drawn over
// the canvas (its transparent pixels leave what is there), shown for its delay. For the GIF
// export's tests and its fuzz target: what a viewer shows at each moment is compared with the
// plain drawing of the frame meant for that moment.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "preview/led_surface.h"
#include "render/frame_store.h"

namespace nelvik::testing {

struct GifPlayback {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  bool loopsForever = false;  // a NETSCAPE2.0 block with loop count 0
  long long totalCentiseconds = 0;
  int images = 0;
  int colours = 0;  // entries of the global palette
};

// A rectangle of the canvas in pixels, half-open: x0 <= x < x1, y0 <= y < y1.
struct GifRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool holds(const GifRect& r) const {
    return r.empty() || (x0 <= r.x0 && y0 <= r.y0 && r.x1 <= x1 && r.y1 <= y1);
  }
  GifRect joined(const GifRect& r) const {
    if (r.empty()) return *this;
    if (empty()) return r;
    return {std::min(x0, r.x0), std::min(y0, r.y0), std::max(x1, r.x1), std::max(y1, r.y1)};
  }
};

// Called for every image once it is drawn: the canvas as RGB (3 bytes a pixel, row-major), the
// rectangle the image covered (the canvas outside it is as it was), and the time it starts and
// how long it shows, in hundredths of a second.
using GifMoment = std::function<void(const std::vector<std::uint8_t>& canvas, const GifRect& image,
                                     long long startCentiseconds, int delayCentiseconds)>;

inline int readFromBytes(GifFileType* gif, GifByteType* out, int size) {
  auto* in = static_cast<std::pair<const std::uint8_t*, std::size_t>*>(gif->UserData);
  const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(size), in->second));
  std::memcpy(out, in->first, static_cast<std::size_t>(n));
  in->first += n;
  in->second -= static_cast<std::size_t>(n);
  return n;
}

// Decodes `bytes` record by record (one image in memory at a time) and calls `moment` for each.
inline GifPlayback playGif(const std::vector<std::uint8_t>& bytes, const GifMoment& moment) {
  GifPlayback out;
  std::pair<const std::uint8_t*, std::size_t> input{bytes.data(), bytes.size()};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, readFromBytes, &error);
  if (!gif) {
    out.error = "DGifOpen failed";
    return out;
  }
  out.width = gif->SWidth, out.height = gif->SHeight;
  const ColorMapObject* global = gif->SColorMap;
  out.colours = global ? global->ColorCount : 0;
  // One canvas for every call of the thread: the fuzz target plays thousands of files, and a
  // fresh canvas of a scaled picture (nearly a megabyte) each time is new memory to fault in.
  static thread_local std::vector<std::uint8_t> canvas;
  canvas.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
  if (global && gif->SBackGroundColor < global->ColorCount) {
    const GifColorType c = global->Colors[gif->SBackGroundColor];
    if (c.Red != 0 || c.Green != 0 || c.Blue != 0)
      for (std::size_t i = 0; i < canvas.size(); i += 3)
        canvas[i] = c.Red, canvas[i + 1] = c.Green, canvas[i + 2] = c.Blue;
  }
  GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 0, NO_TRANSPARENT_COLOR};
  std::vector<GifPixelType> line;
  bool done = false;
  while (!done) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      out.error = "bad record";
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      out.ok = true;
      break;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        out.error = "bad extension";
        break;
      }
      bool netscape = false;
      while (block) {
        if (code == GRAPHICS_EXT_FUNC_CODE) DGifExtensionToGCB(block[0], block + 1, &gcb);
        if (code == APPLICATION_EXT_FUNC_CODE && block[0] == 11 &&
            std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0)
          netscape = true;
        else if (netscape && block[0] == 3 && block[1] == 1)
          out.loopsForever = block[2] == 0 && block[3] == 0;
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          out.error = "bad extension block";
          done = true;
          break;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      out.error = "bad image descriptor";
      break;
    }
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : global;
    if (!map || d.Left < 0 || d.Top < 0 || d.Left + d.Width > out.width ||
        d.Top + d.Height > out.height || d.Interlace) {
      out.error = "image outside the screen, without palette or interlaced";
      break;
    }
    // What each of the 256 pixel values does to the canvas, so that a line is drawn without a
    // test per pixel: a transparent pixel keeps the canvas's colour (mask 0xFF, colour 0), any
    // other takes its palette colour (mask 0); a value beyond the palette is noted.
    struct Ink {
      std::uint8_t keep, r, g, b, bad;
    };
    Ink inks[256];
    for (int v = 0; v < 256; ++v) {
      const GifColorType c = v < map->ColorCount ? map->Colors[v] : GifColorType{0, 0, 0};
      inks[v] = v == gcb.TransparentColor
                    ? Ink{0xFF, 0, 0, 0, 0}
                    : Ink{0, c.Red, c.Green, c.Blue, std::uint8_t(v >= map->ColorCount)};
    }
    line.resize(static_cast<std::size_t>(d.Width));
    std::uint8_t bad = 0;
    for (int y = 0; y < d.Height; ++y) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
        out.error = "bad image data";
        done = true;
        break;
      }
      std::uint8_t* p = &canvas[(static_cast<std::size_t>(d.Top + y) * out.width + d.Left) * 3];
      for (const GifPixelType v : line) {
        const Ink& ink = inks[v];
        p[0] = static_cast<std::uint8_t>((p[0] & ink.keep) | ink.r);
        p[1] = static_cast<std::uint8_t>((p[1] & ink.keep) | ink.g);
        p[2] = static_cast<std::uint8_t>((p[2] & ink.keep) | ink.b);
        bad |= ink.bad;
        p += 3;
      }
    }
    if (!done && bad) {
      out.error = "pixel outside the palette";
      done = true;
    }
    if (done) break;
    if (gcb.DisposalMode != DISPOSE_DO_NOT && gcb.DisposalMode != DISPOSAL_UNSPECIFIED) {
      out.error = "a disposal other than leaving the image in place";
      break;
    }
    moment(canvas, GifRect{d.Left, d.Top, d.Left + d.Width, d.Top + d.Height},
           out.totalCentiseconds, gcb.DelayTime);
    out.totalCentiseconds += gcb.DelayTime;
    ++out.images;
    gcb = GraphicsControlBlock{DISPOSE_DO_NOT, false, 0, NO_TRANSPARENT_COLOR};
  }
  DGifCloseFile(gif, &error);
  return out;
}

// A frame of the sequence and how long it is meant to show, in hundredths of a second.
struct TimedFrame {
  render::Frame frame{};
  int centiseconds = 5;
};

// The plain full-frame drawing of a frame at a whole scale, as RGB.
inline std::vector<std::uint8_t> fullDrawing(const render::Frame& frame, int scale) {
  preview::Surface surface(preview::kPreviewWidth, preview::kPreviewHeight);
  preview::drawPreviewFrame(surface, frame);
  return preview::scaleSurface(surface, static_cast<double>(scale)).rgb;
}

// The LEDs the preview shows, 96 columns of 12 bits: what a frame's full drawing depends on.
using ShownLeds = std::array<std::uint16_t, render::kBoardColumns>;

inline ShownLeds shownLeds(const render::Frame& frame) {
  ShownLeds leds{};
  for (int c = 0; c < render::kBoardColumns; ++c)
    leds[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(frame[c] & 0xFFFu);
  return leds;
}

// The full drawings of one scale taken apart by LED, so that the drawing of a frame can be made
// from the drawing before it by repainting only the LEDs that differ: the drawing with every LED
// unlit, and for each LED the pixels of its dot (in runs) with their lit and unlit colours.
// Learnt from fullDrawing itself, from frames whose lit LEDs spell out the column and row
// numbers bit by bit, and checked against it: put together, it gives fullDrawing's picture.
class LedDrawings {
 public:
  static constexpr int kLeds = render::kBoardColumns * render::kBoardRows;

  // Made once for each scale.
  static const LedDrawings& of(int scale) {
    static std::mutex guard;
    static std::map<int, std::unique_ptr<LedDrawings>> made;
    const std::lock_guard<std::mutex> lock(guard);
    std::unique_ptr<LedDrawings>& d = made[scale];
    if (!d) d.reset(new LedDrawings(scale));
    return *d;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& unlit() const { return unlit_; }

  // Repaints the dot of the LED at column `col`, row `row` of `picture`, lit or unlit.
  void paint(std::vector<std::uint8_t>& picture, int col, int row, bool lit) const {
    const int led = col * render::kBoardRows + row;
    const std::vector<std::uint8_t>& from = lit ? lit_ : unlit_;
    for (std::size_t i = first_[led]; i < first_[led + 1]; ++i)
      std::memcpy(picture.data() + runs_[i].at, from.data() + runs_[i].at, runs_[i].bytes);
  }
  // The pixels of that LED's dot, a rectangle.
  const GifRect& box(int col, int row) const { return boxes_[col * render::kBoardRows + row]; }

 private:
  struct Run {
    std::size_t at, bytes;  // in the RGB picture
  };

  explicit LedDrawings(int scale) {
    render::Frame all{};
    for (int c = 0; c < render::kBoardColumns; ++c) all[c] = 0xFFF;
    preview::Surface dark(preview::kPreviewWidth, preview::kPreviewHeight);
    preview::drawPreviewFrame(dark, render::Frame{});
    const preview::Surface scaled = preview::scaleSurface(dark, static_cast<double>(scale));
    width_ = scaled.width, height_ = scaled.height;
    unlit_ = scaled.rgb;
    lit_ = fullDrawing(all, scale);
    // Bit b of each pixel's column number: lit in the drawing of the columns with bit b set; the
    // same for the rows.
    std::vector<std::vector<std::uint8_t>> columnBits, rowBits;
    for (int b = 0; (1 << b) < render::kBoardColumns; ++b) {
      render::Frame f{};
      for (int c = 0; c < render::kBoardColumns; ++c) f[c] = (c >> b & 1) ? 0xFFF : 0;
      columnBits.push_back(fullDrawing(f, scale));
    }
    for (int b = 0; (1 << b) < render::kBoardRows; ++b) {
      render::Frame f{};
      for (int c = 0; c < render::kBoardColumns; ++c)
        for (int r = 0; r < render::kBoardRows; ++r) f[c] |= (r >> b & 1) ? 1u << r : 0;
      rowBits.push_back(fullDrawing(f, scale));
    }
    const std::size_t pixels = unlit_.size() / 3;
    std::vector<std::vector<std::size_t>> dots(kLeds);  // each LED's pixels, in order
    const auto same = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                         std::size_t at) { return std::memcmp(&a[at], &b[at], 3) == 0; };
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::size_t at = p * 3;
      // The number a pixel spells in `planes`: -1 when it is neither lit nor unlit in one.
      const auto number = [&](const std::vector<std::vector<std::uint8_t>>& planes) {
        int n = 0;
        for (std::size_t b = 0; b < planes.size(); ++b)
          if (same(planes[b], lit_, at))
            n |= 1 << b;
          else if (!same(planes[b], unlit_, at))
            return -1;
        return n;
      };
      if (same(unlit_, lit_, at)) {
        for (const auto* planes : {&columnBits, &rowBits})
          for (const std::vector<std::uint8_t>& plane : *planes)
            if (!same(plane, unlit_, at)) broken("a pixel outside the dots changes");
        continue;
      }
      const int col = number(columnBits), row = number(rowBits);
      if (col < 0 || row < 0 || col >= render::kBoardColumns || row >= render::kBoardRows)
        broken("a pixel belongs to no single LED");
      dots[static_cast<std::size_t>(col * render::kBoardRows + row)].push_back(p);
    }
    first_.push_back(0);
    for (const std::vector<std::size_t>& dot : dots) {
      if (dot.empty()) broken("an LED without pixels");
      GifRect box;
      for (std::size_t i = 0; i < dot.size(); ++i) {
        const int x = static_cast<int>(dot[i] % static_cast<std::size_t>(width_));
        const int y = static_cast<int>(dot[i] / static_cast<std::size_t>(width_));
        box = box.joined(GifRect{x, y, x + 1, y + 1});
        if (i > 0 && dot[i] == dot[i - 1] + 1)
          runs_.back().bytes += 3;
        else
          runs_.push_back({dot[i] * 3, 3});
      }
      boxes_.push_back(box);
      first_.push_back(runs_.size());
    }
    // Put together again, it must give fullDrawing's picture: a chequer board and its inverse.
    for (const int parity : {0, 1}) {
      render::Frame f{};
      std::vector<std::uint8_t> picture = unlit_;
      for (int c = 0; c < render::kBoardColumns; ++c)
        for (int r = 0; r < render::kBoardRows; ++r)
          if ((c + r) % 2 == parity) {
            f[c] |= 1u << r;
            paint(picture, c, r, true);
          }
      if (picture != fullDrawing(f, scale)) broken("the dots do not add up to the drawing");
    }
  }

  [[noreturn]] static void broken(const char* why) {
    std::fprintf(stderr, "LedDrawings: %s\n", why);
    std::abort();
  }

  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> unlit_, lit_;
  std::vector<Run> runs_;
  std::vector<std::size_t> first_;  // LED i's runs: runs_[first_[i] .. first_[i + 1])
  std::vector<GifRect> boxes_;
};

// Plays `bytes` and checks that during the time of each of `frames` (one after the other from
// 0) the canvas shows exactly its full-frame drawing at `scale`, and that the GIF lasts as long
// as the frames together. "" when it does; else the first difference. `playback` gets what the
// player found.
//
// Every pixel is checked, but not every pixel at every moment: the first image is compared
// whole, and after that an image changes the canvas only inside its rectangle. So the canvas is
// compared inside the rectangles drawn since the last comparison, and every LED whose dot the
// expected picture changes since then must lie inside them (outside, the canvas still shows the
// picture compared before).
inline std::string compareWithFrames(const std::vector<std::uint8_t>& bytes,
                                     const std::vector<TimedFrame>& frames, int scale,
                                     GifPlayback* playback = nullptr) {
  const LedDrawings& drawings = LedDrawings::of(scale);
  std::string problem;
  std::size_t next = 0;     // the first frame not yet seen whole
  long long nextStart = 0;  // its start
  // The picture of the LEDs `drawn`, which the canvas shows outside `stale` (one buffer for
  // every call of the thread, as the canvas).
  static thread_local std::vector<std::uint8_t> expected;
  expected = drawings.unlit();
  ShownLeds drawn{};
  GifRect stale{0, 0, drawings.width(), drawings.height()};  // at first: all of it
  const GifPlayback played = playGif(bytes, [&](const std::vector<std::uint8_t>& canvas,
                                                const GifRect& image, long long start, int delay) {
    if (!problem.empty()) return;
    if (canvas.size() != expected.size()) {
      problem = "the canvas has " + std::to_string(canvas.size() / 3) + " pixels, not " +
                std::to_string(expected.size() / 3);
      return;
    }
    if (delay <= 0) {
      problem = "an image without delay at " + std::to_string(start);
      return;
    }
    stale = stale.joined(image);
    const long long end = start + delay;
    std::size_t i = next;
    long long t = nextStart;
    while (i < frames.size() && t < end) {
      if (t + frames[i].centiseconds > start) {
        const auto which = [&] {
          return "frame " + std::to_string(i) + " (from " + std::to_string(t) +
                 " cs) differs from the image shown from " + std::to_string(start) + " cs";
        };
        const ShownLeds leds = shownLeds(frames[i].frame);
        for (int c = 0; c < render::kBoardColumns; ++c) {
          const unsigned changed = drawn[c] ^ leds[c];
          if (!changed) continue;
          for (int r = 0; r < render::kBoardRows; ++r) {
            if (!(changed >> r & 1)) continue;
            if (!stale.holds(drawings.box(c, r))) {
              problem = which() + ": LED " + std::to_string(c) + "," + std::to_string(r) +
                        " outside the image's rectangle";
              return;
            }
            drawings.paint(expected, c, r, leds[c] >> r & 1);
          }
        }
        drawn = leds;
        const std::size_t rowBytes = static_cast<std::size_t>(drawings.width()) * 3;
        for (int y = stale.y0; y < stale.y1; ++y) {
          const std::size_t at =
              static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(stale.x0) * 3;
          if (std::memcmp(&canvas[at], &expected[at],
                          static_cast<std::size_t>(stale.x1 - stale.x0) * 3) != 0) {
            problem = which() + " in row " + std::to_string(y);
            return;
          }
        }
        stale = GifRect{};
      }
      if (t + frames[i].centiseconds > end) break;
      t += frames[i].centiseconds;
      ++i;
    }
    next = i, nextStart = t;
  });
  if (playback) *playback = played;
  if (!played.ok) return "the GIF does not play: " + played.error;
  if (!problem.empty()) return problem;
  if (played.width != drawings.width() || played.height != drawings.height())
    return "the picture is " + std::to_string(played.width) + " x " +
           std::to_string(played.height) + ", not " + std::to_string(drawings.width()) + " x " +
           std::to_string(drawings.height());
  long long total = 0;
  for (const TimedFrame& f : frames) total += f.centiseconds;
  if (played.totalCentiseconds != total)
    return "lasts " + std::to_string(played.totalCentiseconds) + " cs, not " +
           std::to_string(total);
  return "";
}

}  // namespace nelvik::testing

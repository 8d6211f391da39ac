// Plays an animated GIF back the way a viewer does, with giflib's decoder: each image drawn over
// the canvas (its transparent pixels leave what is there), shown for its delay. For the GIF
// export's tests and its fuzz target: what a viewer shows at each moment is compared with the
// plain drawing of the frame meant for that moment.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Called for every image once it is drawn: the canvas as RGB (3 bytes a pixel, row-major), and
// the time it starts and how long it shows, in hundredths of a second.
using GifMoment = std::function<void(const std::vector<std::uint8_t>& canvas,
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
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(out.width) * out.height * 3, 0);
  if (global && gif->SBackGroundColor < global->ColorCount)
    for (std::size_t i = 0; i < canvas.size(); i += 3) {
      const GifColorType c = global->Colors[gif->SBackGroundColor];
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
    line.resize(static_cast<std::size_t>(d.Width));
    for (int y = 0; y < d.Height && !done; ++y) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
        out.error = "bad image data";
        done = true;
        break;
      }
      for (int x = 0; x < d.Width; ++x) {
        if (line[x] == gcb.TransparentColor) continue;
        if (line[x] >= map->ColorCount) {
          out.error = "pixel outside the palette";
          done = true;
          break;
        }
        const GifColorType c = map->Colors[line[x]];
        std::uint8_t* p =
            &canvas[(static_cast<std::size_t>(d.Top + y) * out.width + d.Left + x) * 3];
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
      }
    }
    if (done) break;
    if (gcb.DisposalMode != DISPOSE_DO_NOT && gcb.DisposalMode != DISPOSAL_UNSPECIFIED) {
      out.error = "a disposal other than leaving the image in place";
      break;
    }
    moment(canvas, out.totalCentiseconds, gcb.DelayTime);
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

// Plays `bytes` and checks that during the time of each of `frames` (one after the other from
// 0) the canvas shows exactly its full-frame drawing at `scale`, and that the GIF lasts as long
// as the frames together. "" when it does; else the first difference. `playback` gets what the
// player found.
inline std::string compareWithFrames(const std::vector<std::uint8_t>& bytes,
                                     const std::vector<TimedFrame>& frames, int scale,
                                     GifPlayback* playback = nullptr) {
  std::string problem;
  std::size_t next = 0;     // the first frame not yet seen whole
  long long nextStart = 0;  // its start
  std::size_t drawn = SIZE_MAX;
  std::vector<std::uint8_t> expected;
  const GifPlayback played =
      playGif(bytes, [&](const std::vector<std::uint8_t>& canvas, long long start, int delay) {
        if (!problem.empty()) return;
        if (delay <= 0) {
          problem = "an image without delay at " + std::to_string(start);
          return;
        }
        const long long end = start + delay;
        std::size_t i = next;
        long long t = nextStart;
        while (i < frames.size() && t < end) {
          if (t + frames[i].centiseconds > start) {
            if (drawn != i) {
              // Equal frames in a row are drawn once.
              if (drawn == SIZE_MAX || frames[drawn].frame != frames[i].frame)
                expected = fullDrawing(frames[i].frame, scale);
              drawn = i;
            }
            if (canvas != expected) {
              problem = "frame " + std::to_string(i) + " (from " + std::to_string(t) +
                        " cs) differs from the image shown from " + std::to_string(start) + " cs";
              return;
            }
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
  long long total = 0;
  for (const TimedFrame& f : frames) total += f.centiseconds;
  if (played.totalCentiseconds != total)
    return "lasts " + std::to_string(played.totalCentiseconds) + " cs, not " +
           std::to_string(total);
  return "";
}

}  // namespace nelvik::testing

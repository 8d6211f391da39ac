// Animated GIF of the LED preview: the frames of a sequence, drawn exactly as the preview draws
// them (preview/led_surface.h), each pixel enlarged `scale` times, looping for ever. One encoder
// for nelvik-cli export, the simulated board's --gif and the desktop program.
//
// What the file holds:
// - one global palette of four entries: black background, unlit dot 45,45,45, lit dot
//   250,250,250, and a fourth (black) that frames after the first use as their transparent
//   colour;
// - the first frame whole; each later frame only the rectangle around the LEDs that changed
//   since the picture before it (a changed LED's whole 4 x 3 box, at the scale), the pixels in
//   it that did not change transparent when that makes the rectangle's data smaller, left in
//   place (disposal "do not dispose");
// - frames that change no LED are not written: their time is added to the frame before. Delays
//   are in hundredths of a second; a delay beyond the format's 65535 goes on in frames of one
//   transparent pixel, so every moment of the animation keeps its picture and the total time
//   is the sum of the times given.
//
// Streaming: the frames go out as they come (a frame is written once the next different one,
// or finish(), fixes its delay). Memory stays a few preview-sized rasters and one scaled line,
// whatever the number of frames and the scale; the work grows with the pixels that change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "preview/led_surface.h"
#include "render/frame_store.h"

namespace nelvik::preview {

// How long one frame of the sequence is shown: the preview's 20 frames a second.
inline constexpr int kCentisecondsPerFrame = 5;
inline constexpr int kMaxGifScale = 16;

// The palette; kGifTransparent is the index that frames after the first leave transparent.
inline constexpr std::array<Rgb, 4> kGifPalette = {kBackground, kUnlit, kLit, kBackground};
inline constexpr int kGifTransparent = 3;

// Where the encoded bytes go: false when they could not be written (the encoder stops).
using GifSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

class GifEncoder {
 public:
  // scale 1..kMaxGifScale (others are clamped). The header goes to `sink` at once.
  GifEncoder(GifSink sink, int scale);
  ~GifEncoder();
  GifEncoder(const GifEncoder&) = delete;
  GifEncoder& operator=(const GifEncoder&) = delete;

  // Appends a frame shown for `centiseconds` (at least 1; less counts as 1). Only columns 0..95
  // and bits 0..11 are seen, as on the preview. False once anything failed (see error()).
  bool addFrame(const render::Frame& frame, int centiseconds);

  // Writes the last frame and the file's end. At least one frame must have been added. False
  // on failure; the encoder takes no more frames either way.
  bool finish();

  // Why the encoder stopped: "" while nothing failed; else a short English reason.
  const std::string& error() const;
  // The pixel size of the picture.
  int width() const;
  int height() const;
  // Frames written to the file so far (after merging unchanged ones).
  long long framesWritten() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nelvik::preview

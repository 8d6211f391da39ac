// Picture bytes (PNG or GIF) to LED columns, then drawn by the picture renderer. Any file must
// give either a message or a picture within its bounds, and draw inside the work area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "render/picture.h"
#include "render/picture_renderer.h"
#include "render/render_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nelvik::render;
  static const std::unique_ptr<RenderState> rs = [] {
    auto state = std::make_unique<RenderState>();
    if (!allocate(state->store)) std::abort();
    return state;
  }();
  // The last byte chooses inversion, the entry effect and the seconds; the file is the rest too
  // (a picture decoder stops at its end marker).
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  const PictureResult r = decodePicture(std::span<const std::uint8_t>(data, size), choice & 1);
  if (!r.ok) {
    if (r.error.empty()) __builtin_trap();
    return 0;
  }
  const LedPicture& p = r.picture;
  if (p.frames.empty() || p.width < 1 || p.width > kMaxPictureColumns) __builtin_trap();
  for (const PictureFrame& f : p.frames) {
    if (static_cast<int>(f.columns.size()) != p.width || f.ticks < 1) __builtin_trap();
    for (ColumnWord c : f.columns)
      if (c > 0xFFFu) __builtin_trap();
  }
  reset(rs->store);
  renderPicture(*rs, p, (choice >> 4) % 8, (choice >> 1) % 8);
  append(rs->store);
  if (rs->store.frameCount > static_cast<std::uint32_t>(kSequenceFrames)) __builtin_trap();
  return 0;
}

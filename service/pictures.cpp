/*
 * Turns a script into pictures by compiling it with compileLikeTheProgram and reading the frames
 * inside the callback it is given. compactFrames run-length encodes the played frames into a byte
 * string. previewGif writes the same frames through the GIF writer into a temporary file, then
 * reads that file back as the result.
 */
#include "service/pictures.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/input_file.h"
#include "platform/secrets.h"
#include "preview/gif_encoder.h"
#include "preview/gif_file.h"
#include "service/compile.h"

namespace nelvik::service {

namespace {

// frameCount is capped at the sequence's size, so a larger count never indexes past the stored
// frames.
int played(const render::FrameStore& store) {
  return static_cast<int>(std::min<std::uint32_t>(store.frameCount, render::kSequenceFrames));
}

}  // namespace

std::optional<std::string> compactFrames(const std::vector<script::CommandLine>& lines,
                                         std::string& why) {
  std::string out;
  const bool made = compileLikeTheProgram(lines, why, [&out](const render::RenderState& rs) {
    // Only bits 0..11 of a column count, so any higher bits neither split a run nor reach the
    // output.
    const auto shown = [](const render::Frame& f, int col) {
      return static_cast<unsigned>(f[static_cast<std::size_t>(col)] & 0x0FFF);
    };
    const auto same = [&](const render::Frame& a, const render::Frame& b) {
      for (int col = 0; col < render::kBoardColumns; ++col)
        if (shown(a, col) != shown(b, col)) return false;
      return true;
    };
    const int frames = played(rs.store);
    // Runs are greedy: each one starts at slot and grows while the next frame shows the same.
    // Frames A A A B give a run of 3 and then a run of 1. A run stops at 65535 so its count fits
    // 16 bits, and a longer stretch goes on as a new run of the same frame.
    for (int slot = 0; slot < frames;) {
      const render::Frame& f = rs.store.sequence[static_cast<std::size_t>(slot)];
      int run = 1;
      while (slot + run < frames && run < 65535 &&
             same(f, rs.store.sequence[static_cast<std::size_t>(slot + run)]))
        ++run;
      // The low byte comes first, then the high byte, as for each column below.
      out += static_cast<char>(run & 0xFF);
      out += static_cast<char>(run >> 8);
      for (int col = 0; col < render::kBoardColumns; ++col) {
        out += static_cast<char>(shown(f, col) & 0xFF);
        out += static_cast<char>(shown(f, col) >> 8);
      }
      slot += run;
    }
  });
  if (!made) return std::nullopt;
  return out;
}

std::optional<std::string> previewGif(const std::vector<script::CommandLine>& lines,
                                      std::string& why) {
  // The GIF file is written the one way export writes it, into a file of its own in the
  // system's temporary folder, and read back.
  std::array<std::uint8_t, 8> random{};
  // Eight random bytes, written as sixteen hex digits, make the name unlikely to meet another
  // preview's file.
  platform::randomBytes(random);
  std::string name = "nelvik-preview-";
  for (std::uint8_t b : random)
    name += "0123456789abcdef"[b >> 4], name += "0123456789abcdef"[b & 15];
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec) / (name + ".gif");
  if (ec) {
    why = "no temporary folder: " + ec.message();
    return std::nullopt;
  }
  const std::string path = platform::utf8Name(temp);
  bool written = false;
  // The GIF is written inside the callback. Adding frames stops at the writer's first error, and
  // written tells whether the commit worked, with the writer's error put in why otherwise.
  const bool made = compileLikeTheProgram(lines, why, [&](const render::RenderState& rs) {
    preview::GifFile gif(path, 1);
    for (int slot = 0; slot < played(rs.store) && gif.ok(); ++slot)
      gif.addFrame(rs.store.sequence[static_cast<std::size_t>(slot)],
                   preview::kCentisecondsPerFrame);
    written = gif.commit();
    if (!written) why = gif.error();
  });
  if (!made || !written) return std::nullopt;
  // The read is capped at 256 MiB. The temporary file is removed before the result is looked at,
  // so it goes whether the read worked or not.
  const platform::InputFile file = platform::readInputFile(path, 256u << 20);
  std::filesystem::remove(temp, ec);
  if (file.failure != platform::InputFailure::None) {
    why = platform::describeInputFailure(path, file, "preview");
    return std::nullopt;
  }
  return file.bytes;
}

}  // namespace nelvik::service

// What a script shows, for clients that draw it: the GIF that nelvik-cli export writes, and the
// frames in a compact form for the page's own LED preview.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "script/command_line.h"

namespace nelvik::service {

// The frames a script plays, compiled as the desktop program compiles it (the first font of the
// folder loaded first), in runs of equal frames. Each run is 2 + 192 bytes: the number of frames
// in the run (16 bits, little-endian, 1..65535), then the 96 columns left to right, each 16 bits
// little-endian with bit r lit for row r (row 0 at the bottom, rows 0..11). Nothing, with the
// reason in `why`, when the script makes no frames.
std::optional<std::string> compactFrames(const std::vector<script::CommandLine>& lines,
                                         std::string& why);

// The animated GIF of those frames, byte for byte what `nelvik-cli export SCRIPT x.gif` writes.
std::optional<std::string> previewGif(const std::vector<script::CommandLine>& lines,
                                      std::string& why);

}  // namespace nelvik::service

// nelvik-cli's English words for a board on the network that fails (platform::NetCause) and for
// a target that does not read (device::TargetError). The desktop program says the same in
// Estonian (resources/link_texts.h).
#pragma once

#include <string>

#include "device/target.h"
#include "platform/result.h"

namespace nelvik::cli {

// Why a network link failed, with what the system said: "the server refused the connection
// (Connection refused)"; "" for a result with no network cause.
std::string netCauseWords(const platform::Result& result);

// One line that names the text and says what is wrong with it: "tcp://sign:0: port 0 is outside
// 1..65535".
std::string targetErrorWords(const device::TargetRead& read);

}  // namespace nelvik::cli

// The service's token: 32 bytes from the operating system's generator, as 64 hex digits in the
// folder's token file (only its owner may read it), made at the first start and kept.
#pragma once

#include <optional>
#include <string>

namespace nelvik::service {

// The token of the current folder, made when there is none (or the file holds no token);
// nothing, with the reason in `why`, when it cannot be made or kept.
std::optional<std::string> serviceToken(std::string& why);

}  // namespace nelvik::service

#include "service/token.h"

#include <array>
#include <cstdint>
#include <fstream>

#include "platform/file.h"
#include "platform/input_file.h"
#include "platform/secrets.h"
#include "service/folder.h"

namespace nelvik::service {

namespace {

bool isToken(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::optional<std::string> serviceToken(std::string& why) {
  platform::InputFile file = platform::readInputFile(kTokenFileName, 4096);
  if (file.failure == platform::InputFailure::None) {
    std::string text = file.bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (isToken(text)) {
      platform::restrictToOwner(kTokenFileName);
      return text;
    }
  } else if (file.failure != platform::InputFailure::Missing) {
    why = platform::describeInputFailure(kTokenFileName, file, "token file");
    return std::nullopt;
  }
  std::array<std::uint8_t, 32> bytes{};
  if (!platform::randomBytes(bytes)) {
    why = "the system's random generator gave no bytes";
    return std::nullopt;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t b : bytes) token += hex[b >> 4], token += hex[b & 15];
  // The file is made empty and for its owner only before the token goes in: the replacement
  // keeps its permissions, so the token is never readable by others, not even for a moment.
  if (file.failure == platform::InputFailure::Missing)
    std::ofstream(platform::filePath(kTokenFileName), std::ios::binary);
  if (!platform::restrictToOwner(kTokenFileName)) {
    why = std::string(kTokenFileName) + ": cannot make it private to its owner";
    return std::nullopt;
  }
  const platform::Result saved = platform::replaceFile(kTokenFileName, token + "\n");
  if (!saved.ok()) {
    why = saved.detail;
    return std::nullopt;
  }
  return token;
}

}  // namespace nelvik::service

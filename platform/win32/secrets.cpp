/*
 * Fills buffers with random bytes from the system-preferred generator through BCryptGenRandom, in
 * calls of at most 1 MiB; the owner-only restriction does nothing and returns true.
 */
#include "platform/secrets.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>

namespace nelvik::platform {

bool randomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Each piece fits a ULONG: 2.5 MiB is asked for as 1, 1 and 0.5 MiB.
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1 << 20));
    if (BCryptGenRandom(nullptr, out.data() + done, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
      return false;
    done += piece;
  }
  return true;
}

bool restrictToOwner(const std::string&) {
  return true;
}

}  // namespace nelvik::platform

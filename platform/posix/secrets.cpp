/*
 * Fills a buffer with kernel random bytes through getrandom, and makes a file readable and
 * writable by its owner alone.
 */
#include "platform/secrets.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>

namespace nelvik::platform {

bool randomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may return fewer bytes than asked, so the loop asks again for the rest.
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool restrictToOwner(const std::string& path) {
  return chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
}

}  // namespace nelvik::platform

// Secrets a program keeps: random bytes from the operating system's generator, and a file only
// its owner may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nelvik::platform {

// Fills `out` from the operating system's generator (getrandom on Linux, BCryptGenRandom on
// Windows). False when the generator could not give them; `out` is then not to be used.
bool randomBytes(std::span<std::uint8_t> out);

// Makes the file at `path` readable and writable by its owner alone (mode 0600 on POSIX
// systems; on Windows the folder's permissions stand and this is true). False when it fails.
bool restrictToOwner(const std::string& path);

}  // namespace nelvik::platform

// The parts of a file replacement (platform/file.h) that every backend computes the same way:
// which file a write through a path of links ends in, and the name of the temporary file beside
// it. The backends keep what the system does differently: creating, writing, syncing, renaming.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "platform/result.h"

namespace nelvik::platform::file_parts {

// Links are followed at most this deep, as the system itself does before it gives up.
inline constexpr int kMaxLinkDepth = 40;

// Says why the link at `link` must not be followed (one line), or nothing when it may be.
using LinkCheck = std::string (*)(const std::filesystem::path& link);

// The file a write through `path` ends in: symbolic links are followed one by one, a relative
// link from the folder it sits in; a link whose target does not exist names that target.
// False, with `why` (one line), for a chain deeper than kMaxLinkDepth, a link that cannot be
// read, or a link that `mayFollow` (when given) refuses.
bool resolveLinks(const std::filesystem::path& path, std::filesystem::path& target,
                  std::string& why, LinkCheck mayFollow = nullptr);

// A generator for temporary names that differs between processes and between calls.
std::mt19937_64 seededRandom();

// A name for the temporary file: beside the target (so that the rename stays on one file
// system), hidden, and unlikely to be taken: "." + the target's name + ".nelvik-" and ten
// letters or digits. The exclusive create decides whether it is free.
std::filesystem::path temporaryName(const std::filesystem::path& target, std::mt19937_64& random);

// What every backend's replacement keeps besides its temporary file.
struct Progress {
  std::string path;              // as the caller named it (UTF-8), for messages
  std::filesystem::path target;  // the file that is replaced: `path` with its links followed
  Result result;                 // the first failure
  bool committed = false;

  // Keeps the first failure only: WriteFailed, "<path>: cannot write: <step>".
  void fail(const std::string& step);
  // Sets `target` from `path`; false (and failed) for an empty name or a broken chain of links
  // (or a link that `mayFollow` refuses).
  bool findTarget(LinkCheck mayFollow = nullptr);
};

}  // namespace nelvik::platform::file_parts

// A serial link for tests: records every send, fails the sends whose index is listed, and can
// run a hook inside a send (to show what happens when a tick or press arrives mid-send).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "device/link.h"

namespace nelvik::testing {

// "Com port kasutusel või pole olemas!" in code page 1257.
// What the user is shown when a send of the fake fails.
inline const std::string kPortMissingMessage = "Com port kasutusel v\xF5i pole olemas!";

struct FakeLink {
  std::vector<std::vector<std::uint8_t>> sent;  // every send, failed ones included
  std::set<std::size_t> failing;                // indexes into `sent` that fail
  std::function<void(std::size_t)> duringSend;  // called inside send with its index

  device::Link link() {
    return device::Link{[this](std::span<const std::uint8_t> bytes) {
      const std::size_t index = sent.size();
      sent.emplace_back(bytes.begin(), bytes.end());
      if (duringSend) duringSend(index);
      if (failing.count(index) != 0)
        return platform::SendResult{platform::ResultKind::PortUnavailable, "fake port"};
      return platform::SendResult{};
    }};
  }
};

}  // namespace nelvik::testing

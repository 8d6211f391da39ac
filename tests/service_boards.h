// What the tests of nelvik-cli serve share: a test folder (testing::BoardFixture) whose list of
// boards names simulated boards on pseudo-terminals in it, the ids the service gives them, and
// the frames a script makes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace nelvik::testing {

struct ServiceBoards : BoardFixture {
  // The list of boards: each a device path in the folder, ticked; COMPORT not ticked.
  void listBoards(const std::vector<std::string>& links) const {
    std::ofstream list(dir / "nelvik-targets.list", std::ios::binary);
    list << "- COMPORT\n";
    for (const std::string& l : links) list << "+ " << (dir / l).string() << "\n";
  }

  // The id the service gives the board on `link`, worked out here on its own: the path's
  // letters and digits in lower case, every other run of characters one '-'.
  std::string idOf(const std::string& link) const {
    std::string id;
    for (char c : (dir / link).string()) {
      if (std::isalnum(static_cast<unsigned char>(c)))
        id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      else if (!id.empty() && id.back() != '-')
        id += '-';
    }
    while (!id.empty() && id.back() == '-') id.pop_back();
    return id;
  }

  // frameCount of `script` as nelvik-cli frames counts it (-1 when it cannot).
  int framesOf(const std::string& script) {
    std::string out;
    EXPECT_EQ(cli({"frames", script}, out), 0) << out;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, std::regex("frameCount (\\d+)"))) << out;
    return m.empty() ? -1 : std::stoi(m[1]);
  }
};

}  // namespace nelvik::testing

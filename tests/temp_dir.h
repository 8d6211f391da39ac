// A fresh empty folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nelvik::testing {

struct TempDir {
  std::filesystem::path path;

  // A random name, made with create_directory, which fails on a name that exists: two tests
  // never share a folder (the same on Windows, which has no mkdtemp).
  explicit TempDir(const std::string& prefix = "nelvik-test") {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto candidate = base / (prefix + "-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path = candidate;
        return;
      }
      if (ec) throw std::runtime_error("cannot make a folder in " + base.string());
    }
    throw std::runtime_error("no free folder name in " + base.string());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace nelvik::testing

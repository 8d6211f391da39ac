// Shared pieces of the desktop program's headless tests: a temporary folder with tiny fonts, a
// fake serial link that records every send, and a fixture that starts the program.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "render/led_font.h"
#include "resources/templates.h"
#include "resources/texts.h"
#include "tests/temp_dir.h"
#include "ui/headless/headless_testing.h"

namespace nelvik::testing {

namespace fs = std::filesystem;
namespace headless = ui::headless;
namespace res = resources;

// A tiny font: every byte's glyph is one column wide holding `column` (rows of the bit pattern).
inline void writeFont(const std::string& path, render::ColumnWord column) {
  render::GlyphTable glyphs{};
  for (int code = 0; code < 256; ++code) {
    glyphs[code][0] = column;
    glyphs[code][render::kGlyphWidthWord] = 0;  // one column wide
  }
  const auto bytes = render::encodeFontBytes(glyphs);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Records every send with the port number the settings named at that moment. `failAt` makes the
// send with that index (0-based) and every later one fail with `failKind`.
struct FakePort {
  struct Send {
    int port;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Send> sends;
  int failAt = -1;
  platform::ResultKind failKind = platform::ResultKind::PortUnavailable;
  std::atomic<int> attempts = 0;  // the sends run on the engine's threads

  device::Link linkFor(int port) {
    device::Link link;
    link.send = [this, port](std::span<const std::uint8_t> bytes) {
      const int index = attempts++;
      platform::SendResult result;
      if (failAt >= 0 && index >= failAt) {
        result.kind = failKind;
        return result;
      }
      sends.push_back({port, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
      return result;
    };
    return link;
  }
};

// Starts the program headless, in a temporary folder holding two fonts (a.ldf, b.ldf) and the
// settings file path; the serial link is the fake port.
struct AppFixture : ::testing::Test {
  TempDir dir;
  // The fonts of the list (fontFolder) are the fonts the compile finds by their bare names.
  testing::CurrentFolder inFolder{dir.path};
  std::unique_ptr<app::App> app;
  FakePort port;

  // Called before startUp: tests may change the folder's contents or the App's hooks.
  virtual void prepare() {
    writeFont(dir.file("b.ldf"), 0x00F);
    writeFont(dir.file("a.ldf"), 0x801);
  }

  void SetUp() override {
    headless::reset();
    app = std::make_unique<app::App>();
    app->settingsPath = dir.file("nelvik.cfg");
    app->fontFolder = dir.path.string();
    app->linkForPort = [this](int n) { return port.linkFor(n); };
    prepare();
    ASSERT_TRUE(app::startUp(*app));
  }

  void TearDown() override {
    EXPECT_TRUE(headless::problems().empty()) << headless::problems().front();
  }

  ui::WindowId nupud() const { return app->nupud; }
  ui::WindowId allaken() const { return app->allaken; }
  ui::WindowId panel() const { return app->panel; }
  std::vector<std::string> list() const {
    return headless::listEntries(app->allaken, res::kAllakenList);
  }
  int selection() const { return ui::listSelection(app->allaken, res::kAllakenList); }

  // Chooses a kind and presses "Lisa" with a static text "Tn" (n seconds) or a hold.
  void addStatic(const std::string& text, const std::string& seconds = "4") {
    headless::click(nupud(), res::kNupudStaticText);
    headless::typeText(panel(), res::kStekstText, text);
    headless::typeText(panel(), res::kStekstSeconds, seconds);
    headless::click(allaken(), res::kAllakenAdd);
  }
};

}  // namespace nelvik::testing

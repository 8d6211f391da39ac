// The service's core without a board: the one reader of a request (what HTTP and MQTT both
// send) and the line a message makes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "render/led_font.h"
#include "service/compile.h"
#include "service/request.h"
#include "tiny_font.h"

namespace nelvik::service {
namespace {

namespace fs = std::filesystem;
using Boards = std::optional<std::vector<std::string>>;

// Each case reads its body with its own kind. A refusal must be BadRequest with the expected piece
// in its message, and an accepted request is checked for boards, seconds and giveBack. The bounds
// show in the cases: seconds 1 and 99 are read, while 0, 100, 4.5 and "4" are refused.
TEST(RequestReader, ReadsEveryFieldWithOneSetOfBounds) {
  struct Case {
    const char* what;
    Request::Kind kind;
    std::string body;
    const char* error;  // a piece of the refusal; nullptr: read
    // No "boards" field leaves nullopt, which is the show to every ticked board. An empty list is
    // kept as an empty vector, not as nullopt.
    Boards boards = std::nullopt;
    // A message that leaves out "seconds" gets kMessageSeconds. giveBack stays true when "then" is
    // absent or "return"; only "stay" makes it false.
    int seconds = kMessageSeconds;
    bool giveBack = true;
  };
  // The text alone is kMaxRequestBytes long, so the JSON around it pushes the body past the bound.
  const Case cases[] = {
      {"a show to every ticked board", Request::Show, R"({"script": "a"})", nullptr},
      {"a show to two boards", Request::Show, R"({"script": "a", "boards": ["x", "y"]})", nullptr,
       std::vector<std::string>{"x", "y"}},
      {"an empty list names no board", Request::Show, R"({"script": "a", "boards": []})", nullptr,
       std::vector<std::string>{}},
      {"a message with its defaults", Request::Message, R"({"text": "hi"})", nullptr},
      {"a message's seconds and stay", Request::Message,
       R"({"text": "hi", "seconds": 99, "then": "stay"})", nullptr, std::nullopt, 99, false},
      {"seconds 1", Request::Message, R"({"text": "hi", "seconds": 1, "then": "return"})", nullptr,
       std::nullopt, 1, true},
      {"seconds 0", Request::Message, R"({"text": "hi", "seconds": 0})", "\"seconds\""},
      {"seconds 100", Request::Message, R"({"text": "hi", "seconds": 100})", "\"seconds\""},
      {"seconds not whole", Request::Message, R"({"text": "hi", "seconds": 4.5})", "\"seconds\""},
      {"seconds as text", Request::Message, R"({"text": "hi", "seconds": "4"})", "\"seconds\""},
      {"an unknown then", Request::Message, R"({"text": "hi", "then": "later"})", "\"then\""},
      {"no text", Request::Message, R"({"font": "x.ldf"})", "\"text\""},
      {"a font that is no name", Request::Message, R"({"text": "hi", "font": 3})", "\"font\""},
      {"no script", Request::Show, R"({"text": "hi"})", "\"script\""},
      {"boards that are no list", Request::Show, R"({"script": "a", "boards": "x"})", "\"boards\""},
      {"a board that is no id", Request::Show, R"({"script": "a", "boards": [1]})", "\"boards\""},
      {"no JSON", Request::Show, "script=a", "not a JSON object"},
      {"a JSON array", Request::Message, "[1]", "not a JSON object"},
      {"bytes that are no UTF-8", Request::Message, "{\"text\": \"\xff\"}", "UTF-8"},
      {"a body above the bound", Request::Message,
       "{\"text\": \"" + std::string(kMaxRequestBytes, 'a') + "\"}", "larger than"},
  };
  for (const Case& c : cases) {
    const RequestRead r = readRequest(c.kind, c.body);
    // The kind is checked even for refusals: the read request keeps the kind it was asked for.
    EXPECT_EQ(r.request.kind, c.kind) << c.what;
    if (c.error) {
      EXPECT_EQ(r.problem.kind, Problem::BadRequest) << c.what;
      EXPECT_NE(r.problem.message.find(c.error), std::string::npos)
          << c.what << ": " << r.problem.message;
      continue;
    }
    // ASSERT ends the test at the first unexpected refusal, so the later cases are not run.
    ASSERT_TRUE(r.problem.ok()) << c.what << ": " << r.problem.message;
    EXPECT_EQ(r.request.boards, c.boards) << c.what;
    EXPECT_EQ(r.request.seconds, c.seconds) << c.what;
    EXPECT_EQ(r.request.giveBack, c.giveBack) << c.what;
  }
}

// A message wider than the board runs through instead of being cut at the 96th column. The
// tiny font's A is 3 columns wide: 32 of them fill the board.
TEST(MessageLine, AMessageWiderThanTheBoardRunsThrough) {
  // The pid in the folder's name keeps concurrent runs apart, and remove_all clears whatever an
  // earlier run left behind.
  const fs::path dir = fs::temp_directory_path() / ("nelvik_message_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path was = fs::current_path();
  // The font is passed by its bare name, so the folder is made current for "tiny.ldf" to be found
  // there.
  fs::current_path(dir);
  // The tiny test font is encoded into the bytes of an .ldf file.
  const std::vector<std::uint8_t> font = render::encodeFontBytes(testing::tinyFont());
  std::ofstream(dir / "tiny.ldf", std::ios::binary)
      .write(reinterpret_cast<const char*>(font.data()), static_cast<long>(font.size()));
  struct Case {
    const char* what;
    std::string text, font;
    script::CommandKind kind;
  };
  // 32 letters of 3 columns make 96 and still fit as static text; 33 make 99 and run through. With
  // an empty font name nothing is measured, so even 255 letters stay static.
  const Case cases[] = {
      {"one letter", "A", "tiny.ldf", script::CommandKind::StaticText},
      {"the board's width", std::string(32, 'A'), "tiny.ldf", script::CommandKind::StaticText},
      {"a column more", std::string(33, 'A'), "tiny.ldf", script::CommandKind::RunningText},
      {"the text field's 255 characters", std::string(255, 'A'), "tiny.ldf",
       script::CommandKind::RunningText},
      {"no font: nothing drawn", std::string(255, 'A'), "", script::CommandKind::StaticText},
  };
  for (const Case& c : cases) {
    // Seven seconds are asked for, but only a static line is checked to keep them.
    const script::DisplayCommand line = messageLine(c.text, c.font, 7);
    EXPECT_EQ(line.kind, c.kind) << c.what;
    EXPECT_EQ(line.text, c.text) << c.what;
    EXPECT_EQ(line.fontFile, c.font) << c.what;
    if (c.kind == script::CommandKind::StaticText) {
      EXPECT_EQ(line.seconds, 7) << c.what;
    }
  }
  // EXPECT failures do not end the test, so the working directory is always restored before its
  // folder is removed.
  fs::current_path(was);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nelvik::service

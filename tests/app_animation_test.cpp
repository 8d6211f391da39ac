// "Salvesta animatsioonina..." in the desktop program, headless: the GIF it writes plays the
// compiled frames; "Loobu" and failures leave no file (and keep an old one); a .png name gives
// the contact sheet.
#include <png.h>

#include "resources/texts.h"
#include "tests/app_test_support.h"
#include "tests/gif_playback.h"

namespace nelvik::testing {
namespace {

struct AnimationExport : AppFixture {
  // The files of the folder besides the fonts and the settings.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) {
      const std::string name = e.path().filename().string();
      if (name != "a.ldf" && name != "b.ldf" && name != "nelvik.cfg") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<TimedFrame> played() const {
    std::vector<TimedFrame> frames;
    for (std::uint32_t i = 0; i < app->render.store.frameCount; ++i)
      frames.push_back({app->render.store.sequence[i], 5});
    return frames;
  }
  // The last message box, the save dialog's replace question left out.
  std::string lastMessage() const {
    std::string last;
    for (const auto& box : headless::messageBoxes())
      if (box.text.find(res::kOverwriteQuestion) == std::string::npos) last = box.text;
    return last;
  }
};

// Runs the progress dialog until it ends by itself; how many ticks it took.
int runToTheEnd(ui::WindowId dialog) {
  int ticks = 0;
  while (headless::isOpen(dialog) && ticks < 100000) headless::advance(1), ++ticks;
  return ticks;
}

TEST_F(AnimationExport, WritesTheCompiledFramesAsAGif) {
  addStatic("AB", "5");
  addStatic("B", "2");
  headless::queueFileDialogAnswer(dir.file("show"));  // ".gif" is added
  int ticks = 0;
  headless::Progress progress;
  headless::queueModalDriver([&](ui::WindowId d) {
    EXPECT_EQ(headless::templateName(d), "ANIMATSIOON");
    ticks = runToTheEnd(d);
    progress = headless::progress(d, res::kAnimationProgress);
  });
  headless::clickMenu(res::kMenuSaveAnimation);

  EXPECT_TRUE(app->preview.previewOn) << "not compiled as \"Näita videot\" compiles";
  ASSERT_GT(app->render.store.frameCount, 100u);
  EXPECT_GT(ticks, 1) << "written in one tick: the program did not stay responsive";
  EXPECT_EQ(progress.maximum, static_cast<int>(app->render.store.frameCount));
  ASSERT_EQ(written(), std::vector<std::string>{"show.gif"});
  const std::string bytes = readFile(dir.path / "show.gif");
  EXPECT_EQ(compareWithFrames({bytes.begin(), bytes.end()}, played(), 1), "");
  EXPECT_EQ(lastMessage(), "");
  const auto& dialogs = headless::fileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].options.pattern, "*.gif;*.png");
}

// Stopped by "Loobu" or the close box, or failing: no file of the name appears, an old one is
// kept as it was, and no temporary file stays.
TEST_F(AnimationExport, StopsAndFailuresLeaveNothingBehind) {
  fs::create_directory(dir.path / "folder.gif");  // a name that cannot be replaced by a file
  // A full disk, where the system has one (not on Windows).
  std::error_code noLink;
  if (fs::exists("/dev/full")) fs::create_symlink("/dev/full", dir.path / "full.gif", noLink);
  const bool full = fs::exists(dir.path / "full.gif");
  struct Case {
    const char* name;
    std::string answer;      // the file name given
    int stopAfterTicks;      // -1: fails before the progress dialog
    bool keepOpenAfterStop;  // stop with the close box instead of "Loobu"
    std::string message;     // what the user is told ("" for nothing)
  } cases[] = {
      {"Loobu", "old.gif", 2, false, ""},
      {"close box", "old.gif", 1, true, ""},
      {"no such folder", "missing/x.gif", -1, false, res::kAnimationSaveFailed},
      {"a folder of that name", "folder.gif", -1, false, res::kAnimationSaveFailed},
      // A link to a character device is written into directly: the first bytes fail.
      {"a full disk", "full.gif", -1, false, res::kAnimationSaveFailed},
      {"neither gif nor png", "old.jpg", -1, false, res::kAnimationBadName},
  };
  addStatic("AB", "10");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer == "full.gif" && !full) continue;
    writeFile(dir.path / "old.gif", "old picture");
    headless::clearMessageBoxes();
    headless::queueFileDialogAnswer(dir.file(c.answer));
    // The save dialog asks before it replaces a file.
    if (fs::is_regular_file(dir.path / c.answer)) headless::queueMessageBoxAnswer(ui::Answer::Yes);
    bool shown = false;
    if (c.stopAfterTicks >= 0)
      headless::queueModalDriver([&](ui::WindowId d) {
        shown = true;
        headless::advance(c.stopAfterTicks);
        EXPECT_TRUE(headless::isOpen(d)) << "ended before the stop";
        if (c.keepOpenAfterStop)
          headless::closeBox(d);
        else
          headless::click(d, res::kIdCancel);
      });
    headless::clickMenu(res::kMenuSaveAnimation);
    EXPECT_EQ(headless::pendingModalDrivers(), 0);
    EXPECT_EQ(shown, c.stopAfterTicks >= 0);
    EXPECT_EQ(readFile(dir.path / "old.gif"), "old picture");
    EXPECT_TRUE(fs::is_directory(dir.path / "folder.gif"));
    std::vector<std::string> expected = {"folder.gif", "old.gif"};
    if (full) expected.insert(expected.begin() + 1, "full.gif");
    EXPECT_EQ(written(), expected);
    const std::string message = lastMessage();
    if (c.message.empty())
      EXPECT_EQ(message, "");
    else
      EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  }
}

// A .png name gives the contact sheet of the played frames, four to a row.
TEST_F(AnimationExport, APngNameGivesTheContactSheet) {
  addStatic("AB", "1");
  headless::queueFileDialogAnswer(dir.file("sheet.png"));
  headless::clickMenu(res::kMenuSaveAnimation);
  ASSERT_EQ(written(), std::vector<std::string>{"sheet.png"});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("sheet.png").c_str()))
      << image.message;
  const int tiles = static_cast<int>(app->render.store.frameCount);  // at most 64 here
  EXPECT_EQ(static_cast<int>(image.width), 4 * preview::kPreviewWidth);
  EXPECT_EQ(static_cast<int>(image.height), (tiles + 3) / 4 * preview::kPreviewHeight);
  png_image_free(&image);
}

}  // namespace
}  // namespace nelvik::testing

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

// Runs the progress dialog until its status says the file is written (it stays open with that
// word) or it ends; how many ticks it took.
int runToTheEnd(ui::WindowId dialog) {
  int ticks = 0;
  while (headless::isOpen(dialog) && ticks < 100000 &&
         !ui::getText(dialog, res::kAnimationStatus).starts_with("Valmis"))
    headless::advance(1), ++ticks;
  return ticks;
}

TEST_F(AnimationExport, WritesTheCompiledFramesAsAGif) {
  addStatic("AB", "5");
  addStatic("B", "2");
  headless::queueFileDialogAnswer(dir.file("show"));  // ".gif" is added
  int ticks = 0;
  headless::Progress progress;
  std::string status, button;
  headless::queueModalDriver([&](ui::WindowId d) {
    EXPECT_EQ(headless::templateName(d), "ANIMATSIOON");
    ticks = runToTheEnd(d);
    progress = headless::progress(d, res::kAnimationProgress);
    status = ui::getText(d, res::kAnimationStatus);
    button = ui::getText(d, res::kIdCancel);
    headless::advance(100);  // the finished dialog waits for the user
    EXPECT_TRUE(headless::isOpen(d));
    headless::click(d, res::kIdCancel);  // "Sulge": the file stays
  });
  headless::clickMenu(res::kMenuSaveAnimation);
  EXPECT_EQ(status,
            res::animationDoneText(static_cast<int>(app->render.store.frameCount), "show.gif"));
  EXPECT_EQ(button, "Sulge");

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

// A list with nothing to show (empty, or a hold of 0 seconds that draws nothing) writes no
// file: the user is told, and the preview goes dark instead of keeping the last compile's frame.
TEST_F(AnimationExport, NothingToShowWritesNoFile) {
  const auto holdOfZero = [](AnimationExport& t) {
    headless::click(t.nupud(), res::kNupudHold);
    headless::typeText(t.panel(), res::kViideSeconds, "0");
    headless::click(t.allaken(), res::kAllakenAdd);
  };
  struct Case {
    const char* name;
    std::function<void(AnimationExport&)> fill;
  } cases[] = {{"empty list", [](AnimationExport&) {}}, {"a hold of 0 seconds", holdOfZero}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::listClear(allaken(), res::kAllakenList);
    addStatic("AB", "5");
    headless::click(nupud(), res::kNupudShowVideo);
    headless::advance(500);  // the text is lit on the preview
    ui::listClear(allaken(), res::kAllakenList);
    c.fill(*this);
    headless::clearMessageBoxes();
    headless::clickMenu(res::kMenuSaveAnimation);
    EXPECT_EQ(lastMessage(), res::kAnimationNoFrames);
    EXPECT_TRUE(headless::fileDialogs().empty()) << "a file name was asked for";
    EXPECT_EQ(written(), std::vector<std::string>{});
    headless::advance(200);
    const preview::Surface* shown = headless::shownPreview();
    ASSERT_NE(shown, nullptr);
    int lit = 0;
    for (int col = 0; col < 96; ++col)
      for (int row = 0; row < 12; ++row)
        lit += shown->pixel(preview::dotX(col) + 1, preview::dotY(row) + 1) == preview::kLit;
    EXPECT_EQ(lit, 0) << "the preview kept the last frame";
  }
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
  EXPECT_EQ(lastMessage(), res::animationDoneText(tiles, "sheet.png"));
}

}  // namespace
}  // namespace nelvik::testing

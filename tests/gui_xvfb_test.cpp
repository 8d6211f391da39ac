// The real desktop program under a virtual X server: it starts with a command file, "Näita
// videot" is clicked with the mouse, and a screenshot shows the compiled frame as LED dots at
// the preview's pixel positions. The test starts its own Xvfb on a free display and always
// stops it and the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fontlib/font_import.h"
#include "platform/codepage.h"
#include "preview/led_surface.h"
#include "render/render_state.h"
#include "resources/templates.h"
#include "resources/texts.h"
#include "script/command_file.h"
#include "script/command_line.h"
#include "script/compiler.h"
#include "tests/picture_maker.h"
#include "tests/temp_dir.h"
#include "tests/xvfb.h"

namespace nelvik::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Xvfb on a display number it picks itself, and the program on it.
class GuiTest : public ::testing::Test {
 protected:
  TempDir dir;
  Xvfb xvfb;
  Child program;

  void SetUp() override {
#ifndef NELVIK_GUI_PATH
    GTEST_SKIP() << "the desktop program is not built";
#else
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(onPath("xdotool") && onPath("import")) << "xdotool and ImageMagick are needed";
    ASSERT_TRUE(xvfb.start(dir.path / "xvfb.log")) << "Xvfb did not start" << log();
    ASSERT_TRUE(xvfb.answers(10s)) << "Xvfb on " << xvfb.display() << " does not answer" << log();
#endif
  }

  void TearDown() override {
    program.stop();
    xvfb.stop();
  }

  // The program with `argv`, in the test's folder, on the test's display, its output to
  // nelvik.log. In a sanitizer build its leak check at exit skips the memory that system
  // libraries keep for the whole process (fontconfig's cache); leaks in our own code still count.
  void start(const std::vector<std::string>& argv) {
    std::string lsan = "suppressions=" NELVIK_SOURCE_DIR "/tests/gui_lsan.supp";
    if (const char* options = std::getenv("LSAN_OPTIONS"); options && *options)
      lsan = std::string(options) + ":" + lsan;
    program.pid = spawn(argv, {"DISPLAY=" + xvfb.display(), "LSAN_OPTIONS=" + lsan}, dir.path,
                        dir.path / "nelvik.log");
  }

  // The whole screen, kept at `ppm`; with NELVIK_GUI_SHOTS=folder, also there to look at by eye.
  std::optional<Shot> screenshot(const fs::path& ppm) {
    auto shot = xvfb.screenshot(ppm);
    if (const char* keep = std::getenv("NELVIK_GUI_SHOTS"); shot && keep && *keep) {
      std::error_code ec;
      fs::copy_file(ppm, fs::path(keep) / ppm.filename(), fs::copy_options::overwrite_existing, ec);
    }
    return shot;
  }

  // The window whose title is `title`, waited for up to 10 s: its position and size on screen.
  std::optional<Geometry> findWindow(const std::string& title) {
    return xvfb.window(title, 10s);
  }

  std::string log() const {
    std::string all;
    for (const char* name : {"nelvik.log", "xvfb.log"})
      all += std::string("\n--- ") + name + ":\n" + readFile(dir.path / name);
    return all;
  }
};

// The command file: one static text held for 100 s, so the frame on screen is stable.
struct Script {
  std::string line;
  std::unique_ptr<render::RenderState> rs = std::make_unique<render::RenderState>();
};

Script writeScript(const fs::path& folder) {
  Script s;
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", folder / "nelvik7.ldf");
  script::DisplayCommand c;
  c.kind = script::CommandKind::StaticText;
  c.text = "Tere 123";
  c.seconds = 100;
  c.effect = 0;
  c.fontFile = "nelvik7.ldf";
  s.line = script::formatCommandLine(c);
  std::ofstream(folder / "demo.txt", std::ios::binary) << s.line << "\r\n";
  // The frames the program compiles from it, compiled here the same way.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  EXPECT_TRUE(render::allocate(s.rs->store));
  std::vector<script::CommandLine> lines{s.line};
  script::compileScript(*s.rs, lines);
  fs::current_path(before);
  return s;
}

bool isBlack(preview::Rgb c) {
  return c.r == 0 && c.g == 0 && c.b == 0;
}

// Where the backend put things, read from a screenshot of the freshly started program with the
// template's dialog units: the window's client origin (no window manager runs, so the window's
// position is its client area's), the preview surface below the menu bar, and the base units
// (pixels per 4 horizontal and 8 vertical dialog units) that make the NUPUD row's top edge fall
// where it does.
struct Layout {
  int originX = 0, originY = 0;
  int surfaceTop = 0;  // surface offset below the window's top edge
  int baseX = 0, baseY = 0;
  int duX(int units) const { return (units * baseX + 2) / 4; }
  int duY(int units) const { return (units * baseY + 4) / 8; }
  // Screen position of the centre of control `id` of a child dialog.
  std::pair<int, int> centreOf(const resources::DialogTemplate& dialog, int id) const {
    const auto* c = dialog.control(id);
    const int x = duX(dialog.rect.x) + duX(c->rect.x) + duX(c->rect.width) / 2;
    const int y = surfaceTop + duY(dialog.rect.y) + duY(c->rect.y) + duY(c->rect.height) / 2;
    return {originX + x, originY + y};
  }
};

std::optional<Layout> findLayout(const Shot& shot, const Geometry& window) {
  Layout l;
  l.originX = window.x;
  l.originY = window.y;
  // The menu bar is not black; the preview surface below it is (its margin is background).
  int y = 0;
  while (y < window.height && !isBlack(shot.at(l.originX + 3, l.originY + y))) ++y;
  if (y == 0 || y >= window.height) return std::nullopt;
  l.surfaceTop = y;
  // Below the surface the window stays black down to the NUPUD row.
  int nupudTop = l.surfaceTop + preview::kPreviewHeight;
  while (nupudTop < window.height && isBlack(shot.at(l.originX + 3, l.originY + nupudTop)))
    ++nupudTop;
  const auto& nupud = resources::dialogTemplate(resources::TemplateId::Nupud);
  for (int baseY = 8; baseY <= 20 && l.baseY == 0; ++baseY)
    if (l.surfaceTop + (nupud.rect.y * baseY + 4) / 8 == nupudTop) l.baseY = baseY;
  // The NUPUD row's right edge: the last non-black pixel of a row inside it.
  int right = window.width - 1;
  while (right > 0 && isBlack(shot.at(l.originX + right, l.originY + nupudTop + 2))) --right;
  for (int baseX = 3; baseX <= 10 && l.baseX == 0; ++baseX)
    if (std::abs((nupud.rect.width * baseX + 2) / 4 - (right + 1)) <= 1) l.baseX = baseX;
  if (l.baseX == 0 || l.baseY == 0) return std::nullopt;
  return l;
}

// The compiled frame on screen: every one of the 1152 dots lit or unlit at its pixel position.
int dotMismatches(const Shot& shot, const Layout& l, const render::Frame& frame,
                  std::string* first) {
  int mismatches = 0;
  for (int col = 0; col < 96; ++col)
    for (int row = 0; row < 12; ++row) {
      const bool lit = (frame[col] >> row) & 1;
      const preview::Rgb want = lit ? preview::kLit : preview::kUnlit;
      const int x = l.originX + preview::dotX(col),
                y = l.originY + l.surfaceTop + preview::dotY(row);
      // The dot's centre row (X..X+3, Y+1) and its top pixels; the box's corner is background.
      const preview::Rgb got[] = {shot.at(x, y + 1), shot.at(x + 3, y + 1), shot.at(x + 1, y),
                                  shot.at(x + 2, y + 2)};
      bool ok = isBlack(shot.at(x, y));
      for (const auto& g : got) ok = ok && g == want;
      if (!ok && mismatches++ == 0 && first)
        *first = "col " + std::to_string(col) + " row " + std::to_string(row) + " want " +
                 (lit ? "lit" : "unlit");
    }
  return mismatches;
}

std::string mainTitle() {
  return resources::kMainWindowTitle;
}

TEST_F(GuiTest, ShowsTheCompiledFrameAsLedDotsAndTheDialogs) {
  Script s = writeScript(dir.path);
  const auto& store = s.rs->store;
  ASSERT_GT(store.frameCount, 1000u);
  // The text stands still for the 100 s: the frames from slot 1 to the end are one picture.
  const render::Frame& still = store.sequence[store.frameCount / 2];
  for (std::uint32_t slot = 2; slot + 1 < store.frameCount; slot += 97)
    ASSERT_EQ(store.sequence[slot], still) << slot;
  int litDots = 0;
  for (int col = 0; col < 96; ++col)
    for (int row = 0; row < 12; ++row) litDots += (still[col] >> row) & 1;
  ASSERT_GT(litDots, 40);

  start({NELVIK_GUI_PATH, "demo.txt"});
  const auto window = findWindow(mainTitle());
  ASSERT_TRUE(window) << "no main window; program output: " << log();
  EXPECT_EQ(window->width, 700);
  EXPECT_EQ(window->height, 490);
  std::this_thread::sleep_for(500ms);
  auto before = screenshot(dir.path / "before.ppm");
  ASSERT_TRUE(before);
  const auto layout = findLayout(*before, *window);
  ASSERT_TRUE(layout) << "cannot find the preview and the NUPUD row on screen";
  // Below the command list and to the right of it, where no dialog reaches the window's edges,
  // the window shows the dialogs' colour: no black strips.
  for (const auto& [x, y] : {std::pair{window->width / 2, window->height - 3},
                             std::pair{window->width - 3, window->height - 60}})
    EXPECT_FALSE(isBlack(before->at(window->x + x, window->y + y)))
        << "black at " << x << ", " << y;
  // Before "Näita videot" every dot is unlit.
  std::string first;
  EXPECT_EQ(dotMismatches(*before, *layout, render::Frame{}, &first), 0) << first;

  const auto& nupud = resources::dialogTemplate(resources::TemplateId::Nupud);
  auto [showX, showY] = layout->centreOf(nupud, resources::kNupudShowVideo);
  ASSERT_TRUE(xvfb.click(showX, showY));
  std::this_thread::sleep_for(1500ms);  // slot 0 is dark; from slot 1 on the text stands
  auto playing = screenshot(dir.path / "playing.ppm");
  ASSERT_TRUE(playing);
  EXPECT_EQ(dotMismatches(*playing, *layout, still, &first), 0) << first;

  // The hold panel: its Estonian texts appear where the template puts them.
  const auto& viide = resources::dialogTemplate(resources::TemplateId::Viide);
  auto [holdX, holdY] = layout->centreOf(nupud, resources::kNupudHold);
  ASSERT_TRUE(xvfb.click(holdX, holdY));
  std::this_thread::sleep_for(500ms);
  auto panel = screenshot(dir.path / "panel.ppm");
  ASSERT_TRUE(panel);
  // The check box "Ära näita midagi." and the panel's group caption "Viide:" hold text: more
  // than one colour; the same places on the static text panel looked different.
  const auto* dark = viide.control(resources::kViideDark);
  const int px = layout->originX + layout->duX(dark->rect.x);
  const int py = layout->originY + layout->surfaceTop + layout->duY(viide.rect.y + dark->rect.y);
  int differ = 0, changed = 0;
  for (int y = py; y < py + layout->duY(dark->rect.height); ++y)
    for (int x = px; x < px + layout->duX(dark->rect.width); ++x) {
      differ += !(panel->at(x, y) == panel->at(px, py));
      changed += !(panel->at(x, y) == before->at(x, y));
    }
  EXPECT_GT(differ, 30) << "no text in the check box's place";
  EXPECT_GT(changed, 30) << "the panel did not change";

  // The upload dialog from the menu: the "Nelvik" popup is the fourth label of the menu bar.
  // Its labels are dark text on the bar; find the fourth run of text columns.
  const int barY = layout->originY + layout->surfaceTop / 2;
  const auto words =
      inkRuns(*panel, layout->originX, layout->originX + 500, barY - 5, barY + 5, 100);
  ASSERT_GE(words.size(), 4u) << "menu bar labels not found";
  ASSERT_TRUE(xvfb.click((words[3].first + words[3].second) / 2, barY));
  std::this_thread::sleep_for(300ms);
  // The first item of the popup, just below the bar.
  ASSERT_TRUE(xvfb.click(words[3].first + 20, layout->originY + layout->surfaceTop + 10));
  const auto saada = findWindow(
      platform::cp1257ToUtf8(resources::dialogTemplate(resources::TemplateId::Saada).title));
  ASSERT_TRUE(saada) << "the upload dialog did not open";
  auto dialog = screenshot(dir.path / "saada.ppm");
  ASSERT_TRUE(dialog);
  // The explanation text stands at 24, 20 (104 x 36 units) of the dialog.
  int ink = 0;
  for (int y = saada->y + layout->duY(20); y < saada->y + layout->duY(56); ++y)
    for (int x = saada->x + layout->duX(24); x < saada->x + layout->duX(128); ++x) {
      const auto c = dialog->at(x, y);
      ink += c.r < 100 && c.g < 100 && c.b < 100;
    }
  EXPECT_GT(ink, 200) << "no text in the upload dialog";
  EXPECT_TRUE(program.running());
}

// A picture added with the kind button "Pilt" and its panel (the name typed into the file name
// field, 100 seconds), then "Lisa" and "Näita videot": the preview shows the picture's LEDs
// where the compile puts them.
TEST_F(GuiTest, PictureAddedInThePanelShowsInThePreview) {
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "nelvik7.ldf");
  // A 40 x 24 logo: 20 LED columns, two bars and a box.
  testing::Drawing logo(24, std::string(40, '.'));
  for (int y = 2; y < 22; ++y) logo[y][2] = logo[y][3] = logo[y][36] = logo[y][37] = '#';
  for (int x = 10; x < 30; ++x) logo[6][x] = logo[7][x] = logo[16][x] = logo[17][x] = '#';
  const std::vector<std::uint8_t> png = testing::pngOf(logo);
  std::ofstream(dir.path / "logo.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const script::CommandLine line =
      script::formatCommandLine({script::CommandKind::Picture, "logo.png", 100, 0, false, ""});
  auto rs = std::make_unique<render::RenderState>();
  ASSERT_TRUE(render::allocate(rs->store));
  const fs::path before = fs::current_path();
  fs::current_path(dir.path);
  script::compileScript(*rs, std::vector<script::CommandLine>{line});
  fs::current_path(before);
  const render::Frame still = rs->store.sequence[100];
  ASSERT_NE(still, render::Frame{});

  start({NELVIK_GUI_PATH});
  const auto window = findWindow(mainTitle());
  ASSERT_TRUE(window) << "no main window; program output: " << log();
  std::this_thread::sleep_for(500ms);
  auto first = screenshot(dir.path / "picture-start.ppm");
  ASSERT_TRUE(first);
  const auto layout = findLayout(*first, *window);
  ASSERT_TRUE(layout) << "cannot find the preview and the NUPUD row on screen";
  const auto& nupud = resources::dialogTemplate(resources::TemplateId::Nupud);
  const auto& pilt = resources::dialogTemplate(resources::TemplateId::Pilt);
  const auto& allaken = resources::dialogTemplate(resources::TemplateId::Allaken);
  auto click = [&](const resources::DialogTemplate& d, int id) {
    auto [x, y] = layout->centreOf(d, id);
    ASSERT_TRUE(xvfb.click(x, y));
    std::this_thread::sleep_for(300ms);
  };
  click(nupud, resources::kNupudPicture);
  click(pilt, resources::kPiltFile);
  ASSERT_TRUE(xvfb.x("xdotool type logo.png"));
  click(pilt, resources::kPiltSeconds);
  ASSERT_TRUE(xvfb.x("xdotool key --clearmodifiers ctrl+a BackSpace type 100"));
  auto panel = screenshot(dir.path / "picture-panel.ppm");
  ASSERT_TRUE(panel);
  click(allaken, resources::kAllakenAdd);
  click(nupud, resources::kNupudShowVideo);
  std::this_thread::sleep_for(1500ms);
  auto playing = screenshot(dir.path / "picture-playing.ppm");
  ASSERT_TRUE(playing);
  std::string firstWrong;
  EXPECT_EQ(dotMismatches(*playing, *layout, still, &firstWrong), 0) << firstWrong;
  EXPECT_TRUE(program.running());
}

// The command list's lines as a screenshot shows them. The list's inside (white) is found from
// the template; a highlighted line is a band of the selection colour at the left edge; each line
// is identified by where its ink ends on the right (the test gives every line a text of its own
// length, so the lines end at different places).
struct ListView {
  int left = 0, top = 0, right = 0, bottom = 0;  // the inside, without the border
};

bool isWhite(preview::Rgb c) {
  return c.r > 245 && c.g > 245 && c.b > 245;
}
bool isSelection(preview::Rgb c) {
  return c.b > c.r + 40 && c.b > 80;  // the toolkit's blue selection colour
}

std::optional<ListView> findList(const Shot& shot, const Layout& l) {
  const auto& allaken = resources::dialogTemplate(resources::TemplateId::Allaken);
  const auto* list = allaken.control(resources::kAllakenList);
  const int x0 = l.originX + l.duX(allaken.rect.x) + l.duX(list->rect.x);
  const int y0 = l.originY + l.surfaceTop + l.duY(allaken.rect.y) + l.duY(list->rect.y);
  const int w = l.duX(list->rect.width), h = l.duY(list->rect.height);
  // Walk in from the middle of each edge to the first white pixel.
  ListView v;
  const int my = y0 + h / 2, mx = x0 + w / 3;
  v.left = x0;
  while (v.left < x0 + 10 && !isWhite(shot.at(v.left, my))) ++v.left;
  v.top = y0;
  while (v.top < y0 + 10 && !isWhite(shot.at(mx, v.top))) ++v.top;
  v.right = x0 + w - 1;
  while (v.right > x0 + w - 10 && !isWhite(shot.at(v.right, my))) --v.right;
  v.bottom = y0 + h - 1;
  while (v.bottom > y0 + h - 10 && !isWhite(shot.at(mx, v.bottom))) --v.bottom;
  if (v.left >= x0 + 10 || v.top >= y0 + 10) return std::nullopt;
  return v;
}

struct ListShot {
  std::vector<std::pair<int, int>> highlights;  // bands of rows [first, last]
  bool scrollBar = false;                       // something drawn at the right edge
};

ListShot readList(const Shot& shot, const ListView& v) {
  ListShot out;
  // A highlight may cover the inner pixel row of the border, which the walk in took as frame.
  for (int y = v.top - 2; y <= v.bottom + 2; ++y) {
    if (!isSelection(shot.at(v.left + 1, y))) continue;
    if (!out.highlights.empty() && out.highlights.back().second == y - 1)
      out.highlights.back().second = y;
    else
      out.highlights.push_back({y, y});
  }
  for (int y = v.top; y <= v.bottom; ++y)
    out.scrollBar |= !isWhite(shot.at(v.right - 6, y)) && !isSelection(shot.at(v.right - 6, y));
  return out;
}

// Where the ink of the rows first..last ends on the right, left of `limit` (-1: none).
int inkEnd(const Shot& shot, int first, int last, int left, int limit) {
  for (int x = limit; x > left; --x)
    for (int y = first; y <= last; ++y) {
      const auto bg = shot.at(left + 1, y), c = shot.at(x, y);
      if (std::abs(c.r - bg.r) + std::abs(c.g - bg.g) + std::abs(c.b - bg.b) > 150) return x;
    }
  return -1;
}

// "Lisa" pressed 50 times, each time after typing a new text into the static text panel (the
// focus moves between the panel and the list window, as a user's does): after every press the
// list on screen shows exactly its lines, the new one highlighted and no other, and a scroll bar
// once the lines no longer fit.
TEST_F(GuiTest, TheCommandListShowsEveryLineAndOneHighlightAfterEachLisa) {
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "nelvik7.ldf");
  start({NELVIK_GUI_PATH});
  const auto window = findWindow(mainTitle());
  ASSERT_TRUE(window) << "no main window; program output: " << log();
  std::this_thread::sleep_for(500ms);
  auto start = screenshot(dir.path / "start.ppm");
  ASSERT_TRUE(start);
  const auto layout = findLayout(*start, *window);
  ASSERT_TRUE(layout) << "cannot find the preview and the NUPUD row on screen";
  const auto view = findList(*start, *layout);
  ASSERT_TRUE(view) << "the command list is not on screen";
  ASSERT_TRUE(readList(*start, *view).highlights.empty());

  const auto& stekst = resources::dialogTemplate(resources::TemplateId::Stekst);
  const auto& allaken = resources::dialogTemplate(resources::TemplateId::Allaken);
  auto [textX, textY] = layout->centreOf(stekst, resources::kStekstText);
  auto [addX, addY] = layout->centreOf(allaken, resources::kAllakenAdd);
  const int scrollLimit = view->right - 18;  // ink left of where a scroll bar may stand
  // The text of press k is (k % 6) + 1 letters: its line ends there, 6 kinds of end.
  auto textOf = [](int k) { return std::string(static_cast<std::size_t>(k % 6 + 1), 'W'); };
  std::map<std::size_t, int> endOfLength;  // text length -> where such a line's ink ends
  int lineHeight = 0, firstTop = 0;
  // What is wrong with the list on screen after press k ("" when it shows what it should).
  auto problemIn = [&](const Shot& shot, int k) -> std::string {
    const ListShot seen = readList(shot, *view);
    if (seen.highlights.size() != 1)
      return std::to_string(seen.highlights.size()) + " highlighted lines on screen";
    const auto [hlTop, hlBottom] = seen.highlights[0];
    std::map<std::size_t, int> learned = endOfLength;
    if (k == 0) {
      if (std::abs(hlTop - view->top) > 2) return "the first line is not at the top";
      firstTop = hlTop;
      endOfLength[textOf(0).size()] = inkEnd(shot, hlTop, hlBottom, view->left, scrollLimit);
      return "";
    }
    // The line pitch: how far the second line stands below the first.
    const int pitch = k == 1 ? hlTop - firstTop : lineHeight;
    if (pitch <= 6) return "the second line is not below the first";
    if (std::abs(hlBottom - hlTop + 1 - pitch) > 1) return "the highlight is not one line high";
    if (inkEnd(shot, hlBottom + 1, view->bottom, view->left, scrollLimit) != -1)
      return "something is drawn below the new last line";
    // Every line above it, as far as it is on screen, is the line that was added before it.
    const int fit = (view->bottom - view->top + 1) / pitch;
    for (int back = 0; back <= k; ++back) {
      const int first = hlTop - back * pitch, last = first + pitch - 1;
      if (first < view->top - 2) {
        if (back < std::min(k + 1, fit)) return "line " + std::to_string(k - back) + " is missing";
        break;
      }
      const std::size_t length = textOf(k - back).size();
      const int end = inkEnd(shot, first, last, view->left, scrollLimit);
      auto known = learned.find(length);
      if (known == learned.end()) {
        if (back != 0) return "a line first seen away from the highlight";
        learned[length] = end;
      } else if (std::abs(end - known->second) > 1) {
        return "line " + std::to_string(k - back) + " shows another text";
      }
    }
    // While every line fits, the first one stands at the top.
    if (k + 1 <= fit && std::abs(hlTop - k * pitch - view->top) > 2)
      return "the first line is not at the top";
    if (seen.scrollBar != (k + 1 > fit))
      return std::string(seen.scrollBar ? "a scroll bar for " : "no scroll bar for ") +
             std::to_string(k + 1) + " lines, " + std::to_string(fit) + " fit";
    endOfLength = learned;
    lineHeight = pitch;
    return "";
  };
  for (int k = 0; k < 50; ++k) {
    SCOPED_TRACE("press " + std::to_string(k + 1));
    ASSERT_TRUE(xvfb.click(textX, textY));
    ASSERT_TRUE(xvfb.x("xdotool key --clearmodifiers ctrl+a BackSpace type " + textOf(k)));
    ASSERT_TRUE(xvfb.click(addX, addY));
    // A loaded machine may show the change a little late; a list that is not repainted stays
    // wrong however long one waits.
    std::string problem = "no screenshot";
    for (int attempt = 0; attempt < 4 && !problem.empty(); ++attempt) {
      std::this_thread::sleep_for(150ms * (attempt + 1));
      auto shot = screenshot(dir.path / ("lisa" + std::to_string(k) + ".ppm"));
      ASSERT_TRUE(shot);
      problem = problemIn(*shot, k);
    }
    ASSERT_EQ(problem, "");
  }
}

// A screen rectangle of a child dialog's control.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};
Box boxOf(const Layout& l, const resources::DialogTemplate& dialog, const resources::Control& c) {
  return {l.originX + l.duX(dialog.rect.x) + l.duX(c.rect.x),
          l.originY + l.surfaceTop + l.duY(dialog.rect.y) + l.duY(c.rect.y), l.duX(c.rect.width),
          l.duY(c.rect.height)};
}

bool isInk(preview::Rgb c) {
  return c.r < 110 && c.g < 110 && c.b < 110;
}

// How a line of text is drawn in `b` (a few pixels taller, for ascenders): how many pixel rows
// hold ink, and how wide its first word is.
struct TextLook {
  int rows = 0, firstWord = 0;
};
TextLook lookOf(const Shot& shot, Box b) {
  TextLook t;
  for (int y = b.y - 3; y < b.y + b.height + 3; ++y) {
    bool ink = false;
    for (int x = b.x - 4; x < b.x + b.width && !ink; ++x) ink = isInk(shot.at(x, y));
    t.rows += ink;
  }
  auto column = [&](int x) {
    for (int y = b.y - 3; y < b.y + b.height + 3; ++y)
      if (isInk(shot.at(x, y))) return true;
    return false;
  };
  int x = b.x - 4;
  while (x < b.x + b.width && !column(x)) ++x;
  const int start = x;
  for (int gap = 0; x < b.x + b.width && gap < 3; ++x) gap = column(x) ? 0 : gap + 1;
  t.firstWord = x - 3 - start;
  return t;
}

preview::Rgb meanColour(const Shot& shot, Box b, int inset) {
  long r = 0, g = 0, bl = 0, n = 0;
  for (int y = b.y + inset; y < b.y + b.height - inset; ++y)
    for (int x = b.x + inset; x < b.x + b.width - inset; ++x, ++n) {
      const auto c = shot.at(x, y);
      r += c.r;
      g += c.g;
      bl += c.b;
    }
  if (n == 0) return {};
  return {static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
          static_cast<std::uint8_t>(bl / n)};
}

int distance(preview::Rgb a, preview::Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The look of the working surface: labels of one column in one font, a chosen kind button that
// stands out, square check boxes that show their tick, and the open dialog over the main window.
TEST_F(GuiTest, KindButtonsCheckBoxesLabelsAndTheOpenDialogLookAsTheyShould) {
  // The open dialog's title, "Nelvik käskude faili avamine." (xdotool's pattern matches bytes,
  // not letters: ".*" stands for the two bytes of the ä).
  const std::string kOpenTitle = "Nelvik k.*skude faili avamine\\.";
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "nelvik7.ldf");
  start({NELVIK_GUI_PATH});
  const auto window = findWindow(mainTitle());
  ASSERT_TRUE(window) << "no main window; program output: " << log();
  std::this_thread::sleep_for(500ms);
  auto start = screenshot(dir.path / "look-start.ppm");
  ASSERT_TRUE(start);
  const auto layout = findLayout(*start, *window);
  ASSERT_TRUE(layout) << "cannot find the preview and the NUPUD row on screen";

  // "Teksti eesoleku viide:" and "Teksti ettetuleku efekt:" stand one above the other: the same
  // height of ink and the same width of their common first word "Teksti".
  const auto& stekst = resources::dialogTemplate(resources::TemplateId::Stekst);
  std::vector<TextLook> labels;
  for (const auto& c : stekst.controls)
    if (c.kind == resources::ControlKind::LabelRight && c.text.rfind("Teksti e", 0) == 0)
      labels.push_back(lookOf(*start, boxOf(*layout, stekst, c)));
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_GT(labels[0].rows, 5);
  EXPECT_GT(labels[0].firstWord, 15);
  EXPECT_EQ(labels[0].rows, labels[1].rows) << "the two labels have different fonts";
  EXPECT_EQ(labels[0].firstWord, labels[1].firstWord) << "the two labels have different fonts";

  // The chosen kind button: after a click on "Viide" it stands out from the four others, which
  // look alike.
  const auto& nupud = resources::dialogTemplate(resources::TemplateId::Nupud);
  auto [holdX, holdY] = layout->centreOf(nupud, resources::kNupudHold);
  ASSERT_TRUE(xvfb.click(holdX, holdY));
  ASSERT_TRUE(xvfb.x("xdotool mousemove --sync 5 5"));  // no hover light on the button
  std::this_thread::sleep_for(400ms);
  auto kinds = screenshot(dir.path / "look-kinds.ppm");
  ASSERT_TRUE(kinds);
  std::vector<preview::Rgb> fills;
  for (int id = resources::kNupudStaticText; id <= resources::kNupudHold; ++id)
    fills.push_back(meanColour(*kinds, boxOf(*layout, nupud, *nupud.control(id)), 4));
  for (std::size_t i = 0; i + 1 < fills.size(); ++i) {
    EXPECT_GT(distance(fills[i], fills.back()), 150) << "button " << 101 + i << " looks chosen";
    EXPECT_LT(distance(fills[i], fills[0]), 30) << "button " << 101 + i;
  }

  // The hold panel's check box "Ära näita midagi.": a square box (its corners drawn, not
  // rounded off) that holds a tick once clicked.
  const auto& viide = resources::dialogTemplate(resources::TemplateId::Viide);
  const Box check = boxOf(*layout, viide, *viide.control(resources::kViideDark));
  auto frameOf = [&](const Shot& shot) {
    Box f{10000, 10000, 0, 0};
    int right = -1, bottom = -1;
    for (int y = check.y; y < check.y + check.height; ++y)
      for (int x = check.x; x < check.x + 18; ++x)
        if (distance(shot.at(x, y), {96, 96, 96}) < 40) {
          f.x = std::min(f.x, x);
          f.y = std::min(f.y, y);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
    f.width = right - f.x + 1;
    f.height = bottom - f.y + 1;
    return f;
  };
  auto inkInside = [&](const Shot& shot, Box f) {
    int ink = 0;
    for (int y = f.y + 2; y < f.y + f.height - 2; ++y)
      for (int x = f.x + 2; x < f.x + f.width - 2; ++x) ink += isInk(shot.at(x, y));
    return ink;
  };
  const Box frame = frameOf(*kinds);
  ASSERT_GE(frame.width, 7) << "no check box frame found";
  EXPECT_EQ(frame.width, frame.height);
  for (auto [cx, cy] : {std::pair{frame.x, frame.y}, std::pair{frame.x + frame.width - 1, frame.y},
                        std::pair{frame.x, frame.y + frame.height - 1},
                        std::pair{frame.x + frame.width - 1, frame.y + frame.height - 1}})
    EXPECT_LT(distance(kinds->at(cx, cy), {96, 96, 96}), 40)
        << "corner " << cx << "," << cy << " is not drawn: a round box";
  EXPECT_EQ(inkInside(*kinds, frame), 0);
  ASSERT_TRUE(xvfb.click(frame.x + frame.width / 2, frame.y + frame.height / 2));
  std::this_thread::sleep_for(300ms);
  auto ticked = screenshot(dir.path / "look-ticked.ppm");
  ASSERT_TRUE(ticked);
  EXPECT_GT(inkInside(*ticked, frame), 8) << "no tick in the box";

  // "Avamine": the chooser opens over the main window (centred on it), not at the screen's
  // corner; Escape cancels it and the program goes on.
  const int barY = layout->originY + layout->surfaceTop / 2;
  ASSERT_TRUE(xvfb.click(layout->originX + 60, barY));  // the second popup of the bar
  std::this_thread::sleep_for(300ms);
  auto menu = screenshot(dir.path / "look-menu.ppm");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(xvfb.click(layout->originX + 70, layout->originY + layout->surfaceTop + 10));
  const auto chooser = findWindow(kOpenTitle);
  ASSERT_TRUE(chooser) << "the open dialog did not appear; program output: " << log();
  std::this_thread::sleep_for(300ms);
  const auto placed = findWindow(kOpenTitle);
  ASSERT_TRUE(placed);
  auto open = screenshot(dir.path / "look-open.ppm");
  EXPECT_NEAR(placed->x + placed->width / 2, window->x + window->width / 2, 3);
  EXPECT_NEAR(placed->y + placed->height / 2, window->y + window->height / 2, 3);
  ASSERT_TRUE(xvfb.x("xdotool key Escape"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(program.running());
}

// The program started on demo.txt as a user sees it: the main window, its layout, and the
// labels of its menu bar (left to right) on the bar's middle row.
struct Started {
  Geometry window;
  Layout layout;
  std::vector<std::pair<int, int>> labels;
  int barY = 0;
};

// What a user types, as key presses to the focused window ("uus"; "Tab Return").
bool typeKeys(const Xvfb& xvfb, const std::string& text) {
  return xvfb.x("xdotool type --delay 60 " + quoted(text)).has_value();
}
bool pressKeys(const Xvfb& xvfb, const std::string& keys) {
  return xvfb.x("xdotool key --delay 60 " + keys).has_value();
}

class GuiUserTest : public GuiTest {
 protected:
  std::optional<Started> ui;

  // The program on demo.txt (one static text), found on screen.
  void startProgram() {
    writeScript(dir.path);
    start({NELVIK_GUI_PATH, "demo.txt"});
    const auto window = findWindow(mainTitle());
    ASSERT_TRUE(window) << "no main window; program output: " << log();
    std::this_thread::sleep_for(500ms);
    const auto first = screenshot(dir.path / "start.ppm");
    ASSERT_TRUE(first);
    const auto layout = findLayout(*first, *window);
    ASSERT_TRUE(layout) << "cannot find the preview and the NUPUD row on screen";
    ui = Started{*window, *layout, {}, layout->originY + layout->surfaceTop / 2};
    ui->labels =
        inkRuns(*first, layout->originX, layout->originX + 500, ui->barY - 5, ui->barY + 5, 100);
  }
  // The one item of menu popup `index` (0 "Uus" ... 5 "Abi"; -1: "Programmi sulgemine" at the
  // right end of the bar), chosen with the mouse.
  void chooseMenu(int index) {
    ASSERT_TRUE(index < 0 || static_cast<std::size_t>(index) < ui->labels.size())
        << "menu bar labels not found";
    const int x = index < 0 ? ui->window.x + ui->window.width - 60
                            : (ui->labels[index].first + ui->labels[index].second) / 2;
    ASSERT_TRUE(xvfb.click(x, ui->barY));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(xvfb.click(index < 0 ? x : ui->labels[index].first + 20,
                           ui->layout.originY + ui->layout.surfaceTop + 10));
  }
  // Screen position of the centre of control `id` of a modal dialog at `at`.
  std::pair<int, int> centreIn(const Geometry& at, const resources::DialogTemplate& dialog,
                               int id) const {
    const auto* c = dialog.control(id);
    return {at.x + ui->layout.duX(c->rect.x + c->rect.width / 2),
            at.y + ui->layout.duY(c->rect.y + c->rect.height / 2)};
  }
};

// A fresh save dialog takes the name a user types at once: "uus" and Enter save uus.txt with
// the list's line. (The name field once started with the folder selected, and every letter
// brought the folder back: "FOLDER/sFOLDER/uFOLDER/u".)
TEST_F(GuiUserTest, ANameTypedIntoAFreshSaveDialogIsTheNameSaved) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  const std::string line = readFile(dir.path / "demo.txt");
  ASSERT_NO_FATAL_FAILURE(chooseMenu(2));  // "Salvestamine"
  // The chooser has the keyboard once it is up (no window manager draws its title).
  std::this_thread::sleep_for(1000ms);
  screenshot(dir.path / "save-dialog.ppm");
  ASSERT_TRUE(typeKeys(xvfb, "uus"));
  ASSERT_TRUE(pressKeys(xvfb, "Return"));
  EXPECT_TRUE(waitUntil([&] { return fs::exists(dir.path / "uus.txt"); }, 5s))
      << "no uus.txt; the folder holds:" << [&] {
           std::string names;
           for (const auto& e : fs::directory_iterator(dir.path))
             names += " " + e.path().filename().string();
           return names;
         }();
  EXPECT_EQ(readFile(dir.path / "uus.txt"), line);
  EXPECT_TRUE(program.running());
}

// Enter presses the focused push button, as on Windows: in "Com pordi valik", COM3 clicked, Tab
// to "Salvestan" and Enter save the port and leave the dialog open (Enter used to close it
// without saving); Escape still closes it. The port is in nelvik.cfg after "Programmi
// sulgemine" (which quits at once: the list is as the file left it).
TEST_F(GuiUserTest, EnterPressesTheFocusedButtonOfADialog) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(chooseMenu(4));  // "Programmi seaded" -> "Com pordi valik"
  const auto& comport = resources::dialogTemplate(resources::TemplateId::Comport);
  const std::string title = platform::cp1257ToUtf8(comport.title);
  const auto dialog = findWindow(title);
  ASSERT_TRUE(dialog) << "the port dialog did not open; program output: " << log();
  const auto [com3X, com3Y] = centreIn(*dialog, comport, resources::kComportFirstRadio + 2);
  ASSERT_TRUE(xvfb.click(com3X, com3Y));
  std::this_thread::sleep_for(200ms);
  // From COM3 past COM4..COM9 to "Salvestan": each radio button is a stop of its own here.
  ASSERT_TRUE(pressKeys(xvfb, "Tab Tab Tab Tab Tab Tab Tab"));
  ASSERT_TRUE(pressKeys(xvfb, "Return"));
  std::this_thread::sleep_for(500ms);
  screenshot(dir.path / "comport-after-enter.ppm");
  EXPECT_TRUE(xvfb.window(title, 1s)) << "Enter on \"Salvestan\" closed the dialog";
  ASSERT_TRUE(pressKeys(xvfb, "Escape"));
  EXPECT_TRUE(xvfb.gone(title, 3s)) << "Escape did not close the dialog";

  ASSERT_NO_FATAL_FAILURE(chooseMenu(-1));
  ASSERT_EQ(program.wait(5s), 0) << "the program did not quit at once; output: " << log();
  const std::string settings = readFile(dir.path / "nelvik.cfg");
  ASSERT_EQ(settings.size(), 612u);
  EXPECT_EQ(settings[0], 3) << "the port chosen with Enter was not kept";
}

// Quitting with a changed list asks first ("Programmi sulgemine", Jah / Ei / Loobu): "Loobu"
// keeps the program running with the list, "Ei" then quits without writing anything.
TEST_F(GuiUserTest, QuittingWithAChangedListAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  // A new line: a text typed into the static text panel, then "Lisa".
  const auto [textX, textY] = ui->layout.centreOf(
      resources::dialogTemplate(resources::TemplateId::Stekst), resources::kStekstText);
  ASSERT_TRUE(xvfb.click(textX, textY));
  ASSERT_TRUE(typeKeys(xvfb, "Uus rida"));
  const auto [addX, addY] = ui->layout.centreOf(
      resources::dialogTemplate(resources::TemplateId::Allaken), resources::kAllakenAdd);
  ASSERT_TRUE(xvfb.click(addX, addY));
  std::this_thread::sleep_for(300ms);

  const std::string caption = platform::cp1257ToUtf8(resources::kQuitCaption);
  // The box's buttons "Jah", "Ei", "Loobu" (0, 1, 2) stand in its bottom row, 100 pixels apart
  // around its middle.
  const auto quitAndAnswer = [&](int button) {
    chooseMenu(-1);
    const auto box = findWindow(caption);
    if (!box) return false;
    screenshot(dir.path / ("quit-question-" + std::to_string(button) + ".ppm"));
    return xvfb.click(box->x + box->width / 2 - 100 + 100 * button, box->y + box->height - 26);
  };
  ASSERT_TRUE(quitAndAnswer(2)) << "no question before quitting; program output: " << log();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(program.running()) << "\"Loobu\" quit the program";
  ASSERT_TRUE(xvfb.gone(caption, 2s));
  ASSERT_TRUE(quitAndAnswer(1)) << "no question the second time";
  EXPECT_EQ(program.wait(5s), 0) << "\"Ei\" did not quit; program output: " << log();
  EXPECT_EQ(readFile(dir.path / "demo.txt").find("Uus rida"), std::string::npos);
}

// An upload to the simulated board on COM1 (a link in the test's folder): once it is done the
// progress bar is full, however few blocks the stream has (it was scaled to 1000 blocks, so a
// small stream ended with an almost empty bar beside "Valmis").
TEST_F(GuiUserTest, TheUploadBarIsFullWhenTheUploadIsDone) {
  Child board;
  board.pid = spawn(
      {NELVIK_CLI_PATH, "board", "--link", (dir.path / "COM1").string(), "--exit-after-upload"}, {},
      dir.path, dir.path / "board.log");
  ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(dir.path / "COM1"); }, 10s));
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(chooseMenu(3));  // "Nelvik" -> "Saada videovoog nelviksse"
  const auto& saadaTemplate = resources::dialogTemplate(resources::TemplateId::Saada);
  const auto saada = findWindow(platform::cp1257ToUtf8(saadaTemplate.title));
  ASSERT_TRUE(saada) << "the upload dialog did not open; program output: " << log();
  const auto [sendX, sendY] = centreIn(*saada, saadaTemplate, resources::kSendButton);
  ASSERT_TRUE(xvfb.click(sendX, sendY));
  ASSERT_EQ(board.wait(30s), 0) << readFile(dir.path / "board.log");
  std::this_thread::sleep_for(1s);
  auto done = screenshot(dir.path / "upload-done.ppm");
  ASSERT_TRUE(done);
  // The bar's middle row, from 5 % to 95 % of its width: filled throughout, in one colour that
  // the dialog around it does not have.
  const auto* bar = saadaTemplate.control(resources::kSaadaProgress);
  const int y = saada->y + ui->layout.duY(bar->rect.y + bar->rect.height / 2);
  const int x0 = saada->x + ui->layout.duX(bar->rect.x), width = ui->layout.duX(bar->rect.width);
  const preview::Rgb fill = done->at(x0 + width / 20, y);
  EXPECT_FALSE(fill == done->at(x0 - 6, y)) << "the bar's start is not filled";
  for (int x = x0 + width / 20; x < x0 + width * 19 / 20; ++x)
    ASSERT_TRUE(done->at(x, y) == fill)
        << "the bar is not full at " << (x - x0) * 100 / width << " % of its width";
  EXPECT_NE(readFile(dir.path / "board.log").find("decoded"), std::string::npos);
  EXPECT_TRUE(program.running());
}

// The last message of a run: the settings cannot be written at exit. The message box stays on
// screen until it is answered, although the message loop has ended, and the program ends after the
// answer.
TEST_F(GuiTest, AFailedSettingsSaveAtExitIsShownUntilAnswered) {
  // nelvik.cfg is a link into a folder that does not exist: there is nothing to read at start
  // (the defaults, silently), and the save at exit cannot put the file there.
  fs::create_symlink(dir.path / "no-such-folder" / "nelvik.cfg", dir.path / "nelvik.cfg");
  start({NELVIK_GUI_PATH});
  const auto window = findWindow(mainTitle());
  ASSERT_TRUE(window) << "no main window; program output: " << log();
  std::this_thread::sleep_for(500ms);
  auto shot = screenshot(dir.path / "start.ppm");
  ASSERT_TRUE(shot);
  const auto layout = findLayout(*shot, *window);
  ASSERT_TRUE(layout) << "cannot find the preview and the NUPUD row on screen";

  // "Programmi sulgemine" stands alone at the right end of the menu bar; its one item lies just
  // below the bar.
  const int barY = layout->originY + layout->surfaceTop / 2;
  const int quitX = window->x + window->width - 60;
  ASSERT_TRUE(xvfb.click(quitX, barY));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(xvfb.click(quitX, layout->originY + layout->surfaceTop + 10));

  // No caption was given: the box shows the default one.
  const auto box = findWindow("Viga");
  ASSERT_TRUE(box) << "the failed save was not shown; program output: " << log();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(program.running()) << "the message box did not wait for its answer";
  // "OK" in the middle of the box's bottom row.
  ASSERT_TRUE(xvfb.click(box->x + box->width / 2, box->y + box->height - 26));
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = !program.running();
    if (!ended) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(ended) << "the program did not end after the answer";
  // A clean end: exit code 0 (a sanitizer build also reports no leak of ours).
  EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0)
      << "wait status " << program.status << "; program output: " << log();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path / "nelvik.cfg")));
  EXPECT_FALSE(fs::exists(dir.path / "no-such-folder"));
}

// "Fondi importimine..." in "Programmi seaded": the chooser offers the font files of the folder,
// Enter takes the automatic size, the new font is written and stands chosen in the font list,
// and a message box says what was imported.
TEST_F(GuiTest, ImportsAFontFromTheMenu) {
  const fs::path font = "/usr/share/fonts/X11/misc/6x12.pcf.gz";
  fs::copy_file(font, dir.path / "6x12.pcf.gz");
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "nelvik7.ldf");
  start({NELVIK_GUI_PATH});
  const auto window = findWindow(mainTitle());
  ASSERT_TRUE(window) << "no main window; program output: " << log();
  std::this_thread::sleep_for(500ms);
  auto shot = screenshot(dir.path / "import-start.ppm");
  ASSERT_TRUE(shot);
  const auto layout = findLayout(*shot, *window);
  ASSERT_TRUE(layout) << "cannot find the preview and the NUPUD row on screen";

  // "Programmi seaded" is the fifth label of the menu bar; the import is its second item.
  const int barY = layout->originY + layout->surfaceTop / 2;
  const auto words =
      inkRuns(*shot, layout->originX, layout->originX + 500, barY - 5, barY + 5, 100);
  ASSERT_GE(words.size(), 5u) << "menu bar labels not found";
  ASSERT_TRUE(xvfb.click((words[4].first + words[4].second) / 2, barY));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(xvfb.click(words[4].first + 20, layout->originY + layout->surfaceTop + 32));
  ASSERT_TRUE(findWindow("Fondi importimine")) << "no chooser; program output: " << log();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(xvfb.x("xdotool key --clearmodifiers ctrl+a BackSpace"));
  ASSERT_TRUE(xvfb.x("xdotool type --delay 60 6x12.pcf.gz"));
  ASSERT_TRUE(xvfb.x("xdotool key Return"));  // the chooser takes the file
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(xvfb.x("xdotool key Return"));  // "Jah": the automatic size
  const fs::path written = dir.path / "6x12.ldf";
  for (int i = 0; i < 100 && !fs::exists(written); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(written)) << "no font written; program output: " << log();
  std::this_thread::sleep_for(800ms);
  auto after = screenshot(dir.path / "import-done.ppm");
  ASSERT_TRUE(after);

  render::GlyphTable glyphs{};
  ASSERT_TRUE(render::loadFont(glyphs, written.string()));
  EXPECT_EQ(glyphs, fontlib::importFontFile(font.string()).glyphs);
  // The font list: the new font, first by name, stands highlighted; nelvik7.ldf below it not.
  const auto& fontDialog = resources::dialogTemplate(resources::TemplateId::Font);
  const Box list = boxOf(*layout, fontDialog, *fontDialog.control(resources::kFontList));
  auto selectedIn = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = list.x + list.width / 2; x < list.x + list.width - 8; ++x)
        n += isSelection(after->at(x, y));
    return n;
  };
  const int row = 13;  // a list line is about 13 pixels high
  EXPECT_GT(selectedIn(list.y + 3, list.y + 3 + row), 20) << "the new font is not chosen";
  EXPECT_EQ(selectedIn(list.y + 4 + row, list.y + 3 + 2 * row), 0);
  // The message box, captioned like the chooser, is up until its OK.
  const auto box = findWindow("Fondi importimine");
  ASSERT_TRUE(box) << "no message after the import";
  int ink = 0;
  for (int y = box->y; y < box->y + box->height / 2; ++y)
    for (int x = box->x + 60; x < box->x + box->width - 10; ++x) ink += isInk(after->at(x, y));
  EXPECT_GT(ink, 100) << "no text in the message box";
  ASSERT_TRUE(xvfb.x("xdotool key Return"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace nelvik::testing

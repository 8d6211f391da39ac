// The widget rules the window backends share: the default extension on both kinds of path,
// which buttons of a template form one radio group, and the file dialog's loop with the steps a
// backend may do itself. (The list, progress and dialog rules are checked through every backend
// by the window-layer contract suite.)
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "resources/texts.h"
#include "tests/temp_dir.h"
#include "ui/rules.h"

namespace rules = nelvik::ui::rules;
using nelvik::resources::Control;
using nelvik::resources::ControlKind;

namespace {

TEST(DefaultExtension, AddedOnlyToALastNameWithoutOne) {
  struct Case {
    const char* path;
    std::string_view separators;
    const char* want;
  } cases[] = {
      {"a", rules::kPosixSeparators, "a.txt"},
      {"a.txt", rules::kPosixSeparators, "a.txt"},
      {"a.TXT", rules::kPosixSeparators, "a.TXT"},
      {"a.b.c", rules::kPosixSeparators, "a.b.c"},
      {"dir.d/a", rules::kPosixSeparators, "dir.d/a.txt"},        // the folder's dot does not count
      {"/x/.hidden", rules::kPosixSeparators, "/x/.hidden.txt"},  // nor a leading dot
      {"dir/", rules::kPosixSeparators, "dir/"},                  // no name: left alone
      {"", rules::kPosixSeparators, ""},
      // On POSIX a backslash is part of the name: "x.y\z" already has its dot.
      {"x.y\\z", rules::kPosixSeparators, "x.y\\z"},
      // On Windows both separators and the drive colon end a folder part.
      {"C:\\dir.d\\a", rules::kWindowsSeparators, "C:\\dir.d\\a.txt"},
      {"C:\\dir.d/a", rules::kWindowsSeparators, "C:\\dir.d/a.txt"},
      {"x.y\\z", rules::kWindowsSeparators, "x.y\\z.txt"},
      {"C:a", rules::kWindowsSeparators, "C:a.txt"},
      {"C:a.dat", rules::kWindowsSeparators, "C:a.dat"},
      {"C:\\dir\\", rules::kWindowsSeparators, "C:\\dir\\"},
      {"\\\\server\\share\\.cfg", rules::kWindowsSeparators, "\\\\server\\share\\.cfg.txt"},
  };
  for (auto [path, separators, want] : cases)
    EXPECT_EQ(rules::withDefaultExtension(path, "txt", separators), want) << path;
  EXPECT_EQ(rules::withDefaultExtension("a", ""), "a");
}

// Radio buttons of both looks that follow each other form one group; anything between them
// (here a push button and a check box) starts a new one.
TEST(RadioGroups, ARunOfRadioButtonsIsOneGroup) {
  using K = ControlKind;
  const K kinds[] = {K::RadioPushButton, K::RadioPushButton, K::RadioButton, K::PushButton,
                     K::RadioButton,     K::CheckBox,        K::RadioButton, K::RadioButton};
  std::vector<Control> controls;
  for (K k : kinds) {
    Control c;
    c.kind = k;
    controls.push_back(c);
  }
  const rules::Group want[] = {{0, 2}, {0, 2}, {0, 2}, {-1, -1}, {4, 4}, {-1, -1}, {6, 7}, {6, 7}};
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const rules::Group got = rules::radioGroupOf(controls, i);
    EXPECT_EQ(got.first, want[i].first) << i;
    EXPECT_EQ(got.last, want[i].last) << i;
  }
  EXPECT_EQ(rules::radioGroupOf(controls, controls.size()).first, -1);
}

// The loop goes on until a name passes or the user cancels; every refusal is one message box,
// in the form `shown` gives the path. A save dialog whose toolkit asked before replacing does
// not ask again.
// The menu bar from the keyboard, key by key over a small menu: which keys open it, and where
// the keys go in it (separators passed over, round at the ends, Left and Right keeping a popup
// open), as a Windows menu bar goes.
TEST(MenuKeys, OpenAndWalkTheMenuBarAsWindowsDoes) {
  using Key = rules::Key;
  struct Stroke {
    Key key;
    bool down;
  };
  struct OpenCase {
    const char* name;
    std::vector<Stroke> strokes;
    bool modified;
    int opensAt;  // the stroke that opens the menu, -1: none
  } opens[] = {
      {"F10", {{Key::F10, true}, {Key::F10, false}}, false, 0},
      {"Shift+F10", {{Key::F10, true}, {Key::F10, false}}, true, -1},
      {"Alt alone", {{Key::Alt, true}, {Key::Alt, false}}, false, 1},
      {"Alt with a letter",
       {{Key::Alt, true}, {Key::Other, true}, {Key::Other, false}, {Key::Alt, false}},
       false,
       -1},
      {"Alt again after a letter",
       {{Key::Alt, true},
        {Key::Other, true},
        {Key::Alt, false},
        {Key::Alt, true},
        {Key::Alt, false}},
       false,
       4},
  };
  for (const OpenCase& c : opens) {
    SCOPED_TRACE(c.name);
    rules::MenuBarKeys keys;
    int opened = -1;
    for (std::size_t i = 0; i < c.strokes.size(); ++i)
      if (keys.opens(c.strokes[i].key, c.strokes[i].down, c.modified) && opened < 0)
        opened = static_cast<int>(i);
    EXPECT_EQ(opened, c.opensAt);
  }

  nelvik::resources::MenuTemplate menu;
  menu.popups.push_back({"A", {{"a1", 1}, {"", 0, true}, {"a2", 2}}});
  menu.popups.push_back({"B", {{"b1", 3}}});
  struct WalkCase {
    const char* name;
    std::vector<Key> keys;
    rules::MenuStep step;  // after the last key
    int id;                // Chooses: the item
  } walks[] = {
      {"Enter opens, Enter chooses", {Key::Enter, Key::Enter}, rules::MenuStep::Chooses, 1},
      {"past the separator", {Key::Down, Key::Down, Key::Enter}, rules::MenuStep::Chooses, 2},
      {"round at the end",
       {Key::Down, Key::Down, Key::Down, Key::Enter},
       rules::MenuStep::Chooses,
       1},
      {"Up from the first goes round",
       {Key::Down, Key::Up, Key::Enter},
       rules::MenuStep::Chooses,
       2},
      {"Right keeps it open", {Key::Down, Key::Right, Key::Enter}, rules::MenuStep::Chooses, 3},
      {"Left round to the last", {Key::Left, Key::Down, Key::Enter}, rules::MenuStep::Chooses, 3},
      {"Escape closes the popup", {Key::Down, Key::Escape, Key::Enter}, rules::MenuStep::Stays, 0},
      {"Escape on a title leaves", {Key::Escape}, rules::MenuStep::Leaves, 0},
      {"F10 leaves", {Key::Down, Key::F10}, rules::MenuStep::Leaves, 0},
  };
  for (const WalkCase& c : walks) {
    SCOPED_TRACE(c.name);
    rules::MenuCursor cursor;
    rules::MenuOutcome outcome;
    for (Key k : c.keys) outcome = rules::menuKey(menu, cursor, k);
    EXPECT_EQ(outcome.step, c.step);
    if (c.step == rules::MenuStep::Chooses) {
      EXPECT_EQ(outcome.id, c.id);
    }
  }
}

TEST(FileDialogLoop, RefusedNamesAskAgainUntilOneIsTaken) {
  nelvik::testing::TempDir dir("nelvik-ui-rules");
  std::ofstream(dir.path / "old.txt") << "x";
  const std::string old = dir.file("old.txt"), fresh = dir.file("new.txt");
  const std::string oldName = dir.file("old"), freshName = dir.file("new");
  struct Case {
    const char* what;
    bool save;
    bool replaceAsked;
    std::vector<std::optional<std::string>> names;  // what the dialog gives, one a showing
    std::deque<bool> answers;                       // to the message boxes, in order
    std::optional<std::string> want;
    std::vector<std::string> boxes;  // their texts, "?" before a question with Yes and No
  } cases[] = {
      {"open an existing file", false, false, {oldName}, {}, old, {}},
      {"open a missing file, then an existing one",
       false,
       false,
       {freshName, old},
       {true},
       old,
       {rules::notFoundMessage("[" + fresh + "]")}},
      {"open, cancelled", false, false, {std::nullopt}, {}, std::nullopt, {}},
      {"open, an empty name is a cancel", false, false, {std::string()}, {}, std::nullopt, {}},
      {"save a new name", true, false, {freshName}, {}, fresh, {}},
      {"save over a file: No, then a new name",
       true,
       false,
       {oldName, freshName},
       {false},
       fresh,
       {"?" + nelvik::resources::replaceQuestion("[" + old + "]")}},
      {"save over a file: Yes",
       true,
       false,
       {old},
       {true},
       old,
       {"?" + nelvik::resources::replaceQuestion("[" + old + "]")}},
      {"save over a file the toolkit asked about", true, true, {oldName}, {}, old, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::deque<std::optional<std::string>> names(c.names.begin(), c.names.end());
    std::vector<std::string> boxes;
    rules::FileDialogSteps steps;
    steps.choose = [&]() -> std::optional<std::string> {
      if (names.empty()) {
        ADD_FAILURE() << "shown once too often";
        return std::nullopt;
      }
      std::optional<std::string> name = names.front();
      names.pop_front();
      return name;
    };
    steps.ask = [&](const std::string& text, bool yesNo) {
      boxes.push_back((yesNo ? "?" : "") + text);
      if (c.answers.empty()) return true;
      const bool answer = c.answers.front();
      c.answers.pop_front();
      return answer;
    };
    steps.shown = [](const std::string& path) { return "[" + path + "]"; };
    steps.replaceAsked = c.replaceAsked;
    EXPECT_EQ(rules::runFileDialog(c.save, "txt", steps), c.want);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_TRUE(names.empty());
  }
}

}  // namespace

// The widget rules the window backends share: the default extension on both kinds of path, and
// which buttons of a template form one radio group. (The list, progress and dialog rules are
// checked through every backend by the window-layer contract suite.)
#include <gtest/gtest.h>

#include "platform/ui_rules.h"

namespace rules = nelvik::platform::ui::rules;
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

}  // namespace

// The command list editor: the rules for reading panels, and the editor's windows driven through
// the headless window layer exactly as the real window drives them.
#include <gtest/gtest.h>

#include "app/editor_rules.h"

namespace nelvik::app {
namespace {

using script::CommandKind;

TEST(EditorRules, TimeFieldReadsUnsignedDecimalCappedAt9999) {
  struct Case {
    const char* field;
    std::int32_t want;
  } cases[] = {
      {"4", 4},   {"  12 ", 12}, {"9999", 9999}, {"10000", 9999}, {"99999999999999999999", 9999},
      {"", 0},    {"abc", 0},    {"12ab", 0},    {"-5", 0},       {"+5", 0},
      {"1 2", 0}, {"0007", 7}};
  for (auto [field, want] : cases) EXPECT_EQ(readSeconds(field), want) << '"' << field << '"';
}

TEST(EditorRules, TextsAreCutTo3999Bytes) {
  EXPECT_EQ(cutText(std::string(5000, 'x')).size(), 3999u);
  EXPECT_EQ(cutText("Tere"), "Tere");
}

TEST(EditorRules, CommandOfEachPanel) {
  PanelValues panel{"Tere", "12345", 3, true};
  auto st = commandFromPanel(CommandKind::StaticText, panel, "a.ldf");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->text, "Tere");
  EXPECT_EQ(st->seconds, 9999);
  EXPECT_EQ(st->effect, 3);
  EXPECT_FALSE(st->flag);  // keepPrevious is never set by the editor
  EXPECT_EQ(st->fontFile, "a.ldf");

  auto run = commandFromPanel(CommandKind::RunningText, panel, "");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->text, "Tere");
  EXPECT_TRUE(run->flag);
  EXPECT_EQ(run->fontFile, "");

  struct Case {
    CommandKind kind;
    const char* seconds;
    std::int32_t wantSeconds;
  } blanks[] = {{CommandKind::ExitEffect, "7", 0},
                {CommandKind::PresenceEffect, "0", 0},  // 0 is accepted outside static texts
                {CommandKind::PresenceEffect, "x", 0},
                {CommandKind::Hold, "20000", 9999}};
  for (auto [kind, seconds, wantSeconds] : blanks) {
    auto c = commandFromPanel(kind, PanelValues{"ignored", seconds, 1, false}, "f.ldf");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text, " ");
    EXPECT_EQ(c->seconds, wantSeconds);
  }

  EXPECT_FALSE(commandFromPanel(CommandKind::StaticText, PanelValues{"x", "0", 0, false}, ""));
  EXPECT_FALSE(commandFromPanel(CommandKind::StaticText, PanelValues{"x", "viis", 0, false}, ""));
  EXPECT_EQ(commandFromPanel(CommandKind::Hold, {}, std::string(300, 'f'))->fontFile.size(), 199u);
}

TEST(EditorRules, ListPositions) {
  EXPECT_EQ(insertPosition(-1, 0), 0);
  EXPECT_EQ(insertPosition(-1, 3), 3);
  EXPECT_EQ(insertPosition(0, 3), 1);
  EXPECT_EQ(insertPosition(2, 3), 3);
  EXPECT_EQ(selectionAfterDelete(-1), 0);
  EXPECT_EQ(selectionAfterDelete(0), 0);
  EXPECT_EQ(selectionAfterDelete(4), 3);
}

}  // namespace
}  // namespace nelvik::app

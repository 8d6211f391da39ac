// The command list editor: the rules for reading panels, and the editor's windows driven through
// the headless window layer exactly as the real window drives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/editor_rules.h"
#include "app_test_support.h"
#include "script/command_line.h"
#include "tests/picture_maker.h"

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
  EXPECT_EQ(cutText(std::string(3000, 'x') + "\n" + std::string(3000, 'y')).size(), 3000u);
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

  // A picture: its file name in the text, no font, 0 seconds accepted; no name, no command.
  auto pic = commandFromPanel(CommandKind::Picture, PanelValues{"logo.png", "0", 5, true}, "a.ldf");
  ASSERT_TRUE(pic);
  EXPECT_EQ(script::formatCommandLine(*pic), "Pilt:    8    0    0 N     5 | logo.png |  | ");
  EXPECT_FALSE(commandFromPanel(CommandKind::Picture, PanelValues{"", "4", 0, false}, "a.ldf"));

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

// ---- The editor's windows --------------------------------------------------------------------

using testing::AppFixture;
namespace headless = ui::headless;
namespace res = resources;

// The line a static text with `text` gets, to compare lists by their texts.
std::string textOf(const std::string& line) {
  auto command = script::parseCommandLine(line);
  return command ? command->text : "?";
}
std::vector<std::string> textsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(textOf(l));
  return out;
}

using Editor = AppFixture;

TEST_F(Editor, StartsWithStaticTextPanelAndFirstFont) {
  EXPECT_TRUE(ui::isChecked(nupud(), res::kNupudStaticText));
  for (int id : {102, 103, 104, 105}) EXPECT_FALSE(ui::isChecked(nupud(), id)) << id;
  EXPECT_EQ(headless::templateName(panel()), "STEKST");
  EXPECT_EQ(headless::listEntries(app->fontList, res::kFontList),
            (std::vector<std::string>{"a.ldf", "b.ldf"}));
  EXPECT_EQ(ui::listSelection(app->fontList, res::kFontList), 0);
  EXPECT_TRUE(list().empty());
}

// Every panel starts at its template's defaults whenever it is made, also when its own button
// is pressed again; effect lists are filled in effect-number order with the first selected.
TEST_F(Editor, PanelsStartAtTheirDefaults) {
  headless::typeText(panel(), res::kStekstText, "Tere");
  headless::typeText(panel(), res::kStekstSeconds, "12");
  headless::selectListEntry(panel(), res::kStekstEffectList, 4);

  struct Case {
    int button;
    const char* name;
    int listId;
    const std::vector<std::string>* entries;
    int focused;  // the keys go there once the kind is chosen
  } cases[] = {
      {res::kNupudPresence, "EEFEKT", res::kEefektEffectList, &res::presenceEffectNames(),
       res::kEefektSeconds},
      {res::kNupudExit, "AEFEKT", res::kAefektEffectList, &res::exitEffectNames(),
       res::kAefektEffectList},
      {res::kNupudRunning, "JTEKST", -1, nullptr, res::kJtekstText},
      {res::kNupudHold, "VIIDE", -1, nullptr, res::kViideSeconds},
      {res::kNupudStaticText, "STEKST", res::kStekstEffectList, &res::entryEffectNames(),
       res::kStekstText},
      {res::kNupudStaticText, "STEKST", res::kStekstEffectList, &res::entryEffectNames(),
       res::kStekstText},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(headless::click(nupud(), c.button));
    SCOPED_TRACE(c.name);
    EXPECT_EQ(headless::templateName(panel()), c.name);
    EXPECT_EQ(headless::openDialogs().size(), 4u);  // NUPUD, ALLAKEN, FONT and one panel
    for (int id = 101; id <= 105; ++id) EXPECT_EQ(ui::isChecked(nupud(), id), id == c.button);
    EXPECT_EQ(headless::focus().dialog, panel());
    EXPECT_EQ(headless::focus().controlId, c.focused);
    if (c.entries) {
      EXPECT_EQ(headless::listEntries(panel(), c.listId), *c.entries);
      EXPECT_EQ(ui::listSelection(panel(), c.listId), 0);
    }
    if (c.button == res::kNupudStaticText) {
      EXPECT_EQ(ui::getText(panel(), res::kStekstText), "");
      EXPECT_EQ(ui::getText(panel(), res::kStekstSeconds), "4");
      headless::typeText(panel(), res::kStekstText, "changed");  // the second press resets it
    }
    if (c.button == res::kNupudPresence) {
      EXPECT_EQ(ui::getText(panel(), res::kEefektSeconds), "4");
    }
    if (c.button == res::kNupudHold) {
      EXPECT_EQ(ui::getText(panel(), res::kViideSeconds), "4");
      EXPECT_FALSE(ui::isChecked(panel(), res::kViideDark));
    }
    if (c.button == res::kNupudRunning) {
      EXPECT_EQ(ui::getText(panel(), res::kJtekstText), "");
      EXPECT_FALSE(ui::isChecked(panel(), res::kJtekstFaultyLeds));
    }
  }
}

using Texts = std::vector<std::string>;

TEST_F(Editor, LisaAppendsOrInsertsAfterTheSelection) {
  addStatic("A");
  EXPECT_EQ(textsOf(list()), (Texts{"A"}));
  EXPECT_EQ(selection(), 0);
  addStatic("B");
  addStatic("C");
  EXPECT_EQ(textsOf(list()), (Texts{"A", "B", "C"}));
  EXPECT_EQ(selection(), 2);
  headless::selectListEntry(allaken(), res::kAllakenList, 0);
  addStatic("D");
  EXPECT_EQ(textsOf(list()), (Texts{"A", "D", "B", "C"}));
  EXPECT_EQ(selection(), 1);
  headless::selectListEntry(allaken(), res::kAllakenList, -1);
  addStatic("E");
  EXPECT_EQ(textsOf(list()), (Texts{"A", "D", "B", "C", "E"}));
  EXPECT_EQ(selection(), 4);
}

// "Muuda" puts the panel's line in the selected entry's place, the first one too, so the order
// of the show stays; with nothing selected it replaces nothing and adds the line after the
// first entry. "Kustuta" selects the entry before the deleted one, or the first.
TEST_F(Editor, MuudaAndKustutaSelectionRules) {
  struct Case {
    const char* name;
    Texts before;
    int selected;
    int button;
    Texts after;
    int selectedAfter;
  } cases[] = {
      {"Muuda on s > 0", {"A", "B", "C"}, 1, res::kAllakenReplace, {"A", "N", "C"}, 1},
      {"Muuda on the last", {"A", "B", "C"}, 2, res::kAllakenReplace, {"A", "B", "N"}, 2},
      {"Muuda on the first of two", {"A", "B"}, 0, res::kAllakenReplace, {"N", "B"}, 0},
      {"Muuda on the first of three", {"A", "B", "C"}, 0, res::kAllakenReplace, {"N", "B", "C"}, 0},
      {"Muuda with nothing selected", {"A", "B"}, -1, res::kAllakenReplace, {"A", "N", "B"}, 1},
      {"Muuda on an empty list", {}, -1, res::kAllakenReplace, {"N"}, 0},
      {"Muuda on the only entry", {"A"}, 0, res::kAllakenReplace, {"N"}, 0},
      {"Kustuta on s > 0", {"A", "B", "C"}, 2, res::kAllakenDelete, {"A", "B"}, 1},
      {"Kustuta on the first", {"A", "B"}, 0, res::kAllakenDelete, {"B"}, 0},
      {"Kustuta with nothing selected", {"A", "B"}, -1, res::kAllakenDelete, {"A", "B"}, 0},
      {"Kustuta on the last entry", {"A"}, 0, res::kAllakenDelete, {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::listClear(allaken(), res::kAllakenList);
    for (const auto& t : c.before) addStatic(t);
    headless::selectListEntry(allaken(), res::kAllakenList, c.selected);
    headless::click(nupud(), res::kNupudStaticText);
    headless::typeText(panel(), res::kStekstText, "N");
    headless::click(allaken(), c.button);
    EXPECT_EQ(textsOf(list()), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
  }
}

TEST_F(Editor, StaticTextWithoutTimeWarnsAndAddsNothing) {
  addStatic("A");
  addStatic("B");
  for (const char* seconds : {"0", "", "abc", "00"}) {
    headless::clearMessageBoxes();
    addStatic("X", seconds);
    ASSERT_EQ(headless::messageBoxes().size(), 1u) << seconds;
    const auto& box = headless::messageBoxes()[0];
    EXPECT_EQ(box.text, app::cp("Ole hea ja sisesta teksti viide!"));
    EXPECT_EQ(box.caption, app::cp("Teksti viide puudub!"));
    EXPECT_EQ(box.owner, app->mainWindow);
    EXPECT_EQ(box.icon, ui::Icon::Exclamation);
    EXPECT_EQ(box.buttons, ui::Buttons::Ok);
    EXPECT_EQ(textsOf(list()), (Texts{"A", "B"}));
  }
  // "Muuda" with refused values warns and keeps the selected line, selected, wherever it is.
  for (int selected : {0, 1}) {
    SCOPED_TRACE(selected);
    headless::clearMessageBoxes();
    headless::selectListEntry(allaken(), res::kAllakenList, selected);
    headless::typeText(panel(), res::kStekstText, "Y");
    headless::typeText(panel(), res::kStekstSeconds, "0");
    headless::click(allaken(), res::kAllakenReplace);
    EXPECT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(textsOf(list()), (Texts{"A", "B"}));
    EXPECT_EQ(selection(), selected);
  }
}

// A static text wider than the board in its font (the fixture's fonts: one column a letter) is
// kept, and the user is told by how many columns, after "Lisa" and after "Muuda" alike. A text
// that fits, and a running text (it runs through the board), are told nothing.
TEST_F(Editor, StaticTextWiderThanTheBoardIsTold) {
  const struct {
    int kind;
    std::size_t letters;
    int replaceAt;        // -1: "Lisa"; else "Muuda" on this entry
    const char* columns;  // nullptr: no message
  } cases[] = {
      {res::kNupudStaticText, 96, -1, nullptr}, {res::kNupudStaticText, 97, -1, "1"},
      {res::kNupudStaticText, 130, 0, "34"},    {res::kNupudStaticText, 50, 0, nullptr},
      {res::kNupudRunning, 130, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    headless::clearMessageBoxes();
    const std::size_t before = list().size();
    const std::string text(c.letters, 'a');
    headless::click(nupud(), c.kind);
    if (c.kind == res::kNupudRunning) {
      headless::typeText(panel(), res::kJtekstText, text);
    } else {
      headless::typeText(panel(), res::kStekstText, text);
      headless::typeText(panel(), res::kStekstSeconds, "4");
    }
    if (c.replaceAt >= 0) headless::selectListEntry(allaken(), res::kAllakenList, c.replaceAt);
    headless::click(allaken(), c.replaceAt >= 0 ? res::kAllakenReplace : res::kAllakenAdd);
    EXPECT_EQ(list().size(), before + (c.replaceAt >= 0 ? 0 : 1));
    EXPECT_EQ(textOf(list()[static_cast<std::size_t>(selection())]), text);
    if (!c.columns) {
      EXPECT_TRUE(headless::messageBoxes().empty());
      continue;
    }
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    const auto& box = headless::messageBoxes()[0];
    EXPECT_EQ(box.text, app::cp("Tekst on nelvikust " + std::string(c.columns) +
                                " veeru võrra laiem: nelvikul on näha tema esimesed 96 veergu."));
    EXPECT_EQ(box.owner, app->mainWindow);
  }
}

// What each panel writes: times capped at 9999, letters read as 0 (accepted outside static
// texts), texts cut to 3999 bytes, the selected effect and check boxes, the selected font.
TEST_F(Editor, EachPanelWritesItsValues) {
  headless::typeText(panel(), res::kStekstText, std::string(5000, 'x'));
  headless::typeText(panel(), res::kStekstSeconds, "123456");
  headless::selectListEntry(panel(), res::kStekstEffectList, 6);
  headless::selectListEntry(app->fontList, res::kFontList, 1);
  headless::click(allaken(), res::kAllakenAdd);

  headless::click(nupud(), res::kNupudPresence);
  headless::typeText(panel(), res::kEefektSeconds, "viis");
  headless::selectListEntry(panel(), res::kEefektEffectList, 1);
  headless::click(allaken(), res::kAllakenAdd);

  headless::click(nupud(), res::kNupudExit);
  headless::selectListEntry(panel(), res::kAefektEffectList, 5);
  headless::click(allaken(), res::kAllakenAdd);

  headless::click(nupud(), res::kNupudRunning);
  headless::typeText(panel(), res::kJtekstText, "Jookseb");
  headless::click(panel(), res::kJtekstFaultyLeds);
  headless::click(allaken(), res::kAllakenAdd);

  headless::click(nupud(), res::kNupudHold);
  headless::typeText(panel(), res::kViideSeconds, "10000");
  headless::click(panel(), res::kViideDark);
  headless::click(allaken(), res::kAllakenAdd);

  const auto lines = list();
  ASSERT_EQ(lines.size(), 5u);
  // Nothing refused; the one message tells that the 3999-letter text is wider than the board.
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].caption, app::cp("Tekst ei mahu nelvikule"));
  struct Want {
    script::CommandKind kind;
    std::size_t textBytes;
    int seconds, effect;
    bool flag;
  } want[] = {{script::CommandKind::StaticText, 3999, 9999, 6, false},
              {script::CommandKind::PresenceEffect, 1, 0, 1, false},
              {script::CommandKind::ExitEffect, 1, 0, 5, false},
              {script::CommandKind::RunningText, 7, 0, 0, true},
              {script::CommandKind::Hold, 1, 9999, 0, true}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    auto c = script::parseCommandLine(lines[i]);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, want[i].kind);
    EXPECT_EQ(c->text.size(), want[i].textBytes);
    if (c->kind != script::CommandKind::ExitEffect && c->kind != script::CommandKind::RunningText) {
      EXPECT_EQ(c->seconds, want[i].seconds);
    }
    EXPECT_EQ(c->effect, want[i].effect);
    EXPECT_EQ(c->flag, want[i].flag);
    EXPECT_EQ(c->fontFile, "b.ldf");
  }
}

// A text field holds one line: a pasted text's line breaks and tabs become single spaces as it
// enters the field and a NUL ends it, in either panel. The field shows what "Lisa" stores (no
// part is dropped silently), the list entry is one line, and a save and an open bring back that
// same one entry.
TEST_F(Editor, PastedLineBreaksBecomeSpaces) {
  struct Case {
    std::string pasted, want;
  } cases[] = {{"esimene rida\nteine rida", "esimene rida teine rida"},
               {"Tere\r\nOlen siin", "Tere Olen siin"},
               {"Tere\rOlen\tsiin", "Tere Olen siin"},
               {std::string("Te\0re", 5), "Te"},
               {"\nalgul", " algul"},
               {"Tere | kaks", "Tere | kaks"}};
  struct Panel {
    int button, field;
  } panels[] = {{res::kNupudStaticText, res::kStekstText}, {res::kNupudRunning, res::kJtekstText}};
  int saves = 0;
  for (const auto& p : panels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.want + " in panel " + std::to_string(p.button));
      ui::listClear(allaken(), res::kAllakenList);
      headless::click(nupud(), p.button);
      headless::typeText(panel(), p.field, c.pasted);
      EXPECT_EQ(ui::getText(panel(), p.field), c.want) << "the field shows another text";
      headless::click(allaken(), res::kAllakenAdd);
      const std::vector<std::string> lines = list();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].find_first_of(std::string_view("\r\n\0", 3)), std::string::npos);
      EXPECT_EQ(textOf(lines[0]), c.want);

      const std::string file = dir.file("s" + std::to_string(++saves) + ".txt");
      headless::queueFileDialogAnswer(file);
      headless::clickMenu(res::kMenuSave);
      ui::listClear(allaken(), res::kAllakenList);
      headless::queueMessageBoxAnswer(ui::Answer::No);  // the emptied list need not be saved
      headless::queueFileDialogAnswer(file);
      headless::clickMenu(res::kMenuOpen);
      EXPECT_EQ(list(), lines);
    }
  }
}

// The picture kind: its button in the kind row, its panel, the file dialog for pictures, and a
// line that "Lisa" adds and "Näita videot" compiles into the picture's LEDs.
TEST_F(Editor, PictureAddedFromItsPanelAndCompiled) {
  namespace fs = std::filesystem;
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path);  // the compile finds pictures, like fonts, in the current folder
  const std::vector<std::uint8_t> png = testing::pngOf(testing::barsDrawing(6, 24, {0, 1, 4, 5}));
  std::ofstream(dir.file("logo.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  fs::create_directory(dir.path / "elsewhere");
  std::ofstream(dir.file("elsewhere/far.gif")) << "GIF89a";

  ASSERT_TRUE(headless::click(nupud(), res::kNupudPicture));
  EXPECT_EQ(headless::templateName(panel()), "PILT");
  for (int id : {101, 102, 103, 104, 105}) EXPECT_FALSE(ui::isChecked(nupud(), id)) << id;
  EXPECT_TRUE(ui::isChecked(nupud(), res::kNupudPicture));
  EXPECT_EQ(headless::listEntries(panel(), res::kPiltEffectList), res::entryEffectNames());
  EXPECT_EQ(ui::getText(panel(), res::kPiltSeconds), "4");

  // Without a file name: a warning, and nothing is added.
  headless::click(allaken(), res::kAllakenAdd);
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].text, app::cp("Ole hea ja vali pildi fail!"));
  EXPECT_TRUE(list().empty());

  // A file of another folder is named by its bare name, with a warning.
  headless::clearMessageBoxes();
  headless::queueFileDialogAnswer(dir.file("elsewhere/far.gif"));
  headless::click(panel(), res::kPiltChoose);
  ASSERT_EQ(headless::fileDialogs().size(), 1u);
  EXPECT_FALSE(headless::fileDialogs()[0].save);
  EXPECT_EQ(headless::fileDialogs()[0].options.pattern, "*.png;*.gif");
  EXPECT_EQ(ui::getText(panel(), res::kPiltFile), "far.gif");
  EXPECT_EQ(headless::messageBoxes().size(), 1u);

  headless::clearMessageBoxes();
  headless::queueFileDialogAnswer(dir.file("logo.png"));
  headless::click(panel(), res::kPiltChoose);
  EXPECT_EQ(ui::getText(panel(), res::kPiltFile), "logo.png");
  EXPECT_TRUE(headless::messageBoxes().empty());
  headless::typeText(panel(), res::kPiltSeconds, "1");
  headless::selectListEntry(panel(), res::kPiltEffectList, 0);
  headless::click(panel(), res::kPiltInvert);
  headless::click(allaken(), res::kAllakenAdd);
  EXPECT_EQ(list(), (std::vector<std::string>{"Pilt:    8    0    1 N     0 | logo.png |  | "}));

  headless::click(nupud(), res::kNupudShowVideo);
  fs::current_path(saved);
  // Inverted, the dark columns 1 and 4 of the 3-column picture light; 20 frames a second.
  const render::FrameStore& store = app->render.store;
  EXPECT_EQ(store.frameCount, 20u);
  render::Frame want{};
  want[1] = 0xFFF;
  EXPECT_EQ(store.sequence[1], want);
  EXPECT_EQ(store.sequence[20], want);
}

// "Uus" over changes that were not saved asks whether to save them first, as quitting does:
// "Jah" empties the list only once the save worked, "Ei" empties it unsaved, "Loobu" (or a save
// that was cancelled or failed) leaves the list and its changes as they were, so quitting still
// asks.
TEST_F(Editor, UusOverChangesAsksToSaveThem) {
  using Answer = ui::Answer;
  struct Case {
    const char* name;
    Answer answer;
    std::optional<std::string> saveAs;  // the save dialog after "Jah" (nothing: cancelled)
    bool emptied;
  } cases[] = {
      {"Jah, saved", Answer::Yes, "kept.txt", true},
      {"Jah, save cancelled", Answer::Yes, std::nullopt, false},
      {"Jah, save failed", Answer::Yes, "missing/x.txt", false},
      {"Ei", Answer::No, {}, true},
      {"Loobu", Answer::Cancel, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a fresh program in the same folder
    std::filesystem::remove(dir.file("kept.txt"));
    testing::writeFile(dir.file("proov.txt"), "");
    headless::queueFileDialogAnswer(dir.file("proov.txt"));
    headless::clickMenu(res::kMenuOpen);
    addStatic("lisatud");
    const std::vector<std::string> edited = list();
    headless::clearMessageBoxes();

    headless::queueMessageBoxAnswer(c.answer);
    if (c.answer == Answer::Yes)
      headless::queueFileDialogAnswer(c.saveAs ? std::optional(dir.file(*c.saveAs)) : std::nullopt);
    ASSERT_TRUE(headless::clickMenu(res::kMenuNew));
    EXPECT_EQ(headless::pendingMessageBoxAnswers(), 0);
    const auto& boxes = headless::messageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, cp("Käskude loendis on salvestamata muudatusi.\nKas soovite need enne "
                                "uue videovoo alustamist salvestada?"));
    EXPECT_EQ(boxes[0].caption, cp("Küsimus"));
    EXPECT_EQ(boxes[0].buttons, ui::Buttons::YesNoCancel);
    EXPECT_EQ(list(), c.emptied ? std::vector<std::string>{} : edited);
    EXPECT_EQ(std::filesystem::exists(dir.file("kept.txt")), c.saveAs && *c.saveAs == "kept.txt");
    if (std::filesystem::exists(dir.file("kept.txt"))) {
      EXPECT_EQ(testing::readFile(dir.file("kept.txt")), edited[0] + "\r\n");
    }

    // What "Uus" left is what quitting compares with: an emptied list quits at once, kept
    // changes are still offered for saving.
    headless::clearMessageBoxes();
    if (!c.emptied) headless::queueMessageBoxAnswer(Answer::Cancel);
    headless::clickMenu(res::kMenuQuit);
    EXPECT_EQ(headless::quitCalled(), c.emptied);
    EXPECT_EQ(headless::messageBoxes().size(), c.emptied ? 0u : 1u);
  }
}

// A character that code page 1257 has not stands as "?" in the field, and the user is told so
// once: typing on with such characters says nothing more, until a text was kept whole again.
TEST_F(Editor, CharactersOutsideTheCodePageAreToldOnce) {
  struct Step {
    const char* typed;  // UTF-8, as the keyboard gives it
    const char* kept;   // code page 1257, as the field keeps it
    std::size_t boxes;  // message boxes shown so far
  } steps[] = {
      {"Tere \u03A9", "Tere ?", 1},         // omega: not in the code page
      {"Tere \u03A9\u03A9", "Tere ??", 1},  // typing on: told already
      {"\u00D5un", "\xD5un", 1},            // Õ is in code page 1257: kept whole
      {"\u2713 ok", "? ok", 2},             // lost again: told again
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    ASSERT_TRUE(headless::typeUtf8(panel(), res::kStekstText, step.typed));
    EXPECT_EQ(ui::getText(panel(), res::kStekstText), step.kept);
    const auto& boxes = headless::messageBoxes();
    ASSERT_EQ(boxes.size(), step.boxes);
    EXPECT_EQ(boxes.back().text, cp("Tekstis on märke, mida nelvik ei oska näidata! Need asendati "
                                    "märgiga \"?\"."));
    EXPECT_EQ(boxes.back().caption, cp("Tundmatud märgid"));
  }
  headless::click(allaken(), res::kAllakenAdd);
  EXPECT_EQ(textOf(list().at(0)), "? ok");
}

struct EditorWithoutFonts : AppFixture {
  void prepare() override {}
};

TEST_F(EditorWithoutFonts, NewLinesGetAnEmptyFontName) {
  EXPECT_EQ(ui::listCount(app->fontList, res::kFontList), 0);
  addStatic("A");
  auto c = script::parseCommandLine(list().at(0));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->fontFile, "");
  EXPECT_EQ(app->render.glyphs[static_cast<unsigned char>('A')][0], 0u);  // nothing loaded
}

// "Näita videot" compiles and plays; "Ei näita videot" stops and darkens without compiling.
TEST_F(Editor, ShowAndStopVideo) {
  addStatic("A", "1");
  EXPECT_EQ(app->render.store.frameCount, 1u);  // editing does not compile
  app->stream.bytes[0] = 0x55;                  // as after an earlier upload
  headless::click(nupud(), res::kNupudShowVideo);
  EXPECT_TRUE(app->preview.previewOn);
  EXPECT_EQ(app->stream.bytes[0], 0);  // a compile marks the old stream as empty
  const std::uint32_t compiled = app->render.store.frameCount;
  EXPECT_GE(compiled, 20u);  // one second at 20 frames a second

  addStatic("B", "5");
  headless::click(nupud(), res::kNupudStopVideo);
  EXPECT_FALSE(app->preview.previewOn);
  EXPECT_EQ(app->render.store.frameCount, compiled);  // no compile
  const int shows = headless::previewShowCount();
  headless::advance(1000);
  EXPECT_EQ(headless::previewShowCount(), shows);
  const preview::Surface* shown = headless::shownPreview();
  ASSERT_NE(shown, nullptr);
  for (int col = 0; col < 96; ++col)
    for (int row = 0; row < 12; ++row)
      ASSERT_EQ(shown->pixel(preview::dotX(col) + 1, preview::dotY(row) + 1), preview::kUnlit);

  headless::click(nupud(), res::kNupudShowVideo);  // compiles again, now with both lines
  EXPECT_GT(app->render.store.frameCount, compiled + 90);
}

}  // namespace
}  // namespace nelvik::app

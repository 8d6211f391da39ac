// "Fondi importimine..." driven headless: the file dialog, the size question and dialog, the
// .ldf written into the font folder, the font list and the message that says what is missing.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "fontlib/font_import.h"
#include "platform/file.h"

namespace nelvik::testing {
namespace {

using FontImportMenu = AppFixture;

const std::string kLatin1Fixed = "/usr/share/fonts/X11/misc/6x12-ISO8859-1.pcf.gz";
const std::string kTerminus = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";

std::vector<std::string> fontList(const app::App& a) {
  return headless::listEntries(a.fontList, res::kFontList);
}

render::GlyphTable loaded(const std::string& path) {
  render::GlyphTable g{};
  EXPECT_TRUE(render::loadFont(g, path)) << path;
  return g;
}

// The automatic size: one question, the file under the font's name in the font folder, the
// list refreshed with it chosen, and the letters the font lacks named in the closing message.
TEST_F(FontImportMenu, AutomaticSizeWritesListsAndReports) {
  headless::queueFileDialogAnswer(kLatin1Fixed);
  headless::queueMessageBoxAnswer(ui::Answer::Yes);  // the automatic size
  ASSERT_TRUE(headless::clickMenu(res::kMenuFontImport));

  const auto& dialog = headless::fileDialogs().back();
  EXPECT_FALSE(dialog.save);
  EXPECT_EQ(dialog.options.title, app::cp("Fondi importimine"));
  EXPECT_NE(dialog.options.pattern.find("*.ttf;*.otf"), std::string::npos);
  EXPECT_NE(dialog.options.pattern.find("*.pcf.gz"), std::string::npos);

  EXPECT_EQ(loaded(dir.file("6x12-ISO8859-1.ldf")), fontlib::importFontFile(kLatin1Fixed).glyphs);
  EXPECT_EQ(fontList(*app), (std::vector<std::string>{"6x12-ISO8859-1.ldf", "a.ldf", "b.ldf"}));
  EXPECT_EQ(ui::listSelection(app->fontList, res::kFontList), 0);

  const auto& boxes = headless::messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].buttons, ui::Buttons::YesNo);
  const std::string& report = boxes[1].text;
  EXPECT_NE(report.find(app::cp("6x12-ISO8859-1.ldf (suurus 12 pikslit")), std::string::npos)
      << report;
  // Of the Estonian letters exactly the four with a caron are missing.
  const std::string missing = report.substr(report.find(app::cp("Puuduvad märgid")));
  for (const char* e : {"Š", "š", "Ž", "ž"})
    EXPECT_NE(missing.find(app::cp(e) + " "), std::string::npos) << e;
  for (const char* e : {"Õ", "õ", "Ä", "ä", "Ö", "ö", "Ü", "ü"})
    EXPECT_EQ(missing.find(app::cp(e) + " "), std::string::npos) << e;
  EXPECT_EQ(report.find(app::cp("Ei mahtunud")), std::string::npos) << report;
}

// A font file named in Estonian letters: the LED font keeps the name (the list and the command
// lines spell it in code page 1257), and a letter code page 1257 has no byte for becomes '_'.
TEST_F(FontImportMenu, NamesInOtherLettersAreKept) {
  // Names in UTF-8, as the program takes them; the file system's spelling through the platform.
  auto at = [&](const char* name) { return dir.path / platform::filePath(name); };
  for (const char* file : {"\u0160rift.pcf.gz", "\u5B57\u4F53.pcf.gz"}) {  // Šrift, two CJK
    fs::copy_file(kLatin1Fixed, at(file));
    headless::queueFileDialogAnswer(platform::utf8Name(at(file)));
    headless::queueMessageBoxAnswer(ui::Answer::Yes);
    ASSERT_TRUE(headless::clickMenu(res::kMenuFontImport));
  }
  EXPECT_TRUE(fs::exists(at("\u0160rift.ldf")));
  EXPECT_TRUE(fs::exists(at("__.ldf")));
  EXPECT_EQ(fontList(*app),
            (std::vector<std::string>{"__.ldf", "a.ldf", "b.ldf", app::cp("Šrift.ldf")}));
  EXPECT_EQ(ui::listSelection(app->fontList, res::kFontList), 0);  // the last one imported
}

// A size asked for: a wrong number is refused and asked again; what does not fit is named.
TEST_F(FontImportMenu, AskedSizeIsCheckedAndWhatIsCutIsNamed) {
  headless::queueFileDialogAnswer(kTerminus);
  headless::queueMessageBoxAnswer(ui::Answer::No);  // not the automatic size
  headless::queueModalDriver([](ui::WindowId sizeDialog) {
    EXPECT_EQ(headless::templateName(sizeDialog), "FONDISUURUS");
    headless::typeText(sizeDialog, res::kFontSizeValue, "x");
    headless::click(sizeDialog, res::kIdOk);  // refused: the dialog stays
    ASSERT_TRUE(headless::isOpen(sizeDialog));
    headless::typeText(sizeDialog, res::kFontSizeValue, "16");
    headless::click(sizeDialog, res::kIdOk);
  });
  ASSERT_TRUE(headless::clickMenu(res::kMenuFontImport));
  const auto& boxes = headless::messageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].text, app::cp("Suurus peab olema täisarv 1 kuni 255!"));
  EXPECT_NE(boxes[2].text.find(app::cp("(suurus 16 pikslit")), std::string::npos) << boxes[2].text;
  EXPECT_NE(boxes[2].text.find(app::cp("Ei mahtunud tervenisti tabloole")), std::string::npos);
  EXPECT_EQ(loaded(dir.file("terminus-normal.ldf")),
            fontlib::importFontFile(kTerminus, {16, 0}).glyphs);
  EXPECT_EQ(
      ui::listText(app->fontList, res::kFontList, ui::listSelection(app->fontList, res::kFontList)),
      "terminus-normal.ldf");
}

// Cancelling, a file that is no font, and an older import the user keeps: nothing is written
// and the list stays as it was.
TEST_F(FontImportMenu, RefusalsWriteNothing) {
  writeFile(dir.file("broken.ttf"), std::string("\x00\x01\x00\x00 and then nothing", 21));
  writeFile(dir.file("older.ldf"), "an older import");
  fs::copy_file(kLatin1Fixed, dir.path / "older.pcf.gz");
  const auto before = fontList(*app);
  struct Case {
    std::optional<std::string> file;
    std::vector<ui::Answer> answers;
    bool sizeCancelled;
    const char* says;  // the last message, "" for none
  } cases[] = {
      {std::nullopt, {}, false, ""},
      {dir.file("older.pcf.gz"), {ui::Answer::No}, true, "Kas valida fondi suurus"},
      {dir.file("broken.ttf"), {ui::Answer::Yes}, false, "Fondifail on vigane!"},
      {dir.file("b.ldf"), {ui::Answer::Yes}, false, "See ei ole fondifail!"},
      {dir.file("older.pcf.gz"), {ui::Answer::Yes, ui::Answer::No}, false, "asendada"},
  };
  for (const auto& [file, answers, sizeCancelled, says] : cases) {
    headless::clearMessageBoxes();
    headless::queueFileDialogAnswer(file);
    for (ui::Answer a : answers) headless::queueMessageBoxAnswer(a);
    if (sizeCancelled)
      headless::queueModalDriver([](ui::WindowId d) { headless::click(d, res::kIdCancel); });
    headless::clickMenu(res::kMenuFontImport);
    const auto& boxes = headless::messageBoxes();
    if (*says == '\0') {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_FALSE(boxes.empty()) << says;
      EXPECT_NE(boxes.back().text.find(app::cp(says)), std::string::npos) << boxes.back().text;
    }
    EXPECT_EQ(fontList(*app), before) << says;
    EXPECT_EQ(readFile(dir.file("older.ldf")), "an older import") << says;
    EXPECT_FALSE(fs::exists(dir.path / "broken.ldf"));
    EXPECT_EQ(headless::pendingMessageBoxAnswers(), 0) << says;
  }
}

}  // namespace
}  // namespace nelvik::testing

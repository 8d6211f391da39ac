// The dialog templates and the menu hold the ids, texts (code page 1257) and positions that
// the program and its users rely on.
#include <gtest/gtest.h>

#include <set>

#include "platform/codepage.h"
#include "resources/icon.h"
#include "resources/templates.h"
#include "resources/texts.h"

using namespace nelvik::resources;

namespace {

// Looks up a control by id and records a non-fatal failure naming the dialog and id when it is
// absent. It then returns a shared default Control instead of dereferencing null, so the caller's
// field checks fail with messages rather than crash.
const Control& get(TemplateId t, int id) {
  const Control* c = dialogTemplate(t).control(id);
  EXPECT_NE(c, nullptr) << dialogTemplate(t).name << " " << id;
  // A function-local static lives past the call, so returning a reference to it stays valid; every
  // missing lookup hands back this same instance.
  static const Control none;
  return c ? *c : none;
}

// The controls of a dialog that have no id, by kind and text.
const Control* unnamed(TemplateId t, ControlKind kind, const std::string& text) {
  // Controls without an id carry -1, so they are told apart by kind and exact text; the first
  // match in list order wins.
  for (const Control& c : dialogTemplate(t).controls)
    if (c.id == -1 && c.kind == kind && c.text == text) return &c;
  return nullptr;
}

// Each of the fourteen table entries must be reachable both by enum and by name, with the same
// rectangle, an 8-point font of the given face and the given child or modal style.
TEST(Templates, AllFifteenByNameWithFontAndPlace) {
  struct Case {
    TemplateId id;
    const char* name;
    Rect rect;
    const char* font;
    DialogStyle style;
  } cases[] = {
      {TemplateId::Nupud, "NUPUD", {0, 66, 466, 36}, "MS Sans Serif", DialogStyle::Child},
      {TemplateId::Allaken, "ALLAKEN", {0, 184, 400, 76}, "Courier New", DialogStyle::Child},
      {TemplateId::Font, "FONT", {372, 102, 95, 98}, "MS Sans Serif", DialogStyle::Child},
      {TemplateId::Stekst, "STEKST", {0, 102, 372, 98}, "MS Sans Serif", DialogStyle::Child},
      {TemplateId::Eefekt, "EEFEKT", {0, 102, 372, 98}, "MS Sans Serif", DialogStyle::Child},
      {TemplateId::Aefekt, "AEFEKT", {0, 102, 372, 98}, "MS Sans Serif", DialogStyle::Child},
      {TemplateId::Jtekst, "JTEKST", {0, 102, 372, 98}, "MS Sans Serif", DialogStyle::Child},
      {TemplateId::Viide, "VIIDE", {0, 102, 372, 98}, "MS Sans Serif", DialogStyle::Child},
      {TemplateId::Pilt, "PILT", {0, 102, 372, 98}, "MS Sans Serif", DialogStyle::Child},
      {TemplateId::Saada, "SAADA", {0, 0, 237, 132}, "MS Sans Serif", DialogStyle::Modal},
      {TemplateId::Aeg, "AEG", {0, 0, 237, 132}, "MS Sans Serif", DialogStyle::Modal},
      {TemplateId::Kalib, "KALIB", {0, 0, 237, 132}, "MS Sans Serif", DialogStyle::Modal},
      {TemplateId::Seaded, "SEADED", {0, 0, 267, 132}, "MS Sans Serif", DialogStyle::Modal},
      {TemplateId::Comport, "COMPORT", {0, 0, 237, 132}, "MS Sans Serif", DialogStyle::Modal},
  };
  for (const Case& c : cases) {
    const DialogTemplate& d = dialogTemplate(c.id);
    EXPECT_EQ(d.name, c.name);
    // Pointer equality: the name lookup must return the very template that dialogTemplate holds,
    // not an equal copy.
    EXPECT_EQ(findDialogTemplate(c.name), &d);
    EXPECT_EQ(d.rect, c.rect) << c.name;
    EXPECT_EQ(d.font.name, c.font) << c.name;
    EXPECT_EQ(d.font.points, 8) << c.name;
    EXPECT_EQ(d.style, c.style) << c.name;
  }
  // About is not in the table because its rectangle and font are not checked here; an unknown name
  // must give null.
  EXPECT_EQ(findDialogTemplate("ABOUT"), &dialogTemplate(TemplateId::About));
  EXPECT_EQ(findDialogTemplate("NOPE"), nullptr);
  // and our own: the font size, the picture panel, the animation's progress, the boards to
  // send to
  EXPECT_EQ(allDialogTemplates().size(), 18u);
  EXPECT_EQ(findDialogTemplate("ANIMATSIOON"), &dialogTemplate(TemplateId::Animatsioon));
  EXPECT_EQ(findDialogTemplate("SIHTKOHAD"), &dialogTemplate(TemplateId::Sihtkohad));
  EXPECT_EQ(findDialogTemplate("FONDISUURUS"), &dialogTemplate(TemplateId::FontSize));
  EXPECT_EQ(findDialogTemplate("PILT"), &dialogTemplate(TemplateId::Pilt));
  // The list in Allaken is shown in a fixed-pitch face, matching its Courier New font and the
  // FixedPitchListBox control checked later.
  EXPECT_TRUE(dialogTemplate(TemplateId::Allaken).font.fixedPitch);
}

// Every control lies inside its dialog and no id is used twice in one dialog: a typo in a
// position or an id would put a control out of sight or make it unreachable.
TEST(Templates, ControlsInsideTheirDialogWithDistinctIds) {
  // Control rectangles are relative to their dialog, so the bounds compare against the dialog's
  // width and height, not its x and y.
  for (const DialogTemplate& d : allDialogTemplates()) {
    std::set<int> ids;
    for (const Control& c : d.controls) {
      EXPECT_GE(c.rect.x, 0) << d.name << " " << c.id << " " << c.text;
      EXPECT_GE(c.rect.y, 0) << d.name << " " << c.id << " " << c.text;
      // For example, the Allaken list at x 52 with width 340 ends at 392, inside Allaken's width
      // of 400.
      EXPECT_LE(c.rect.x + c.rect.width, d.rect.width) << d.name << " " << c.id << " " << c.text;
      EXPECT_LE(c.rect.y + c.rect.height, d.rect.height) << d.name << " " << c.id << " " << c.text;
      // Labels and group boxes all share -1, so only real ids go into the set.
      if (c.id != -1) {
        // set::insert reports false in .second when the id is already present, which flags the
        // duplicate.
        EXPECT_TRUE(ids.insert(c.id).second) << d.name << " id " << c.id;
      }
    }
  }
}

// Each button is checked by id for kind, text and rectangle: the six radio buttons step 55 units
// apart from x 4, and the two video push buttons sit at 351 and 406 (406 + 52 = 458, inside the
// 466-wide panel).
TEST(Templates, NupudKindButtonsFormOneRadioGroupThenTheVideoButtons) {
  struct Case {
    int id;
    ControlKind kind;
    const char* text;
    Rect rect;
  } cases[] = {
      {101, ControlKind::RadioPushButton, "Staatiline tekst", {4, 4, 52, 27}},
      {102, ControlKind::RadioPushButton, "Teksti eesoleku efekt", {59, 4, 52, 27}},
      {103, ControlKind::RadioPushButton, "Teksti \xE4ramineku efekt", {114, 4, 52, 27}},
      {104, ControlKind::RadioPushButton, "Jooksev tekst", {169, 4, 52, 27}},
      {105, ControlKind::RadioPushButton, "Viide", {224, 4, 52, 27}},
      {108, ControlKind::RadioPushButton, "Pilt", {279, 4, 52, 27}},
      {107, ControlKind::PushButton, "Ei n\xE4ita videot", {351, 4, 52, 27}},
      {106, ControlKind::PushButton, "N\xE4ita videot", {406, 4, 52, 27}},
  };
  // get returns the default Control for a missing id, so a missing button shows up as a kind, text
  // and rect mismatch.
  for (const Case& c : cases) {
    const Control& got = get(TemplateId::Nupud, c.id);
    EXPECT_EQ(got.kind, c.kind) << c.id;
    EXPECT_EQ(got.text, c.text) << c.id;
    EXPECT_EQ(got.rect, c.rect) << c.id;
  }
  // The radio run is exactly 101..105 and the picture's 108, consecutive in the control list.
  std::vector<int> radios;
  // Collects radio ids in control-list order; comparing with a vector means the order matters too,
  // so 108 must come after 105.
  for (const Control& c : dialogTemplate(TemplateId::Nupud).controls)
    if (c.kind == ControlKind::RadioPushButton) radios.push_back(c.id);
  EXPECT_EQ(radios, (std::vector<int>{101, 102, 103, 104, 105, 108}));
}

// Allaken's ids are not in visual order: Kustuta (133) sits at y 45 while the list is 132.
TEST(Templates, AllakenListAndButtons) {
  EXPECT_EQ(get(TemplateId::Allaken, 132).kind, ControlKind::FixedPitchListBox);
  EXPECT_EQ(get(TemplateId::Allaken, 132).rect, (Rect{52, 8, 340, 57}));
  EXPECT_EQ(get(TemplateId::Allaken, 131).text, "Lisa");
  EXPECT_EQ(get(TemplateId::Allaken, 134).text, "Muuda");
  EXPECT_EQ(get(TemplateId::Allaken, 133).text, "Kustuta");
  EXPECT_EQ(get(TemplateId::Allaken, 133).rect, (Rect{7, 45, 40, 14}));
  EXPECT_EQ(get(TemplateId::Font, 101).kind, ControlKind::ListBox);
  EXPECT_NE(unnamed(TemplateId::Font, ControlKind::GroupBox, "Font:"), nullptr);
}

// Each case checks one control and, in the same pass, that its panel has an unnamed group box
// titled with the panel caption at {1,1,370,95}, inside the 372 by 98 panel.
TEST(Templates, PanelsHoldTheirFieldsListsAndDefaults) {
  struct Case {
    TemplateId panel;
    const char* caption;
    int id;
    ControlKind kind;
    const char* text;
    Rect rect;
  } cases[] = {
      {TemplateId::Stekst, "Staatiline tekst:", 101, ControlKind::Edit, "", {8, 16, 356, 12}},
      {TemplateId::Stekst, "Staatiline tekst:", 105, ControlKind::Edit, "4", {85, 35, 32, 12}},
      {TemplateId::Stekst, "Staatiline tekst:", 102, ControlKind::ListBox, "", {85, 52, 135, 42}},
      {TemplateId::Eefekt, "Teksti eesoleku efekt:", 104, ControlKind::Edit, "4", {85, 13, 32, 12}},
      {TemplateId::Eefekt,
       "Teksti eesoleku efekt:",
       101,
       ControlKind::ListBox,
       "",
       {85, 28, 135, 65}},
      {TemplateId::Aefekt,
       "Teksti \xE4ramineku efekt:",
       101,
       ControlKind::ListBox,
       "",
       {85, 12, 135, 81}},
      {TemplateId::Jtekst, "Jooksev tekst:", 101, ControlKind::Edit, "", {8, 16, 356, 12}},
      {TemplateId::Jtekst,
       "Jooksev tekst:",
       102,
       ControlKind::CheckBox,
       "Vigase Led-i efektiga",
       {12, 36, 168, 12}},
      {TemplateId::Viide, "Viide:", 102, ControlKind::Edit, "4", {85, 30, 32, 12}},
      {TemplateId::Viide,
       "Viide:",
       101,
       ControlKind::CheckBox,
       "\xC4ra n\xE4ita midagi.",
       {86, 49, 103, 12}},
      {TemplateId::Pilt, "Pilt:", 101, ControlKind::Edit, "", {85, 15, 216, 12}},
      {TemplateId::Pilt, "Pilt:", 106, ControlKind::PushButton, "Vali fail...", {306, 14, 58, 14}},
      {TemplateId::Pilt, "Pilt:", 105, ControlKind::Edit, "4", {85, 35, 32, 12}},
      {TemplateId::Pilt,
       "Pilt:",
       103,
       ControlKind::CheckBox,
       "Tume pilt heledal taustal",
       {228, 35, 136, 12}},
      {TemplateId::Pilt, "Pilt:", 102, ControlKind::ListBox, "", {85, 52, 135, 42}},
  };
  for (const Case& c : cases) {
    const Control& got = get(c.panel, c.id);
    EXPECT_EQ(got.kind, c.kind) << c.caption << c.id;
    EXPECT_EQ(got.text, c.text) << c.caption << c.id;
    EXPECT_EQ(got.rect, c.rect) << c.caption << c.id;
    // The caption string doubles as the key for the group box search, so the caption text in the
    // table must match the template byte for byte.
    const Control* box = unnamed(c.panel, ControlKind::GroupBox, c.caption);
    ASSERT_NE(box, nullptr) << c.caption;
    EXPECT_EQ(box->rect, (Rect{1, 1, 370, 95}));
  }
  // Time fields are centred; text fields stop at their width.
  EXPECT_TRUE(get(TemplateId::Stekst, 105).centred);
  EXPECT_TRUE(get(TemplateId::Viide, 102).centred);
  EXPECT_TRUE(get(TemplateId::Stekst, 101).fitsWidth);
  EXPECT_TRUE(get(TemplateId::Jtekst, 101).fitsWidth);
  // This label has no id, so it can only be found by its right-aligned kind and exact text.
  const Control* label =
      unnamed(TemplateId::Stekst, ControlKind::LabelRight, "Teksti ettetuleku efekt:");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->rect, (Rect{7, 52, 76, 8}));
}

// A hex escape runs on over every following hex digit, so "\xE4" followed by "delemisega" is split
// into two adjacent literals; written together, 'd' and 'e' would be taken into the escape.
// "\xDClevalt" needs no split because 'l' is not a hex digit.
TEST(Templates, EffectListEntriesInCodePage1257) {
  EXPECT_EQ(entryEffectNames(),
            (std::vector<std::string>{"Ei ole efekti",
                                      "Kaootilise s\xE4"
                                      "delemisega",
                                      "Vasakult", "Paremalt", "\xDClevalt", "Alt", "Keskelt"}));
  // Exit effects keep the same seven-entry shape as entry effects, with direction words in their
  // "to" form.
  EXPECT_EQ(exitEffectNames(),
            (std::vector<std::string>{"Ei ole efekti",
                                      "Kaootilise s\xE4"
                                      "delemisega",
                                      "Vasakule", "Paremale", "\xDClevale", "Alla", "Keskele"}));
  EXPECT_EQ(presenceEffectNames(), (std::vector<std::string>{"Kaootiline s\xE4"
                                                             "delemine",
                                                             "Vilkumine"}));
}

// Covers the modal board dialogs: titles, the explanatory labels found by text, and the kinds and
// places of their fields.
TEST(Templates, BoardDialogsTitlesAndTexts) {
  EXPECT_EQ(dialogTemplate(TemplateId::Saada).title, "Nelviksse videovoo saatmine.");
  const Control* info =
      unnamed(TemplateId::Saada, ControlKind::Label,
              "Nelviksse videovoo saatmine v\xF5ib v\xF5tta aega 5 sekundist kuni 25 sekundini "
              "s\xF5ltuvalt videovoo suurusest.");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->rect, (Rect{24, 20, 104, 36}));
  EXPECT_EQ(get(TemplateId::Saada, 101).kind, ControlKind::ReadOnlyEdit);
  EXPECT_EQ(get(TemplateId::Saada, 102).kind, ControlKind::ProgressBar);
  EXPECT_EQ(get(TemplateId::Saada, 102).rect, (Rect{24, 84, 100, 18}));
  // These four modal dialogs share ids 104 and 132 for the send and exit buttons, with identical
  // texts.
  for (TemplateId t : {TemplateId::Saada, TemplateId::Aeg, TemplateId::Kalib, TemplateId::Seaded}) {
    EXPECT_EQ(get(t, 104).text, "Saadan nelviksse");
    EXPECT_EQ(get(t, 132).text, "V\xE4ljun");
  }
  EXPECT_EQ(dialogTemplate(TemplateId::Aeg).title, "\xD5ige kellaaja nelviksse saatmine");
  // The six clock fields are read-only.
  for (int id : {113, 107, 108, 109, 110, 111})
    EXPECT_EQ(get(TemplateId::Aeg, id).kind, ControlKind::ReadOnlyEdit) << id;
  EXPECT_EQ(get(TemplateId::Aeg, 116).text, ":");
  EXPECT_EQ(dialogTemplate(TemplateId::Kalib).title, "Nelvik kella t\xE4psuse seadmine.");
  EXPECT_NE(unnamed(TemplateId::Kalib, ControlKind::Label,
                    "Kella kalibreerimise v\xE4\xE4rtus. V\xF5imaldab nelvik kella t\xE4psust "
                    "muuta kuni  \xB1 935mS tunni kohta. Kasutage alati t\xE4isarvulisi "
                    "v\xE4\xE4rtusi, nagu n\xE4iteks -100 v\xF5i +100 ."),
            nullptr);
  // The calibration value is an editable field, unlike the clock fields in Aeg.
  EXPECT_EQ(get(TemplateId::Kalib, 101).kind, ControlKind::Edit);
  EXPECT_EQ(dialogTemplate(TemplateId::Seaded).title, "Nelvik seaded.");
  EXPECT_EQ(get(TemplateId::Seaded, 105).text, "Luba temperatuuri komakoha n\xE4itamine");
  EXPECT_EQ(get(TemplateId::Seaded, 106).rect, (Rect{20, 81, 136, 12}));
}

// COM1..COM9 are radio buttons with ids 114..122, one above 113 per port number.
TEST(Templates, ComportAndAbout) {
  const DialogTemplate& d = dialogTemplate(TemplateId::Comport);
  EXPECT_EQ(d.title, "Vali nelviksse andmete saatmiseks Com port.");
  for (int n = 1; n <= 9; ++n) {
    const Control& c = get(TemplateId::Comport, 113 + n);
    EXPECT_EQ(c.kind, ControlKind::RadioButton);
    EXPECT_EQ(c.text, "COM" + std::to_string(n));
  }
  EXPECT_EQ(get(TemplateId::Comport, 102).text, "Salvestan");
  EXPECT_EQ(get(TemplateId::Comport, 132).text, "Valjun");
  EXPECT_NE(unnamed(TemplateId::Comport, ControlKind::GroupBox, "Com port:"), nullptr);

  // The logo control must point at the one logoBitmap object, and its pixel buffer must hold three
  // bytes per pixel.
  const DialogTemplate& about = dialogTemplate(TemplateId::About);
  EXPECT_EQ(about.title, "Info");
  EXPECT_EQ(get(TemplateId::About, 132).text, "V\xE4ljun");
  const Control* logo = unnamed(TemplateId::About, ControlKind::Bitmap, "LOGO");
  ASSERT_NE(logo, nullptr);
  ASSERT_EQ(logo->bitmap, &logoBitmap());
  const Bitmap& b = logoBitmap();
  ASSERT_EQ(b.rgb.size(), static_cast<std::size_t>(b.width) * b.height * 3);
  // Lit dots (amber) and unlit ones are both there.
  int amber = 0, grey = 0;
  // Pixels are counted by colour: amber is exactly (255,220,0), and grey is any pixel whose first
  // byte is 45; more than 100 of each shows both lit and unlit dots are drawn.
  for (std::size_t i = 0; i < b.rgb.size(); i += 3) {
    amber += b.rgb[i] == 255 && b.rgb[i + 1] == 220 && b.rgb[i + 2] == 0;
    grey += b.rgb[i] == 45;
  }
  EXPECT_GT(amber, 100);
  EXPECT_GT(grey, 100);
  // The version line, inside the dialog and clear of the other lines and the button.
  const Control* version =
      unnamed(TemplateId::About, ControlKind::Label, std::string("Versioon ") + kVersion);
  ASSERT_NE(version, nullptr);
  // EXPECT_STRNE compares C strings, so this requires a non-empty version text.
  EXPECT_STRNE(kVersion, "");
  EXPECT_LE(version->rect.y + version->rect.height, about.rect.height);
  // Every other control must lie wholly below the version line, wholly above it, or start right of
  // its end.
  for (const Control& c : about.controls) {
    if (&c == version) continue;
    EXPECT_TRUE(c.rect.y >= version->rect.y + version->rect.height ||
                c.rect.y + c.rect.height <= version->rect.y ||
                c.rect.x >= version->rect.x + version->rect.width)
        << c.text;
  }
}

// The icon file that the Windows programs carry: every size, each a 32-bit image with its alpha
// and the mask that marks exactly the transparent pixels, at the offset its entry names.
TEST(Icon, FileHoldsEverySizeWithItsMask) {
  // The checks follow the ICO layout: a 6-byte header (reserved 0, type 1, image count), 16-byte
  // directory entries, then each image as a 40-byte bitmap header, BGRA pixels and a 1-bit mask.
  const std::vector<std::uint8_t> ico = iconFile();
  // Little-endian reads; << binds tighter than |, so the high byte is shifted before the merge.
  // at() throws on a short file instead of reading past it.
  const auto u16 = [&](std::size_t at) { return ico.at(at) | ico.at(at + 1) << 8; };
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  };
  ASSERT_EQ(u16(0), 0);
  ASSERT_EQ(u16(2), 1);
  ASSERT_EQ(u16(4), static_cast<int>(std::size(kIconSizes)));
  // Image data starts right after the header and directory; end then moves past each image in
  // turn.
  std::size_t end = 6 + 16 * std::size(kIconSizes);
  for (std::size_t i = 0; i < std::size(kIconSizes); ++i) {
    const int size = kIconSizes[i];
    SCOPED_TRACE(size);
    const std::size_t entry = 6 + 16 * i;
    // The width byte holds only 0..255, so a 256-pixel image is written as 0.
    EXPECT_EQ(ico[entry], size % 256);  // 256 is written as 0
    EXPECT_EQ(u16(entry + 6), 32);
    const std::uint32_t bytes = u32(entry + 8), offset = u32(entry + 12);
    // Images must follow one another in directory order with no gaps.
    ASSERT_EQ(offset, end) << "images follow one another";
    // Mask rows are padded to 32 bits: 16 or 32 pixels take 4 bytes a row, 48 take 8. A 16-pixel
    // image is 40 + 1024 + 64 = 1128 bytes.
    const std::size_t maskRow = (size + 31) / 32 * 4;
    ASSERT_EQ(bytes, 40 + size * size * 4 + maskRow * size);
    end += bytes;
    ASSERT_LE(end, ico.size());
    EXPECT_EQ(u32(offset + 4), static_cast<std::uint32_t>(size));
    // The bitmap header's height counts the colour image and the mask stacked, hence twice the
    // size.
    EXPECT_EQ(u32(offset + 8), static_cast<std::uint32_t>(2 * size));  // image and mask
    // Bottom row first, blue green red alpha; a mask bit for each transparent pixel only.
    const std::vector<std::uint8_t> rgba = iconPixels(size);
    const std::size_t pixels = offset + 40, mask = pixels + size * size * 4;
    int transparent = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // File rows run bottom-up, so file row y holds image row size-1-y; the channels also swap
        // from RGBA to BGRA.
        const std::uint8_t* want = &rgba[(static_cast<std::size_t>(size - 1 - y) * size + x) * 4];
        const std::uint8_t* got = &ico[pixels + (static_cast<std::size_t>(y) * size + x) * 4];
        ASSERT_TRUE(got[0] == want[2] && got[1] == want[1] && got[2] == want[0] &&
                    got[3] == want[3])
            << x << "," << y;
        // Mask bits run most significant first: pixel 10 of a row is byte 1, bit 0x20.
        const bool bit = ico[mask + y * maskRow + x / 8] & (0x80 >> (x % 8));
        // A mask bit must be set exactly where alpha is 0, no more and no fewer.
        ASSERT_EQ(bit, want[3] == 0) << x << "," << y;
        transparent += bit;
      }
    }
    // The rounded corners (at 16 pixels the corner pixels are only mostly clear).
    if (size >= 20) {
      EXPECT_GT(transparent, 0);
    }
  }
  // Nothing may follow the last image.
  EXPECT_EQ(end, ico.size());
}

// What the icon shows at every size: a black face with rounded (transparent) corners, amber dots
// of the letter and dark ones beside them.
TEST(Icon, LitAndDarkDotsOnTheFace) {
  // Samples pixels by fractions of the size, truncated: at size 32, (0.5, 0.04) is pixel (16, 1).
  for (int size : {16, 32, 256}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> p = iconPixels(size);
    ASSERT_EQ(p.size(), static_cast<std::size_t>(size) * size * 4);
    const auto at = [&](double fx, double fy) {
      return &p[(static_cast<std::size_t>(fy * size) * size + static_cast<std::size_t>(fx * size)) *
                4];
    };
    // The corner pixel's alpha is below 32, almost fully transparent.
    EXPECT_LT(at(0, 0)[3], 32) << "a rounded corner";
    const std::uint8_t* face = at(0.5, 0.04);  // between the edge and the first row of dots
    EXPECT_EQ(face[3], 255);
    // The first byte is red in the RGBA buffer; below 40 it reads as black.
    EXPECT_LT(face[0], 40);
    // The dot at column 0 of row 1 is lit, the one at column 1 dark (cells of 0.14 from 0.08).
    const std::uint8_t* lit = at(0.08 + 0.14 * 0.5, 0.08 + 0.14 * 1.5);
    const std::uint8_t* dark = at(0.08 + 0.14 * 1.5, 0.08 + 0.14 * 1.5);
    // A lit dot has red above 200 and red over blue by more than 100, which is amber; a dark dot
    // stays below 100 red but brighter than the face.
    EXPECT_GT(lit[0], 200);
    EXPECT_GT(lit[0], lit[2] + 100) << "amber";
    EXPECT_LT(dark[0], 100);
    EXPECT_GT(dark[0], face[0]) << "a dark dot still shows on the face";
  }
}

// Walks every item of every popup in order and matches it against one flat table, so order, popup
// membership, text, id and enabled state are all checked.
TEST(Menu, PopupsItemsIdsAndTheTwoDisabledItems) {
  const MenuTemplate& m = mainMenu();
  EXPECT_EQ(m.name, "PEAAKEN");
  struct Item {
    const char* popup;
    const char* text;  // "" for a separator
    int id;
    bool enabled;
  } want[] = {
      {"Uus", "Uus", 11851, true},
      {"Avamine", "Avamine", 11843, true},
      {"Salvestamine", "Salvestamine", 11844, true},
      {"Salvestamine", "Salvesta animatsioonina...", 11861, true},  // our own, after it
      {"Nelvik", "Saada videovoog nelviksse", 11850, true},
      {"Nelvik", "", 0, true},
      {"Nelvik", "Nelviksse \xF5ige kellaaja saatmine", 11845, false},
      {"Nelvik", "Nelvik kellaaja kalibreerimine", 11846, false},
      {"Nelvik", "", 0, true},
      {"Nelvik", "Nelvik seaded", 11848, true},
      {"Programmi seaded", "Com pordi valik", 11847, true},
      {"Programmi seaded", "Fondi importimine...", 11860, true},  // our own, at the end
      {"Programmi seaded", "Saatmise sihtkohad...", 11862, true},
      {"Abi", "Info programmi kohta", 11842, true},
      {"Programmi sulgemine", "Programmi sulgemine", 11849, true},
  };
  // at counts items across popups; it guards the table read and is compared with the table size at
  // the end.
  std::size_t at = 0;
  for (const MenuPopup& p : m.popups)
    for (const MenuItem& item : p.items) {
      // Stops the test before reading past the table when the menu has more items.
      ASSERT_LT(at, std::size(want));
      const Item& w = want[at++];
      EXPECT_EQ(p.text, w.popup);
      EXPECT_EQ(item.text, w.text);
      // A separator is an item with empty text; the table marks it with "" and id 0.
      EXPECT_EQ(item.separator, w.text[0] == '\0');
      EXPECT_EQ(item.id, w.id);
      EXPECT_EQ(item.enabled, w.enabled) << w.text;
    }
  EXPECT_EQ(at, std::size(want));
  // Seven popups, and only the last, Programmi sulgemine, sits at the right end of the bar.
  ASSERT_EQ(m.popups.size(), 7u);
  for (std::size_t i = 0; i < m.popups.size(); ++i)
    EXPECT_EQ(m.popups[i].rightEnd, i == 6) << m.popups[i].text;
}

// The program's texts are code page 1257 bytes written with escapes; each must read exactly as
// the user is meant to see it (an escape that swallows the next letter would not).
TEST(Texts, ReadAsWrittenInEstonian) {
  // Each text is converted from code page 1257 and compared with the UTF-8 literal written in the
  // source.
  struct Case {
    const char* text;
    const char* utf8;
  } cases[] = {
      {kPortBusy, "Com port kasutusel või pole olemas!"},
      {kSendFailed, "Andmete saatmine nelviksse ebaõnnestus!"},
      {kBadPort, "Ei leia faili nelvik.cfg või faili sisu vale!"},
      {kNoMemory, "Mälu eraldamise viga!"},
      {kStatusErasing, "Kustutan mälu"},
      {kSaveFailed, "Faili salvestamine ebaõnnestus!"},
      {kSettingsSaveFailed, "Seadete faili salvestamine ebaõnnestus!"},
      {kOpenTitle, "Nelvik käskude faili avamine."},
      {kSaveTitle, "Nelvik käskude faili salvestamine."},
      {kNewCaption, "Küsimus"},
      {kChooserShow, "Näita:"},
      {kChooserAllFiles, "Kõik failid (*)"},
      {kChooserFileSystems, "Failisüsteemid"},
      {kChooserHidden, "Näita peidetud faile"},
  };
  for (const Case& c : cases) EXPECT_EQ(nelvik::platform::cp1257ToUtf8(c.text), c.utf8) << c.utf8;
}

// Each kind of failed send or save is shown with its own message; success shows none.
TEST(Texts, EachFailureKindHasItsMessage) {
  using nelvik::platform::ResultKind;
  // sendFailureText maps each result kind to its message; Ok must map to an empty text, and
  // QueueSetupFailed to a plain ASCII message.
  struct Case {
    ResultKind kind;
    const char* utf8;
  } cases[] = {
      {ResultKind::Ok, ""},
      {ResultKind::PortUnavailable, "Com port kasutusel või pole olemas!"},
      {ResultKind::SendFailed, "Andmete saatmine nelviksse ebaõnnestus!"},
      {ResultKind::NoPort, "Ei leia faili nelvik.cfg või faili sisu vale!"},
      {ResultKind::QueueSetupFailed, "SetupComm viga!"},
      {ResultKind::WriteFailed, "Faili salvestamine ebaõnnestus!"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nelvik::platform::cp1257ToUtf8(sendFailureText(c.kind)), c.utf8) << c.utf8;
}

}  // namespace

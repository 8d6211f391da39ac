// The templates of resources/templates.h. Texts are written here in UTF-8 and converted to code
// page 1257 once, when the tables are first built.
#include "resources/templates.h"

#include <utility>

#include "platform/codepage.h"
#include "resources/logo.h"
#include "resources/texts.h"

namespace nelvik::resources {

// The version that ABOUT shows after kVersionLabel; NELVIK_VERSION is a macro the build has to
// define, or this line does not compile.
const char* const kVersion = NELVIK_VERSION;

namespace {

// Every text a user sees passes through here, from UTF-8 as written in this file to code page
// 1257; the tables are built once, so each text is converted once.
std::string cp(std::string_view utf8) {
  return platform::utf8ToCp1257(utf8);
}

// The builder behind all the shorthands below: it sets the id, the kind, the converted text and a
// rectangle given as x, y, width, height. Every other Control field keeps its default unless
// textField, timeField or the ABOUT picture change it afterwards.
Control make(int id, ControlKind kind, std::string_view text, int x, int y, int w, int h) {
  Control c;
  c.id = id;
  c.kind = kind;
  c.text = cp(text);
  c.rect = {x, y, w, h};
  return c;
}

Control push(int id, std::string_view text, int x, int y, int w, int h) {
  return make(id, ControlKind::PushButton, text, x, y, w, h);
}
Control radioPush(int id, std::string_view text, int x, int y, int w, int h) {
  return make(id, ControlKind::RadioPushButton, text, x, y, w, h);
}
Control radio(int id, std::string_view text, int x, int y, int w, int h) {
  return make(id, ControlKind::RadioButton, text, x, y, w, h);
}
Control check(int id, std::string_view text, int x, int y, int w, int h) {
  return make(id, ControlKind::CheckBox, text, x, y, w, h);
}
Control label(int id, std::string_view text, int x, int y, int w, int h) {
  return make(id, ControlKind::Label, text, x, y, w, h);
}
// A right-aligned label stands before a field and is never looked up, so it always takes kNoId.
Control labelRight(std::string_view text, int x, int y, int w, int h) {
  return make(kNoId, ControlKind::LabelRight, text, x, y, w, h);
}
Control group(int id, std::string_view text, int x, int y, int w, int h) {
  return make(id, ControlKind::GroupBox, text, x, y, w, h);
}
Control etchedFrame(int id, int x, int y, int w, int h) {
  return make(id, ControlKind::EtchedFrame, "", x, y, w, h);
}
Control etchedLine(int x, int y, int w) {
  // A line is an etched control one unit high.
  return make(kNoId, ControlKind::EtchedLine, "", x, y, w, 1);
}
Control list(int id, int x, int y, int w, int h) {
  return make(id, ControlKind::ListBox, "", x, y, w, h);
}
// A text field: it does not scroll sideways, so a text is as long as the field is wide.
Control textField(int id, int x, int y, int w, int h) {
  Control c = make(id, ControlKind::Edit, "", x, y, w, h);
  c.fitsWidth = true;
  return c;
}
// A time field: centred, any characters, starts at 4 seconds.
Control timeField(int id, int x, int y) {
  // Every time field is 32 x 12. The panels put it at x 85 and its "Sekundit." label at 119, two
  // units past the field's right edge (85 + 32 = 117).
  Control c = make(id, ControlKind::Edit, "4", x, y, 32, 12);
  c.centred = true;
  return c;
}
// Unlike textField, this leaves fitsWidth unset.
Control edit(int id, int x, int y, int w, int h) {
  return make(id, ControlKind::Edit, "", x, y, w, h);
}
Control readOnly(int id, int x, int y, int w, int h) {
  return make(id, ControlKind::ReadOnlyEdit, "", x, y, w, h);
}

// kSans is the font of every panel and modal; kCourier serves only ALLAKEN, whose list is a
// FixedPitchListBox.
const DialogFont kSans{"MS Sans Serif", 8, false};
const DialogFont kCourier{"Courier New", 8, true};

// A child dialog has no title; its rect places it where the caller says.
DialogTemplate child(std::string name, Rect rect, DialogFont font, std::vector<Control> controls) {
  DialogTemplate d;
  d.name = std::move(name);
  d.style = DialogStyle::Child;
  d.rect = rect;
  d.font = std::move(font);
  d.controls = std::move(controls);
  return d;
}

DialogTemplate modal(std::string name, std::string_view title, int w, int h,
                     std::vector<Control> controls) {
  // A modal's rect carries only its size, always from 0, 0, and its font is always kSans.
  DialogTemplate d;
  d.name = std::move(name);
  d.title = cp(title);
  d.style = DialogStyle::Modal;
  d.rect = {0, 0, w, h};
  d.font = kSans;
  d.controls = std::move(controls);
  return d;
}

// A command-kind panel: 372 x 98 at 0, 102 with a group box naming the kind.
DialogTemplate panel(std::string name, std::string_view caption, std::vector<Control> controls) {
  // The group box goes in front, so it is the first control of every panel: 370 x 95 inside the
  // 372 x 98 panel. Every panel stands at 0, 102, so they all share one place, and FONT at x 372
  // stands just right of it.
  controls.insert(controls.begin(), group(kNoId, caption, 1, 1, 370, 95));
  return child(std::move(name), {0, 102, 372, 98}, kSans, std::move(controls));
}

// The order of the push_back calls is the index that dialogTemplate(TemplateId) reads, so
// inserting or moving a template changes what every later id returns. The ABOUT picture keeps the
// address of `logo`, so `logo` has to outlive the result.
std::vector<DialogTemplate> buildTemplates(const Bitmap& logo) {
  std::vector<DialogTemplate> t;

  // The command-kind buttons are 52 wide on a 55-unit step (4, 59, 114 … 279). The two video
  // buttons keep that step but start apart, at 351.
  t.push_back(child("NUPUD", {0, 66, 466, 36}, kSans,
                    {
                        etchedFrame(kNoId, 1, 2, 460, 32),
                        radioPush(kNupudStaticText, "Staatiline tekst", 4, 4, 52, 27),
                        radioPush(kNupudPresence, "Teksti eesoleku efekt", 59, 4, 52, 27),
                        radioPush(kNupudExit, "Teksti äramineku efekt", 114, 4, 52, 27),
                        radioPush(kNupudRunning, "Jooksev tekst", 169, 4, 52, 27),
                        radioPush(kNupudHold, "Viide", 224, 4, 52, 27),
                        radioPush(kNupudPicture, "Pilt", 279, 4, 52, 27),
                        push(kNupudStopVideo, "Ei näita videot", 351, 4, 52, 27),
                        push(kNupudShowVideo, "Näita videot", 406, 4, 52, 27),
                    }));

  // The list starts at x 52, right of the three 40-wide buttons at x 7.
  t.push_back(child("ALLAKEN", {0, 184, 400, 76}, kCourier,
                    {
                        etchedFrame(kNoId, 1, 2, 394, 62),
                        make(kAllakenList, ControlKind::FixedPitchListBox, "", 52, 8, 340, 57),
                        push(kAllakenAdd, "Lisa", 7, 6, 40, 14),
                        push(kAllakenReplace, "Muuda", 7, 25, 40, 14),
                        push(kAllakenDelete, "Kustuta", 7, 45, 40, 14),
                    }));

  t.push_back(child("FONT", {372, 102, 95, 98}, kSans,
                    {
                        group(kNoId, "Font:", 1, 1, 93, 95),
                        list(kFontList, 6, 12, 83, 80),
                    }));

  // STEKST and PILT put the time at y 35 and the entry-effect list at y 52, so the two panels line
  // up.
  t.push_back(panel("STEKST", "Staatiline tekst:",
                    {
                        textField(kStekstText, 8, 16, 356, 12),
                        labelRight("Teksti eesoleku viide:", 8, 36, 76, 8),
                        timeField(kStekstSeconds, 85, 35),
                        label(kNoId, "Sekundit.", 119, 36, 40, 8),
                        labelRight("Teksti ettetuleku efekt:", 7, 52, 76, 8),
                        list(kStekstEffectList, 85, 52, 135, 42),
                    }));

  // EEFEKT has no text field, so its time field moves up to y 13 and its list grows to 65 high to
  // fill the panel.
  t.push_back(panel("EEFEKT", "Teksti eesoleku efekt:",
                    {
                        labelRight("Efekti aeg:", 8, 14, 76, 8),
                        timeField(kEefektSeconds, 85, 13),
                        label(kNoId, "Sekundit.", 119, 14, 40, 8),
                        labelRight("Efekt:", 7, 30, 76, 8),
                        list(kEefektEffectList, 85, 28, 135, 65),
                    }));

  // AEFEKT holds only its list, 81 high from y 12.
  t.push_back(panel("AEFEKT", "Teksti äramineku efekt:",
                    {
                        list(kAefektEffectList, 85, 12, 135, 81),
                    }));

  t.push_back(panel("JTEKST", "Jooksev tekst:",
                    {
                        textField(kJtekstText, 8, 16, 356, 12),
                        check(kJtekstFaultyLeds, "Vigase Led-i efektiga", 12, 36, 168, 12),
                    }));

  t.push_back(panel("VIIDE", "Viide:",
                    {
                        labelRight("Viide:", 8, 31, 76, 8),
                        timeField(kViideSeconds, 85, 30),
                        label(kNoId, "Sekundit.", 119, 31, 40, 8),
                        check(kViideDark, "Ära näita midagi.", 86, 49, 103, 12),
                    }));

  // SAADA, AEG and KALIB are all 237 x 132 and reuse kExitButton and kSendButton at the same
  // places. kSaadaFailure starts with an empty text.
  t.push_back(
      modal("SAADA", "Nelviksse videovoo saatmine.", 237, 132,
            {
                push(kExitButton, "Väljun", 164, 44, 50, 14),
                push(kSendButton, "Saadan nelviksse", 148, 20, 66, 14),
                etchedFrame(kNoId, 136, 8, 92, 116),
                label(kNoId,
                      "Nelviksse videovoo saatmine võib võtta aega 5 sekundist kuni 25 sekundini "
                      "sõltuvalt videovoo suurusest.",
                      24, 20, 104, 36),
                etchedFrame(kNoId, 12, 8, 123, 116),
                make(kSaadaProgress, ControlKind::ProgressBar, "", 24, 84, 100, 18),
                readOnly(kSaadaStatus, 24, 64, 100, 12),
                label(kSaadaFailure, "", 24, 104, 100, 18),
            }));

  // The hour, minute and second fields are read-only, 16 wide on a 28-unit step (31, 59, 87), with
  // the colons as labels between them.
  t.push_back(modal("AEG", "Õige kellaaja nelviksse saatmine", 237, 132,
                    {
                        push(kExitButton, "Väljun", 164, 44, 50, 14),
                        push(kSendButton, "Saadan nelviksse", 148, 20, 66, 14),
                        group(kAegClockGroup, "Kellaaeg:", 12, 4, 124, 120),
                        label(kNoId, "Tund:", 29, 16, 20, 8),
                        label(kNoId, "Minut:", 57, 16, 20, 8),
                        label(kNoId, "Sekund:", 82, 16, 28, 8),
                        readOnly(kAegHour, 31, 24, 16, 12),
                        label(kAegHourColon, ":", 53, 25, 4, 8),
                        readOnly(kAegMinute, 59, 24, 16, 12),
                        label(kAegMinuteColon, ":", 81, 25, 4, 8),
                        readOnly(kAegSecond, 87, 24, 16, 12),
                        label(kNoId, "Päev:", 31, 40, 20, 8),
                        label(kNoId, "Kuu:", 60, 40, 20, 8),
                        label(kNoId, "Aasta:", 86, 40, 20, 8),
                        readOnly(kAegDay, 32, 48, 16, 12),
                        readOnly(kAegMonth, 60, 48, 16, 12),
                        readOnly(kAegYear, 88, 48, 16, 12),
                        etchedFrame(kAegFrame, 136, 8, 92, 116),
                    }));

  // kKalibValue is made by edit, so fitsWidth stays unset.
  t.push_back(modal("KALIB", "Nelvik kella täpsuse seadmine.", 237, 132,
                    {
                        group(kNoId, "Kella kalibreerimine:", 12, 4, 124, 120),
                        push(kExitButton, "Väljun", 164, 44, 50, 14),
                        push(kSendButton, "Saadan nelviksse", 148, 20, 66, 14),
                        edit(kKalibValue, 14, 20, 60, 12),
                        label(kNoId, "millisekundit tunnis.", 74, 22, 60, 8),
                        label(kNoId,
                              "Kella kalibreerimise väärtus. Võimaldab nelvik kella täpsust "
                              "muuta kuni  ± 935mS tunni kohta. Kasutage alati täisarvulisi "
                              "väärtusi, nagu näiteks -100 või +100 .",
                              16, 36, 112, 52),
                        etchedFrame(kNoId, 136, 8, 92, 116),
                    }));

  // SEADED is 30 units wider (267), and its buttons and frame move right by those 30 (148 to 178,
  // 136 to 166).
  t.push_back(modal(
      "SEADED", "Nelvik seaded.", 267, 132,
      {
          push(kExitButton, "Väljun", 194, 44, 50, 14),
          push(kSendButton, "Saadan nelviksse", 178, 20, 66, 14),
          etchedFrame(kNoId, 166, 8, 92, 116),
          group(kNoId, "Seaded:", 12, 4, 154, 120),
          check(kSeadedClock, "Luba kellaaja näitamine", 20, 16, 140, 12),
          check(kSeadedClockSeconds, "Luba kellaaja sekundi näitamine", 20, 28, 140, 12),
          etchedLine(12, 43, 154),
          check(kSeadedTemperature, "Luba temperatuuri näitamine", 20, 48, 140, 12),
          check(kSeadedTemperatureDecimal, "Luba temperatuuri komakoha näitamine", 20, 60, 140, 12),
          etchedLine(12, 76, 154),
          check(kSeadedVideo, "Luba video näitamine", 20, 81, 136, 12),
      }));

  {
    // The radios are made in a loop, so the controls are gathered here and then moved into modal.
    std::vector<Control> c = {group(kNoId, "Com port:", 12, 4, 124, 120)};
    for (int n = 1; n <= 9; ++n) {
      // Two columns: COM1..COM5 on the left, COM6..COM9 on the right.
      int column = (n - 1) / 5, row = (n - 1) % 5;
      // The id of COMn is kComportFirstRadio + n - 1. For example, n = 7 gives column 1, row 1, so
      // COM7 is at 84, 38 with id kComportFirstRadio + 6.
      c.push_back(radio(kComportFirstRadio + n - 1, "COM" + std::to_string(n), 28 + 56 * column,
                        20 + 18 * row, 40, 12));
    }
    c.push_back(push(kComportSave, "Salvestan", 148, 20, 66, 14));
    c.push_back(push(kExitButton, "Valjun", 164, 44, 50, 14));
    c.push_back(etchedFrame(kNoId, 136, 8, 92, 116));
    t.push_back(
        modal("COMPORT", "Vali nelviksse andmete saatmiseks Com port.", 237, 132, std::move(c)));
  }

  {
    // "LOGO" is the text of the Bitmap control; the image itself is the pointer set next, into the
    // Tables' logo.
    Control picture = make(kNoId, ControlKind::Bitmap, "LOGO", 12, 8, 136, 36);
    picture.bitmap = &logo;
    t.push_back(
        modal("ABOUT", "Info", 237, 120,
              {
                  picture,
                  label(kNoId, "Nelvik videovoo valmistamise programm.", 12, 52, 150, 8),
                  label(kNoId, "Nelvik LED-tabloo: 96 x 12 punkti, jadaliides.", 12, 64, 150, 8),
                  label(kNoId, "Tegija: nelviku arendajad.", 12, 76, 150, 8),
                  label(kNoId, "Koduleht: www.nelvik.example", 12, 88, 150, 8),
                  label(kNoId, std::string(kVersionLabel) + kVersion, 12, 100, 150, 8),
                  push(kExitButton, "Väljun", 175, 98, 50, 14),
              }));
  }

  // Our own: the pixel size of a font to import, when the automatic size is not wanted.
  t.push_back(modal("FONDISUURUS", "Fondi suurus", 180, 64,
                    {
                        label(kNoId, "Fondi suurus pikslites (1..255):", 10, 12, 110, 8),
                        edit(kFontSizeValue, 124, 10, 44, 12),
                        push(kIdOk, "OK", 62, 40, 50, 14),
                        push(kIdCancel, "Loobu", 118, 40, 50, 14),
                    }));
  // The picture panel, laid out like STEKST: the file name where the text is (shorter, with the
  // button that chooses the file beside it), the time and the entry effect list in their places,
  // and the check box for inverting beside the time.
  t.push_back(panel("PILT", "Pilt:",
                    {
                        labelRight("Pildi fail:", 8, 17, 76, 8),
                        textField(kPiltFile, 85, 15, 216, 12),
                        push(kPiltChoose, "Vali fail...", 306, 14, 58, 14),
                        labelRight("Pildi eesoleku viide:", 8, 36, 76, 8),
                        timeField(kPiltSeconds, 85, 35),
                        label(kNoId, "Sekundit.", 119, 36, 40, 8),
                        check(kPiltInvert, "Tume pilt heledal taustal", 228, 35, 136, 12),
                        labelRight("Pildi ettetuleku efekt:", 7, 52, 76, 8),
                        list(kPiltEffectList, 85, 52, 135, 42),
                    }));
  // Our own: the progress of "Salvesta animatsioonina..." while the GIF is written.
  t.push_back(modal("ANIMATSIOON", "Animatsiooni salvestamine", 200, 76,
                    {
                        label(kAnimationStatus, "", 12, 10, 176, 16),
                        make(kAnimationProgress, ControlKind::ProgressBar, "", 12, 30, 176, 14),
                        push(kIdCancel, "Loobu", 138, 52, 50, 14),
                    }));
  // Our own: the boards "Saada videovoog nelviksse" loads and the board commands reach.
  t.push_back(modal(
      "SIHTKOHAD", "Saatmise sihtkohad", 312, 150,
      {
          group(kNoId, "Sihtkohad (märgitutele saadetakse):", 8, 4, 206, 140),
          list(kTargetsList, 14, 16, 194, 82),
          label(kNoId, "tcp://HOST:PORT, rfc2217://HOST:PORT või seadme nimi:", 14, 102, 194, 8),
          // An address may be longer than the field: it scrolls, and is taken whole.
          edit(kTargetsText, 14, 112, 194, 12),
          push(kTargetsTake, "Võta lahtrisse", 14, 128, 66, 12),
          push(kTargetsAdd, "Lisa", 218, 16, 86, 14),
          push(kTargetsChange, "Muuda", 218, 34, 86, 14),
          push(kTargetsDelete, "Kustuta", 218, 52, 86, 14),
          push(kTargetsTick, "Märgi / eemalda märk", 218, 70, 86, 14),
          push(kExitButton, "Väljun", 218, 128, 86, 14),
      }));
  // Eighteen templates, from NUPUD at index 0 to SIHTKOHAD at 17.
  return t;
}

// logo must stay declared before dialogs: members are built in declaration order, and the
// initializer of dialogs reads logo and keeps its address.
struct Tables {
  Bitmap logo = makeLogo();
  std::vector<DialogTemplate> dialogs = buildTemplates(logo);
  MenuTemplate menu;
  std::vector<std::string> entryEffects, exitEffects, presenceEffects;

  Tables() {
    // Items are enabled unless told otherwise; only the clock and calibration items of "Nelvik"
    // are built disabled.
    auto item = [](std::string_view text, int id, bool enabled = true) {
      MenuItem m;
      m.text = cp(text);
      m.id = id;
      m.enabled = enabled;
      return m;
    };
    // One separator item, copied wherever a menu needs a dividing line.
    MenuItem separator;
    separator.separator = true;
    // rightEnd is set only for the last popup, "Programmi sulgemine".
    auto popup = [](std::string_view text, std::vector<MenuItem> items, bool right = false) {
      MenuPopup p;
      p.text = cp(text);
      p.items = std::move(items);
      p.rightEnd = right;
      return p;
    };
    menu.name = "PEAAKEN";
    menu.popups = {
        popup("Uus", {item("Uus", kMenuNew)}),
        popup("Avamine", {item("Avamine", kMenuOpen)}),
        popup("Salvestamine", {item("Salvestamine", kMenuSave),
                               item("Salvesta animatsioonina...", kMenuSaveAnimation)}),
        popup("Nelvik", {item("Saada videovoog nelviksse", kMenuUpload), separator,
                         item("Nelviksse õige kellaaja saatmine", kMenuClock, false),
                         item("Nelvik kellaaja kalibreerimine", kMenuCalibration, false), separator,
                         item("Nelvik seaded", kMenuBoardOptions)}),
        popup("Programmi seaded",
              {item("Com pordi valik", kMenuPort), item("Fondi importimine...", kMenuFontImport),
               item("Saatmise sihtkohad...", kMenuTargets)}),
        popup("Abi", {item("Info programmi kohta", kMenuAbout)}),
        popup("Programmi sulgemine", {item("Programmi sulgemine", kMenuQuit)}, true),
    };
    // Seven entry names and seven exit names, with "Ei ole efekti" first in each; seven is the
    // count of entry effects 0..6 that renderStaticText takes. A name's position here is its index
    // in entryEffectNames() or exitEffectNames().
    for (const char* s : {"Ei ole efekti", "Kaootilise sädelemisega", "Vasakult", "Paremalt",
                          "Ülevalt", "Alt", "Keskelt"})
      entryEffects.push_back(cp(s));
    for (const char* s : {"Ei ole efekti", "Kaootilise sädelemisega", "Vasakule", "Paremale",
                          "Ülevale", "Alla", "Keskele"})
      exitEffects.push_back(cp(s));
    // Only two presence effects.
    for (const char* s : {"Kaootiline sädelemine", "Vilkumine"}) presenceEffects.push_back(cp(s));
  }
};

// A function-local static: the tables are built on the first call from any accessor, the language
// makes that build happen once even across threads, and they last until the program ends, so every
// reference handed out below stays valid.
const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

// A linear search that returns the first control with the id, or nullptr. Many controls share
// kNoId, so asking for kNoId finds the first of them, which in a panel is its group box.
const Control* DialogTemplate::control(int controlId) const {
  for (const Control& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

// The id is the position in buildTemplates; at() throws std::out_of_range for an id past the last
// template.
const DialogTemplate& dialogTemplate(TemplateId id) {
  return tables().dialogs.at(static_cast<std::size_t>(id));
}

// Names are compared exactly and are never passed through cp, so they match as written; nullptr
// when no template has the name.
const DialogTemplate* findDialogTemplate(std::string_view name) {
  for (const DialogTemplate& d : tables().dialogs)
    if (d.name == name) return &d;
  return nullptr;
}

// All templates in buildTemplates order, so position i is the template of the id with value i.
const std::vector<DialogTemplate>& allDialogTemplates() {
  return tables().dialogs;
}

const MenuTemplate& mainMenu() {
  return tables().menu;
}

// The same Bitmap that the ABOUT picture points to.
const Bitmap& logoBitmap() {
  return tables().logo;
}

// Each list is already in code page 1257 and is built once, with the tables.
const std::vector<std::string>& entryEffectNames() {
  return tables().entryEffects;
}
const std::vector<std::string>& exitEffectNames() {
  return tables().exitEffects;
}
const std::vector<std::string>& presenceEffectNames() {
  return tables().presenceEffects;
}

}  // namespace nelvik::resources

// The dialog templates and the main menu of the desktop program, as data: what each window
// holds, where (in dialog units), and with which texts. The window layer (ui/ui.h) builds
// windows from these; the program refers to controls by the ids listed here.
//
// Texts. Every text in these tables is code page 1257 bytes, like all text inside the program.
// The tables are written as UTF-8 literals in resources/templates.cpp and converted once, the
// first time a table is asked for (platform/codepage.h); the window backend converts back to its
// own encoding where it shows them.
//
// Dialog units. A horizontal dialog unit is a quarter of the dialog font's average character
// width, a vertical one an eighth of its height. Positions of child dialogs are relative to the
// main window's client area (below the menu bar); positions of controls are relative to their
// dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nelvik::resources {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class ControlKind {
  PushButton,         // sends its id as a command when clicked
  RadioPushButton,    // automatic radio button drawn as a push button; stays pressed while
                      // chosen; its caption wraps over several lines
  CheckBox,           // automatic: toggles on every click, then sends its id
  RadioButton,        // automatic radio button: a click checks it, unchecks the rest of its
                      // group, then sends its id
  Edit,               // edit field with a border
  ReadOnlyEdit,       // edit field with a border that the user cannot type into
  Label,              // static text, left-aligned, wraps within its rectangle
  LabelRight,         // static text, right-aligned
  GroupBox,           // a frame with its caption in the top border
  EtchedFrame,        // an etched rectangle, no caption
  EtchedLine,         // an etched horizontal line (height 1)
  ListBox,            // unsorted, single selection, vertical scroll bar
  FixedPitchListBox,  // the same, drawn in a fixed-pitch font so fields stand in columns
  ProgressBar,        // a bar from a range minimum to maximum
  Bitmap,             // a picture (Control::bitmap)
};

// A picture for a Bitmap control: RGB, 3 bytes a pixel, row-major, top row first. Its size is
// in pixels and it is shown unscaled at the control's position.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Radio groups: a run of consecutive RadioPushButton or RadioButton controls in a dialog's
// control list is one group; any other control ends the run.
// The id of a control the program never addresses (labels, frames).
inline constexpr int kNoId = -1;

struct Control {
  int id = kNoId;
  ControlKind kind = ControlKind::Label;
  std::string text;        // caption, label or starting text of an edit field (code page 1257)
  Rect rect;               // dialog units, relative to the dialog
  bool centred = false;    // Edit: the text is centred
  bool fitsWidth = false;  // Edit: no horizontal scrolling; typing stops when the field is full
  const Bitmap* bitmap = nullptr;  // Bitmap: the picture (static data, lives for the run)
};

struct DialogFont {
  std::string name;  // "MS Sans Serif", "Courier New"
  int points = 8;
  bool fixedPitch = false;  // every control of the dialog is drawn in a fixed-pitch font
};

enum class DialogStyle {
  Child,  // a modeless child window of the main window at rect.x, rect.y; no caption
  Modal,  // a modal dialog with caption and close box, centred on the screen
};

struct DialogTemplate {
  std::string name;   // the template's name: "NUPUD", "SAADA", ...
  std::string title;  // caption of a modal dialog (code page 1257); empty for child windows
  DialogStyle style = DialogStyle::Child;
  Rect rect;  // position (child dialogs) and size, dialog units
  DialogFont font;
  std::vector<Control> controls;  // in creation (and tab) order

  // The first control with this id, or nullptr.
  const Control* control(int controlId) const;
};

struct MenuItem {
  std::string text;  // code page 1257; empty for a separator
  int id = 0;        // command id; 0 for a separator
  bool separator = false;
  // A disabled item looks like any other item (it is not greyed) but cannot be chosen: choosing
  // it sends nothing. The program still handles its id if the command arrives some other way.
  bool enabled = true;
};

struct MenuPopup {
  std::string text;  // the popup's caption in the menu bar (code page 1257)
  std::vector<MenuItem> items;
  bool rightEnd = false;  // this popup stands at the right end of the menu bar
};

struct MenuTemplate {
  std::string name;               // "PEAAKEN"
  std::vector<MenuPopup> popups;  // left to right
};

enum class TemplateId {
  Nupud,    // command-kind buttons, show/stop video
  Allaken,  // the command list with "Lisa", "Muuda", "Kustuta"
  Font,     // the font file list
  Stekst,   // panel: static text
  Eefekt,   // panel: presence effect
  Aefekt,   // panel: exit effect
  Jtekst,   // panel: running text
  Viide,    // panel: hold
  Saada,    // upload
  Aeg,      // clock
  Kalib,    // clock calibration
  Seaded,   // board options
  Comport,  // port choice
  About,    // "Info"
  // Our own dialogs, after the fourteen of the board's program.
  FontSize,     // the pixel size of a font to import
  Pilt,         // panel: picture (the program's own sixth kind)
  Animatsioon,  // the progress of "Salvesta animatsioonina..."
  Sihtkohad,    // the boards an upload and the board commands go to
};

// Every template, built on the first call (thread-safe, lives for the run).
const DialogTemplate& dialogTemplate(TemplateId id);
// By name ("NUPUD", ...); nullptr for an unknown name.
const DialogTemplate* findDialogTemplate(std::string_view name);
// All of them (the fourteen of the board's program, then our own), in TemplateId order.
const std::vector<DialogTemplate>& allDialogTemplates();

// The main window's menu PEAAKEN.
const MenuTemplate& mainMenu();

// The program's version ("1.0.0"), which the ABOUT dialog shows after kVersionLabel.
extern const char* const kVersion;

// The ABOUT picture: the word "nelvik" in LED dots (our own drawing).
const Bitmap& logoBitmap();

// Entries of the effect lists, in list order: the index of an entry is the effect number
// written into a command line. Code page 1257.
const std::vector<std::string>& entryEffectNames();     // STEKST list 102, 7 entries
const std::vector<std::string>& exitEffectNames();      // AEFEKT list 101, 7 entries
const std::vector<std::string>& presenceEffectNames();  // EEFEKT list 101, 2 entries

// The main window.
inline constexpr const char* kMainWindowTitle = "Nelvik videovoo valmistamise programm.";
inline constexpr int kMainWindowWidth = 700;   // pixels (see ui::createMainWindow)
inline constexpr int kMainWindowHeight = 490;  // pixels

// Menu command ids (PEAAKEN).
inline constexpr int kMenuNew = 11851;     // "Uus"
inline constexpr int kMenuOpen = 11843;    // "Avamine"
inline constexpr int kMenuSave = 11844;    // "Salvestamine"
inline constexpr int kMenuUpload = 11850;  // "Saada videovoog nelviksse" -> SAADA
inline constexpr int kMenuClock = 11845;   // "Nelviksse õige kellaaja saatmine" -> AEG (disabled)
inline constexpr int kMenuCalibration =
    11846;  // "Nelvik kellaaja kalibreerimine" -> KALIB (disabled)
inline constexpr int kMenuBoardOptions = 11848;  // "Nelvik seaded" -> SEADED
inline constexpr int kMenuPort = 11847;          // "Com pordi valik" -> COMPORT
inline constexpr int kMenuAbout = 11842;         // "Info programmi kohta" -> ABOUT
inline constexpr int kMenuQuit = 11849;          // "Programmi sulgemine"
// Our own, after "Com pordi valik" in "Programmi seaded".
inline constexpr int kMenuFontImport = 11860;  // "Fondi importimine..."
// Our own, after "Salvestamine" in "Salvestamine".
inline constexpr int kMenuSaveAnimation = 11861;  // "Salvesta animatsioonina..."
// Our own, the last item of "Programmi seaded".
inline constexpr int kMenuTargets = 11862;  // "Saatmise sihtkohad..." -> SIHTKOHAD

// Commands every dialog may receive from the platform: Enter and Escape / the close box.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// NUPUD.
inline constexpr int kNupudStaticText = 101;  // radio group 101..105
inline constexpr int kNupudPresence = 102;
inline constexpr int kNupudExit = 103;
inline constexpr int kNupudRunning = 104;
inline constexpr int kNupudHold = 105;
inline constexpr int kNupudPicture = 108;    // "Pilt": in the radio group, after 105
inline constexpr int kNupudShowVideo = 106;  // "Näita videot"
inline constexpr int kNupudStopVideo = 107;  // "Ei näita videot"

// ALLAKEN.
inline constexpr int kAllakenList = 132;     // the command list (fixed pitch)
inline constexpr int kAllakenAdd = 131;      // "Lisa"
inline constexpr int kAllakenReplace = 134;  // "Muuda"
inline constexpr int kAllakenDelete = 133;   // "Kustuta"

// FONT.
inline constexpr int kFontList = 101;

// Panels.
inline constexpr int kStekstText = 101;
inline constexpr int kStekstSeconds = 105;
inline constexpr int kStekstEffectList = 102;
inline constexpr int kEefektSeconds = 104;
inline constexpr int kEefektEffectList = 101;
inline constexpr int kAefektEffectList = 101;
inline constexpr int kJtekstText = 101;
inline constexpr int kJtekstFaultyLeds = 102;
inline constexpr int kViideSeconds = 102;
inline constexpr int kViideDark = 101;
inline constexpr int kPiltFile = 101;        // the picture's file name
inline constexpr int kPiltEffectList = 102;  // entry effects, as STEKST's
inline constexpr int kPiltInvert = 103;      // check box: dark picture on a light background
inline constexpr int kPiltSeconds = 105;
inline constexpr int kPiltChoose = 106;  // opens the file dialog for *.png and *.gif

// The board dialogs SAADA, AEG, KALIB, SEADED share these two.
inline constexpr int kSendButton = 104;  // "Saadan nelviksse"
inline constexpr int kExitButton = 132;  // "Väljun" (COMPORT: "Valjun"; ABOUT: "Väljun")

// SAADA.
inline constexpr int kSaadaStatus = 101;    // read-only status line
inline constexpr int kSaadaProgress = 102;  // progress bar
inline constexpr int kSaadaFailure = 103;   // below the bar: a failure's whole text, wrapped

// AEG: read-only fields, the colons between the hour, minute and second fields, the group box
// around them and the frame around the buttons.
inline constexpr int kAegHour = 113;
inline constexpr int kAegMinute = 107;
inline constexpr int kAegSecond = 108;
inline constexpr int kAegDay = 109;
inline constexpr int kAegMonth = 110;
inline constexpr int kAegYear = 111;  // year - 2000
inline constexpr int kAegHourColon = 116;
inline constexpr int kAegMinuteColon = 117;
inline constexpr int kAegClockGroup = 101;  // "Kellaaeg:"
inline constexpr int kAegFrame = 103;

// KALIB.
inline constexpr int kKalibValue = 101;

// SEADED check boxes.
inline constexpr int kSeadedClock = 101;               // option bit 1
inline constexpr int kSeadedClockSeconds = 102;        // option bit 2
inline constexpr int kSeadedTemperature = 103;         // option bit 3
inline constexpr int kSeadedTemperatureDecimal = 105;  // option bit 4
inline constexpr int kSeadedVideo = 106;               // option bit 0

// FONDISUURUS: the size field; OK and "Loobu" are kIdOk and kIdCancel.
inline constexpr int kFontSizeValue = 101;

// COMPORT.
inline constexpr int kComportFirstRadio = 114;  // "COM1"; "COM9" is 122
inline constexpr int kComportLastRadio = 122;
inline constexpr int kComportSave = 102;  // "Salvestan"

// ANIMATSIOON: a status line and the bar; "Loobu" is kIdCancel.
inline constexpr int kAnimationStatus = 101;
inline constexpr int kAnimationProgress = 102;
// SIHTKOHAD: the list of boards (one entry a line: "[x] ", "[ ] " or "[?] " and the target),
// the field where a target is written, and the buttons.
inline constexpr int kTargetsList = 101;
inline constexpr int kTargetsText = 102;
inline constexpr int kTargetsAdd = 103;     // "Lisa": the field's target at the end, ticked
inline constexpr int kTargetsChange = 105;  // "Muuda": the selected entry becomes the field's
inline constexpr int kTargetsDelete = 106;  // "Kustuta" (the COMPORT entry stays)
inline constexpr int kTargetsTick = 107;    // the tick button
inline constexpr int kTargetsTake = 108;    // the selected entry into the field

}  // namespace nelvik::resources

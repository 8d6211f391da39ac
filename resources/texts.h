// Every text the program shows: messages, captions, titles, status lines and button texts, in
// the code page 1257 bytes that all text inside the program is (0xC4 A-umlaut, 0xD5 O-tilde,
// 0xE4 a-umlaut, 0xF5 o-tilde, 0xF6 o-umlaut, 0xFC u-umlaut). A string is split after an
// escape, so that the letters after it are not read as more hexadecimal digits. The dialog
// templates and the menu carry their own texts (resources/templates.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace nelvik::resources {

// ---- The serial port and the board ------------------------------------------------------------

// The port does not open or another program holds it.
inline constexpr const char* kPortBusy =
    "Com port kasutusel v\xF5"
    "i pole olemas!";
// The bytes could not leave the port within a few seconds, or the line failed.
inline constexpr const char* kSendFailed =
    "Andmete saatmine nelviksse eba\xF5"
    "nnestus!";
// The send was stopped (the dialog closed, or the user asked to stop) before it was done.
inline constexpr const char* kSendStopped = "Saatmine katkestati!";
// The port's driver refused the transmit and receive queue sizes (Windows).
inline constexpr const char* kQueueSetupFailed = "SetupComm viga!";
// A board on the network cannot be reached (its name, the connection, the server's settings);
// resources/link_texts.h adds why.
inline constexpr const char* kNetworkUnavailable =
    "Nelvikuga ei saanud \xFC"
    "hendust!";
// The settings name no port (a port number outside 1..15).
inline constexpr const char* kBadPort =
    "Ei leia faili nelvik.cfg v\xF5"
    "i faili sisu vale!";
// The frame store or the encoder's run list could not be allocated.
inline constexpr const char* kNoMemory =
    "M\xE4"
    "lu eraldamise viga!";

// After "Valmis": the stream did not fit the board's memory. The numbers are written out by the
// caller: frames as counted, seconds with a decimal comma ("66,9").
inline std::string streamCutText(const std::string& framesKept, const std::string& frames,
                                 const std::string& secondsKept, const std::string& seconds) {
  return "Videovoog ei mahtunud nelviku m\xE4"
         "llu! Nelviksse salvestati " +
         framesKept + " kaadrit " + frames + "-st (" + secondsKept + " sekundit " + seconds +
         "-st).";
}

// The upload's status line.
inline constexpr const char* kStatusErasing =
    "Kustutan m\xE4"
    "lu";
inline constexpr const char* kStatusSending = "Salvestan videovoo";
inline constexpr const char* kStatusDone = "Valmis";
// The upload stopped on a failure (its message says why).
inline constexpr const char* kStatusFailed =
    "Saatmine eba\xF5"
    "nnestus!";

// The ABOUT dialog's line with the program's version: kVersionLabel + "1.0.0".
inline constexpr const char* kVersionLabel = "Versioon ";

// ---- Files ------------------------------------------------------------------------------------

// A command file could not be saved (the old file is kept).
inline constexpr const char* kSaveFailed =
    "Faili salvestamine eba\xF5"
    "nnestus!";
// The settings file could not be saved at exit (the old file is kept).
inline constexpr const char* kSettingsSaveFailed =
    "Seadete faili salvestamine eba\xF5"
    "nnestus!";
// What a failed settings save at exit shows: kSettingsSaveFailed, and on a second line which
// file and why, as the system said it (`detail`, code page 1257).
inline std::string settingsSaveFailedText(const std::string& detail) {
  return std::string(kSettingsSaveFailed) + "\n" + detail;
}
// The titles of the file dialogs of "Avamine" and "Salvestamine".
inline constexpr const char* kOpenTitle =
    "Nelvik k\xE4"
    "skude faili avamine.";
inline constexpr const char* kSaveTitle =
    "Nelvik k\xE4"
    "skude faili salvestamine.";
// The save dialog refuses the name of one of the program's own files (the settings, the list of
// boards, a font, the service's files) before it asks anything: "<name>" + kProgramFileRefused.
inline constexpr const char* kProgramFileRefused =
    " on programmi enda fail, mitte k\xE4"
    "skude fail.\nValige teine nimi.";
inline std::string programFileRefused(std::string_view shownName) {
  return std::string(shownName) + kProgramFileRefused;
}
// The save dialog asks before it replaces a file: "<name>" + kOverwriteQuestion.
inline constexpr const char* kOverwriteQuestion = " on juba olemas.\nKas soovite selle asendada?";
inline std::string replaceQuestion(std::string_view shownName) {
  return std::string(shownName) + kOverwriteQuestion;
}

// ---- The editor and the main window -----------------------------------------------------------

inline constexpr const char* kNoTimeText = "Ole hea ja sisesta teksti viide!";
inline constexpr const char* kNoTimeCaption = "Teksti viide puudub!";
// A static text added or changed is wider than the board: the line is kept, and its first 96
// columns are what the board shows. `columns` is the number past the board, written out.
inline std::string wideTextNote(const std::string& columns, const std::string& boardColumns) {
  return "Tekst on nelvikust " + columns +
         " veeru v\xF5"
         "rra laiem: nelvikul on n\xE4"
         "ha tema esimesed " +
         boardColumns + " veergu.";
}
inline constexpr const char* kWideTextCaption = "Tekst ei mahu nelvikule";
// The picture panel: "Lisa" without a file name, the file dialog, and a picture chosen outside
// the folder where the program looks for it.
inline constexpr const char* kNoPictureText = "Ole hea ja vali pildi fail!";
inline constexpr const char* kNoPictureCaption = "Pildi fail puudub!";
inline constexpr const char* kPictureDialogTitle = "Pildi faili valimine.";
inline constexpr const char* kPictureElsewhereText =
    "Pildi fail peab olema programmi kaustas (seal, kus on fondid).";
inline constexpr const char* kPictureElsewhereCaption = "Pilt";
inline constexpr const char* kNewQuestion = "Kas soovite alustada uut videovoogu?";
inline constexpr const char* kNewCaption =
    "K\xFC"
    "simus";
// Quitting with changes to the list that were not saved (Yes: save, No: quit without saving,
// Cancel: stay).
inline constexpr const char* kQuitUnsavedQuestion =
    "K\xE4"
    "skude loendis on salvestamata muudatusi.\nKas soovite need enne sulgemist salvestada?";
inline constexpr const char* kQuitCaption = "Programmi sulgemine";
// "Avamine" with changes to the list that were not saved (Yes: save, then open; No: open
// without saving; Cancel: stay).
inline constexpr const char* kOpenUnsavedQuestion =
    "K\xE4"
    "skude loendis on salvestamata muudatusi.\nKas soovite need enne uue faili avamist "
    "salvestada?";
inline constexpr const char* kOpenCaption = "Avamine";
// "Uus" with changes to the list that were not saved (Yes: save, then empty the list; No: empty
// it without saving; Cancel: keep it). Its caption is kNewCaption.
inline constexpr const char* kNewUnsavedQuestion =
    "K\xE4"
    "skude loendis on salvestamata muudatusi.\nKas soovite need enne uue videovoo alustamist "
    "salvestada?";

// ---- The window layer -------------------------------------------------------------------------

// A text typed or pasted into a field held characters that code page 1257 has not (the letters
// of the board's fonts): the field keeps "?" for each. Said once, and again only after a text
// was kept whole.
inline constexpr const char* kTextNotKept =
    "Tekstis on m\xE4"
    "rke, mida nelvik ei oska n\xE4"
    "idata! Need asendati m\xE4"
    "rgiga \"?\".";
inline constexpr const char* kTextNotKeptCaption =
    "Tundmatud m\xE4"
    "rgid";

inline constexpr const char* kButtonOk = "OK";
inline constexpr const char* kButtonCancel = "Loobu";
inline constexpr const char* kButtonYes = "Jah";
inline constexpr const char* kButtonNo = "Ei";
inline constexpr const char* kButtonClose = "Sulge";
// The caption of a message box that the program gives none.
inline constexpr const char* kMessageCaption = "Viga";

// The file chooser's own labels.
inline constexpr const char* kChooserFileName = "Faili nimi:";
inline constexpr const char* kChooserShow =
    "N\xE4"
    "ita:";
inline constexpr const char* kChooserAllFiles =
    "K\xF5"
    "ik failid (*)";
// A file dialog's filter entry that shows every file.
inline constexpr const char* kAllFilesDescription =
    "K\xF5"
    "ik failid (*.*)";
inline constexpr const char* kChooserCustomFilter = "Oma filter";
inline constexpr const char* kChooserFavorites = "Lemmikud";
inline constexpr const char* kChooserAddFavorites = "Lisa lemmikutesse";
inline constexpr const char* kChooserManageFavorites = "Halda lemmikuid";
inline constexpr const char* kChooserFileSystems =
    "Failis\xFC"
    "steemid";
inline constexpr const char* kChooserNewFolder = "Uue kausta nimi?";
inline constexpr const char* kChooserNewFolderTip = "Loo uus kaust.";
inline constexpr const char* kChooserPreview = "Eelvaade";
inline constexpr const char* kChooserSave = "Salvesta";
inline constexpr const char* kChooserHidden =
    "N\xE4"
    "ita peidetud faile";
// An open dialog was given a name of no file (under the name, and as the chooser's own alert).
inline constexpr const char* kFileNotFound = "Faili ei leitud. Kontrollige faili nime.";

// ---- Results ----------------------------------------------------------------------------------

// What the user is shown for a failed send; "" for Ok. A failed save has its own text where it
// is shown (kSaveFailed, kSettingsSaveFailed).
inline const char* sendFailureText(platform::ResultKind kind) {
  switch (kind) {
    case platform::ResultKind::Ok:
      return "";
    case platform::ResultKind::PortUnavailable:
      return kPortBusy;
    case platform::ResultKind::SendFailed:
      return kSendFailed;
    case platform::ResultKind::NoPort:
      return kBadPort;
    case platform::ResultKind::QueueSetupFailed:
      return kQueueSetupFailed;
    case platform::ResultKind::WriteFailed:
      return kSaveFailed;
    case platform::ResultKind::ReadFailed:  // a file, never a send
      break;
    case platform::ResultKind::NetworkUnavailable:
      return kNetworkUnavailable;
    case platform::ResultKind::Stopped:
      return kSendStopped;
  }
  return kSendFailed;
}

// nelvik.cfg exists but could not be read (shown once at start-up; the file is left as it is).
inline constexpr const char* kSettingsUnreadable =
    "Seadete faili nelvik.cfg ei saa lugeda! Programm kasutab vaikeseadeid ega muuda faili.";
// "Avamine" was given something that is not a regular file (a FIFO, a device, a folder).
inline constexpr const char* kNotRegularFile = "See ei ole tavaline fail! Faili ei avatud.";
// "Avamine" was given a file none of whose lines is a command (a read-me, a picture, a text of
// another program): it is not opened as one.
inline constexpr const char* kNotACommandFile =
    "See ei ole k\xE4"
    "skude fail: \xFC"
    "kski rida ei ole k\xE4"
    "sk! Faili ei avatud.";
// "Avamine" was given a file larger than a command file may be (script/command_file.h).
inline constexpr const char* kCommandFileTooLarge =
    "K\xE4"
    "skude fail on liiga suur! Lubatud on kuni 16 MB ja 100 000 rida.";

// ---- Font import (our own: "Programmi seaded" -> "Fondi importimine...") ----------------------

// The file dialog's title and the caption of the boxes that follow it.
inline constexpr const char* kFontImportTitle = "Fondi importimine";
inline constexpr const char* kFontFilesDescription = "Fondifailid";
// Yes: the largest size whose letters fit the board's 12 rows; No: the size dialog.
inline constexpr const char* kFontAutoSizeQuestion =
    "Kas valida fondi suurus automaatselt (t\xE4"
    "ht koos \xFC"
    "la- ja alaosaga mahub tabloo 12 reale)?";
inline constexpr const char* kFontSizeInvalid =
    "Suurus peab olema t\xE4"
    "isarv 1 kuni 255!";
// Why a font could not be imported.
inline constexpr const char* kFontUnreadable = "Fondifaili ei saa lugeda!";
inline constexpr const char* kFontNotAFont = "See ei ole fondifail!";
inline constexpr const char* kFontBroken = "Fondifail on vigane!";
inline constexpr const char* kFontNoSuchSize =
    "Fondis ei ole selles suuruses m\xE4"
    "rke!";
inline constexpr const char* kFontWriteFailed =
    "Fondi salvestamine eba\xF5"
    "nnestus!";

// What an import gave: the file written, the size, how many characters it drew, and what is
// missing or was cut (code page 1257 characters, each followed by a blank; empty: none).
inline std::string fontImportedText(const std::string& file, int pixels, int glyphs,
                                    const std::string& missing, int missingCount,
                                    const std::string& cut, int cutCount) {
  std::string out = "Font on imporditud: " + file + " (suurus " + std::to_string(pixels) +
                    " pikslit, " + std::to_string(glyphs) +
                    " m\xE4"
                    "rki).";
  if (missingCount > 0)
    out +=
        "\n\nPuuduvad m\xE4"
        "rgid (" +
        std::to_string(missingCount) + "): " + missing;
  if (cutCount > 0)
    out += "\n\nEi mahtunud tervenisti tabloole (" + std::to_string(cutCount) + "): " + cut;
  return out;
}

// ---- "Salvesta animatsioonina..." (our own, in "Salvestamine") ------------------------------

// The file dialog's title, the caption of its boxes and the progress dialog's title.
inline constexpr const char* kAnimationTitle = "Animatsiooni salvestamine";
// The status line of the progress dialog: "Salvestan kaadrit 120 / 1333".
inline std::string animationProgressText(int done, int total) {
  return "Salvestan kaadrit " + std::to_string(done) + " / " + std::to_string(total);
}
// The export has ended: the status line of the progress dialog (the GIF), or a message (the
// contact sheet): "Valmis: 1333 kaadrit failis show.gif".
inline std::string animationDoneText(int frames, const std::string& fileName) {
  return "Valmis: " + std::to_string(frames) + " kaadrit failis " + fileName;
}
// The compiled list has nothing to show (no command, or none that draws).
inline constexpr const char* kAnimationNoFrames =
    "Videovoos pole \xFC"
    "htegi kaadrit! Lisa k\xE4"
    "sud ja proovi uuesti.";
// A name that is neither *.gif nor *.png.
inline constexpr const char* kAnimationBadName =
    "Faili nimi peab l\xF5"
    "ppema laiendiga .gif (animatsioon) v\xF5"
    "i .png (kaadrite leht).";
// The file could not be written (the old file of that name is kept); a second line names the
// file and says why.
inline constexpr const char* kAnimationSaveFailed =
    "Animatsiooni salvestamine eba\xF5"
    "nnestus!";

// ---- Boards to send to (our own: "Programmi seaded" -> "Saatmise sihtkohad...") -------------

// The SIHTKOHAD list: a ticked entry, an unticked one, and a line of the file that the program
// cannot read (kept in the file as it is, and shown after kTargetsUnreadableLine).
inline constexpr const char* kTargetTicked = "[x] ";
inline constexpr const char* kTargetUnticked = "[ ] ";
inline constexpr const char* kTargetUnreadable = "[?] ";
inline constexpr const char* kTargetsUnreadableLine = "loetamatu rida: ";
// The entry of the port that "Com pordi valik" chooses: kTargetComport + "(COM3)".
inline constexpr const char* kTargetComport = "COMPORT ";
// A target that cannot be read: kTargetBadText + what is wrong with it (the target named).
inline constexpr const char* kTargetBadText = "Sihtkohta ei saa lugeda: ";
// "Lisa" or "Muuda" with a target the list already holds.
inline constexpr const char* kTargetTwice = "See sihtkoht on juba nimekirjas!";
// "Muuda", "Kustuta", the tick button or "take into the field" with no entry selected.
inline constexpr const char* kTargetNoneSelected = "Vali nimekirjast sihtkoht!";
// The COMPORT entry is only unticked, never changed or deleted.
inline constexpr const char* kTargetComportStays =
    "COMPORT j\xE4"
    "\xE4"
    "b nimekirja; selle pordi valib \"Com pordi valik\".";
// A send with no board ticked: nothing is sent.
inline constexpr const char* kTargetsNoneTicked =
    "\xDC"
    "htegi sihtkohta ei ole m\xE4"
    "rgitud!";
// The list file could not be written (the old file is kept): this, a line break, and which file
// and why, as the system said it.
inline constexpr const char* kTargetsSaveFailed =
    "Sihtkohtade faili salvestamine eba\xF5"
    "nnestus!";
// The list file exists but could not be read: the program uses COMPORT alone and never writes
// over the file. A second line names the file and says why, as the system said it.
inline constexpr const char* kTargetsFileUnreadable =
    "Sihtkohtade faili ei saa lugeda! Saadan ainult COMPORT-i ja faili ei muuda.";
// Several boards: the caption of the message that gives one line per board ("COM1: Valmis"),
// and a board that an upload left before its end.
inline constexpr const char* kTargetsResults = "Saatmise tulemused";
inline constexpr const char* kTargetInterrupted = "katkestatud";

// ---- Sending, our own words -------------------------------------------------------------------

// "Saadan nelviksse" with a list that makes no frames: nothing is sent, the board keeps its video.
inline constexpr const char* kNothingToUpload =
    "Nimekirjas ei ole \xFC"
    "htegi kaadrit! Nelviksse ei saadetud midagi, tema video j\xE4"
    "i alles.";
// SAADA closed mid-upload, the board erased but no block of the new video sent yet.
inline constexpr const char* kUploadCutWhileErasing =
    "Saatmine katkestati! Nelviku m\xE4"
    "lu on kustutatud ja seal ei ole praegu videot. Saatke video uuesti, siis on see "
    "nelvikus tervikuna.";
// SAADA closed mid-upload: the board holds the first `sent` of `total` blocks.
inline std::string uploadCutText(const std::string& sent, const std::string& total) {
  return "Saatmine katkestati! Nelvikus on ainult osa videost (" + sent + " plokki " + total +
         "-st). Saatke video uuesti, siis on see nelvikus tervikuna.";
}
// A board command's send button while the command is on its way to the boards.
inline constexpr const char* kCommandUnderWay = "Saadan...";

}  // namespace nelvik::resources

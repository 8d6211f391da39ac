// The dialogs that talk to the board (SAADA, AEG, KALIB, SEADED) and the port choice (COMPORT).
// Every send runs as a job of the App's upload engine, off the window thread: the dialogs start
// the jobs, show their snapshots on a timer and stop them; no message here waits for a board.
// A failed send shows its message in a message box without owner and with the default caption.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "device/board_commands.h"
#include "resources/templates.h"
#include "resources/texts.h"
#include "resources/upload_texts.h"

namespace nelvik::app {
namespace {

namespace res = resources;

// SAADA and the board commands show their jobs' snapshots at the upload's own tick.
inline constexpr int kUploadTimerId = 12;
inline constexpr int kCommandTimerId = 13;
inline constexpr int kShowPeriodMs = static_cast<int>(device::kTickPeriod.count());
inline constexpr int kClockTimerId = 0;
inline constexpr int kClockPeriodMs = 100;

bool isCloseCommand(int id) {
  return id == res::kIdOk || id == res::kIdCancel || id == res::kExitButton;
}

void showSendFailure(const platform::SendResult& result) {
  if (!result.ok()) ui::messageBox(ui::kNoWindow, res::linkFailureText(result), "");
}

// A result line of one board: "COM1: Valmis", "tcp://door:4001: <why> (<detail>)".
std::string boardResultLine(const std::string& name, const std::string& why,
                            const std::string& detail) {
  std::string line = cp(name) + ": " + why;
  if (!detail.empty()) line += " (" + cp(detail) + ")";
  return line;
}

std::vector<device::JobSnapshot> snapshots(const App& app, const std::vector<device::JobId>& ids) {
  std::vector<device::JobSnapshot> out;
  for (device::JobId id : ids)
    if (const auto s = app.engine->snapshot(id)) out.push_back(*s);
  return out;
}

bool anyRunning(const std::vector<device::JobSnapshot>& jobs) {
  return std::any_of(jobs.begin(), jobs.end(), [](const auto& j) { return !j.ended; });
}

// Forgets the jobs, stopping them unless `stop` is false (they end in the background); returns
// at once.
void releaseJobs(App& app, std::vector<device::JobId>& ids, bool stop = true) {
  for (device::JobId id : ids) app.engine->release(id, stop);
  ids.clear();
}

void setStatus(ui::WindowId dialog, const std::string& text) {
  if (ui::getText(dialog, res::kSaadaStatus) == text) return;
  ui::setText(dialog, res::kSaadaStatus, text);
  // Done: the keys go to "Väljun", so that Enter closes the dialog instead of erasing the board
  // and sending again.
  if (text == res::kStatusDone) ui::setFocus(dialog, res::kExitButton);
}

// The status line is one line; a failure's whole text also goes below the bar, where it wraps.
void setFailure(ui::WindowId dialog, const std::string& text) {
  if (ui::getText(dialog, res::kSaadaFailure) != text)
    ui::setText(dialog, res::kSaadaFailure, text);
}

void setBar(ui::WindowId dialog, int maximum, int position) {
  ui::progressSetRange(dialog, res::kSaadaProgress, 0, maximum);
  ui::progressSetPosition(dialog, res::kSaadaProgress, position);
}

// One board (COMPORT alone): the status line and the bar follow the upload tick by tick, as the
// machine reports it: "Kustutan mälu" and the erase ticks, blank from tick 490, "Salvestan
// videovoo" and the blocks, "Valmis" with a full bar. A failure says so in the status line and
// in a box, a lost stream header in a box while the blocks go on, a video cut to the board's
// memory in a box after "Valmis". Each is told once: the flags are set before a box opens, since
// its loop delivers more ticks.
void showOneUpload(App& app, ui::WindowId dialog, const device::JobSnapshot& s) {
  const device::UploadOutcome& o = s.outcome;
  if (o.failed()) {
    if (app.uploadsTold) return;
    app.uploadsTold = true;
    setStatus(dialog, res::kStatusFailed);
    setFailure(dialog, o.result.detail.empty()
                           ? res::uploadFailureText(o)
                           : res::uploadFailureText(o) + " (" + cp(o.result.detail) + ")");
    ui::messageBox(ui::kNoWindow, res::uploadFailureText(o), "");
    return;
  }
  if (s.stopped) return;
  const bool sent = o.end == device::UploadEnd::Sent;
  if (o.end == device::UploadEnd::Done || sent || s.phase == device::UploadPhase::Sending) {
    setBar(dialog, static_cast<int>(o.blocksToSend), static_cast<int>(o.blocksSent));
    setStatus(dialog, o.end == device::UploadEnd::Done ? res::kStatusDone
                      : sent                           ? res::kStatusSent
                                                       : res::kStatusSending);
  } else {
    setBar(dialog, device::kEraseProgressMax, static_cast<int>(s.eraseTicks));
    setStatus(dialog, s.eraseTicks >= device::kEraseStatusClearTick ? "" : res::kStatusErasing);
  }
  if (!o.header.ok() && o.blocksSent > 0 && !app.headerLostTold) {
    app.headerLostTold = true;
    ui::messageBox(ui::kNoWindow, res::linkFailureText(o.header), "");
  }
  if ((o.end == device::UploadEnd::Done || sent) && !app.uploadsTold) {
    app.uploadsTold = true;
    if (sent) ui::messageBox(ui::kNoWindow, res::kSentUnconfirmed, "");
    if (app.uploadPrepared->budget.cut())
      ui::messageBox(ui::kNoWindow, res::streamCutMessage(app.uploadPrepared->budget), "");
  }
}

// Several boards: the bar follows the board furthest behind of those still going (the erase
// pause while any of them erases, then the blocks), the status line names every board that
// failed, and at the end one message gives every board's result (a board whose stream header
// was lost says so beside its "Valmis": it may not show the new video).
void showSeveralUploads(App& app, ui::WindowId dialog,
                        const std::vector<device::JobSnapshot>& boards) {
  const bool running = anyRunning(boards);
  std::string failed;  // the names of the boards that failed
  const device::JobSnapshot* behind = nullptr;
  bool erasing = false;
  for (const device::JobSnapshot& b : boards) {
    if (b.outcome.failed()) {
      failed += (failed.empty() ? "" : ", ") + cp(b.name);
      continue;
    }
    const bool boardErasing =
        b.outcome.blocksToSend == 0 && b.outcome.end == device::UploadEnd::None;
    if (behind == nullptr || (boardErasing && !erasing) ||
        (boardErasing == erasing && (erasing ? b.eraseTicks < behind->eraseTicks
                                             : b.outcome.blocksSent < behind->outcome.blocksSent)))
      behind = &b;
    erasing = erasing || boardErasing;
  }
  if (behind != nullptr) {
    setBar(dialog,
           erasing ? static_cast<int>(device::kEraseTicks)
                   : static_cast<int>(behind->outcome.blocksToSend),
           static_cast<int>(erasing ? behind->eraseTicks : behind->outcome.blocksSent));
  }
  const bool anySent = std::any_of(boards.begin(), boards.end(), [](const auto& b) {
    return b.outcome.end == device::UploadEnd::Sent;
  });
  if (!failed.empty()) {
    setStatus(dialog, failed + ": " + res::kStatusFailed);
    setFailure(dialog, failed + ": " + res::kStatusFailed);
  } else if (!running)
    setStatus(dialog, anySent ? res::kStatusSent : res::kStatusDone);
  else
    setStatus(dialog, erasing ? res::kStatusErasing : res::kStatusSending);
  if (running || app.uploadsTold) return;

  app.uploadsTold = true;
  std::string message;
  bool anyDone = false;
  for (const device::JobSnapshot& b : boards) {
    if (!message.empty()) message += "\n";
    const platform::Result& header = b.outcome.header;
    if (b.outcome.end == device::UploadEnd::Done) {
      anyDone = true;
      message +=
          header.ok()
              ? boardResultLine(b.name, res::kStatusDone, "")
              : boardResultLine(b.name,
                                std::string(res::kStatusDone) + ", " + res::linkFailureText(header),
                                header.detail);
    } else if (b.outcome.end == device::UploadEnd::Sent) {
      anyDone = true;
      message += boardResultLine(b.name, res::kStatusSent, "");
    } else if (b.outcome.failed()) {
      message +=
          boardResultLine(b.name, resources::uploadFailureText(b.outcome), b.outcome.result.detail);
    } else {
      message += boardResultLine(b.name, res::kTargetInterrupted, "");
    }
  }
  const device::MemoryBudget& budget = app.uploadPrepared->budget;
  if (anyDone && budget.cut()) message += "\n\n" + resources::streamCutMessage(budget);
  ui::messageBox(ui::kNoWindow, message, res::kTargetsResults);
}

// The boards a send goes to: COMPORT alone, as the program always sent (`single`), when the
// list holds nothing else ticked or could not be read; else every ticked board of the list.
std::vector<device::Board> boardsToSend(App& app, bool& single) {
  single = device::onlyComport(app.targets) || app.targetsUnreadable;
  return single ? std::vector<device::Board>{comportBoard(app)} : tickedBoards(app);
}

// "Saadan nelviksse": an upload under way stops, and every board starts over with a new erase,
// all from one encode of the list. A list that makes no frames is refused before anything is
// sent: the board keeps the video it has.
void startUpload(App& app, ui::WindowId self) {
  releaseJobs(app, app.uploadJobs);
  if (render::makesNoFrames(app.render.store)) {
    ui::messageBox(ui::kNoWindow, res::kNothingToUpload, "");
    return;
  }
  std::vector<device::Board> boards = boardsToSend(app, app.uploadSingle);
  if (boards.empty()) {
    ui::messageBox(ui::kNoWindow, res::kTargetsNoneTicked, "");
    return;
  }
  app.uploadPrepared = device::prepareUpload(app.render.store, app.stream, app.render.rng);
  app.uploadsTold = false;
  app.headerLostTold = false;
  setStatus(self, res::kStatusErasing);
  setFailure(self, "");
  ui::progressSetPosition(self, res::kSaadaProgress, 0);
  ui::progressSetRange(self, res::kSaadaProgress, 0, static_cast<int>(device::kEraseTicks));
  for (device::Board& board : boards)
    app.uploadJobs.push_back(app.engine->startUpload(std::move(board), app.uploadPrepared));
}

// Closing stops every board where it is, at once, whatever it is doing (the jobs end in the
// background and give their ports back then). A board that was erased and did not get the
// whole video is told of in one message: sending again completes it.
void closeUpload(App& app, ui::WindowId self) {
  const std::vector<device::JobSnapshot> jobs = snapshots(app, app.uploadJobs);
  releaseJobs(app, app.uploadJobs);
  ui::endDialog(self, 1);
  std::string message;
  for (const device::JobSnapshot& s : jobs) {
    if (s.outcome.end != device::UploadEnd::None || !s.erased()) continue;
    if (!message.empty()) message += "\n";
    if (jobs.size() > 1) message += cp(s.name) + ": ";
    message += res::uploadCutMessage(s.outcome);
  }
  if (!message.empty()) ui::messageBox(ui::kNoWindow, message, "");
}

// Sends a board command to every ticked board, each as a job of its own, side by side: a
// stalled board holds up no other. `packet` has already stored its value in the settings. With
// COMPORT alone ticked this is the send of old: the Settings port and its failure's message.
// Otherwise, when any fails, one message gives every board's result. With no board ticked the
// user is told so. The send button says that the command is under way until every job has
// ended; a press meanwhile does nothing.
void sendToBoards(App& app, ui::WindowId self, const device::CommandPacket& packet) {
  if (!app.commandJobs.empty()) return;
  std::vector<device::Board> boards = boardsToSend(app, app.commandSingle);
  if (boards.empty()) {
    ui::messageBox(ui::kNoWindow, res::kTargetsNoneTicked, "");
    return;
  }
  const auto send = [packet](const device::Link& link) {
    return device::sendCommand(packet, link);
  };
  for (device::Board& board : boards)
    app.commandJobs.push_back(app.engine->startCommand(std::move(board), send));
  app.commandButton = ui::getText(self, res::kSendButton);
  ui::setText(self, res::kSendButton, res::kCommandUnderWay);
  ui::setDialogTimer(self, kCommandTimerId, kShowPeriodMs);
}

// The command's timer: once every job has ended, the button says what it said and the results
// are told.
void showCommand(App& app, ui::WindowId self) {
  const std::vector<device::JobSnapshot> jobs = snapshots(app, app.commandJobs);
  if (app.commandJobs.empty() || anyRunning(jobs)) return;
  releaseJobs(app, app.commandJobs);
  ui::killDialogTimer(self, kCommandTimerId);
  ui::setText(self, res::kSendButton, app.commandButton);
  if (app.commandSingle) {
    if (!jobs.empty()) showSendFailure(jobs[0].sent);
    return;
  }
  std::string message;
  bool anyFailed = false;
  bool anyUnconfirmed = false;
  for (const device::JobSnapshot& s : jobs) {
    anyFailed = anyFailed || !s.sent.ok();
    anyUnconfirmed = anyUnconfirmed || s.sent.unconfirmed();
    if (!message.empty()) message += "\n";
    message += boardResultLine(s.name,
                               s.sent.unconfirmed() ? res::kStatusSent
                               : s.sent.ok()        ? res::kStatusDone
                                                    : res::linkFailureText(s.sent),
                               s.sent.ok() ? "" : s.sent.detail);
  }
  if (anyFailed || anyUnconfirmed) ui::messageBox(ui::kNoWindow, message, res::kTargetsResults);
}

// A board command dialog closes at once: a command under way goes on to its end in the
// background (each board within its send limit), untold.
void closeCommandDialog(App& app, ui::WindowId self) {
  releaseJobs(app, app.commandJobs, false);
  ui::endDialog(self, 1);
}

}  // namespace

device::Board comportBoard(App& app) {
  const int port = app.settings.portNumber;
  device::Board board = device::boardWithLink("COM" + std::to_string(port), app.linkForPort(port));
  if (const device::TargetRead r = device::portTarget(port); r.target) board.target = *r.target;
  return board;
}

void saadaProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  switch (event.kind) {
    case ui::EventKind::Initialise:
      releaseJobs(app, app.uploadJobs);  // none is left from an earlier opening
      // The upload sends what the list holds now; the preview stays on or off as it was.
      preview::compileKeepingPreview(app.preview, [&] { compileCommandList(app); });
      ui::setDialogTimer(self, kUploadTimerId, kShowPeriodMs);
      return;
    case ui::EventKind::Command:
      if (event.id == res::kSendButton)
        startUpload(app, self);
      else if (isCloseCommand(event.id))
        closeUpload(app, self);
      return;
    case ui::EventKind::Timer:
      if (event.id != kUploadTimerId || app.uploadJobs.empty()) return;
      if (app.uploadSingle) {
        const std::vector<device::JobSnapshot> jobs = snapshots(app, app.uploadJobs);
        if (!jobs.empty()) showOneUpload(app, self, jobs[0]);
      } else {
        showSeveralUploads(app, self, snapshots(app, app.uploadJobs));
      }
      return;
  }
}

// Reads the clock into the AEG fields and keeps the reading for "Saadan nelviksse". Plain
// numbers without leading zeros: 5 seconds show as 5, the year 2026 as 26.
static void showClockReading(App& app, ui::WindowId self) {
  const platform::LocalTime now = app.localNow();
  ui::setText(self, res::kAegHour, std::to_string(now.hour));
  ui::setText(self, res::kAegMinute, std::to_string(now.minute));
  ui::setText(self, res::kAegSecond, std::to_string(now.second));
  ui::setText(self, res::kAegDay, std::to_string(now.day));
  ui::setText(self, res::kAegMonth, std::to_string(now.month));
  ui::setText(self, res::kAegYear, std::to_string(now.year - 2000));
  app.lastClock = now;
}

void aegProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  switch (event.kind) {
    case ui::EventKind::Initialise:
      // A reading at once: before the first tick the fields would be empty and a send would
      // carry the reading of an earlier opening, or none at all (2000-01-01, day 0).
      showClockReading(app, self);
      ui::setDialogTimer(self, kClockTimerId, kClockPeriodMs);
      return;
    case ui::EventKind::Timer:
      if (event.id == kClockTimerId) showClockReading(app, self);
      if (event.id == kCommandTimerId) showCommand(app, self);
      return;
    case ui::EventKind::Command:
      if (event.id == res::kSendButton) {
        // The packet carries the reading the user sees, not a fresh one.
        sendToBoards(app, self, device::clockPacket(app.lastClock));
      } else if (isCloseCommand(event.id)) {
        closeCommandDialog(app, self);
      }
      return;
  }
}

void kalibProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  switch (event.kind) {
    case ui::EventKind::Initialise:
      ui::setText(self, res::kKalibValue, std::to_string(app.settings.calibration));
      return;
    case ui::EventKind::Command:
      if (event.id == res::kSendButton) {
        // A clamped value shows in the field before the send (and its possible message).
        const device::CalibrationEntry entry =
            device::readCalibration(ui::getText(self, res::kKalibValue));
        if (entry.clamped) ui::setText(self, res::kKalibValue, entry.text);
        std::string text = ui::getText(self, res::kKalibValue);
        // The value is stored in the settings before the send, whatever its outcome.
        sendToBoards(app, self, device::calibrationCommand(text, app.settings.calibration));
      } else if (isCloseCommand(event.id)) {
        closeCommandDialog(app, self);
      }
      return;
    case ui::EventKind::Timer:
      if (event.id == kCommandTimerId) showCommand(app, self);
      return;
  }
}

namespace {

struct OptionBox {
  int id;
  bool device::BoardOptions::*option;
};

// The check boxes and the option each one stands for (bit 0 video .. bit 4 temperature decimal).
constexpr OptionBox kOptionBoxes[] = {
    {res::kSeadedVideo, &device::BoardOptions::showVideo},
    {res::kSeadedClock, &device::BoardOptions::showClock},
    {res::kSeadedClockSeconds, &device::BoardOptions::showClockSeconds},
    {res::kSeadedTemperature, &device::BoardOptions::showTemperature},
    {res::kSeadedTemperatureDecimal, &device::BoardOptions::showTemperatureDecimal},
};

}  // namespace

void seadedProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  switch (event.kind) {
    case ui::EventKind::Initialise: {
      const device::BoardOptions options = device::optionsFromBits(app.settings.optionBits);
      for (const OptionBox& box : kOptionBoxes) ui::setChecked(self, box.id, options.*box.option);
      return;
    }
    case ui::EventKind::Command:
      if (event.id == res::kSendButton) {
        device::BoardOptions options;
        for (const OptionBox& box : kOptionBoxes) options.*box.option = ui::isChecked(self, box.id);
        // Stored before the send (bits above 4 are cleared), whatever its outcome.
        sendToBoards(app, self, device::boardOptionsCommand(options, app.settings.optionBits));
      } else if (isCloseCommand(event.id)) {
        closeCommandDialog(app, self);
      }
      return;
    case ui::EventKind::Timer:
      if (event.id == kCommandTimerId) showCommand(app, self);
      return;
  }
}

void comportProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  switch (event.kind) {
    case ui::EventKind::Initialise: {
      // Ports 10..15 (reachable only through the settings file) show no button checked.
      const int port = app.settings.portNumber;
      const int checked = port >= 1 && port <= 9 ? res::kComportFirstRadio + port - 1 : -1;
      ui::checkRadioButton(self, res::kComportFirstRadio, res::kComportLastRadio, checked);
      return;
    }
    case ui::EventKind::Command:
      if (event.id == res::kComportSave) {
        // The dialog stays open; the new port applies from the next send and is saved at exit.
        for (int id = res::kComportFirstRadio; id <= res::kComportLastRadio; ++id)
          if (ui::isChecked(self, id)) {
            app.settings.portNumber = id - res::kComportFirstRadio + 1;
            break;
          }
      } else if (isCloseCommand(event.id)) {
        ui::endDialog(self, 1);
      }
      return;
    case ui::EventKind::Timer:
      return;
  }
}

}  // namespace nelvik::app

// The dialogs that talk to the board (SAADA, AEG, KALIB, SEADED) and the port choice (COMPORT).
// Each send builds its link from the Settings port number of that moment; a failed send shows
// its message in a message box without owner and with the default caption.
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

inline constexpr int kUploadTimerId = 12;
inline constexpr int kUploadPeriodMs = 10;
inline constexpr int kClockTimerId = 0;
inline constexpr int kClockPeriodMs = 100;

bool isCloseCommand(int id) {
  return id == res::kIdOk || id == res::kIdCancel || id == res::kExitButton;
}

void showSendFailure(const platform::SendResult& result) {
  if (!result.ok()) ui::messageBox(ui::kNoWindow, res::linkFailureText(result), "");
}

// The upload's status line (101) and progress bar (102) in the SAADA dialog.
struct SaadaView : device::UploadView {
  ui::WindowId dialog;
  explicit SaadaView(ui::WindowId d) : dialog(d) {}
  void setStatus(const char* text) { ui::setText(dialog, res::kSaadaStatus, text); }
  void showStatus(device::UploadStatus status) override {
    setStatus(res::uploadStatusText(status));
  }
  // The bar counts the erase ticks (0..500), then the blocks this stream sends.
  void setProgressRange(int max) override {
    ui::progressSetPosition(dialog, res::kSaadaProgress, 0);
    ui::progressSetRange(dialog, res::kSaadaProgress, 0, max);
  }
  void stepProgress() override { ui::progressStep(dialog, res::kSaadaProgress); }
  void headerLost(const platform::Result& header) override {
    ui::messageBox(ui::kNoWindow, res::linkFailureText(header), "");
  }
  // A failed upload says so in the status line, which would otherwise keep the phase it
  // stopped in ("Salvestan videovoo" reads as an upload still under way), and then in a box.
  void finished(const device::UploadOutcome& outcome) override {
    if (!outcome.failed()) return;
    setStatus(res::kStatusFailed);
    ui::messageBox(ui::kNoWindow, res::uploadFailureText(outcome), "");
  }
  // After "Valmis": the board holds only the first part of the video.
  void showStreamCut(const device::MemoryBudget& budget) override {
    ui::messageBox(ui::kNoWindow, res::streamCutMessage(budget), "");
  }
};

// Runs one step of the upload with the dialog's view and the link of this upload.
template <typename Step>
void uploadStep(App& app, ui::WindowId dialog, Step step) {
  SaadaView view(dialog);
  device::UploadContext context{app.render.store, app.stream, app.render.rng, app.uploadLink, view};
  step(app.upload, context);
}

// A result line of one board: "COM1: Valmis", "tcp://door:4001: <why> (<detail>)".
std::string boardResultLine(const std::string& name, const std::string& why,
                            const std::string& detail) {
  std::string line = cp(name) + ": " + why;
  if (!detail.empty()) line += " (" + cp(detail) + ")";
  return line;
}

// Several boards: the bar follows the board furthest behind of those still going (the erase
// pause while any of them erases, then the blocks), the status line names every board that
// failed, and at the end one message gives every board's result (a board whose stream header
// was lost says so beside its "Valmis": it may not show the new video).
void showSeveralUploads(App& app, ui::WindowId dialog) {
  const std::vector<device::BoardProgress> boards = device::uploadProgress(*app.uploads);
  const bool running = device::uploadsRunning(*app.uploads);
  std::string failed;  // the names of the boards that failed
  const device::BoardProgress* behind = nullptr;
  bool erasing = false;
  for (const device::BoardProgress& b : boards) {
    if (b.outcome.failed()) {
      failed += (failed.empty() ? "" : ", ") + cp(b.name);
      continue;
    }
    const bool boardErasing =
        b.outcome.blocksToSend == 0 && b.outcome.end == device::UploadEnd::None;
    if (behind == nullptr || (boardErasing && !erasing) ||
        (boardErasing == erasing &&
         (erasing ? b.erased < behind->erased : b.outcome.blocksSent < behind->outcome.blocksSent)))
      behind = &b;
    erasing = erasing || boardErasing;
  }
  if (behind != nullptr) {
    const int maximum = erasing ? static_cast<int>(device::kEraseTicks)
                                : static_cast<int>(behind->outcome.blocksToSend);
    ui::progressSetRange(dialog, res::kSaadaProgress, 0, maximum);
    ui::progressSetPosition(
        dialog, res::kSaadaProgress,
        static_cast<int>(erasing ? behind->erased : behind->outcome.blocksSent));
  }
  std::string status;
  if (!failed.empty())
    status = failed + ": " + res::kStatusFailed;
  else if (!running)
    status = res::kStatusDone;
  else
    status = erasing ? res::kStatusErasing : res::kStatusSending;
  if (ui::getText(dialog, res::kSaadaStatus) != status)
    ui::setText(dialog, res::kSaadaStatus, status);
  if (running || app.uploadsTold) return;

  app.uploadsTold = true;
  std::string message;
  bool anyDone = false;
  for (const device::BoardProgress& b : boards) {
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
    } else if (b.outcome.failed()) {
      message +=
          boardResultLine(b.name, resources::uploadFailureText(b.outcome), b.outcome.result.detail);
    } else {
      message += boardResultLine(b.name, res::kTargetInterrupted, "");
    }
  }
  const device::MemoryBudget& budget = app.uploads->prepared.budget;
  if (anyDone && budget.cut()) message += "\n\n" + resources::streamCutMessage(budget);
  ui::messageBox(ui::kNoWindow, message, res::kTargetsResults);
}

// Sends a board command to every ticked board. With COMPORT alone ticked this is the send of
// old: one link that follows the port setting, and its failure's message. Otherwise each board
// in turn; when any fails, one message gives every board's result. With no board ticked,
// `send` still runs (it stores the dialog's value) on a link that sends nothing, and the user
// is told that no board is ticked.
template <typename Send>
void sendToBoards(App& app, Send send) {
  if (device::onlyComport(app.targets) || app.targetsUnreadable) {
    showSendFailure(send(currentLink(app)));
    return;
  }
  const std::vector<device::Board> boards = tickedBoards(app);
  if (boards.empty()) {
    device::Link nowhere{[](std::span<const std::uint8_t>) { return platform::SendResult{}; }};
    send(nowhere);
    ui::messageBox(ui::kNoWindow, res::kTargetsNoneTicked, "");
    return;
  }
  std::string message;
  bool anyFailed = false;
  for (const device::Board& board : boards) {
    const platform::SendResult result = send(board.link);
    anyFailed = anyFailed || !result.ok();
    if (!message.empty()) message += "\n";
    message +=
        boardResultLine(board.name, result.ok() ? res::kStatusDone : res::linkFailureText(result),
                        result.ok() ? "" : result.detail);
  }
  if (anyFailed) ui::messageBox(ui::kNoWindow, message, res::kTargetsResults);
}

}  // namespace

void saadaProcedure(App& app, ui::WindowId self, const ui::Event& event) {
  switch (event.kind) {
    case ui::EventKind::Initialise:
      app.uploads.reset();  // none is left from an earlier opening; the compile may write
      // The upload sends what the list holds now; the preview stays on or off as it was.
      preview::compileKeepingPreview(app.preview, [&] { compileCommandList(app); });
      ui::setDialogTimer(self, kUploadTimerId, kUploadPeriodMs);
      device::resetUpload(app.upload);
      return;
    case ui::EventKind::Command:
      if (event.id == res::kSendButton && !device::onlyComport(app.targets) &&
          !app.targetsUnreadable) {
        // Several boards (or another than COMPORT): an upload under way stops, and every ticked
        // board starts over with a new erase.
        app.uploads.reset();
        std::vector<device::Board> boards = tickedBoards(app);
        if (boards.empty()) {
          ui::messageBox(ui::kNoWindow, res::kTargetsNoneTicked, "");
          return;
        }
        app.uploads = std::make_unique<device::SeveralUploads>();
        app.uploadsTold = false;
        ui::setText(self, res::kSaadaStatus, res::kStatusErasing);
        ui::progressSetPosition(self, res::kSaadaProgress, 0);
        ui::progressSetRange(self, res::kSaadaProgress, 0, static_cast<int>(device::kEraseTicks));
        device::startUploads(*app.uploads, std::move(boards), app.render.store, app.stream,
                             app.render.rng);
      } else if (event.id == res::kSendButton) {
        // In any phase: an upload under way starts over with a new erase. The port is looked
        // up once here: the whole upload goes to that device or fails there.
        if (!app.upload.busy) app.uploadLink = app.linkForPort(app.settings.portNumber);
        uploadStep(app, self,
                   [](device::Upload& u, device::UploadContext& c) { device::press(u, c); });
      } else if (isCloseCommand(event.id)) {
        // An upload under way stops where it is, and gives the port back; the dialog's timer
        // ends with it.
        if (!app.upload.busy) device::resetUpload(app.upload);
        app.uploads.reset();  // stops every board between two sends and waits for them
        ui::endDialog(self, 1);
      }
      return;
    case ui::EventKind::Timer:
      if (event.id != kUploadTimerId) return;
      if (app.uploads) {
        showSeveralUploads(app, self);
        return;
      }
      // Ticks that arrive while a send's failure message is open do nothing (the machine's
      // busy guard), so no second send or message starts meanwhile.
      uploadStep(app, self,
                 [](device::Upload& u, device::UploadContext& c) { device::tick(u, c); });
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
      return;
    case ui::EventKind::Command:
      if (event.id == res::kSendButton) {
        // The packet carries the reading the user sees, not a fresh one.
        sendToBoards(
            app, [&](const device::Link& link) { return device::sendClock(app.lastClock, link); });
      } else if (isCloseCommand(event.id)) {
        ui::endDialog(self, 1);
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
        sendToBoards(app, [&](const device::Link& link) {
          return device::sendCalibration(text, app.settings.calibration, link);
        });
      } else if (isCloseCommand(event.id)) {
        ui::endDialog(self, 1);
      }
      return;
    case ui::EventKind::Timer:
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
        sendToBoards(app, [&](const device::Link& link) {
          return device::sendBoardOptions(options, app.settings.optionBits, link);
        });
      } else if (isCloseCommand(event.id)) {
        ui::endDialog(self, 1);
      }
      return;
    case ui::EventKind::Timer:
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

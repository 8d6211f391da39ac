// "Salvesta animatsioonina...": the compiled list as an animated GIF drawn like the preview
// (preview/gif_file.h), written a few frames at a time from the progress dialog's timer so the
// program stays responsive and "Loobu" stops it; or, for a .png name, the contact sheet.
#include <algorithm>
#include <optional>
#include <string>

#include "app/app.h"
#include "platform/file.h"
#include "preview/gif_file.h"
#include "preview/picture_files.h"
#include "resources/templates.h"
#include "resources/texts.h"

namespace nelvik::app {
namespace {

namespace res = resources;

constexpr int kAnimationTimerId = 27;
constexpr int kAnimationPeriodMs = 1;
// Frames written a tick: a tick stays well under the preview's 50 ms.
constexpr int kFramesPerTick = 40;

enum class Kind { Gif, Png, Other };

Kind kindOf(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Kind::Other;
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".gif" ? Kind::Gif : ext == ".png" ? Kind::Png : Kind::Other;
}

void showFailure(App& app, const std::string& detail) {
  ui::messageBox(app.mainWindow, std::string(res::kAnimationSaveFailed) + "\n" + cp(detail),
                 res::kAnimationTitle, ui::Buttons::Ok, ui::Icon::Exclamation);
}

// The frames 0..frames-1 of the sequence into `path`, from the progress dialog. False when the
// user stopped it or it failed (said so); the file of that name is then as it was.
// The file's name as the user sees it, without its folder (code page 1257).
std::string shownName(const std::string& path) {
  return cp(platform::utf8Name(platform::filePath(path).filename()));
}

bool writeGif(App& app, const std::string& path, int frames) {
  std::optional<preview::GifFile> gif;
  gif.emplace(path, app.animationScale);
  if (!gif->ok()) {
    showFailure(app, gif->error());
    return false;
  }
  int done = 0;
  bool committed = false;
  const int result = ui::runModal(
      res::dialogTemplate(res::TemplateId::Animatsioon), app.mainWindow,
      [&](ui::WindowId self, const ui::Event& event) {
        switch (event.kind) {
          case ui::EventKind::Initialise:
            ui::progressSetRange(self, res::kAnimationProgress, 0, frames);
            ui::setText(self, res::kAnimationStatus, res::animationProgressText(0, frames));
            ui::setDialogTimer(self, kAnimationTimerId, kAnimationPeriodMs);
            return;
          case ui::EventKind::Command:
            // "Loobu" stops the writing; once the file is written the button closes the dialog.
            if (event.id == res::kIdCancel) ui::endDialog(self, committed ? 1 : 0);
            return;
          case ui::EventKind::Timer: {
            if (event.id != kAnimationTimerId || committed) return;
            const int until = std::min(frames, done + kFramesPerTick);
            for (; done < until; ++done)
              if (!gif->addFrame(app.render.store.sequence[done], preview::kCentisecondsPerFrame))
                break;
            if (done == frames && gif->ok()) committed = gif->commit();
            ui::progressSetPosition(self, res::kAnimationProgress, done);
            ui::setText(self, res::kAnimationStatus, res::animationProgressText(done, frames));
            if (!gif->ok()) {
              ui::endDialog(self, -2);
            } else if (committed) {
              // Written: the dialog stays with its word on it until the user closes it.
              ui::killDialogTimer(self, kAnimationTimerId);
              ui::setText(self, res::kAnimationStatus,
                          res::animationDoneText(frames, shownName(path)));
              ui::setText(self, res::kIdCancel, res::kButtonClose);
            }
            return;
          }
        }
      });
  if (result == 1 || committed) return true;
  if (result == -2) showFailure(app, gif->error());
  // Stopped: the unfinished file goes with the encoder; an old file of that name stays.
  gif.reset();
  return false;
}

}  // namespace

void saveAnimationFromMenu(App& app) {
  preview::compileAndPlay(app.preview, [&] { compileCommandList(app); });
  const int frames = static_cast<int>(
      std::min<std::uint32_t>(app.render.store.frameCount, render::kSequenceFrames));
  // Slot 0 is the dark frame every sequence starts with: with nothing after it there is
  // nothing to show, and no file is written.
  if (frames <= 1) {
    ui::messageBox(app.mainWindow, res::kAnimationNoFrames, res::kAnimationTitle, ui::Buttons::Ok,
                   ui::Icon::Information);
    return;
  }
  ui::FileDialogOptions options;
  options.title = res::kAnimationTitle;
  options.pattern = "*.gif;*.png";
  options.defaultExtension = "gif";
  const auto path = ui::saveFileDialog(app.mainWindow, options);
  if (!path) return;
  switch (kindOf(*path)) {
    case Kind::Gif:
      writeGif(app, *path, frames);
      return;
    case Kind::Png: {
      const preview::PngWritten written =
          preview::writeContactSheet(*path, app.render.store, frames, app.animationScale);
      if (!written.result.ok())
        showFailure(app, written.result.detail);
      else
        ui::messageBox(app.mainWindow, res::animationDoneText(frames, shownName(*path)),
                       res::kAnimationTitle, ui::Buttons::Ok, ui::Icon::Information);
      return;
    }
    case Kind::Other:
      ui::messageBox(app.mainWindow, res::kAnimationBadName, res::kAnimationTitle, ui::Buttons::Ok,
                     ui::Icon::Exclamation);
      return;
  }
}

}  // namespace nelvik::app

// nelvik-cli frames, play and export: the compiled frame sequence as numbers, in the terminal,
// and as pictures drawn like the desktop preview.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/common.h"
#include "cli/terminal_line.h"
#include "cli/terminal_player.h"
#include "platform/file.h"
#include "platform/terminal.h"
#include "preview/gif_file.h"
#include "preview/led_surface.h"
#include "preview/picture_files.h"

namespace nelvik::cli {

namespace {

// Only the summary line uses this: it tells how many tiles a row holds once a contact sheet has
// more tiles than that.
constexpr int kContactSheetColumns = 4;
// Parsing checks --scale against this, so a scale outside 1..kMaxScale is rejected before anything
// is compiled.
constexpr int kMaxScale = preview::kMaxGifScale;

// The slots the preview plays: 0..frameCount-1.
int playedFrames(const render::FrameStore& store) {
  // Capped at render::kSequenceFrames; for example frameCount 3 gives 3 played slots (0..2), and
  // frameCount 0 gives 0, which export refuses.
  return static_cast<int>(std::min<std::uint32_t>(store.frameCount, render::kSequenceFrames));
}

// A dump into a full disk stops at once.
void writeStdout(const std::string& text) {
  // Checking right after printing turns a failed write into a CliError at once, instead of leaving
  // it to the exit check after a whole dump has been attempted.
  print(text);
  std::string reason;
  if (!outputWritten(reason)) throw CliError("the output could not be written" + reason);
}

void appendHex(std::string& out, std::uint32_t word) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[8];
  // Fills the digits from the right, shifting the word 4 bits each step, so the result is always 8
  // digits with leading zeros: 0x1A gives "0000001a".
  for (int i = 7; i >= 0; --i, word >>= 4) text[i] = kDigits[word & 0xF];
  out.append(text, 8);
}

// frameCount, and with `dump` the slots 0..min(frameCount, 5999) (the closing slot that the
// encoder reads included), one line of 256 words in 8-digit hex each.
struct FramesOptions {
  std::string script;
  bool dump = false;
};

// Prints frameCount, and with --dump one hex line per slot, all as one string written at once; the
// memory report goes to standard error afterwards.
void runFrames(const FramesOptions& o) {
  const std::unique_ptr<Engine> engine = compileFirst(o.script);
  const render::FrameStore& store = engine->render.store;
  std::string out = "frameCount " + std::to_string(store.frameCount) + "\n";
  if (o.dump) {
    // One slot past the played ones is dumped unless the cap is reached: frameCount 3 dumps slots
    // 0..3, four lines.
    const int last =
        static_cast<int>(std::min<std::uint32_t>(store.frameCount, render::kSequenceFrames - 1));
    // Each column takes 9 characters: 8 hex digits plus a space or the closing newline.
    out.reserve(out.size() + static_cast<std::size_t>(last + 1) * render::kFrameColumns * 9);
    for (int slot = 0; slot <= last; ++slot) {
      const render::Frame& frame = store.sequence[slot];
      for (int c = 0; c < render::kFrameColumns; ++c) {
        // The separator comes before every column but the first, so no line ends in a space.
        if (c) out += ' ';
        appendHex(out, frame[c]);
      }
      out += '\n';
    }
  }
  writeStdout(out);
  // On standard error, so the numbers on standard output stay as scripts read them.
  printError(memoryReport(device::memoryBudget(store)) + "\n");
}

struct PlayCommandOptions {
  std::string script;
  PlayOptions play;
};

void runPlay(const PlayCommandOptions& o) {
  const std::unique_ptr<Engine> engine = compileFirst(o.script);
  const render::FrameStore& store = engine->render.store;
  // Like the preview, a sequence of only the dark start frame plays nothing.
  if (render::makesNoFrames(store)) {
    tell(o.script + " makes no frames to play (frameCount " + std::to_string(store.frameCount) +
         ")");
    return;
  }
  playSequence(store, o.play);
}

// Draws at the preview's own size and then enlarges it, so scale 3 gives a picture 3 times as wide
// and 3 times as high.
preview::Surface previewPicture(const render::Frame& frame, int scale) {
  preview::Surface surface(preview::kPreviewWidth, preview::kPreviewHeight);
  preview::drawPreviewFrame(surface, frame);
  return preview::enlargeSurface(surface, scale);
}

// A percentage on one line of standard error, only when someone watches it.
struct Progress {
  // Off when standard error is not a terminal, so a log file or pipe gets no progress lines.
  bool shown = platform::isTerminal(platform::StandardStream::Error);
  bool escapes = shown && platform::terminalReadsEscapes(platform::StandardStream::Error);
  // Carried from one redrawLine call to the next and on to eraseLine, which both take it by
  // reference.
  std::size_t shownBefore = 0;
  // Starts at -1 so the first update always draws; end() also uses it to tell whether anything was
  // ever drawn.
  int lastPercent = -1;

  void update(const std::string& what, int done, int total) {
    if (!shown || total <= 0) return;
    // Computed in 64 bits so done * 100 cannot overflow; done 37 of 120 gives 30.
    const int percent = static_cast<int>(100LL * done / total);
    // Redraws only when the whole percent changes, at most 101 times for any length.
    if (percent == lastPercent) return;
    lastPercent = percent;
    char counts[64];
    std::snprintf(counts, sizeof counts, ": %3d%% (%d of %d frames)", percent, done, total);
    printError(redrawLine(what + counts, escapes, shownBefore));
  }
  void end() {
    if (shown && lastPercent >= 0) printError(eraseLine(escapes, shownBefore));
  }
};

struct ExportOptions {
  std::string script;
  std::string out;
  int scale = 1;
  std::optional<int> frame;  // none: a contact sheet (PNG only)
};

// An export stopped by Ctrl-C, a closed terminal or a polite kill: the picture is dropped with
// its temporary file, and the user is told what is on the disk now.
CliError stoppedExport(const std::string& out) {
  std::error_code ec;
  // The error_code form does not throw; a failed check counts as no file, so the message then says
  // nothing about a kept file.
  const bool kept = std::filesystem::exists(platform::filePath(out), ec);
  return CliError("export stopped: " + out + " is not written" +
                  (kept ? "; the file of that name is kept as it was" : ""));
}

void exportGif(const render::FrameStore& store, const ExportOptions& o,
               const platform::InterruptGuard& stop) {
  const int frames = playedFrames(store);
  preview::GifFile gif(o.out, o.scale);
  Progress progress;
  // A failing writer ends the loop early; commit() then reports its error.
  for (int slot = 0; slot < frames && gif.ok(); ++slot) {
    gif.addFrame(store.sequence[slot], preview::kCentisecondsPerFrame);
    progress.update(o.out, slot + 1, frames);
    // The stop is checked after each frame, and the progress line is erased before throwing so the
    // error message starts on a clean line.
    if (stop.requested()) {
      progress.end();
      throw stoppedExport(o.out);
    }
  }
  progress.end();
  if (!gif.commit()) throw CliError(gif.error());
  // Can be fewer than frames: the summary counts unchanged frames that were merged into one
  // picture.
  const long long pictures = gif.encoder().framesWritten();
  writeStdout(o.out + ": " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
              " at 20 per second (" + std::to_string(pictures) +
              (pictures == 1 ? " picture" : " pictures") + " after merging unchanged ones), " +
              std::to_string(preview::kPreviewWidth * o.scale) + " x " +
              std::to_string(preview::kPreviewHeight * o.scale) + " pixels\n");
}

void exportPng(const render::FrameStore& store, const ExportOptions& o,
               const platform::InterruptGuard& stop) {
  const int frames = playedFrames(store);
  // The writers call this while working, so a stop is noticed between rows and not only before or
  // after the file.
  const auto stopped = [&stop] { return stop.requested(); };
  if (o.frame) {
    // The range is known only now: the frames this script plays.
    const int frame = *o.frame;
    // Frames 100 allows 0..99, and the message names that range.
    if (frame < 0 || frame >= frames)
      throw CliError("frame " + std::to_string(frame) + " is out of range: the sequence plays " +
                     "frames 0.." + std::to_string(frames - 1));
    const preview::PngWritten written =
        preview::writePng(o.out, previewPicture(store.sequence[frame], o.scale), stopped);
    // Checked before the result, so a stopped export reports the stop rather than a write error.
    if (written.stopped) throw stoppedExport(o.out);
    if (!written.result.ok()) throw CliError(written.result.detail);
    writeStdout(o.out + ": frame " + std::to_string(frame) + "\n");
    return;
  }
  // Filled by writeContactSheet with the slots that it drew, and used below to describe them.
  std::vector<int> slots;
  const preview::PngWritten written =
      preview::writeContactSheet(o.out, store, frames, o.scale, stopped, &slots);
  if (written.stopped) throw stoppedExport(o.out);
  if (!written.result.ok()) throw CliError(written.result.detail);
  std::string which;
  // When every played slot is on the sheet it says "all N frames", or "the only frame" for one;
  // otherwise it gives the count, the first three slots and the last.
  if (static_cast<int>(slots.size()) == frames) {
    which =
        (frames == 1 ? std::string("the only frame") : "all " + std::to_string(frames) + " frames");
  } else {
    which = std::to_string(slots.size()) + " of " + std::to_string(frames) +
            " frames: " + std::to_string(slots[0]) + ", " + std::to_string(slots[1]) + ", " +
            std::to_string(slots[2]) + ", ... " + std::to_string(slots.back());
  }
  if (slots.size() > kContactSheetColumns)
    which += ", " + std::to_string(kContactSheetColumns) + " to a row";
  writeStdout(o.out + ": contact sheet of " + which + "\n");
}

void runExport(const ExportOptions& o) {
  // Both checks come before the guard and the compile, so a bad name or option fails without
  // compiling the script.
  const std::string ext = lowerExtension(o.out);
  if (ext != ".gif" && ext != ".png")
    throw CliError(o.out + ": unknown picture type (the name must end in .gif or .png)");
  if (ext == ".gif" && o.frame)
    throw CliError("--frame picks the frame of a .png picture; a .gif holds every frame");
  // From here on a stop request ends the export between two frames (or two rows of a PNG):
  // the picture's temporary file is removed on the way out.
  const platform::InterruptGuard stop;
  const std::unique_ptr<Engine> engine = compileFirst(o.script);
  const render::FrameStore& store = engine->render.store;
  if (playedFrames(store) <= 0)
    throw CliError(o.script + " makes no frames (frameCount 0): nothing to export");
  // A stop that arrived during the compile ends here, and no picture is started.
  if (stop.requested()) throw stoppedExport(o.out);
  if (ext == ".gif")
    exportGif(store, o, stop);
  else
    exportPng(store, o, stop);
}

}  // namespace

void addFramesCommands(CLI::App& app) {
  {
    // addCommand gives the subcommand and the options that runFrames later receives; the flags
    // below bind into those options.
    const auto [cmd, o] = addCommand<FramesOptions>(
        app, "frames",
        "Compile a command file (as the first compile after start) and print frameCount; how "
        "much of it fits in the board's memory goes to standard error",
        runFrames);
    addScriptArgument(cmd, o.script);
    cmd->add_flag("--dump", o.dump,
                  "Also print sequence slots 0..min(frameCount, 5999), one line each: 256 "
                  "column words in 8-digit hex");
  }
  {
    const auto [cmd, o] = addCommand<PlayCommandOptions>(
        app, "play",
        "Play the compiled sequence in the terminal, 96 x 12 dots at 20 frames per second",
        runPlay);
    addScriptArgument(cmd, o.script);
    cmd->add_flag("--loop", o.play.loop, "Play again and again until Ctrl-C");
    // The callback keeps a pointer to the options that addCommand holds, so --blocks sets the
    // style that runPlay later reads.
    PlayOptions* play = &o.play;
    cmd->add_flag_callback(
        "--blocks", [play] { play->style = DotStyle::HalfBlocks; },
        "Draw two LED rows in one line with half-block characters (6 lines instead of 12)");
  }
  {
    const auto [cmd, o] = addCommand<ExportOptions>(
        app, "export",
        "Write the sequence as pictures drawn like the preview: OUT.gif animated at 20 frames "
        "per second, looping; OUT.png one frame (--frame) or a contact sheet",
        runExport);
    addScriptArgument(cmd, o.script);
    cmd->add_option("OUT", o.out, "Picture to write: *.gif or *.png")->required();
    cmd->add_option("--scale", o.scale, "Whole-number enlargement of every pixel")
        ->check(CLI::Range(1, kMaxScale))
        ->default_val(1);
    // Optional, so leaving it out means a contact sheet; runExport refuses it together with a .gif
    // name.
    cmd->add_option("--frame", o.frame,
                    "PNG: the one frame (sequence slot 0..frameCount-1) to write; without it a "
                    "contact sheet of up to 64 frames");
  }
}

}  // namespace nelvik::cli

#include "cli/terminal_player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cli/common.h"
#include "platform/terminal.h"

namespace nelvik::cli {

namespace {

using Clock = std::chrono::steady_clock;
using platform::StandardStream;

constexpr std::chrono::milliseconds kFramePeriod{50};  // the preview's 20 frames per second

// ANSI colours of the 16-colour set, which every terminal has.
constexpr const char* kLitColour = "\x1b[97m";    // bright white
constexpr const char* kUnlitColour = "\x1b[90m";  // dark grey
constexpr const char* kReset = "\x1b[0m";

bool lit(const render::Frame& frame, int col, int row) {
  return (frame[col] & render::rowBit(row)) != 0;
}

void appendDotsLine(std::string& out, const render::Frame& frame, int row, int columns,
                    bool colour) {
  int current = -1;  // colour in force: -1 none yet, 0 unlit, 1 lit
  for (int col = 0; col < columns; ++col) {
    const bool on = lit(frame, col, row);
    if (colour && current != int{on}) {
      out += on ? kLitColour : kUnlitColour;
      current = on;
    }
    out += on ? "●" : "·";
  }
  if (colour) out += kReset;
  out += '\n';
}

// One character cell holds row `upper` in its upper half and row `upper - 1` in its lower half.
void appendHalfBlockLine(std::string& out, const render::Frame& frame, int upper, int columns,
                         bool colour) {
  int foreground = -1, background = -1;  // colours in force: -1 none yet, 0 unlit, 1 lit
  for (int col = 0; col < columns; ++col) {
    const bool top = lit(frame, col, upper), bottom = lit(frame, col, upper - 1);
    if (colour) {
      // Upper half in the foreground colour, lower half in the background colour.
      if (foreground != int{top}) out += top ? "\x1b[97m" : "\x1b[90m";
      if (background != int{bottom}) out += bottom ? "\x1b[107m" : "\x1b[100m";
      foreground = top;
      background = bottom;
      out += "▀";
    } else {
      out += top ? (bottom ? "█" : "▀") : (bottom ? "▄" : " ");
    }
  }
  if (colour) out += kReset;
  out += '\n';
}

// Hides the cursor while playing and puts everything back when it goes out of scope, whichever
// way the player ends. Ctrl-C (and a closed terminal or a kill) only asks the player to stop.
struct TerminalSession {
  platform::InterruptGuard interrupt;

  TerminalSession() { platform::writeAll(StandardStream::Output, "\x1b[?25l"); }
  ~TerminalSession() {
    // Clear the line below the picture (where the terminal may have echoed ^C), reset the
    // colours and show the cursor again.
    platform::writeAll(StandardStream::Output, std::string("\r\x1b[K") + kReset + "\x1b[?25h");
  }
};

// The line below the picture. It is cut to the terminal's width: a line that wrapped would take
// two lines, and every redraw, which goes back up by a fixed number of lines, would then start
// one line lower than the picture before it.
std::string statusLine(int slot, int frameCount, bool loop, int shownColumns, int width) {
  char text[160];
  std::snprintf(text, sizeof text, "frame %d of 0..%d  %d:%05.2f  %s", slot, frameCount - 1,
                slot / 1200, (slot % 1200) / 20.0, loop ? "looping, Ctrl-C stops" : "Ctrl-C stops");
  std::string line = text;
  if (shownColumns < render::kBoardColumns) {
    const std::string shown = "columns 0.." + std::to_string(shownColumns - 1) + ")";
    const std::string note = "  (terminal too narrow: " + shown;
    line += line.size() + note.size() <= static_cast<std::size_t>(width) ? note : "  (" + shown;
  }
  if (width > 0 && line.size() > static_cast<std::size_t>(width))
    line.resize(static_cast<std::size_t>(width));  // plain ASCII: one byte a column
  return line;
}

}  // namespace

std::string boardText(const render::Frame& frame, int columns, DotStyle style, bool colour) {
  columns = std::clamp(columns, 0, render::kBoardColumns);
  std::string out;
  out.reserve(static_cast<std::size_t>(columns) * render::kBoardRows * (colour ? 8 : 3) + 64);
  if (style == DotStyle::Dots) {
    for (int row = render::kBoardRows - 1; row >= 0; --row)
      appendDotsLine(out, frame, row, columns, colour);
  } else {
    for (int upper = render::kBoardRows - 1; upper > 0; upper -= 2)
      appendHalfBlockLine(out, frame, upper, columns, colour);
  }
  return out;
}

void playSequence(const render::FrameStore& store, const PlayOptions& options) {
  const int frameCount =
      static_cast<int>(std::min<std::uint32_t>(store.frameCount, render::kSequenceFrames));
  if (frameCount <= 0) return;
  const auto plainFrame = [&](int slot) {
    return "frame " + std::to_string(slot) + " of 0.." + std::to_string(frameCount - 1) + "\n" +
           boardText(store.sequence[slot], render::kBoardColumns, options.style, false);
  };
  if (!platform::isTerminal(StandardStream::Output)) {
    // Nobody watches a pipe: every slot once, as plain text, at the speed of the output.
    std::string out;
    for (int slot = 0; slot < frameCount; ++slot) {
      out += plainFrame(slot);
      if (out.size() > (1u << 20) || slot == frameCount - 1) {
        if (!platform::writeAll(StandardStream::Output, out))
          throw CliError("cannot write to standard output");
        out.clear();
      }
    }
    return;
  }
  if (!platform::terminalReadsEscapes(StandardStream::Output)) {
    // A console that cannot move the cursor up or colour the dots (it would show the escape
    // bytes as text): the same plain frames one below the other, 20 a second.
    const platform::InterruptGuard interrupt;
    Clock::time_point deadline = Clock::now();
    do {
      for (int slot = 0; slot < frameCount && !interrupt.requested(); ++slot) {
        if (!platform::writeAll(StandardStream::Output, plainFrame(slot))) return;
        deadline += kFramePeriod;
        const Clock::time_point now = Clock::now();
        if (now > deadline + kFramePeriod) deadline = now;
        interrupt.sleepUntil(deadline);
      }
    } while (options.loop && !interrupt.requested());
    return;
  }

  const int reported = platform::terminalColumns(StandardStream::Output);
  const int width = reported > 0 ? reported : render::kBoardColumns;
  const int columns = std::min(width, render::kBoardColumns);
  const int lines = (options.style == DotStyle::Dots ? render::kBoardRows : 6) + 1;
  TerminalSession session;
  bool first = true;
  Clock::time_point deadline = Clock::now();
  do {
    for (int slot = 0; slot < frameCount && !session.interrupt.requested(); ++slot) {
      std::string out;
      // Back to the top of the picture drawn before; the cursor stands below it.
      if (!first) out += "\r\x1b[" + std::to_string(lines) + "A";
      first = false;
      out += boardText(store.sequence[slot], columns, options.style, true);
      out += statusLine(slot, frameCount, options.loop, columns, width) + "\x1b[K\n";
      if (!platform::writeAll(StandardStream::Output, out)) return;
      deadline += kFramePeriod;
      // A terminal slower than 20 frames a second: go on from now instead of rushing to catch up.
      const Clock::time_point now = Clock::now();
      if (now > deadline + kFramePeriod) deadline = now;
      session.interrupt.sleepUntil(deadline);
    }
  } while (options.loop && !session.interrupt.requested());
}

}  // namespace nelvik::cli

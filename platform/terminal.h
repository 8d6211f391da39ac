// The terminal of the command-line tool: is someone watching, how wide is it, and Ctrl-C.
#pragma once

#include <chrono>
#include <string_view>

namespace nelvik::platform {

enum class StandardStream { Output, Error };

// Whether the stream goes to a terminal (not a pipe or a file).
bool isTerminal(StandardStream stream);

// Whether the stream is a terminal that reads escape sequences (colours, cursor moves, erasing
// to the end of the line). POSIX terminals do. A Windows console does once its escape processing
// is on: the first call turns it on (and it is put back as it was when the program ends), and
// then checks that the console really reads them (a console that takes the setting and still
// shows the escape bytes as text counts as one without). Where that fails, the program writes
// plain text there: no escape bytes.
bool terminalReadsEscapes(StandardStream stream);

// Columns of the terminal the stream goes to; 0 when it is no terminal or does not say.
int terminalColumns(StandardStream stream);

// Writes every byte to the stream, going on after interrupted and partial writes. False when
// the output is gone (a closed pipe, a full disk).
bool writeAll(StandardStream stream, std::string_view bytes);

// While it exists, Ctrl-C, a closed terminal and a polite kill (SIGTERM, or the Windows console
// events) no longer end the program: they only ask it to stop, which requested() tells and
// which wakes sleepUntil() at once. Destroyed, the handling before it is back. One at a time.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  bool requested() const;

  // Sleeps until `deadline`; returns early, with false, once a stop is requested.
  bool sleepUntil(std::chrono::steady_clock::time_point deadline) const;
};

}  // namespace nelvik::platform

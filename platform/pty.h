// A pseudo-terminal pair: the simulated board reads the master side, and a sender opens the
// slave side as if it were the board's serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nelvik::platform {

struct PseudoTerminal {
  int master = -1;        // the board's end: bytes written to the slave arrive here
  int slave = -1;         // held open for good, so the line never hangs up between sends
  std::string slavePath;  // the device a sender opens, e.g. /dev/pts/3
};

// Whether this system has pseudo-terminals, and so the simulated board (not on Windows).
bool havePseudoTerminals();

// Opens a pair and sets the slave side up as the board's line (platform/line.h: 57600 baud,
// 8 data bits, no parity, 2 stop bits, raw), as a send sets up a port. On failure returns false
// with what the system said in `error`; nothing stays open.
bool openPseudoTerminal(PseudoTerminal& pty, std::string& error);

// Closes both ends (either may be closed already).
void closePseudoTerminal(PseudoTerminal& pty);

// Reads what has arrived at the master side, waiting at most `timeoutMs` milliseconds for the
// first byte. Returns the number of bytes read (1..capacity), 0 when nothing arrived in time or
// a signal broke the wait, and -1 when the master side failed.
long readPseudoTerminal(const PseudoTerminal& pty, std::uint8_t* buffer, std::size_t capacity,
                        int timeoutMs);

}  // namespace nelvik::platform

// The one routine that sets a POSIX terminal up as the board's line: used for the serial port a
// send opens and for the simulated board's pseudo-terminal, so both speak the same framing.
#pragma once

namespace nelvik::platform::posix {

// Sets `fd` (a terminal) to the board's line (platform/line.h): 57600 baud, 8 data bits, no
// parity and no parity checking, 2 stop bits, raw bytes both ways (no LF to CR LF, no echo, no
// special characters), receiver on, modem lines ignored. Flow control: raw mode clears IXON,
// so no 0x13 (XOFF) byte arriving on the line can stop our output: the board never answers, and
// such a byte could only be noise that would stall an upload. IXOFF and RTS/CTS (CRTSCTS) are
// left as the port has them: with a one-way board nothing fills our input queue, and an adapter
// set up for RTS/CTS keeps it. CLOCAL is set: the board's cable carries no carrier-detect line,
// and without CLOCAL a port whose DCD is low may block the open or hang up the line mid-stream.
// False, with errno set, when the terminal refuses.
bool setBoardLine(int fd);

}  // namespace nelvik::platform::posix

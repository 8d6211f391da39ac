/*
 * Puts a terminal into raw mode, then sets the framing bits and the speed by hand. A compile-time
 * check keeps the shared line constants matched to those bits.
 */
#include "platform/posix/board_line.h"

#include <termios.h>

#include "platform/line.h"

namespace nelvik::platform::posix {

static_assert(kLineBaud == 57600 && kLineDataBits == 8 && kLineStopBits == 2,
              "setBoardLine spells the line as B57600, CS8 and CSTOPB");

bool setBoardLine(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  // Clearing CSIZE first leaves CS8 as the only size bit once it is added below.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD);
  tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  ::cfsetispeed(&tio, B57600);
  ::cfsetospeed(&tio, B57600);
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace nelvik::platform::posix

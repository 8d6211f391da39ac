// Windows has no pseudo-terminal a serial-port sender can open as a COM port, so the simulated
// board is not available there; every call says so and opens nothing.
#include "platform/pty.h"

namespace nelvik::platform {

bool havePseudoTerminals() {
  return false;
}

bool openPseudoTerminal(PseudoTerminal& pty, std::string& error) {
  pty = PseudoTerminal{};
  error = "the simulated board needs a pseudo-terminal, which Windows does not have";
  return false;
}

void closePseudoTerminal(PseudoTerminal& pty) {
  pty = PseudoTerminal{};
}

long readPseudoTerminal(const PseudoTerminal&, std::uint8_t*, std::size_t, int) {
  return -1;
}

}  // namespace nelvik::platform

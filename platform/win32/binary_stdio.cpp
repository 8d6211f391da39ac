// Compiled into every program of the Windows build (an interface source of nelvik_platform),
// so that standard output and error behave as on Linux:
// - they carry bytes as written: the C runtime would otherwise turn every LF into CR LF, and
//   what nelvik-cli prints (frame dumps, reports) would differ from the Linux build's;
// - a console shows them as UTF-8 (what the programs print) and understands the ANSI escape
//   sequences of the terminal player (Windows 10 and later); the console's own settings are
//   given back when the program ends, since the console outlives it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

UINT gConsoleCodePage = 0;
DWORD gConsoleMode = 0;
HANDLE gConsole = nullptr;

void restoreConsole() {
  if (gConsoleCodePage) ::SetConsoleOutputCP(gConsoleCodePage);
  if (gConsole) ::SetConsoleMode(gConsole, gConsoleMode);
}

const bool standardStreamsReady = [] {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) {
    gConsole = out;
    gConsoleMode = mode;
    gConsoleCodePage = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    std::atexit(restoreConsole);
  }
  return true;
}();

}  // namespace

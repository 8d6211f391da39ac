// Compiled into every program of the Windows build (an interface source of nelvik_platform):
// standard output and standard error carry bytes as they are written, as on POSIX. The C
// runtime would otherwise turn every LF into CR LF, and what nelvik-cli prints (frame dumps,
// reports) would differ from the Linux build's by those bytes.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const bool binaryStandardStreams = [] {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

// The build-time icon maker: nelvik-icon OUT.ico writes the program's icon (resources/icon.h)
// as a Windows icon file, for the resource script of the Windows build.
#include <cstdio>

#include "platform/file.h"
#include "resources/icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nelvik-icon OUT.ico\n");
    return 2;
  }
  const nelvik::platform::Result written =
      nelvik::platform::replaceFile(argv[1], nelvik::resources::iconFile());
  if (!written.ok()) {
    std::fprintf(stderr, "nelvik-icon: %s\n", written.detail.c_str());
    return 1;
  }
  return 0;
}

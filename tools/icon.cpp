// The build-time icon maker: the program's icon (resources/icon.h) as a file.
//   nelvik-icon OUT.ico             a Windows icon file, for the resource script of the
//                                   Windows build
//   nelvik-icon --png SIZE OUT.png  one size as a PNG picture, for the desktop's icon theme
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/icon.h"

namespace {

// SIZE x SIZE RGBA pixels as PNG bytes; empty when libpng refuses.
std::vector<std::uint8_t> pngFile(int size) {
  const std::vector<std::uint8_t> pixels = nelvik::resources::iconPixels(size);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t bytes = 0;
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> file(bytes);
  if (!png_image_write_to_memory(&image, file.data(), &bytes, 0, pixels.data(), 0, nullptr))
    return {};
  file.resize(bytes);
  return file;
}

int usage() {
  std::fprintf(stderr, "usage: nelvik-icon OUT.ico\n       nelvik-icon --png SIZE OUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> file;
  const char* out = nullptr;
  if (argc == 2) {
    file = nelvik::resources::iconFile();
    out = argv[1];
  } else if (argc == 4 && std::strcmp(argv[1], "--png") == 0) {
    const std::string size = argv[2];
    if (size.empty() || size.size() > 3 || size.find_first_not_of("0123456789") != size.npos ||
        std::stoi(size) < 8 || std::stoi(size) > 256) {
      std::fprintf(stderr, "nelvik-icon: a size of 8..256 pixels expected, not '%s'\n", argv[2]);
      return 2;
    }
    file = pngFile(std::stoi(size));
    if (file.empty()) {
      std::fprintf(stderr, "nelvik-icon: the PNG picture could not be made\n");
      return 1;
    }
    out = argv[3];
  } else {
    return usage();
  }
  const nelvik::platform::Result written = nelvik::platform::replaceFile(out, file);
  if (!written.ok()) {
    std::fprintf(stderr, "nelvik-icon: %s\n", written.detail.c_str());
    return 1;
  }
  return 0;
}

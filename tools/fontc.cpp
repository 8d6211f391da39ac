// nelvik-fontc SOURCE.font OUT.ldf: builds an LED font file from its text drawing at build time.
#include <cstdio>
#include <string>

#include "fontlib/font_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nelvik-fontc SOURCE.font OUT.ldf\n");
    return 2;
  }
  const nelvik::fontlib::FontSource source = nelvik::fontlib::readFontSource(argv[1]);
  for (const std::string& error : source.errors) std::fprintf(stderr, "%s\n", error.c_str());
  if (!source.errors.empty()) return 1;
  const nelvik::platform::Result written = nelvik::fontlib::writeFontFile(source.glyphs, argv[2]);
  if (!written.ok()) {
    std::fprintf(stderr, "nelvik-fontc: %s\n", written.detail.c_str());
    return 1;
  }
  return 0;
}

// The picture files in a build without giflib and libpng (the Windows build: Debian has no
// mingw-w64 packages of them). Every attempt to write one fails with a clear error.
#include "cli/common.h"
#include "cli/picture.h"

namespace nelvik::cli {

namespace {

[[noreturn]] void unavailable(const std::string& path) {
  throw CliError(path + ": GIF and PNG pictures are not available in this build of nelvik-cli");
}

}  // namespace

struct GifWriter::State {};

GifWriter::GifWriter(const std::string& path, int, int) {
  unavailable(path);
}

GifWriter::~GifWriter() = default;

void GifWriter::addFrame(const preview::Surface&, int) {}

void GifWriter::finish() {}

void writePng(const std::string& path, const preview::Surface&) {
  unavailable(path);
}

}  // namespace nelvik::cli

#include "preview/gif_file.h"

namespace nelvik::preview {

GifFile::GifFile(const std::string& path, int scale)
    : path_(path),
      file_(path),
      encoder_(
          [this](const std::uint8_t* bytes, std::size_t size) { return file_.write(bytes, size); },
          scale) {}

bool GifFile::ok() const {
  return file_.status().ok() && encoder_.error().empty() && committed_.ok();
}

bool GifFile::addFrame(const render::Frame& frame, int centiseconds) {
  return ok() && encoder_.addFrame(frame, centiseconds);
}

bool GifFile::commit() {
  if (!ok()) return false;
  // Without a finished picture the replacement is never committed: its destructor drops it.
  if (!encoder_.finish()) return false;
  committed_ = file_.commit();
  return committed_.ok();
}

std::string GifFile::error() const {
  // A failed write says what the system said; anything else what the encoder found.
  if (!committed_.ok()) return committed_.detail;
  const platform::Result written = file_.status();
  if (!written.ok()) return written.detail;
  if (!encoder_.error().empty()) return path_ + ": cannot write: " + encoder_.error();
  return "";
}

}  // namespace nelvik::preview

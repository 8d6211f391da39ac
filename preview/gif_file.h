// An animated GIF of the preview written to a file: the encoder of preview/gif_encoder.h into a
// platform::FileReplacement, so the file appears whole under its name at commit(), and a failed
// or abandoned export (destroyed before commit) leaves no partial file and keeps a file of that
// name as it was.
#pragma once

#include <string>

#include "platform/file.h"
#include "preview/gif_encoder.h"

namespace nelvik::preview {

class GifFile {
 public:
  // scale 1..kMaxGifScale. A file that cannot be made shows in ok() and error() at once.
  GifFile(const std::string& path, int scale);

  // As GifEncoder::addFrame. False once anything failed.
  bool addFrame(const render::Frame& frame, int centiseconds);
  // Finishes the picture and puts it in place. Once only.
  bool commit();

  bool ok() const;
  // One line: "<path>: cannot write: <why>" (what the system said, or what went wrong).
  std::string error() const;
  const GifEncoder& encoder() const { return encoder_; }

 private:
  std::string path_;
  platform::FileReplacement file_;
  GifEncoder encoder_;
  platform::Result committed_;
};

}  // namespace nelvik::preview

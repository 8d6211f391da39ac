// The picture files of nelvik-cli export and board --gif: animated GIF through giflib, PNG
// through libpng, each written through a platform::FileReplacement.
#include <gif_lib.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/common.h"
#include "cli/picture.h"
#include "platform/file.h"

namespace nelvik::cli {

namespace {

// Puts a written picture in place, or says why it could not be.
void commitOrThrow(platform::FileReplacement& file) {
  const platform::Result r = file.commit();
  if (!r.ok()) throw CliError(r.detail);
}

}  // namespace

// The GIF goes through a platform::FileReplacement: giflib hands its bytes to gifOutput.
struct GifWriter::State {
  explicit State(const std::string& p) : path(p), file(p) {}
  std::string path;
  platform::FileReplacement file;
  int width = 0;
  int height = 0;
  GifFileType* gif = nullptr;
  std::vector<GifPixelType> pixels;

  // A failed write says what the system said; anything else what giflib said.
  [[noreturn]] void fail(int error) {
    close();
    const platform::Result written = file.status();
    if (!written.ok()) throw CliError(written.detail);
    const char* reason = GifErrorString(error);
    throw CliError(path + ": cannot write: " + (reason ? reason : "GIF error"));
  }
  void close() {
    if (!gif) return;
    int error = 0;
    EGifCloseFile(gif, &error);
    gif = nullptr;
  }
};

namespace {

int gifOutput(GifFileType* gif, const GifByteType* bytes, int size) {
  auto* file = static_cast<platform::FileReplacement*>(gif->UserData);
  return file->write(bytes, static_cast<std::size_t>(size)) ? size : 0;
}

}  // namespace

GifWriter::GifWriter(const std::string& path, int width, int height)
    : state_(std::make_unique<State>(path)) {
  State& s = *state_;
  s.width = width;
  s.height = height;
  s.pixels.resize(static_cast<std::size_t>(width) * height);
  const platform::Result opened = s.file.status();
  if (!opened.ok()) throw CliError(opened.detail);
  int error = 0;
  s.gif = EGifOpen(&s.file, gifOutput, &error);
  if (!s.gif) s.fail(error);

  ColorMapObject* map = GifMakeMapObject(static_cast<int>(kGifPalette.size()), nullptr);
  if (!map) s.fail(E_GIF_ERR_NOT_ENOUGH_MEM);
  for (std::size_t i = 0; i < kGifPalette.size(); ++i)
    map->Colors[i] = GifColorType{kGifPalette[i].r, kGifPalette[i].g, kGifPalette[i].b};
  EGifSetGifVersion(s.gif, true);  // the delays and the loop need GIF89a
  const int screen = EGifPutScreenDesc(s.gif, width, height, 2, 0, map);
  GifFreeMapObject(map);
  if (screen == GIF_ERROR) s.fail(s.gif->Error);

  // The NETSCAPE2.0 application extension: loop count 0, play for ever.
  static const char kNetscape[] = "NETSCAPE2.0";
  static const unsigned char kLoopForever[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(s.gif, 11, kNetscape) == GIF_ERROR ||
      EGifPutExtensionBlock(s.gif, 3, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(s.gif) == GIF_ERROR)
    s.fail(s.gif->Error);
}

// Without finish() the FileReplacement drops the unfinished file.
GifWriter::~GifWriter() {
  if (state_) state_->close();
}

void GifWriter::addFrame(const preview::Surface& surface, int delayCentiseconds) {
  State& s = *state_;
  if (!s.gif) throw CliError(s.path + ": the picture is already closed");
  if (surface.width != s.width || surface.height != s.height)
    throw CliError(s.path + ": a frame of another size cannot be added");
  const std::uint8_t* in = surface.rgb.data();
  for (GifPixelType& p : s.pixels) {
    p = paletteIndex(preview::Rgb{in[0], in[1], in[2]});
    in += 3;
  }
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delayCentiseconds;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&gcb, extension);
  if (EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
          GIF_ERROR ||
      EGifPutImageDesc(s.gif, 0, 0, s.width, s.height, false, nullptr) == GIF_ERROR)
    s.fail(s.gif->Error);
  for (int y = 0; y < s.height; ++y)
    if (EGifPutLine(s.gif, &s.pixels[static_cast<std::size_t>(y) * s.width], s.width) == GIF_ERROR)
      s.fail(s.gif->Error);
}

void GifWriter::finish() {
  State& s = *state_;
  if (!s.gif) throw CliError(s.path + ": the picture is already closed");
  int error = 0;
  const int closed = EGifCloseFile(s.gif, &error);
  s.gif = nullptr;
  if (closed == GIF_ERROR) s.fail(error);
  commitOrThrow(s.file);
}

namespace {

// libpng reports errors through a function that must not return; it leaves the message here and
// jumps back to the setjmp in writePngStream.
struct PngError {
  char message[256] = {};
  bool stopped = false;
};

void pngOutput(png_structp png, png_bytep bytes, png_size_t size) {
  auto* file = static_cast<platform::FileReplacement*>(png_get_io_ptr(png));
  if (!file->write(bytes, size)) png_error(png, "the file cannot be written");
}

void pngFlush(png_structp) {}

void pngErrorHandler(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

void pngWarningHandler(png_structp, png_const_charp) {}

// Only plain data lives in this frame, since libpng leaves it with longjmp on error.
bool writePngStream(platform::FileReplacement& file, const preview::Surface& surface,
                    PngError& error, const platform::InterruptGuard* stop) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngErrorHandler, pngWarningHandler);
  if (!png) {
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &file, pngOutput, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width),
               static_cast<png_uint_32>(surface.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < surface.height; ++y) {
    if (stop && stop->requested()) {
      error.stopped = true;
      png_error(png, "stopped");
    }
    png_write_row(png, &surface.rgb[static_cast<std::size_t>(y) * surface.width * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writePng(const std::string& path, const preview::Surface& surface,
              const platform::InterruptGuard* stop) {
  if (surface.width <= 0 || surface.height <= 0)
    throw CliError(path + ": cannot write an empty picture");
  platform::FileReplacement file(path);
  PngError error;
  if (!writePngStream(file, surface, error, stop)) {
    if (error.stopped) return false;  // the replacement drops the temporary file
    // A failed write says what the system said; anything else what libpng said.
    const platform::Result written = file.status();
    throw CliError(written.ok() ? path + ": cannot write: " + error.message : written.detail);
  }
  commitOrThrow(file);
  return true;
}

}  // namespace nelvik::cli
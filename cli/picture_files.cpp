// The picture files of nelvik-cli export and board --gif: animated GIF through giflib, PNG
// through libpng, each written beside its name and renamed into place.
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/common.h"
#include "cli/picture.h"

namespace nelvik::cli {

namespace {

// The file a picture is written to before it is renamed to its own name: beside it, so that the
// rename stays on one file system.
std::string partName(const std::string& path) {
  return path + ".part" + std::to_string(::getpid());
}

// Files are made with the permissions the user's umask gives ordinary new files.
void giveOrdinaryMode(const std::string& path) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(path.c_str(), 0666 & ~mask);
}

void moveIntoPlace(const std::string& part, const std::string& path) {
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(part.c_str());
    throw CliError(path + ": cannot write: " + reason);
  }
}

}  // namespace

struct GifWriter::State {
  std::string path;
  std::string part;
  int width = 0;
  int height = 0;
  GifFileType* gif = nullptr;
  std::vector<GifPixelType> pixels;

  [[noreturn]] void fail(int error) {
    const std::string reason = GifErrorString(error) ? GifErrorString(error) : "GIF error";
    close();
    std::remove(part.c_str());
    throw CliError(path + ": cannot write: " + reason);
  }
  void close() {
    if (!gif) return;
    int error = 0;
    EGifCloseFile(gif, &error);
    gif = nullptr;
  }
};

GifWriter::GifWriter(const std::string& path, int width, int height)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.part = partName(path);
  s.width = width;
  s.height = height;
  s.pixels.resize(static_cast<std::size_t>(width) * height);
  int error = 0;
  errno = 0;
  s.gif = EGifOpenFileName(s.part.c_str(), false, &error);
  if (!s.gif) {
    const std::string reason = errno ? std::strerror(errno) : GifErrorString(error);
    throw CliError(path + ": cannot write: " + reason);
  }
  giveOrdinaryMode(s.part);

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

GifWriter::~GifWriter() {
  if (state_ && state_->gif) {
    state_->close();
    std::remove(state_->part.c_str());
  }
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
  errno = 0;
  const int closed = EGifCloseFile(s.gif, &error);
  s.gif = nullptr;
  if (closed == GIF_ERROR) {
    const std::string reason = errno ? std::strerror(errno) : GifErrorString(error);
    std::remove(s.part.c_str());
    throw CliError(s.path + ": cannot write: " + reason);
  }
  moveIntoPlace(s.part, s.path);
}

namespace {

// libpng reports errors through a function that must not return; it leaves the message here and
// jumps back to the setjmp in writePngStream.
struct PngError {
  char message[256] = {};
};

void pngErrorHandler(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

void pngWarningHandler(png_structp, png_const_charp) {}

// Only plain data lives in this frame, since libpng leaves it with longjmp on error.
bool writePngStream(std::FILE* file, const preview::Surface& surface, PngError& error) {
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
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width),
               static_cast<png_uint_32>(surface.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < surface.height; ++y)
    png_write_row(png, &surface.rgb[static_cast<std::size_t>(y) * surface.width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void writePng(const std::string& path, const preview::Surface& surface) {
  if (surface.width <= 0 || surface.height <= 0)
    throw CliError(path + ": cannot write an empty picture");
  const std::string part = partName(path);
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) throw CliError(path + ": cannot write: " + std::strerror(errno));
  PngError error;
  const bool written = writePngStream(file, surface, error);
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    const std::string reason = !written ? std::string(error.message) : std::strerror(errno);
    std::remove(part.c_str());
    throw CliError(path + ": cannot write: " + reason);
  }
  moveIntoPlace(part, path);
}

}  // namespace nelvik::cli
// PNG through libpng's simplified reader, GIF through giflib read record by record, so that
// only one frame of an animation is held at a time.
#include "render/picture.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "platform/input_file.h"

namespace nelvik::render {

namespace {

// A result that carries only the message; every other field keeps its default.
PictureResult failure(std::string why) {
  PictureResult r;
  r.error = std::move(why);
  return r;
}

// The size check that comes before any pixel is decoded.
std::string tooLarge(std::uint64_t width, std::uint64_t height) {
  // A zero side is reported first. Both sides hold at most 32 bits, so the 64-bit product cannot
  // wrap.
  if (width == 0 || height == 0)
    return "the picture has no pixels (" + platform::groupedNumber(width) + " x " +
           platform::groupedNumber(height) + ")";
  if (width * height <= kMaxPicturePixels) return {};
  return "the picture is " + platform::groupedNumber(width) + " x " +
         platform::groupedNumber(height) + " pixels; at most " +
         platform::groupedNumber(kMaxPicturePixels) + " pixels are decoded";
}

// Adds one converted canvas to the picture; false when a bound says to stop reading frames.
bool addFrame(LedPicture& picture, std::vector<ColumnWord> columns, int ticks, int tickSum) {
  // The picture's width follows the most recently added frame.
  picture.width = static_cast<int>(columns.size());
  picture.frames.push_back(PictureFrame{std::move(columns), ticks});
  // The frame that brings the tick sum up to the bound is still kept; only the reading stops.
  return tickSum < kMaxAnimationTicks;
}

PictureResult decodePng(std::span<const std::uint8_t> bytes, bool invert) {
  png_image image;
  // The simplified reader needs a zeroed structure with only the version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  auto broken = [&image] {
    // The message is copied before png_image_free releases the image.
    std::string why = image.message[0] ? image.message : "unreadable";
    png_image_free(&image);
    return failure("truncated or broken PNG (" + why + ")");
  };
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return broken();
  // The size is known from the header alone, so an oversized picture is refused before its pixel
  // buffer is allocated.
  if (std::string why = tooLarge(image.width, image.height); !why.empty()) {
    png_image_free(&image);
    return failure(why);
  }
  // With 8-bit RGBA and row stride 0, the buffer is width × height × 4 bytes, rows packed.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return broken();
  PictureResult r;
  r.ok = true;
  r.picture.sourceWidth = image.width;
  r.picture.sourceHeight = image.height;
  // A PNG is one frame of one tick; the bound check's answer is not needed.
  addFrame(
      r.picture,
      pictureColumns(rgba, static_cast<int>(image.width), static_cast<int>(image.height), invert),
      1, 1);
  // The picture counts as cut when its scaled width is more than the columns kept.
  r.picture.cut = scaledWidth(image.width, image.height) > r.picture.width;
  return r;
}

struct GifSource {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

// Clamping to the bytes left, with a negative request taken as 0, makes a truncated file a short
// read that giflib reports as an error, never a read past the span.
int readGifBytes(GifFileType* gif, GifByteType* into, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)),
                                              source->bytes.size() - source->position);
  std::memcpy(into, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

// The deleter closes the handle on every return of decodeGif, early ones included.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

std::string gifBroken(int error) {
  const char* why = GifErrorString(error);
  return std::string("truncated or broken GIF (") + (why ? why : "unreadable") + ")";
}

// One frame's pixels onto the canvas: its colours where it is not transparent, clipped to the
// canvas. Indexes past the colour table are left transparent.
void drawGifFrame(std::vector<std::uint8_t>& canvas, int canvasWidth, int canvasHeight,
                  const GifImageDesc& d, const ColorMapObject& map, int transparent,
                  const std::vector<GifPixelType>& pixels) {
  for (int y = 0; y < d.Height; ++y) {
    const int cy = d.Top + y;
    if (cy < 0 || cy >= canvasHeight) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int cx = d.Left + x;
      // Pixels of the frame are stored row by row at y × Width + x, whatever the canvas position.
      const int index = pixels[static_cast<std::size_t>(y) * d.Width + x];
      if (cx < 0 || cx >= canvasWidth || index == transparent || index >= map.ColorCount) continue;
      std::uint8_t* p = &canvas[(static_cast<std::size_t>(cy) * canvasWidth + cx) * 4];
      p[0] = map.Colors[index].Red;
      p[1] = map.Colors[index].Green;
      p[2] = map.Colors[index].Blue;
      // Alpha 255 marks a drawn pixel; pixels never drawn keep alpha 0.
      p[3] = 255;
    }
  }
}

void clearRect(std::vector<std::uint8_t>& canvas, int canvasWidth, int canvasHeight,
               const GifImageDesc& d) {
  // The frame's rectangle, clipped to the canvas, goes back to transparent zeros.
  for (int y = std::max(d.Top, 0); y < std::min(d.Top + d.Height, canvasHeight); ++y)
    for (int x = std::max(d.Left, 0); x < std::min(d.Left + d.Width, canvasWidth); ++x)
      std::memset(&canvas[(static_cast<std::size_t>(y) * canvasWidth + x) * 4], 0, 4);
}

// Reads the rows of the current image, interlaced or not, into `pixels`.
bool readGifRows(GifFileType* gif, std::vector<GifPixelType>& pixels) {
  const GifImageDesc& d = gif->Image;
  pixels.assign(static_cast<std::size_t>(d.Width) * d.Height, 0);
  // A frame of zero width or height has no rows to read.
  if (pixels.empty()) {
    // No pixels, but the image's code blocks must still be read past.
    int size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &size, &block) == GIF_ERROR) return false;
    while (block)
      if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    return true;
  }
  auto row = [&](int y) { return &pixels[static_cast<std::size_t>(y) * d.Width]; };
  if (!d.Interlace) {
    for (int y = 0; y < d.Height; ++y)
      if (DGifGetLine(gif, row(y), d.Width) == GIF_ERROR) return false;
    return true;
  }
  // The four interlace passes cover every row once: for height 5, pass 0 reads row 0, pass 1 row
  // 4, pass 2 row 2, pass 3 rows 1 and 3.
  constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
      if (DGifGetLine(gif, row(y), d.Width) == GIF_ERROR) return false;
  return true;
}

PictureResult decodeGif(std::span<const std::uint8_t> bytes, bool invert) {
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, readGifBytes, &error));
  if (!gif) return failure(gifBroken(error));
  const int width = gif->SWidth, height = gif->SHeight;
  // Negative screen sizes are taken as 0, so they are refused as a picture without pixels.
  if (std::string why = tooLarge(static_cast<std::uint64_t>(std::max(width, 0)),
                                 static_cast<std::uint64_t>(std::max(height, 0)));
      !why.empty())
    return failure(why);
  const std::uint64_t canvasPixels = static_cast<std::uint64_t>(width) * height;

  PictureResult r;
  LedPicture& picture = r.picture;
  picture.sourceWidth = static_cast<std::uint64_t>(width);
  picture.sourceHeight = static_cast<std::uint64_t>(height);
  // The canvas starts transparent (a GIF's background colour is not drawn: the board stays dark
  // around a frame that does not cover it).
  std::vector<std::uint8_t> canvas(canvasPixels * 4, 0), previous;
  std::vector<GifPixelType> pixels;
  // A graphics control block applies only to the next image; it is reset after each image is
  // drawn.
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  std::uint64_t converted = 0, columnsKept = 0;
  int ticks = 0;
  for (bool reading = true; reading;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return failure(gifBroken(gif->Error));
    switch (type) {
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
          return failure(gifBroken(gif->Error));
        // The first byte of a graphics control extension block is its data length, which must be
        // 4.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4)
          DGifExtensionToGCB(4, block + 1, &control);
        while (block)
          if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
            return failure(gifBroken(gif->Error));
        break;
      }
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return failure(gifBroken(gif->Error));
        const GifImageDesc d = gif->Image;
        // A frame's sides are raised to at least 1, so only an oversized frame is refused here,
        // never an empty one.
        if (std::string why = tooLarge(static_cast<std::uint64_t>(std::max(d.Width, 1)),
                                       static_cast<std::uint64_t>(std::max(d.Height, 1)));
            !why.empty())
          return failure("a frame of the GIF: " + why);
        // A frame's own colour table takes precedence over the screen's.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) return failure("truncated or broken GIF (a frame without a colour table)");
        if (!readGifRows(gif.get(), pixels)) return failure(gifBroken(gif->Error));
        // The snapshot is taken before drawing, so restoring gives the canvas exactly as it was
        // before this frame.
        if (control.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
        drawGifFrame(canvas, width, height, d, *map, control.TransparentColor, pixels);
        const int frameTicks = ticksOfDelay(control.DelayTime);
        ticks += frameTicks;
        // The whole composited canvas is converted, not only the frame's rectangle, so each stored
        // frame is a complete picture.
        std::vector<ColumnWord> columns = pictureColumns(canvas, width, height, invert);
        converted += canvasPixels;
        columnsKept += columns.size();
        if (!addFrame(picture, std::move(columns), frameTicks, ticks)) reading = false;
        // Disposal acts after the conversion, so it shapes only the next frame.
        if (control.DisposalMode == DISPOSE_BACKGROUND) clearRect(canvas, width, height, d);
        if (control.DisposalMode == DISPOSE_PREVIOUS) canvas.swap(previous);
        control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        // Past a bound the rest of the animation is not read: it could not be shown, or it
        // would cost more than a picture on a 96 x 12 board is worth.
        if (converted + canvasPixels > kMaxAnimationPixels ||
            columnsKept + picture.width > kMaxAnimationColumns)
          reading = false;
        if (!reading) {
          // One more record is read: the picture counts as cut unless the file ends right here.
          GifRecordType next = UNDEFINED_RECORD_TYPE;
          picture.cut =
              DGifGetRecordType(gif.get(), &next) == GIF_ERROR || next != TERMINATE_RECORD_TYPE;
        }
        break;
      }
      case TERMINATE_RECORD_TYPE:
        reading = false;
        break;
      // Other record types are passed over without reading.
      default:
        break;
    }
  }
  if (picture.frames.empty()) return failure("the GIF holds no picture");
  // A picture wider than the columns kept also counts as cut, even when every frame was read.
  if (scaledWidth(picture.sourceWidth, picture.sourceHeight) > picture.width) picture.cut = true;
  r.ok = true;
  return r;
}

}  // namespace

int ticksOfDelay(int centiseconds) {
  // One tick per 5 centiseconds, rounded to nearest: 12 centiseconds gives 2 ticks and 13 gives 3.
  // A zero or negative delay still lasts 1 tick.
  return std::max(1, (std::max(centiseconds, 0) + 2) / 5);
}

int scaledWidth(std::uint64_t width, std::uint64_t height) {
  if (height == 0) return 1;
  // The width scaled to 12 rows, rounded: 200 × 50 gives (2400 + 25) / 50 = 48 columns. The 64-bit
  // product cannot wrap for 32-bit sides.
  const std::uint64_t columns = (width * kBoardRows + height / 2) / height;
  return static_cast<int>(std::clamp<std::uint64_t>(columns, 1, kMaxPictureColumns));
}

int LedPicture::loopTicks() const {
  return std::accumulate(frames.begin(), frames.end(), 0,
                         [](int sum, const PictureFrame& f) { return sum + f.ticks; });
}

PictureResult decodePicture(std::span<const std::uint8_t> bytes, bool invert) {
  // The signatures are the 8-byte PNG header and the two 6-byte GIF version headers; anything else
  // is refused.
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto startsWith = [&](std::span<const std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (startsWith(kPng)) return decodePng(bytes, invert);
  static constexpr std::uint8_t kGif87[] = {'G', 'I', 'F', '8', '7', 'a'};
  static constexpr std::uint8_t kGif89[] = {'G', 'I', 'F', '8', '9', 'a'};
  if (startsWith(kGif87) || startsWith(kGif89)) return decodeGif(bytes, invert);
  return failure("not a PNG or GIF picture");
}

}  // namespace nelvik::render

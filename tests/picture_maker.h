// Small PNG and GIF files made in memory for the picture tests, drawn as rows of characters:
//   '#' white   '.' black   ' ' transparent white   'g' grey 129   'h' grey 128 (middle grey)
//   'r' pure red (luminance 76)   'y' yellow (luminance 226)
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace nelvik::testing {

using Drawing = std::vector<std::string>;  // rows top first, all of one width

struct Rgba {
  std::uint8_t r, g, b, a;
};

inline Rgba colourOf(char c) {
  switch (c) {
    case '#':
      return {255, 255, 255, 255};
    case ' ':
      return {255, 255, 255, 0};
    case 'g':
      return {129, 129, 129, 255};
    case 'h':
      return {128, 128, 128, 255};
    case 'r':
      return {255, 0, 0, 255};
    case 'y':
      return {255, 255, 0, 255};
    default:
      return {0, 0, 0, 255};
  }
}

inline std::vector<std::uint8_t> rgbaOf(const Drawing& d) {
  std::vector<std::uint8_t> out;
  for (const std::string& row : d)
    for (char c : row) {
      const Rgba p = colourOf(c);
      out.insert(out.end(), {p.r, p.g, p.b, p.a});
    }
  return out;
}

inline std::vector<std::uint8_t> pngOf(const Drawing& d) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(d.at(0).size());
  image.height = static_cast<png_uint_32>(d.size());
  image.format = PNG_FORMAT_RGBA;
  const std::vector<std::uint8_t> pixels = rgbaOf(d);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  bytes.resize(size);
  return bytes;
}

// The palette: the drawing characters in this order; ' ' (index 2) is the transparent one.
inline constexpr char kGifCharacters[] = ".# ghry.";

inline int gifIndex(char c) {
  for (int i = 0; i < 7; ++i)
    if (kGifCharacters[i] == c) return i;
  return 0;
}

inline int writeToVector(GifFileType* gif, const GifByteType* bytes, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + size);
  return size;
}

struct GifFrame {
  Drawing drawing;
  int delayCentiseconds = 10;
};

// A GIF89a of one or more full-canvas frames, each with its delay and the transparent index.
inline std::vector<std::uint8_t> gifOf(const std::vector<GifFrame>& frames) {
  std::vector<std::uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, writeToVector, &error);
  if (!gif) throw std::runtime_error("EGifOpen");
  ColorMapObject* map = GifMakeMapObject(8, nullptr);
  for (int i = 0; i < 8; ++i) {
    const Rgba p = colourOf(kGifCharacters[i]);
    map->Colors[i] = GifColorType{p.r, p.g, p.b};
  }
  EGifSetGifVersion(gif, true);
  const Drawing& first = frames.at(0).drawing;
  const int width = static_cast<int>(first.at(0).size()), height = static_cast<int>(first.size());
  if (EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_ERROR)
    throw std::runtime_error("screen");
  GifFreeMapObject(map);
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, f.delayCentiseconds, 2};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR)
      throw std::runtime_error("image");
    for (const std::string& row : f.drawing) {
      std::vector<GifPixelType> line;
      for (char c : row) line.push_back(static_cast<GifPixelType>(gifIndex(c)));
      EGifPutLine(gif, line.data(), width);
    }
  }
  EGifCloseFile(gif, &error);
  return bytes;
}

inline std::vector<std::uint8_t> gifOf(const Drawing& d) {
  return gifOf(std::vector<GifFrame>{{d, 10}});
}

// A drawing of `width` x `height` with the columns listed lit from top to bottom.
inline Drawing barsDrawing(int width, int height, std::vector<int> litColumns) {
  Drawing d(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
  for (std::string& row : d)
    for (int c : litColumns) row[static_cast<std::size_t>(c)] = '#';
  return d;
}

}  // namespace nelvik::testing

// The LED preview: the program's surface is copied into a DIB owned by the main window (freed
// with it), which WM_PAINT shows at the top-left of the client area. Above 96 dpi the dots are
// drawn larger, each pixel as a whole block, so they stay sharp.
#include <windows.h>

#include <optional>

#include "preview/led_surface.h"
#include "ui/win32/win32_private.h"

namespace nelvik::ui {

HBITMAP win32::topDownBitmap(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

void win32::copyRgb(const std::uint8_t* rgb, std::size_t pixels, void* bits) {
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels; ++i) {
    out[i * 4 + 0] = rgb[i * 3 + 2];
    out[i * 4 + 1] = rgb[i * 3 + 1];
    out[i * 4 + 2] = rgb[i * 3 + 0];
    out[i * 4 + 3] = 0;
  }
}

void win32::paintPreview(const toolkit::Native& main, HDC dc) {
  if (!main.preview) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, main.preview.get());
  BitBlt(dc, 0, 0, main.previewWidth, main.previewHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

void toolkit::showPreview(Native& main, const preview::Surface& surface) {
  Native* n = &main;
  if (!n->hwnd || surface.width <= 0 || surface.height <= 0) return;
  std::optional<preview::Surface> larger;
  if (win32::dpiScale() > 1) larger = preview::scaleSurface(surface, win32::dpiScale());
  const preview::Surface& shown = larger ? *larger : surface;
  if (!n->preview || n->previewWidth != shown.width || n->previewHeight != shown.height) {
    n->preview.reset(win32::topDownBitmap(shown.width, shown.height, &n->previewBits));
    if (!n->preview) return;
    n->previewWidth = shown.width;
    n->previewHeight = shown.height;
  }
  GdiFlush();
  win32::copyRgb(shown.rgb.data(), static_cast<std::size_t>(shown.width) * shown.height,
                 n->previewBits);
  RECT area{0, 0, shown.width, shown.height};
  InvalidateRect(n->hwnd, &area, FALSE);
  UpdateWindow(n->hwnd);
}

}  // namespace nelvik::ui

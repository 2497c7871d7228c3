#include "platform/linux/desktop/x11_screen.h"

#include <X11/Xutil.h>

#include <bit>
#include <memory>

namespace mvd::platform::linux_desktop {

namespace {

// The byte of a channel whose bits lie under `mask`, scaled to 0..255.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

base::Result<desktop::ScreenCapture> X11Screen::capture(const desktop::Rect& area) {
  if (area.width <= 0 || area.height <= 0) return base::fail("screenshot: the area is empty");
  x_.sync_failed();
  XImage* image = XGetImage(x_.display(), x_.root(), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (!image || x_.sync_failed()) {
    if (image) XDestroyImage(image);
    return base::fail("screenshot: the X server could not copy the area");
  }
  // XDestroyImage is a macro, so it is called through a function of our own.
  auto destroy = [](XImage* i) { XDestroyImage(i); };
  std::unique_ptr<XImage, decltype(destroy)> owned(image, destroy);
  desktop::ScreenCapture out;
  out.width = static_cast<std::uint32_t>(area.width);
  out.height = static_cast<std::uint32_t>(area.height);
  out.left = area.x;
  out.top = area.y;
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  const bool native_bgra = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                           image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  for (std::uint32_t row = 0; row < out.height; ++row) {
    auto* to = out.pixels.data() + std::size_t{row} * out.width * 4;
    if (native_bgra) {
      const auto* from = reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t{row} * image->bytes_per_line;
      for (std::uint32_t col = 0; col < out.width; ++col, from += 4, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 255;
      }
      continue;
    }
    for (std::uint32_t col = 0; col < out.width; ++col, to += 4) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(col), static_cast<int>(row));
      to[0] = channel(pixel, image->blue_mask);
      to[1] = channel(pixel, image->green_mask);
      to[2] = channel(pixel, image->red_mask);
      to[3] = 255;
    }
  }
  return out;
}

}  // namespace mvd::platform::linux_desktop

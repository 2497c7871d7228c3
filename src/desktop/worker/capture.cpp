/*
 * Turns a window into encoded screenshot pixels. capture_screen clips the window's rectangle to
 * the virtual screen and grabs that area. crop_capture cuts a screen-coordinate rectangle out of
 * such a capture. encode_image packs the result as base64 PNG or JPEG. Captures hold 4 bytes per
 * pixel in rows, and left and top give the screen position of the first pixel, which crop_capture
 * needs in order to map element bounds into the buffer.
 */
#include "desktop/worker/capture.h"

#include <algorithm>

#include "desktop/worker/image_encode.h"

namespace mvd::desktop::worker {

namespace {
// The intersection of two rectangles, or nothing when it is empty.
std::optional<pd::Rect> intersect(const pd::Rect& a, const pd::Rect& b) {
  // Left and top are 64-bit, so a right or bottom edge beyond 32 bits is compared correctly; e.g.
  // a=(0,0,100,100) and b=(50,-20,100,100) give left 50, top 0, right 100, bottom 80, so the
  // result is (50,0,50,80).
  const auto left = std::max<std::int64_t>(a.x, b.x), top = std::max<std::int64_t>(a.y, b.y);
  const auto right = std::min(pd::right_of(a), pd::right_of(b)), bottom = std::min(pd::bottom_of(a), pd::bottom_of(b));
  // Rectangles that only touch, with right equal to left, count as empty.
  if (right <= left || bottom <= top) return std::nullopt;
  return pd::Rect{pd::saturate(left), pd::saturate(top), pd::saturate(right - left), pd::saturate(bottom - top)};
}
}  // namespace

Outcome<pd::ScreenCapture> capture_screen(Worker& worker, const pd::WindowInfo& window) {
  // A window partly off screen still yields its visible part; only a window wholly off screen
  // fails.
  auto area = intersect(window.rect, worker.desktop.windows().virtual_screen());
  if (!area) return Failure::error("the window is outside the screen");
  auto captured = worker.desktop.screen().capture(*area);
  if (!captured) return Failure::error(captured.error().message);
  // Index 3 and every fourth byte after it is a pixel's alpha, set to 255 whatever the capture
  // held there.
  for (std::size_t i = 3; i < captured->pixels.size(); i += 4) captured->pixels[i] = 255;
  return std::move(*captured);
}

Outcome<pd::ScreenCapture> crop_capture(const pd::ScreenCapture& capture, const pd::Rect& rect) {
  const pd::Rect whole{capture.left, capture.top, static_cast<std::int32_t>(capture.width),
                       static_cast<std::int32_t>(capture.height)};
  // Clipping the element's screen rectangle to the capture's own area keeps every copied row
  // inside the source buffer.
  auto area = intersect(rect, whole);
  if (!area) return Failure::error("the element is outside the window");
  pd::ScreenCapture out;
  out.width = static_cast<std::uint32_t>(area->width);
  out.height = static_cast<std::uint32_t>(area->height);
  out.left = area->x;
  out.top = area->y;
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t row = 0; row < out.height; ++row) {
    // Rows down from the capture's top plus this row, times the source width, plus columns in from
    // its left, times 4 bytes; e.g. a capture at left 100, top 50, width 200 and a crop at x 110,
    // y 60 start row 0 at ((10+0)*200+10)*4 = 8040.
    const std::size_t from =
        ((std::size_t(area->y - capture.top) + row) * capture.width + std::size_t(area->x - capture.left)) * 4;
    std::copy_n(capture.pixels.begin() + from, std::size_t{out.width} * 4,
                out.pixels.begin() + std::size_t{row} * out.width * 4);
  }
  return out;
}

Outcome<Image> encode_image(const pd::ScreenCapture& capture, std::optional<std::uint8_t> jpeg_quality) {
  auto encoded = jpeg_quality ? encode_jpeg(capture, jpeg_quality_of(*jpeg_quality)) : encode_png(capture);
  if (!encoded) return Failure::error(encoded.error().message);
  return Image{base::base64_encode(*encoded), jpeg_quality ? "image/jpeg" : "image/png", capture.width,
               capture.height};
}

}  // namespace mvd::desktop::worker

#pragma once
// Copies of screen pixels.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/desktop/geometry.h"

namespace mvd::platform::desktop {

// Rows top to bottom without padding, each pixel blue, green, red, alpha (255).
struct ScreenCapture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // What the screen shows in `area`, which lies on the virtual screen: whatever is on
  // top there, other windows included. The error is complete ("screenshot: …").
  virtual base::Result<ScreenCapture> capture(const Rect& area) = 0;
};

}  // namespace mvd::platform::desktop

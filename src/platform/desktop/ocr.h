#pragma once
// Optical character recognition of a capture: lines of words with their rectangles in
// the pixels of the image given.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/desktop/capture.h"

namespace mvd::platform::desktop {

struct OcrWordBox {
  std::string text;
  float x = 0, y = 0, width = 0, height = 0;
};

struct OcrLine {
  std::string text;
  std::vector<OcrWordBox> words;
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // Whether a recognizer exists for the account's languages; the error says why not.
  virtual base::Result<void> ready() = 0;
  // The largest side the engine accepts.
  virtual base::Result<std::uint32_t> max_image_dimension() = 0;
  // `image` may be a shrunk copy of `source`, the capture it came from (whose position
  // and size some engines use to tell the scale).
  virtual base::Result<std::vector<OcrLine>> recognise(const ScreenCapture& image, const ScreenCapture& source) = 0;
};

}  // namespace mvd::platform::desktop

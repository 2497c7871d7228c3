#pragma once
// Optical character recognition of a capture: lines of words with their rectangles in
// the pixels of the image given.

#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "base/result.h"
#include "base/time.h"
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
  // and size some engines use to tell the scale). An engine that can stop part way
  // gives up at `until` and fails; one that cannot may finish after it.
  virtual base::Result<std::vector<OcrLine>> recognise(const ScreenCapture& image, const ScreenCapture& source,
                                                       std::optional<base::MonoTime> until) = 0;
};

}  // namespace mvd::platform::desktop

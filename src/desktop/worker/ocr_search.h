#pragma once
// Text on screen by OCR: the shortest run of words on one line that contains a phrase,
// and all the text of a capture. Recognition runs at full size first and, when that
// finds nothing, at a half and a quarter of the size. A search given a time (`until`)
// stops when it passes, tries no further size and answers kOcrTimedOut.

#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "base/time.h"
#include "desktop/worker/outcome.h"
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

inline constexpr std::string_view kOcrTimedOut = "OCR: timed out";

using Until = std::optional<base::MonoTime>;

struct OcrMatch {
  std::string text;
  pd::Rect bounds;
};

struct Recognition {
  std::vector<pd::OcrLine> lines;
  double factor = 1;  // image pixels to capture pixels
};

// The capture shrunk by area averaging to `width` × `height`.
pd::ScreenCapture shrink(const pd::ScreenCapture& capture, std::uint32_t width, std::uint32_t height);
Outcome<Recognition> ocr_engine(Worker& worker, const pd::ScreenCapture& capture, std::uint32_t divisor,
                                Until until = std::nullopt);
// The best match among recognised lines (already lower-cased needle).
std::optional<OcrMatch> best_match(const Recognition& recognition, const pd::ScreenCapture& capture,
                                   const std::string& needle);
Outcome<std::optional<OcrMatch>> find_by_ocr(Worker& worker, const pd::ScreenCapture& capture, const std::string& text,
                                             Until until = std::nullopt);
Outcome<std::string> read_text_ocr(Worker& worker, const pd::ScreenCapture& capture, Until until = std::nullopt);

}  // namespace mvd::desktop::worker

#pragma once
// Text on screen by OCR: the shortest run of words on one line that contains a phrase,
// and all the text of a capture. Recognition runs at full size first and, when that
// finds nothing, at a half and a quarter of the size.

#include <optional>
#include <string>
#include <vector>

#include "desktop/worker/outcome.h"
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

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
Outcome<Recognition> ocr_engine(Worker& worker, const pd::ScreenCapture& capture, std::uint32_t divisor);
// The best match among recognised lines (already lower-cased needle).
std::optional<OcrMatch> best_match(const Recognition& recognition, const pd::ScreenCapture& capture,
                                   const std::string& needle);
Outcome<std::optional<OcrMatch>> find_by_ocr(Worker& worker, const pd::ScreenCapture& capture, const std::string& text);
Outcome<std::string> read_text_ocr(Worker& worker, const pd::ScreenCapture& capture);

}  // namespace mvd::desktop::worker

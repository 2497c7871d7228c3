#include "desktop/worker/ocr_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/unicode.h"
#include "desktop/worker/roles.h"

namespace mvd::desktop::worker {

namespace {

constexpr std::uint32_t kDivisors[] = {1, 2, 4};

// Truncated toward zero after clamping to 32 bits; not-a-number gives 0.
std::int32_t sat(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(v);
}

bool passed(Until until) { return until && std::chrono::steady_clock::now() >= *until; }

// Whoever asked has stopped waiting by now (the time was theirs), so the answer only has
// to be honest: the search did not finish. Reporting "nothing found" instead would pass
// an unfinished look off as a finished one.
Failure timed_out() { return Failure::error(std::string(kOcrTimedOut)); }

std::uint32_t clamp_size(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0));
}

}  // namespace

pd::ScreenCapture shrink(const pd::ScreenCapture& c, std::uint32_t nw, std::uint32_t nh) {
  pd::ScreenCapture out;
  out.width = nw;
  out.height = nh;
  out.left = c.left;
  out.top = c.top;
  out.pixels.resize(std::size_t{nw} * nh * 4);
  for (std::uint32_t dy = 0; dy < nh; ++dy) {
    const auto sy0 = std::uint64_t{dy} * c.height / nh;
    const auto sy1 = std::min<std::uint64_t>(c.height, std::max(std::uint64_t{dy + 1} * c.height / nh, sy0 + 1));
    for (std::uint32_t dx = 0; dx < nw; ++dx) {
      const auto sx0 = std::uint64_t{dx} * c.width / nw;
      const auto sx1 = std::min<std::uint64_t>(c.width, std::max(std::uint64_t{dx + 1} * c.width / nw, sx0 + 1));
      std::uint64_t sum[4] = {};
      for (auto y = sy0; y < sy1; ++y)
        for (auto x = sx0; x < sx1; ++x)
          for (int k = 0; k < 4; ++k) sum[k] += c.pixels[(y * c.width + x) * 4 + k];
      const auto n = (sy1 - sy0) * (sx1 - sx0);
      for (int k = 0; k < 4; ++k)
        out.pixels[(std::size_t{dy} * nw + dx) * 4 + k] = static_cast<std::uint8_t>(sum[k] / n);
    }
  }
  return out;
}

Outcome<Recognition> ocr_engine(Worker& worker, const pd::ScreenCapture& capture, std::uint32_t divisor,
                                Until until) {
  auto& engine = worker.desktop.ocr();
  if (auto ready = engine.ready(); !ready)
    return Failure::error("OCR: no recognizer for the account's languages: " + ready.error().message);
  auto max = engine.max_image_dimension();
  if (!max) return Failure::error(max.error().message);
  const double m = *max;
  const double l = std::max(capture.width, capture.height);
  const double d = std::max<std::uint32_t>(divisor, 1);
  const double scale = m < l / d ? m / l : 1 / d;
  if (passed(until)) return timed_out();
  Recognition r;
  base::Result<std::vector<pd::OcrLine>> lines = std::vector<pd::OcrLine>{};
  if (scale >= 1) {
    lines = engine.recognise(capture, capture, until);
  } else {
    const auto nw = std::max(1u, clamp_size(capture.width * scale));
    const auto nh = std::max(1u, clamp_size(capture.height * scale));
    r.factor = static_cast<double>(capture.width) / nw;
    lines = engine.recognise(shrink(capture, nw, nh), capture, until);
  }
  if (!lines) return passed(until) ? timed_out() : Failure::error("OCR: " + lines.error().message);
  r.lines = std::move(*lines);
  return r;
}

std::optional<OcrMatch> best_match(const Recognition& r, const pd::ScreenCapture& capture, const std::string& needle) {
  std::optional<OcrMatch> best;
  std::size_t best_span = 0;
  for (const auto& line : r.lines) {
    std::vector<pd::Rect> boxes;
    for (const auto& w : line.words)
      boxes.push_back({pd::saturate(std::int64_t{capture.left} + sat(w.x * r.factor)),
                       pd::saturate(std::int64_t{capture.top} + sat(w.y * r.factor)),
                       sat(std::ceil(w.width * r.factor)), sat(std::ceil(w.height * r.factor))});
    for (std::size_t s = 0; s < line.words.size(); ++s) {
      std::string phrase;
      for (std::size_t e = s; e < line.words.size(); ++e) {
        if (e > s) phrase += ' ';
        phrase += line.words[e].text;
        if (base::to_lower(phrase).find(needle) == std::string::npos) continue;
        if (!best || e - s < best_span) {
          std::int64_t left = boxes[s].x, top = boxes[s].y, right = pd::right_of(boxes[s]),
                       bottom = pd::bottom_of(boxes[s]);
          for (std::size_t k = s; k <= e; ++k) {
            left = std::min<std::int64_t>(left, boxes[k].x);
            top = std::min<std::int64_t>(top, boxes[k].y);
            right = std::max(right, pd::right_of(boxes[k]));
            bottom = std::max(bottom, pd::bottom_of(boxes[k]));
          }
          best = OcrMatch{phrase, {pd::saturate(left), pd::saturate(top), pd::saturate(right - left),
                                   pd::saturate(bottom - top)}};
          best_span = e - s;
        }
        break;
      }
    }
  }
  return best;
}

Outcome<std::optional<OcrMatch>> find_by_ocr(Worker& worker, const pd::ScreenCapture& capture, const std::string& text,
                                             Until until) {
  const auto needle = base::to_lower(collapse_whitespace(text));
  if (needle.empty()) return Failure::error("an ocr selector needs text");
  for (auto divisor : kDivisors) {
    MVD_TRY_LET(recognition, ocr_engine(worker, capture, divisor, until));
    if (auto match = best_match(recognition, capture, needle)) return std::optional<OcrMatch>(std::move(*match));
  }
  return std::optional<OcrMatch>();
}

Outcome<std::string> read_text_ocr(Worker& worker, const pd::ScreenCapture& capture, Until until) {
  for (auto divisor : kDivisors) {
    MVD_TRY_LET(recognition, ocr_engine(worker, capture, divisor, until));
    if (recognition.lines.empty()) continue;
    std::string out;
    for (const auto& line : recognition.lines) out += (out.empty() ? "" : "\n") + line.text;
    return out;
  }
  return std::string();
}

}  // namespace mvd::desktop::worker

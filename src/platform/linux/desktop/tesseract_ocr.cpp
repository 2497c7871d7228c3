#include "platform/linux/desktop/tesseract_ocr.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>

namespace mvd::platform::linux_desktop {

namespace {

constexpr const char* kLanguage = "eng";
// Tesseract reads glyphs best when capitals are 20 to 40 pixels tall; screen text of 10
// to 14 pixels is therefore recognised at three times its size, and the word boxes are
// divided by three again. Images whose longer side is above kUpscaleBelow pixels are
// read as they are, which keeps a whole-screen capture within the time of one search.
constexpr int kUpscale = 3;
constexpr std::uint32_t kUpscaleBelow = 1400;
// Tesseract's own limit is 32767 pixels a side; the worker shrinks larger captures.
constexpr std::uint32_t kMaxDimension = 10000;

// Grey levels of the BGRA pixels, each repeated `scale` times in both directions.
std::vector<std::uint8_t> grey_scaled(const desktop::ScreenCapture& c, int scale) {
  const std::size_t w = c.width * static_cast<std::size_t>(scale), h = c.height * static_cast<std::size_t>(scale);
  std::vector<std::uint8_t> out(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t sy = y / scale;
    for (std::size_t x = 0; x < w; ++x) {
      const auto* p = &c.pixels[(sy * c.width + x / scale) * 4];
      out[y * w + x] = static_cast<std::uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
    }
  }
  return out;
}

// Tesseract parallelises recognition with OpenMP, whose idle threads spin while they
// wait for work: on a busy machine one recognition then takes many times as long as on
// one thread. Allowing no active parallel level makes every parallel region of the
// calling thread's tasks run on that thread alone. The library's environment variables
// (OMP_THREAD_LIMIT) are read when it loads, before the worker runs, so the run-time call
// is the only switch left; a Tesseract built without OpenMP has nothing to switch.
void recognise_on_this_thread() {
  using SetMaxActiveLevels = void (*)(int);
  static const auto set = reinterpret_cast<SetMaxActiveLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set) set(0);
}

}  // namespace

TesseractOcr::TesseractOcr() = default;
TesseractOcr::~TesseractOcr() {
  if (api_) api_->End();
}

base::Result<void> TesseractOcr::ready() {
  if (!initialised_) {
    initialised_ = true;
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    if (api_->Init(nullptr, kLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
      api_.reset();
      init_error_ = std::string("tesseract has no data for the language ") + kLanguage +
                    " (Debian's tesseract-ocr-eng installs it)";
    } else {
      // Screens hold scattered labels rather than a page of prose.
      api_->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
      // Tesseract asks for a resolution; screens are about 96 pixels an inch.
      api_->SetVariable("user_defined_dpi", "96");
    }
  }
  if (init_error_) return base::fail(*init_error_);
  return {};
}

base::Result<std::uint32_t> TesseractOcr::max_image_dimension() { return kMaxDimension; }

base::Result<std::vector<desktop::OcrLine>> TesseractOcr::recognise(const desktop::ScreenCapture& image,
                                                                   const desktop::ScreenCapture&,
                                                                   std::optional<base::MonoTime> until) {
  if (auto ok = ready(); !ok) return std::move(ok).error();
  if (image.width == 0 || image.height == 0) return std::vector<desktop::OcrLine>{};
  recognise_on_this_thread();
  const int scale = std::max(image.width, image.height) <= kUpscaleBelow ? kUpscale : 1;
  const auto grey = grey_scaled(image, scale);
  const int w = static_cast<int>(image.width) * scale, h = static_cast<int>(image.height) * scale;
  api_->SetImage(grey.data(), w, h, 1, w);
  // The monitor's end time is read on the steady clock, the clock of `until`.
  tesseract::ETEXT_DESC monitor;
  if (until) monitor.end_time = *until;
  if (api_->Recognize(until ? &monitor : nullptr) != 0) {
    api_->Clear();
    if (until && monitor.deadline_exceeded()) return base::fail("recognition timed out");
    return base::fail("tesseract could not read the image");
  }
  std::vector<desktop::OcrLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
  if (it) {
    desktop::OcrLine line;
    do {
      std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!word || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      std::string text(word.get());
      if (text.find_first_not_of(" \t\n") == std::string::npos) continue;
      const float s = static_cast<float>(scale);
      line.words.push_back({text, left / s, top / s, (right - left) / s, (bottom - top) / s});
      if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) {
        for (const auto& wd : line.words) line.text += (line.text.empty() ? "" : " ") + wd.text;
        lines.push_back(std::move(line));
        line = {};
      }
    } while (it->Next(tesseract::RIL_WORD));
    if (!line.words.empty()) {
      for (const auto& wd : line.words) line.text += (line.text.empty() ? "" : " ") + wd.text;
      lines.push_back(std::move(line));
    }
  }
  api_->Clear();
  return lines;
}

}  // namespace mvd::platform::linux_desktop

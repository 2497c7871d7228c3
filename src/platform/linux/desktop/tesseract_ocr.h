#pragma once
// Text recognition with Tesseract 5 and its English data.

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/ocr.h"

namespace tesseract {
class TessBaseAPI;
}

namespace mvd::platform::linux_desktop {

class TesseractOcr final : public desktop::OcrEngine {
 public:
  TesseractOcr();
  ~TesseractOcr() override;
  base::Result<void> ready() override;
  base::Result<std::uint32_t> max_image_dimension() override;
  // Tesseract checks `until` between words, so a recognition ends soon after it; the
  // layout analysis before the first word is not interrupted.
  base::Result<std::vector<desktop::OcrLine>> recognise(const desktop::ScreenCapture& image,
                                                        const desktop::ScreenCapture& source,
                                                        std::optional<base::MonoTime> until) override;

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  std::optional<std::string> init_error_;
  bool initialised_ = false;
};

}  // namespace mvd::platform::linux_desktop

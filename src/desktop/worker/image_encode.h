#pragma once
// PNG (8-bit truecolour) and JPEG files of a BGRA capture.

#include <cstdint>
#include <string>

#include "base/base64.h"
#include "base/result.h"
#include "platform/desktop/capture.h"

namespace mvd::desktop::worker {

// 0 gives 1; above 100 gives 100.
int jpeg_quality_of(std::uint8_t requested);
base::Result<std::string> encode_png(const platform::desktop::ScreenCapture& capture);
base::Result<std::string> encode_jpeg(const platform::desktop::ScreenCapture& capture, int quality);

}  // namespace mvd::desktop::worker

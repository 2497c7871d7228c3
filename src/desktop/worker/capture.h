#pragma once
// Copies of what the screen shows under a window, cut to an element's region, and
// encoded as PNG or JPEG for a screenshot answer.

#include <cstdint>
#include <optional>

#include "desktop/worker/outcome.h"
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

// The part of the window's own rectangle that lies on the virtual screen, as the screen
// shows it: another window that overlaps it appears in the capture, and so in evidence,
// since the window is not brought forward first.
Outcome<pd::ScreenCapture> capture_screen(Worker& worker, const pd::WindowInfo& window);
Outcome<pd::ScreenCapture> crop_capture(const pd::ScreenCapture& capture, const pd::Rect& rect);
// PNG without a quality; JPEG with one (0 counts as 1, above 100 as 100).
Outcome<Image> encode_image(const pd::ScreenCapture& capture, std::optional<std::uint8_t> jpeg_quality);

}  // namespace mvd::desktop::worker

#pragma once
// Acting on a found element: a click through its control patterns (toggle, invoke,
// select, expand) or else a real click on its centre; a fill through its value or else
// by focusing it and typing; and where it is on the screen.

#include <string>

#include "desktop/worker/outcome.h"
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

// "toggle", "invoke", "select", "expand" or "physical".
Outcome<std::string> click_element(Worker& worker, std::uint32_t id, std::uint32_t count);
// "value" or "keyboard"; an empty text clears the field.
Outcome<std::string> fill_element(Worker& worker, std::uint32_t id, const std::string& text);
Outcome<pd::Rect> element_bounds(Worker& worker, std::uint32_t id);
Outcome<pd::Point> element_click_point(Worker& worker, std::uint32_t id);

}  // namespace mvd::desktop::worker

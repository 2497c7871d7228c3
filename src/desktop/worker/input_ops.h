#pragma once
// Synthetic input: clicks at a screen point, a left-button drag, key combinations such
// as "ctrl+shift+s" and typed text, independent of the keyboard layout.

#include <string>
#include <string_view>
#include <vector>

#include "desktop/worker/outcome.h"
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

struct KeyStroke {
  std::uint16_t vk = 0;
  bool extended = false;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// A combination resolved to strokes (modifiers, an added Shift, the key), or a text to
// type when it is one printable character without modifiers.
struct KeyPlan {
  std::vector<KeyStroke> strokes;
  std::optional<std::string> text;
};
Outcome<KeyPlan> plan_keys(pd::Input& input, std::string_view combination);
// The events that type a text: one Unicode key down and up per UTF-16 unit; a line feed
// is the Enter key and a carriage return is dropped.
std::vector<pd::InputEvent> text_events(pd::Input& input, std::string_view text);
// The 20 cursor positions of a drag, the last on the target.
std::vector<pd::Point> drag_path(pd::Point from, pd::Point to);

Outcome<> send_inputs(Worker& worker, const std::vector<pd::InputEvent>& events);
Outcome<> click_point(Worker& worker, std::int32_t x, std::int32_t y, std::uint32_t count);
Outcome<> drag_points(Worker& worker, pd::Point from, pd::Point to);
Outcome<> press_keys(Worker& worker, std::string_view combination);
Outcome<> type_text(Worker& worker, std::string_view text);

}  // namespace mvd::desktop::worker

#pragma once
// Synthetic mouse and keyboard input. Virtual-key codes are the portable vocabulary;
// each backend maps them to its own key codes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace mvd::platform::desktop {

struct InputEvent {
  enum class Kind { mouse, keyboard };
  Kind kind = Kind::mouse;
  std::uint32_t mouse_flags = 0;  // left down 0x0002, left up 0x0004
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t key_flags = 0;  // extended 0x0001, key up 0x0002, unicode 0x0004
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kKeyExtended = 0x0001;
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyUnicode = 0x0004;

struct SendOutcome {
  std::size_t accepted = 0;
  std::string error_text;  // the system's text when not all were accepted
};

class Input {
 public:
  virtual ~Input() = default;
  virtual base::Result<void> set_cursor(std::int32_t x, std::int32_t y) = 0;
  virtual SendOutcome send(const std::vector<InputEvent>& events) = 0;
  virtual std::uint32_t double_click_time_ms() = 0;
  // The key for a character on the current layout: low byte the virtual key, 0x100
  // Shift, 0x200 Ctrl, 0x400 Alt; nothing when the layout has none.
  virtual std::optional<std::uint16_t> key_for_char(char16_t c) = 0;
  virtual std::uint16_t scan_code(std::uint16_t vk) = 0;
};

}  // namespace mvd::platform::desktop

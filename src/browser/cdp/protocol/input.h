#pragma once
// The Input domain: mouse and key events and typed text, as the page receives them from
// the user.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::input {

// Coordinates that are not finite are written as null.
struct DispatchMouseEvent {
  static constexpr std::string_view method = "Input.dispatchMouseEvent";
  std::string type;  // "mouseMoved", "mousePressed", "mouseReleased"
  double x = 0;
  double y = 0;
  std::string button;                      // "none" for a move, else "left"
  std::optional<std::uint32_t> click_count;  // not for a move
  static constexpr auto record() {
    using base::field;
    return base::record("DispatchMouseEvent", field("type", &DispatchMouseEvent::type),
                        field("x", &DispatchMouseEvent::x), field("y", &DispatchMouseEvent::y),
                        field("button", &DispatchMouseEvent::button),
                        field("clickCount", &DispatchMouseEvent::click_count));
  }
};

struct DispatchKeyEvent {
  static constexpr std::string_view method = "Input.dispatchKeyEvent";
  std::string type;  // "keyDown" (it types), "rawKeyDown", "keyUp"
  std::string key;
  std::string code;
  std::uint32_t windows_virtual_key_code = 0;
  std::uint32_t modifiers = 0;
  std::optional<std::string> text;
  std::optional<std::string> unmodified_text;
  static constexpr auto record() {
    using base::field;
    return base::record("DispatchKeyEvent", field("type", &DispatchKeyEvent::type),
                        field("key", &DispatchKeyEvent::key), field("code", &DispatchKeyEvent::code),
                        field("windowsVirtualKeyCode", &DispatchKeyEvent::windows_virtual_key_code),
                        field("modifiers", &DispatchKeyEvent::modifiers), field("text", &DispatchKeyEvent::text),
                        field("unmodifiedText", &DispatchKeyEvent::unmodified_text));
  }
};

struct InsertText {
  static constexpr std::string_view method = "Input.insertText";
  std::string text;
  static constexpr auto record() { return base::record("InsertText", base::field("text", &InsertText::text)); }
};

}  // namespace mvd::browser::cdp::input

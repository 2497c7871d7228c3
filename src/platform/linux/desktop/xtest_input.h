#pragma once
// Synthetic input through the XTest extension: pointer moves and button presses, keys by
// their keysyms, and characters the keyboard map lacks typed through a spare key code
// that is remapped for them.

#include <X11/Xlib.h>

#include <map>
#include <vector>

#include "platform/desktop/input.h"
#include "platform/linux/desktop/x11_connection.h"

namespace mvd::platform::linux_desktop {

class XTestInput final : public desktop::Input {
 public:
  explicit XTestInput(X11Connection& x);
  ~XTestInput() override;
  base::Result<void> set_cursor(std::int32_t x, std::int32_t y) override;
  desktop::SendOutcome send(const std::vector<desktop::InputEvent>& events) override;
  // X has no system-wide setting; GTK's default.
  std::uint32_t double_click_time_ms() override { return 400; }
  std::optional<std::uint16_t> key_for_char(char16_t c) override;
  std::uint16_t scan_code(std::uint16_t vk) override;

 private:
  struct Place {
    KeyCode code = 0;
    bool shifted = false;
  };
  void read_keyboard_map();
  std::optional<Place> place_of(KeySym keysym) const;
  // The key that types `c`, remapping the spare key code when the layout has none.
  std::optional<Place> key_for(char32_t c);
  bool key_event(const desktop::InputEvent& e, std::string& error);
  bool char_event(char32_t c, bool up, std::string& error);

  X11Connection& x_;
  bool has_xtest_ = false;
  int min_code_ = 0, max_code_ = 0, per_code_ = 0;
  std::vector<KeySym> map_;
  // Key codes without keysyms, borrowed in turn for characters the layout lacks; a code is
  // remapped only after all the others, so that an application still reading the events
  // of one character never sees its key mapped to the next.
  std::vector<KeyCode> spares_;
  std::size_t next_spare_ = 0;
  std::map<KeySym, KeyCode> borrowed_;
  // A high surrogate waits for its low half, which may come in the next batch.
  char16_t pending_high_ = 0;
  std::map<char32_t, Place> held_;
};

}  // namespace mvd::platform::linux_desktop

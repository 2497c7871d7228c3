#include "platform/linux/desktop/xtest_input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fmt/format.h>

#include <memory>

#include "platform/linux/desktop/key_map.h"

namespace mvd::platform::linux_desktop {

namespace {
bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

XTestInput::XTestInput(X11Connection& x) : x_(x) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  has_xtest_ = XTestQueryExtension(x_.display(), &event_base, &error_base, &major, &minor);
  read_keyboard_map();
  for (int code = max_code_; code >= min_code_ && per_code_ > 0; --code) {
    bool empty = true;
    for (int level = 0; level < per_code_; ++level)
      if (map_[std::size_t(code - min_code_) * per_code_ + level] != NoSymbol) empty = false;
    if (empty) spares_.push_back(static_cast<KeyCode>(code));
  }
}

XTestInput::~XTestInput() {
  if (borrowed_.empty() || per_code_ <= 0) return;
  std::vector<KeySym> none(static_cast<std::size_t>(per_code_), NoSymbol);
  for (const auto& [keysym, code] : borrowed_) XChangeKeyboardMapping(x_.display(), code, per_code_, none.data(), 1);
  XSync(x_.display(), False);
}

void XTestInput::read_keyboard_map() {
  XDisplayKeycodes(x_.display(), &min_code_, &max_code_);
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(x_.display(), static_cast<KeyCode>(min_code_), max_code_ - min_code_ + 1, &per);
  std::unique_ptr<KeySym, int (*)(void*)> owned(syms, XFree);
  per_code_ = syms ? per : 0;
  map_.assign(syms, syms + (syms ? std::size_t(max_code_ - min_code_ + 1) * per : 0));
}

std::optional<XTestInput::Place> XTestInput::place_of(KeySym keysym) const {
  // The first two levels of the first group: plain and with Shift.
  for (int level = 0; level < std::min(per_code_, 2); ++level)
    for (int code = min_code_; code <= max_code_; ++code)
      if (map_[std::size_t(code - min_code_) * per_code_ + level] == keysym)
        return Place{static_cast<KeyCode>(code), level == 1};
  return std::nullopt;
}

std::optional<XTestInput::Place> XTestInput::key_for(char32_t c) {
  const KeySym keysym = keysym_of_char(c);
  if (auto place = place_of(keysym)) return place;
  if (spares_.empty()) return std::nullopt;
  const KeyCode code = spares_[next_spare_];
  next_spare_ = (next_spare_ + 1) % spares_.size();
  std::erase_if(borrowed_, [&](const auto& entry) { return entry.second == code; });
  std::vector<KeySym> syms(static_cast<std::size_t>(per_code_), NoSymbol);
  syms[0] = keysym;
  if (per_code_ > 1) syms[1] = keysym;
  XChangeKeyboardMapping(x_.display(), code, per_code_, syms.data(), 1);
  XSync(x_.display(), False);
  std::copy(syms.begin(), syms.end(), map_.begin() + std::ptrdiff_t(code - min_code_) * per_code_);
  borrowed_[keysym] = code;
  return Place{code, false};
}

base::Result<void> XTestInput::set_cursor(std::int32_t x, std::int32_t y) {
  if (!has_xtest_) return base::fail("input: the X server has no XTest extension");
  XTestFakeMotionEvent(x_.display(), -1, x, y, CurrentTime);
  if (x_.sync_failed()) return base::fail(fmt::format("input: the pointer could not be moved to ({}, {})", x, y));
  return {};
}

bool XTestInput::key_event(const desktop::InputEvent& e, std::string& error) {
  const bool up = (e.key_flags & desktop::kKeyUp) != 0;
  const auto keysym = keysym_of_vk(e.vk);
  const KeyCode code = keysym ? XKeysymToKeycode(x_.display(), *keysym) : 0;
  if (code == 0) {
    error = fmt::format("no key on this keyboard for the virtual key 0x{:02X}", e.vk);
    return false;
  }
  XTestFakeKeyEvent(x_.display(), code, up ? False : True, CurrentTime);
  return true;
}

bool XTestInput::char_event(char32_t c, bool up, std::string& error) {
  const KeyCode shift = XKeysymToKeycode(x_.display(), XK_Shift_L);
  if (up) {
    auto it = held_.find(c);
    if (it == held_.end()) return true;
    XTestFakeKeyEvent(x_.display(), it->second.code, False, CurrentTime);
    if (it->second.shifted && shift) XTestFakeKeyEvent(x_.display(), shift, False, CurrentTime);
    held_.erase(it);
    return true;
  }
  auto place = key_for(c);
  if (!place) {
    error = fmt::format("no key and no spare key code for U+{:04X}", static_cast<std::uint32_t>(c));
    return false;
  }
  if (place->shifted && shift) XTestFakeKeyEvent(x_.display(), shift, True, CurrentTime);
  XTestFakeKeyEvent(x_.display(), place->code, True, CurrentTime);
  held_[c] = *place;
  return true;
}

desktop::SendOutcome XTestInput::send(const std::vector<desktop::InputEvent>& events) {
  desktop::SendOutcome out;
  if (!has_xtest_) {
    out.error_text = "the X server has no XTest extension";
    return out;
  }
  for (const auto& e : events) {
    std::string error;
    bool ok = true;
    if (e.kind == desktop::InputEvent::Kind::mouse) {
      if (e.mouse_flags & desktop::kMouseLeftDown) XTestFakeButtonEvent(x_.display(), 1, True, CurrentTime);
      if (e.mouse_flags & desktop::kMouseLeftUp) XTestFakeButtonEvent(x_.display(), 1, False, CurrentTime);
    } else if (e.key_flags & desktop::kKeyUnicode) {
      const auto u = static_cast<char16_t>(e.scan);
      const bool up = (e.key_flags & desktop::kKeyUp) != 0;
      if (is_high(u)) {
        if (!up) pending_high_ = u;
      } else if (is_low(u)) {
        if (pending_high_) {
          const char32_t c = 0x10000 + ((char32_t(pending_high_) - 0xD800) << 10) + (char32_t(u) - 0xDC00);
          ok = char_event(c, up, error);
          if (up) pending_high_ = 0;
        }
      } else {
        pending_high_ = 0;
        ok = char_event(u, up, error);
      }
    } else {
      ok = key_event(e, error);
    }
    if (!ok) {
      out.error_text = error;
      break;
    }
    ++out.accepted;
  }
  if (x_.sync_failed() && out.error_text.empty()) out.error_text = "the X server refused an input event";
  return out;
}

std::optional<std::uint16_t> XTestInput::key_for_char(char16_t c) {
  if (is_high(c) || is_low(c)) return std::nullopt;
  auto place = place_of(keysym_of_char(c));
  if (!place) return std::nullopt;
  const KeySym plain = map_[std::size_t(place->code - min_code_) * per_code_];
  auto vk = vk_of_keysym(static_cast<std::uint32_t>(plain));
  if (!vk) return std::nullopt;
  return static_cast<std::uint16_t>(*vk | (place->shifted ? 0x100 : 0));
}

std::uint16_t XTestInput::scan_code(std::uint16_t vk) {
  auto keysym = keysym_of_vk(vk);
  return keysym ? XKeysymToKeycode(x_.display(), *keysym) : 0;
}

}  // namespace mvd::platform::linux_desktop

#pragma once
// Owners of what libatspi and GLib hand out (object references, strings, errors), and the
// reads of an accessible that more than one reader of the accessibility bus makes.

#include <atspi/atspi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mvd::platform::linux_desktop {

template <class T>
using GPtr = std::unique_ptr<T, void (*)(void*)>;

// Takes over one reference of a GObject (null stays null).
template <class T>
GPtr<T> gobject(T* p) {
  return GPtr<T>(p, [](void* q) {
    if (q) g_object_unref(q);
  });
}

inline GPtr<char> gtext(char* p) { return GPtr<char>(p, g_free); }

// The error out-parameter of one GLib call at a time: `out()` clears what an earlier call left.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (error_) g_error_free(error_);
  }
  GError** out() {
    if (error_) g_clear_error(&error_);
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  // The message, or null when there is none.
  const char* message() const { return error_ ? error_->message : nullptr; }

 private:
  GError* error_ = nullptr;
};

// The element's states read once, one bit per AtspiStateType; null when none can be read.
// libatspi's own state set asks the application again on every look at it while the
// element's states are not in its cache, a round trip per state looked at.
std::optional<std::uint64_t> accessible_states(AtspiAccessible* a);
inline bool has_state(std::uint64_t states, AtspiStateType s) { return s < 64 && (states >> s & 1) != 0; }

// The toolkit's class of an element (its "class" attribute), where the toolkit names one.
std::optional<std::string> accessible_class(AtspiAccessible* a);

}  // namespace mvd::platform::linux_desktop

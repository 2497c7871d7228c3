#pragma once
// Owners of what libatspi and GLib hand out (object references, strings, errors, event
// listeners), and the reads of an accessible that more than one reader of the
// accessibility bus makes.

#include <atspi/atspi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

// Makes libatspi ask the application again at the next read of the element, its states
// included. States left in place but no longer marked as read would be asked for again at
// every look at anything of the element, also while libatspi handles an incoming message,
// where such a call waits for itself.
void forget_reads(AtspiAccessible* a);

// Hands the announcements that arrived since the last call to their listeners; the readers
// of the bus run no main loop of their own.
void take_announcements();

// One callback for a list of announcements, registered for all of them or for none. The
// list is a constant that outlives the listener.
class EventListener {
 public:
  EventListener(AtspiEventListenerCB callback, void* data, std::span<const char* const> types);
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;
  ~EventListener();
  // Whether every registration took.
  bool listening() const { return listener_ != nullptr; }

 private:
  void drop();

  AtspiEventListener* listener_ = nullptr;
  std::span<const char* const> types_;
};

}  // namespace mvd::platform::linux_desktop

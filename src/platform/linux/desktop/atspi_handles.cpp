/*
 * Reads an accessible's states and class once through libatspi, clears what libatspi has cached of
 * an element, pumps pending bus messages, and registers one listener for a fixed list of event
 * types.
 */
#include "platform/linux/desktop/atspi_handles.h"

namespace mvd::platform::linux_desktop {

std::optional<std::uint64_t> accessible_states(AtspiAccessible* a) {
  auto set = gobject(atspi_accessible_get_state_set(a));
  if (!set) return std::nullopt;
  std::uint64_t bits = 0;
  if (GArray* list = atspi_state_set_get_states(set.get())) {
    for (guint i = 0; i < list->len; ++i) {
      const auto state = g_array_index(list, AtspiStateType, i);
      // States numbered 64 or more have no bit and are dropped.
      if (state < 64) bits |= std::uint64_t{1} << state;
    }
    g_array_free(list, TRUE);
  }
  return bits;
}

std::optional<std::string> accessible_class(AtspiAccessible* a) {
  GErrorHolder error;
  GHashTable* attributes = atspi_accessible_get_attributes(a, error.out());
  if (error || !attributes) return std::nullopt;
  std::optional<std::string> out;
  // An empty class counts as none.
  if (const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, "class")); value && *value)
    out = value;
  g_hash_table_unref(attributes);
  return out;
}

void forget_reads(AtspiAccessible* a) {
  a->cached_properties = ATSPI_CACHE_NONE;
  if (a->states) {
    g_object_unref(a->states);
    a->states = nullptr;
  }
}

void take_announcements() {
  // Runs non-blocking iterations of the default context until none has work left.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

EventListener::EventListener(AtspiEventListenerCB callback, void* data, std::span<const char* const> types)
    : listener_(atspi_event_listener_new(callback, data, nullptr)), types_(types) {
  bool all = listener_ != nullptr;
  for (const char* type : types_) all = all && atspi_event_listener_register(listener_, type, nullptr);
  // If the listener could not be made or any type failed to register, drop deregisters every type
  // and releases the listener, leaving listening false.
  if (!all) drop();
}

EventListener::~EventListener() { drop(); }

void EventListener::drop() {
  if (!listener_) return;
  for (const char* type : types_) atspi_event_listener_deregister(listener_, type, nullptr);
  g_object_unref(listener_);
  listener_ = nullptr;
}

}  // namespace mvd::platform::linux_desktop

/*
 * Stores entries under ids from a counter that skips 0 when it wraps; a reused id still present is
 * overwritten.
 */
#include "desktop/worker/element_registry.h"

namespace mvd::desktop::worker {

std::uint32_t ElementRegistry::add(RegistryEntry entry) {
  // Reaching the limit drops every entry, so all earlier ids become unknown.
  if (entries_.size() >= kRegistryLimit) entries_.clear();
  const auto id = next_;
  next_ = id + 1 == 0 ? 1 : id + 1;
  entries_.insert_or_assign(id, std::move(entry));
  return id;
}

const RegistryEntry* ElementRegistry::find(std::uint32_t id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace mvd::desktop::worker

/*
 * Fillers write straight to the RegistryStore and reads pass through to it; only write_string and
 * delete_value also append a Change, so the change log holds just what the code under test did, in
 * order. fail_subkeys and fail_writes inject failures into subkeys and into both writes.
 */
#include "platform/fake/registry.h"

#include "base/unicode.h"

namespace mvd::platform::fake {

void FakeRegistry::set_string(std::string_view key, std::string_view value, std::string_view text) {
  store_.set(key, value, std::string(text));
}

void FakeRegistry::set_number(std::string_view key, std::string_view value, long long number) {
  store_.set(key, value, number);
}

void FakeRegistry::create_key(std::string_view key) { store_.create_key(key); }

void FakeRegistry::fail_subkeys(std::string key, std::string message) {
  unreadable_.emplace_back(std::move(key), std::move(message));
}

void FakeRegistry::fail_writes(std::string message) { write_failure_ = std::move(message); }

base::Result<std::vector<std::string>> FakeRegistry::subkeys(std::string_view key, RegistryView view) const {
  // Both sides go through registry_view_path and ascii_lower, the registered key in the native
  // view, so a match ignores ASCII case; the first matching entry gives the message.
  const auto path = base::ascii_lower(registry_view_path(key, view));
  for (const auto& [unreadable, message] : unreadable_) {
    if (base::ascii_lower(registry_view_path(unreadable, RegistryView::native)) == path) return base::fail(message);
  }
  return store_.subkeys(key, view);
}

std::optional<std::string> FakeRegistry::read_string(std::string_view key, std::string_view value,
                                                     RegistryView view) const {
  return store_.read_string(key, value, view);
}

std::optional<std::uint32_t> FakeRegistry::read_number(std::string_view key, std::string_view value,
                                                      RegistryView view) const {
  return store_.read_number(key, value, view);
}

base::Result<void> FakeRegistry::write_string(std::string_view key, std::string_view value, std::string_view text) {
  // This is checked before the store is touched, so a failed write changes nothing and records no
  // Change.
  if (write_failure_) return base::fail(*write_failure_);
  store_.set(key, value, std::string(text));
  changes_.push_back(Change{std::string(key), std::string(value), std::string(text)});
  return base::ok();
}

base::Result<void> FakeRegistry::delete_value(std::string_view key, std::string_view value) {
  if (write_failure_) return base::fail(*write_failure_);
  store_.erase(key, value);
  // A nullopt text marks a deletion in the log.
  changes_.push_back(Change{std::string(key), std::string(value), std::nullopt});
  return base::ok();
}

}  // namespace mvd::platform::fake

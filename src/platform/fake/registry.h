#pragma once
// A registry held in memory for tests: filled by the test, and recording every write and
// deletion in order so that a test can say exactly what a command changed.

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_store.h"

namespace mvd::platform::fake {

class FakeRegistry final : public Registry {
 public:
  struct Change {
    std::string key;
    std::string value;
    std::optional<std::string> text;  // nullopt: the value was deleted
    friend bool operator==(const Change&, const Change&) = default;
  };

  // Filling, not recorded. Keys are native paths ("SOFTWARE\\WOW6432Node\\…" for what
  // 32-bit programs see).
  void set_string(std::string_view key, std::string_view value, std::string_view text);
  void set_number(std::string_view key, std::string_view value, long long number);
  void create_key(std::string_view key);

  // Makes reads of subkeys of `key` fail with `message` (an unreadable key).
  void fail_subkeys(std::string key, std::string message);
  // Makes every later write or deletion fail with `message`, changing nothing.
  void fail_writes(std::string message);

  const std::vector<Change>& changes() const { return changes_; }

  base::Result<std::vector<std::string>> subkeys(std::string_view key, RegistryView view) const override;
  std::optional<std::string> read_string(std::string_view key, std::string_view value,
                                         RegistryView view) const override;
  std::optional<std::uint32_t> read_number(std::string_view key, std::string_view value,
                                           RegistryView view) const override;
  base::Result<void> write_string(std::string_view key, std::string_view value, std::string_view text) override;
  base::Result<void> delete_value(std::string_view key, std::string_view value) override;

 private:
  RegistryStore store_;
  std::vector<Change> changes_;
  std::vector<std::pair<std::string, std::string>> unreadable_;
  std::optional<std::string> write_failure_;
};

}  // namespace mvd::platform::fake

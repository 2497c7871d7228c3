#pragma once
// The keys and values of a registry held in memory, as both the file-backed stand-in and
// the test fake keep them. Key paths are compared without regard to ASCII letter case, as
// the registry does; names keep the case they were first written with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/registry.h"

namespace mvd::platform {

class RegistryStore {
 public:
  // A value is text or a number (a DWORD); read_string sees only text, read_number only
  // numbers that fit 32 bits.
  using Value = std::variant<std::string, long long>;

  // Subkeys in the order their first key below `key` was stored. Error: the system's
  // message for a missing key.
  base::Result<std::vector<std::string>> subkeys(std::string_view key, RegistryView view) const;
  std::optional<std::string> read_string(std::string_view key, std::string_view value, RegistryView view) const;
  std::optional<std::uint32_t> read_number(std::string_view key, std::string_view value, RegistryView view) const;

  // Writes below the native view; a wow64_32 key is reached by its full native path.
  void set(std::string_view key, std::string_view value, Value data);
  // False when there was no such value.
  bool erase(std::string_view key, std::string_view value);
  // Creates an empty key (with its parents implied).
  void create_key(std::string_view key);

  // {"keys": [{"path": "...", "values": {"name": "text" or number}}]} in stored order.
  base::Json to_json() const;
  // Error: "registry file: {what is wrong}".
  static base::Result<RegistryStore> from_json(const base::Json& json);

 private:
  struct Key {
    std::string path;
    std::vector<std::pair<std::string, Value>> values;
  };
  const Key* find(std::string_view path) const;
  const Value* find_value(std::string_view key, std::string_view value, RegistryView view) const;
  Key& find_or_add(std::string_view path);

  std::vector<Key> keys_;
};

// The native path that a key read through `view` stands for: 32-bit programs see
// "SOFTWARE\WOW6432Node\…" in place of "SOFTWARE\…"; every other key is shared.
std::string registry_view_path(std::string_view key, RegistryView view);

}  // namespace mvd::platform

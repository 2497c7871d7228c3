#pragma once
// src/platform/registry.h — the machine's registry of settings (on Linux a stand-in file).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "base/result.h"
namespace mvd::platform {
// Which view of the machine-wide keys a read goes through (the 64-bit one, or the one 32-bit programs see).
enum class RegistryView { native, wow64_32 };
class Registry {
 public:
  virtual ~Registry() = default;
  // Names of the subkeys directly below `key` (a machine-wide path such as
  // "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), in stored order.
  // Error when the key does not exist or cannot be read.
  virtual base::Result<std::vector<std::string>> subkeys(std::string_view key, RegistryView view) const = 0;
  // A value of `key` read as text (string or expandable string values); nullopt when the key or
  // value is absent or the value is not text.
  virtual std::optional<std::string> read_string(std::string_view key, std::string_view value, RegistryView view) const = 0;
  // A value of `key` read as a 32-bit number (DWORD); nullopt when the key or value is
  // absent or the value is not such a number.
  virtual std::optional<std::uint32_t> read_number(std::string_view key, std::string_view value,
                                                   RegistryView view) const = 0;
  // Writes a string value, creating the key when needed. Error: the system's message.
  virtual base::Result<void> write_string(std::string_view key, std::string_view value, std::string_view text) = 0;
  // Deletes a value; deleting an absent value succeeds.
  virtual base::Result<void> delete_value(std::string_view key, std::string_view value) = 0;
};
// The machine's registry.
std::unique_ptr<Registry> machine_registry();
}  // namespace mvd::platform

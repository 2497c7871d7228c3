#pragma once
// The installed programs that map to usage products, read afresh from the machine-wide
// uninstall key in both registry views on every collection.

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "usage/matchers.h"
#include "usage/metrics_text.h"

namespace mvd::usage {

inline constexpr std::string_view kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Longer texts do not fit the value buffer of the system call and count as unreadable.
inline constexpr std::size_t kRegistryTextUnits = 1023;

// A text value of `key`\`subkey`, trimmed; empty when it is absent, not text or too long.
std::string read_registry_string(const platform::Registry& registry, platform::RegistryView view,
                                 std::string_view key, std::string_view subkey, std::string_view value);

// Ordered by product, then version (byte order), each pair once. Problems only shorten the
// list.
std::vector<InstalledProduct> installed_products(const platform::Registry& registry, const ProductMatchers& matchers);

}  // namespace mvd::usage

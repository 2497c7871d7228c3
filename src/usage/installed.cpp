#include "usage/installed.h"

#include <set>

#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::usage {

std::string read_registry_string(const platform::Registry& registry, platform::RegistryView view,
                                 std::string_view key, std::string_view subkey, std::string_view value) {
  std::string path(key);
  path.append("\\").append(subkey);
  auto text = registry.read_string(path, value, view);
  if (!text) return {};
  if (base::utf8_to_utf16(*text).size() > kRegistryTextUnits) return {};
  return std::string(base::trim_white_space(*text));
}

std::vector<InstalledProduct> installed_products(const platform::Registry& registry, const ProductMatchers& matchers) {
  std::set<InstalledProduct> found;
  for (const auto view : {platform::RegistryView::native, platform::RegistryView::wow64_32}) {
    auto subkeys = registry.subkeys(kUninstallKey, view);
    if (!subkeys) continue;
    for (const auto& subkey : *subkeys) {
      const auto display = read_registry_string(registry, view, kUninstallKey, subkey, "DisplayName");
      if (display.empty()) continue;
      // Parts of the system list themselves but are not programs a user installed.
      if (registry.read_number(std::string(kUninstallKey) + "\\" + subkey, "SystemComponent", view) == 1u) continue;
      // Updates and components of another program name their parent; they are not programs.
      if (!read_registry_string(registry, view, kUninstallKey, subkey, "ParentKeyName").empty()) continue;
      AppIdentity identity;
      identity.display = base::ascii_lower(display);
      auto product = match_product(matchers, identity);
      if (!product) continue;
      found.insert({std::move(*product), read_registry_string(registry, view, kUninstallKey, subkey, "DisplayVersion")});
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace mvd::usage

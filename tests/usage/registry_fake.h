#pragma once
// A registry held in memory for the tests: keys by view, string values only.

#include <map>
#include <string>

#include "platform/registry.h"

namespace mvd::usage::testing {

class MemoryRegistry final : public platform::Registry {
 public:
  // Adds a subkey of `key` with text values (insertion order is the stored order).
  void add(platform::RegistryView view, const std::string& key, const std::string& subkey,
           std::map<std::string, std::string> values) {
    order_[{view, key}].push_back(subkey);
    values_[{view, key + "\\" + subkey}] = std::move(values);
  }

  base::Result<std::vector<std::string>> subkeys(std::string_view key, platform::RegistryView view) const override {
    auto found = order_.find({view, std::string(key)});
    if (found == order_.end()) return base::fail("The system cannot find the file specified. (os error 2)");
    return found->second;
  }
  std::optional<std::string> read_string(std::string_view key, std::string_view value,
                                         platform::RegistryView view) const override {
    auto found = values_.find({view, std::string(key)});
    if (found == values_.end()) return std::nullopt;
    auto item = found->second.find(std::string(value));
    if (item == found->second.end()) return std::nullopt;
    return item->second;
  }
  base::Result<void> write_string(std::string_view, std::string_view, std::string_view) override {
    return base::fail("read-only");
  }
  base::Result<void> delete_value(std::string_view, std::string_view) override { return base::fail("read-only"); }

 private:
  std::map<std::pair<platform::RegistryView, std::string>, std::vector<std::string>> order_;
  std::map<std::pair<platform::RegistryView, std::string>, std::map<std::string, std::string>> values_;
};

}  // namespace mvd::usage::testing

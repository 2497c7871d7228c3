#pragma once
// A registry held in memory for the tests: keys by view, text and number values.

#include <map>
#include <string>
#include <variant>

#include "platform/registry.h"

namespace mvd::usage::testing {

class MemoryRegistry final : public platform::Registry {
 public:
  using Value = std::variant<std::string, std::uint32_t>;

  // Adds a subkey of `key` with its values (insertion order is the stored order).
  void add(platform::RegistryView view, const std::string& key, const std::string& subkey,
           std::map<std::string, Value> values) {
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
    return read<std::string>(key, value, view);
  }
  std::optional<std::uint32_t> read_number(std::string_view key, std::string_view value,
                                           platform::RegistryView view) const override {
    return read<std::uint32_t>(key, value, view);
  }
  base::Result<void> write_string(std::string_view, std::string_view, std::string_view) override {
    return base::fail("read-only");
  }
  base::Result<void> delete_value(std::string_view, std::string_view) override { return base::fail("read-only"); }

 private:
  template <class T>
  std::optional<T> read(std::string_view key, std::string_view value, platform::RegistryView view) const {
    auto found = values_.find({view, std::string(key)});
    if (found == values_.end()) return std::nullopt;
    auto item = found->second.find(std::string(value));
    if (item == found->second.end() || !std::holds_alternative<T>(item->second)) return std::nullopt;
    return std::get<T>(item->second);
  }

  std::map<std::pair<platform::RegistryView, std::string>, std::vector<std::string>> order_;
  std::map<std::pair<platform::RegistryView, std::string>, std::map<std::string, Value>> values_;
};

}  // namespace mvd::usage::testing

#include "platform/registry_store.h"

#include <cerrno>
#include <limits>

#include "base/os_error.h"
#include "base/unicode.h"

namespace mvd::platform {

namespace {

constexpr std::string_view kSoftware = "software";
constexpr std::string_view kWow64Node = "WOW6432Node";

std::string_view trim_separators(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && base::ascii_lower(a) == base::ascii_lower(b);
}

// The part of `path` below `parent` ("" when they are the same key), or nullopt when
// `path` is not `parent` or below it.
std::optional<std::string_view> below(std::string_view path, std::string_view parent) {
  if (parent.empty()) return path;
  if (path.size() < parent.size() || !same_name(path.substr(0, parent.size()), parent)) return std::nullopt;
  if (path.size() == parent.size()) return std::string_view();
  if (path[parent.size()] != '\\') return std::nullopt;
  return path.substr(parent.size() + 1);
}

}  // namespace

std::string registry_view_path(std::string_view key, RegistryView view) {
  key = trim_separators(key);
  if (view == RegistryView::native) return std::string(key);
  auto rest = below(key, kSoftware);
  if (!rest) return std::string(key);
  std::string path(key.substr(0, kSoftware.size()));
  path += '\\';
  path += kWow64Node;
  if (!rest->empty()) {
    path += '\\';
    path += *rest;
  }
  return path;
}

const RegistryStore::Key* RegistryStore::find(std::string_view path) const {
  for (const auto& key : keys_) {
    if (same_name(key.path, path)) return &key;
  }
  return nullptr;
}

RegistryStore::Key& RegistryStore::find_or_add(std::string_view path) {
  path = trim_separators(path);
  for (auto& key : keys_) {
    if (same_name(key.path, path)) return key;
  }
  keys_.push_back(Key{std::string(path), {}});
  return keys_.back();
}

base::Result<std::vector<std::string>> RegistryStore::subkeys(std::string_view key, RegistryView view) const {
  const auto path = registry_view_path(key, view);
  bool exists = path.empty();
  std::vector<std::string> names;
  for (const auto& stored : keys_) {
    auto rest = below(stored.path, path);
    if (!rest) continue;
    exists = true;
    if (rest->empty()) continue;
    const auto name = rest->substr(0, rest->find('\\'));
    bool seen = false;
    for (const auto& n : names) seen = seen || same_name(n, name);
    if (!seen) names.emplace_back(name);
  }
  if (!exists) return base::fail(base::os_error_text(ENOENT));
  return names;
}

const RegistryStore::Value* RegistryStore::find_value(std::string_view key, std::string_view value,
                                                      RegistryView view) const {
  const Key* found = find(registry_view_path(key, view));
  if (found == nullptr) return nullptr;
  for (const auto& [name, data] : found->values) {
    if (same_name(name, value)) return &data;
  }
  return nullptr;
}

std::optional<std::string> RegistryStore::read_string(std::string_view key, std::string_view value,
                                                      RegistryView view) const {
  const auto* data = find_value(key, value, view);
  const auto* text = data ? std::get_if<std::string>(data) : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<std::uint32_t> RegistryStore::read_number(std::string_view key, std::string_view value,
                                                        RegistryView view) const {
  const auto* data = find_value(key, value, view);
  const auto* number = data ? std::get_if<long long>(data) : nullptr;
  // A number beyond 32 bits stands for a wider value, which a DWORD read does not see.
  if (number == nullptr || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

void RegistryStore::set(std::string_view key, std::string_view value, Value data) {
  auto& stored = find_or_add(key);
  for (auto& [name, old] : stored.values) {
    if (same_name(name, value)) {
      old = std::move(data);
      return;
    }
  }
  stored.values.emplace_back(std::string(value), std::move(data));
}

bool RegistryStore::erase(std::string_view key, std::string_view value) {
  key = trim_separators(key);
  for (auto& stored : keys_) {
    if (!same_name(stored.path, key)) continue;
    return std::erase_if(stored.values, [&](const auto& entry) { return same_name(entry.first, value); }) > 0;
  }
  return false;
}

void RegistryStore::create_key(std::string_view key) { find_or_add(key); }

base::Json RegistryStore::to_json() const {
  auto keys = base::Json::array();
  for (const auto& key : keys_) {
    auto values = base::Json::object();
    for (const auto& [name, data] : key.values) {
      if (const auto* text = std::get_if<std::string>(&data)) values[name] = *text;
      else values[name] = std::get<long long>(data);
    }
    keys.push_back(base::Json{{"path", key.path}, {"values", std::move(values)}});
  }
  return base::Json{{"keys", std::move(keys)}};
}

base::Result<RegistryStore> RegistryStore::from_json(const base::Json& json) {
  auto bad = [](std::string_view what) { return base::fail("registry file: " + std::string(what)); };
  if (!json.is_object() || !json.contains("keys") || !json["keys"].is_array()) return bad("no list of keys");
  RegistryStore store;
  for (const auto& key : json["keys"]) {
    if (!key.is_object() || !key.contains("path") || !key["path"].is_string()) return bad("a key without a path");
    auto& stored = store.find_or_add(key["path"].get<std::string>());
    if (!key.contains("values")) continue;
    if (!key["values"].is_object()) return bad("values of " + stored.path + " are not a table");
    for (const auto& [name, data] : key["values"].items()) {
      if (data.is_string()) stored.values.emplace_back(name, data.get<std::string>());
      else if (data.is_number_integer()) stored.values.emplace_back(name, data.get<long long>());
      else return bad("value " + name + " of " + stored.path + " is neither text nor a number");
    }
  }
  return store;
}

}  // namespace mvd::platform

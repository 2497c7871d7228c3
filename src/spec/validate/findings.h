#pragma once
// How the checks report: every finding names the spec file, and most a document path.
// The checks read the written form of the decoded object (the JSON value its records
// write), where an absent optional field is an absent key and tables are in byte order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace mvd::spec {

// One finding of a check: the loader turns each into a diagnostic of the spec file.
struct Finding {
  std::string code;
  std::string message;
  std::optional<std::string> location;

  friend bool operator==(const Finding&, const Finding&) = default;
};

class Findings {
 public:
  explicit Findings(std::vector<Finding>& list) : list_(list) {}

  // Appends in the order the checks run; nothing is ever removed or merged.
  void add(std::string_view code, std::string message, std::optional<std::string> location) {
    list_.push_back(Finding{std::string(code), std::move(message), std::move(location)});
  }

 private:
  std::vector<Finding>& list_;
};

// The member `key` of a table, or null when it is absent or the value is no table.
const base::Json* member(const base::Json& table, std::string_view key);
// The text of a member; nothing when it is absent or not a text.
std::optional<std::string_view> text_member(const base::Json& table, std::string_view key);
// A non-negative integer member (signed or unsigned in the JSON value); nothing otherwise.
std::optional<std::uint64_t> count_member(const base::Json& table, std::string_view key);
// The text of a member, the empty text when absent.
std::string_view text_or_empty(const base::Json& table, std::string_view key);
// The elements of an array member; an empty array when absent.
const base::Json& array_member(const base::Json& table, std::string_view key);
// The entries of a table member; an empty table when absent.
const base::Json& table_member(const base::Json& table, std::string_view key);

}  // namespace mvd::spec

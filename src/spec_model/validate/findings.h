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
#include "spec_model/diagnostic.h"

namespace mvd::spec {

class Findings {
 public:
  Findings(std::string_view file, std::vector<Diagnostic>& list) : file_(file), list_(list) {}

  void add(std::string_view code, std::string message, std::optional<std::string> location) {
    auto diagnostic =
        Diagnostic::in_file_formatted(std::string(code), std::move(message), std::string(file_));
    if (location) diagnostic = std::move(diagnostic).at(std::move(*location));
    push_diagnostic(list_, std::move(diagnostic));
  }

 private:
  std::string_view file_;
  std::vector<Diagnostic>& list_;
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

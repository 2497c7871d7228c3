#pragma once
// Reading a spec text into a JSON value within the limits every spec file keeps to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "spec_model/toml/layout.h"

namespace mvd::spec {

inline constexpr std::size_t kMaxSpecTextBytes = 1048576;
inline constexpr int kMaxSpecDepth = 32;
inline constexpr std::size_t kMaxSpecStringBytes = 262144;
inline constexpr std::size_t kMaxSpecKeys = 10000;

struct ReadError {
  std::string message;
  std::optional<std::uint32_t> line;
};

// The document as a JSON value, or why it cannot be one (with the line when known).
std::variant<base::Json, ReadError> read_spec_toml(std::string_view text);

// The same, with the layout of the text (views into `text`), which the strictness test
// reads anyway and the comments are collected from.
struct SpecDocument {
  base::Json value;
  TomlLayout layout;
};
std::variant<SpecDocument, ReadError> read_spec_document(std::string_view text);

// 1 + the line feeds before `offset` (clamped to the text).
std::uint32_t line_at(std::string_view text, std::size_t offset);

}  // namespace mvd::spec

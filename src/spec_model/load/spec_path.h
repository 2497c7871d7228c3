#pragma once
// Which logical paths a spec file may be loaded under.

#include <cstddef>
#include <string_view>

namespace mvd::spec {

inline constexpr std::size_t kMaxSpecPathBytes = 1024;

// A relative path of non-hidden, non-empty pieces ending in ".toml", without control
// characters or backslashes.
bool is_valid_spec_path(std::string_view path);

}  // namespace mvd::spec

#pragma once
// What a fuzz target checks beyond "no crash": properties of the parser's output. A
// property that does not hold ends the run like a crash, so libFuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace mvd::fuzz {

[[noreturn]] inline void property_failed(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "property failed: %.*s\n%.*s\n", static_cast<int>(property.size()), property.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) property_failed(property, detail);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace mvd::fuzz

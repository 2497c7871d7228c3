// Glob patterns: the input up to its first line feed is the pattern, the rest the text it
// is matched against. A pattern without special characters matches exactly itself.

#include "core/glob.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  const auto input = fuzz::as_text(data, size);
  const auto split = input.find('\n');
  const auto pattern_text = input.substr(0, split);
  const auto text = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  auto pattern = core::compile_glob(pattern_text);
  if (!pattern) return 0;
  fuzz::require(pattern->source == pattern_text, "a pattern keeps its source");
  const bool matched = core::glob_matches(*pattern, text);
  if (pattern_text.find_first_of("*?[\\") == std::string_view::npos) {
    fuzz::require(matched == (pattern_text == text), "a plain pattern matches exactly itself");
    fuzz::require(core::glob_matches(*pattern, pattern_text), "a plain pattern matches itself");
  }
  return 0;
}

/*
 * Reads environment variables in three ways: with a UTF-8 check, as raw bytes, or with a fallback
 * that also replaces an empty value.
 */
#include "base/env.h"

#include <cstdlib>

#include "base/utf8.h"

namespace mvd::base {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  // A set but empty variable counts as absent here, unlike in the other two readers.
  return value != nullptr && *value != '\0' ? std::string(value) : std::move(fallback);
}

}  // namespace mvd::base

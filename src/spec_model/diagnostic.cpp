/*
 * Builds, relocates, orders and prints spec diagnostics. The factories fill code, message and
 * file, at sets the location, and render_diagnostic gives the line shown to a person.
 */
#include "spec_model/diagnostic.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

namespace mvd::spec {

Diagnostic Diagnostic::make(std::string code, std::string message) {
  Diagnostic diagnostic;
  diagnostic.code = std::move(code);
  diagnostic.message = std::move(message);
  return diagnostic;
}

Diagnostic Diagnostic::in_file(std::string code, std::string message, std::string file) {
  Diagnostic diagnostic = make(std::move(code), std::move(message));
  diagnostic.file = std::move(file);
  return diagnostic;
}

// Gives the same result as in_file; the two names only mark whether the message was formatted.
Diagnostic Diagnostic::in_file_formatted(std::string code, std::string message, std::string file) {
  return in_file(std::move(code), std::move(message), std::move(file));
}

Diagnostic Diagnostic::at(std::string where) const& {
  Diagnostic copy = *this;
  copy.location = std::move(where);
  return copy;
}

// On an rvalue, at moves the diagnostic instead of copying it, so chaining at onto a factory's
// result makes no copy.
Diagnostic Diagnostic::at(std::string where) && {
  location = std::move(where);
  return std::move(*this);
}

void push_diagnostic(std::vector<Diagnostic>& list, Diagnostic diagnostic) {
  list.push_back(std::move(diagnostic));
}

void sort_diagnostics(std::vector<Diagnostic>& list) {
  // std::string compares through char_traits<char>, which orders bytes as unsigned.
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return std::string_view(a.message) < std::string_view(b.message);
  });
}

std::string render_diagnostic(const Diagnostic& diagnostic) {
  std::string out;
  if (diagnostic.line) out += fmt::format("line {}: ", *diagnostic.line);
  out += diagnostic.message;
  if (diagnostic.location) out += fmt::format(" ({})", *diagnostic.location);
  return out;
}

}  // namespace mvd::spec

#pragma once
// One finding about one spec file. Every diagnostic is an error; the loader hands back
// either the loaded object or the whole list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvd::spec {

struct Diagnostic {
  // A family, a point and a name in lower snake case: "spec.invalid_path".
  std::string code;
  std::string message;
  // The spec path exactly as the caller gave it to the loader.
  std::optional<std::string> file;
  // The document path of the offending value: "spec.web.domains.0".
  std::optional<std::string> location;
  // The line of a syntax error, from 1.
  std::optional<std::uint32_t> line;

  static Diagnostic make(std::string code, std::string message);
  // For a message that is a fixed text.
  static Diagnostic in_file(std::string code, std::string message, std::string file);
  // For a message already formatted with the offending values.
  static Diagnostic in_file_formatted(std::string code, std::string message, std::string file);

  // The same diagnostic with `location` set, replacing any earlier one.
  Diagnostic at(std::string location) const&;
  Diagnostic at(std::string location) &&;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Appends in the order the checks run.
void push_diagnostic(std::vector<Diagnostic>& list, Diagnostic diagnostic);

// Orders a list by message, byte by byte, keeping the order of equal messages.
void sort_diagnostics(std::vector<Diagnostic>& list);

// The line shown to a person: "line {}: " when there is a line, the message, and
// " ({})" with the location when there is one.
std::string render_diagnostic(const Diagnostic& diagnostic);

}  // namespace mvd::spec

/*
 * Picks a TOML string form by testing the text against each form's limits in turn: plain basic,
 * literal, multi-line basic, multi-line literal, then an escaped basic string that can hold
 * anything. Control bytes, carriage return included, go straight to the escaped form.
 */
#include "host/toml_quote.h"

#include <fmt/format.h>

#include "runner/config/run_config.h"

namespace mvd::host {

namespace {

// Any byte below 32 other than tab and line feed, and DEL.
bool has_control(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 32 && c != '\t' && c != '\n') || c == 127) return true;
  }
  return false;
}

bool has(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

std::string escaped_basic(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 32 || c == 127) out += fmt::format("\\u{:04X}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string toml_quote(std::string_view text) {
  const bool control = has_control(text);
  const bool line_break = has(text, "\n");
  if (!control && !line_break && !has(text, "\\") && !has(text, "\"")) return "\"" + std::string(text) + "\"";
  // Example: the text a"b fails the first test because of its quote and comes out as 'a"b'.
  if (!control && !line_break && !has(text, "'")) return "'" + std::string(text) + "'";
  // A multi-line string drops a line break right after its opening quotes, so one that
  // starts the text is written twice.
  const std::string lead = text.starts_with('\n') ? "\n" : "";
  // In a multi-line basic string a backslash would start an escape and three quotes would close
  // it, so either one rules this form out.
  if (!control && !has(text, "\\") && !has(text, "\"\"\"")) {
    return "\"\"\"" + lead + std::string(text) + "\"\"\"";
  }
  if (!control && !has(text, "'''")) return "'''" + lead + std::string(text) + "'''";
  return escaped_basic(text);
}

std::vector<std::string> quote_desktop_apps(std::string_view text) {
  std::vector<std::string> items;
  for (const auto& item : runner::split_comma_list(text)) items.push_back(toml_quote(item));
  return items;
}

}  // namespace mvd::host

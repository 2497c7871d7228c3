#include "platform/linux/systemd_unit.h"

#include <fmt/format.h>

namespace mvd::platform {

namespace {

bool needs_quotes(std::string_view word) {
  if (word.empty()) return true;
  for (unsigned char c : word) {
    if (c <= ' ' || c == 127 || c == '"' || c == '\'' || c == '\\' || c == ';') return true;
  }
  return false;
}

// The name of a character systemd refuses in a program's path; empty for the others.
std::string refused_in_executable(unsigned char c) {
  switch (c) {
    case '"': return "a double quote (\")";
    case '\'': return "a single quote (')";
    case '\\': return "a backslash (\\)";
    default:
      if (c < ' ' || c == 127) return fmt::format("a control character (0x{:02x})", c);
      return "";
  }
}

}  // namespace

base::Result<std::string> systemd_quote_executable(std::string_view path) {
  for (unsigned char c : path) {
    if (auto refused = refused_in_executable(c); !refused.empty()) {
      return base::fail("systemd cannot start a program whose path holds " + refused + ": " + std::string(path));
    }
  }
  const bool quote = needs_quotes(path);
  std::string out;
  if (quote) out += '"';
  for (char c : path) {
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string systemd_quote(std::string_view word) {
  const bool quote = needs_quotes(word);
  std::string out;
  if (quote) out += '"';
  for (unsigned char c : word) {
    switch (c) {
      case '%': out += "%%"; break;
      case '$': out += "$$"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < ' ' || c == 127) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  if (quote) out += '"';
  return out;
}

base::Result<std::string> exec_start_of(const ServiceConfig& config) {
  if (!config.executable.is_absolute()) {
    return base::fail("the service's executable must be an absolute path, not " + config.executable.string());
  }
  MVD_TRY_LET(line, systemd_quote_executable(config.executable.string()));
  for (const auto& a : config.arguments) line += " " + systemd_quote(a);
  return line;
}

std::string render_unit(const UnitModel& model) {
  std::string text;
  if (!model.display_name.empty()) text += "# " + model.display_name + "\n";
  text += "[Unit]\n";
  // A description is free text to systemd up to the line's end; a line break would end it.
  std::string description = model.description;
  for (auto& c : description) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  text += "Description=" + description + "\n\n";
  text += "[Service]\n";
  // The service says when it is running and when it stops over the notification socket.
  text += "Type=notify\n";
  if (model.exec_start) text += "ExecStart=" + *model.exec_start + "\n";
  if (model.failure_actions && !model.failure_actions->restart_delays.empty()) {
    // Without on_non_crash_failures only crashes count, as on-abnormal says.
    text += model.failure_actions->on_non_crash_failures ? "Restart=on-failure\n" : "Restart=on-abnormal\n";
    text += fmt::format("RestartSec={}s\n", model.failure_actions->restart_delays.front().count());
  }
  text += "\n[Install]\nWantedBy=multi-user.target\n";
  return text;
}

UnitModel read_unit(std::string_view text) {
  UnitModel model;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with("# ") && model.display_name.empty()) model.display_name = line.substr(2);
    if (line.starts_with("Description=")) model.description = line.substr(12);
    if (line.starts_with("ExecStart=")) model.exec_start = std::string(line.substr(10));
  }
  return model;
}

}  // namespace mvd::platform

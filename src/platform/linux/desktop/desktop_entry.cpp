/*
 * Turns the text of a desktop entry into the key/value map of its [Desktop Entry] group, splits an
 * Exec value into arguments, and joins arguments back into one command line. read_desktop_entry
 * reads line by line, trimming each line and unescaping each value with the helpers above it.
 * split_exec handles quoting and field codes on its own. join_command_line is independent of the
 * other two and quotes only the arguments that need it.
 */
#include "platform/linux/desktop/desktop_entry.h"

namespace mvd::platform::linux_desktop {

namespace {

// A backslash as the last character is kept as is. An unknown escape keeps both characters, so
// "a\xb" stays "a\xb" while "a\sb" becomes "a b".
std::string unescape_value(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += v[i];
    }
  }
  return out;
}

// A carriage return is stripped only at the back, so lines ending in CRLF lose their \r.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The letters that may follow '%' to form a field code; split_exec drops these codes.
constexpr std::string_view kFieldCodes = "fFuUdDnNickvm";

}  // namespace

std::map<std::string, std::string> read_desktop_entry(std::string_view text) {
  std::map<std::string, std::string> out;
  bool in_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = trim(text.substr(0, end));
    // When no newline is left, this line was the last one, and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other header, such as one for an action group, switches collection off until [Desktop
      // Entry] appears again.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_group || eq == std::string_view::npos) continue;
    auto key = std::string(trim(line.substr(0, eq)));
    // The first occurrence of a key counts.
    out.emplace(std::move(key), unescape_value(trim(line.substr(eq + 1))));
  }
  return out;
}

std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < exec.size()) {
    while (i < exec.size() && exec[i] == ' ') ++i;
    if (i == exec.size()) break;
    std::string arg;
    bool field_code_only = false;
    if (exec[i] == '"') {
      ++i;
      bool closed = false;
      while (i < exec.size()) {
        const char c = exec[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // Inside quotes only these four characters can be escaped; any other backslash is kept
        // literally.
        if (c == '\\' && i < exec.size() && std::string_view("\"`$\\").find(exec[i]) != std::string_view::npos) {
          arg += exec[i++];
          continue;
        }
        arg += c;
      }
      // Fails on an unclosed quote or on a closing quote followed directly by more text, as in
      // "a"b.
      if (!closed || (i < exec.size() && exec[i] != ' ')) return std::nullopt;
    } else {
      bool had_other = false;
      while (i < exec.size() && exec[i] != ' ') {
        const char c = exec[i++];
        // A '%' as the very last character is kept literally, because the index check fails.
        if (c == '%' && i < exec.size()) {
          const char code = exec[i++];
          if (code == '%') {
            arg += '%';
            had_other = true;
          } else if (kFieldCodes.find(code) == std::string_view::npos) {
            return std::nullopt;
          } else {
            field_code_only = true;
          }
          continue;
        }
        arg += c;
        had_other = true;
      }
      // An argument made only of field codes, such as %U, is dropped entirely, while "--file=%f"
      // keeps "--file=".
      if (field_code_only && !had_other) continue;
    }
    args.push_back(std::move(arg));
  }
  // An empty program, as from a leading "", also yields nothing.
  if (args.empty() || args.front().empty()) return std::nullopt;
  return args;
}

std::string join_command_line(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    // Empty arguments fall through, so they come out as "".
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
      out += a;
      continue;
    }
    out += '"';
    std::size_t backslashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote escaped.
      out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      out += c;
    }
    // Trailing backslashes are doubled because the closing quote follows them, so "a b\" becomes
    // "a b\\" inside the quotes.
    out.append(backslashes * 2, '\\');
    out += '"';
  }
  return out;
}

}  // namespace mvd::platform::linux_desktop

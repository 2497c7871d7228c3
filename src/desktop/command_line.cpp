/*
 * Splits a Windows-style command line into arguments and expands %NAME% references through a
 * lookup the caller supplies. The splitter reads the program name first, with no escape handling.
 * It then reads each later argument by scanning for runs of backslashes, quotes and blanks.
 * Expansion copies text up to each percent pair, replaces the known names and returns the original
 * text when the result grows too long.
 */
#include "desktop/command_line.h"

#include "base/utf8.h"

namespace mvd::desktop {

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  // The program name knows no escapes.
  std::string program;
  // A leading quote takes everything up to the next quote as the program name, so "C:\a b\x.exe"
  // -y gives C:\a b\x.exe; with no closing quote it takes the rest of the line.
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !is_blank(line[i])) program += line[i++];
  }
  // The program name is pushed even when empty, so the result always has at least one element.
  args.push_back(program);
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    // Trailing blanks end the loop here and add no empty argument.
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        // Example: three backslashes before a quote give one backslash and a literal quote; two
        // give one backslash and leave the quote for the next pass, which toggles quoting.
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (is_blank(c) && !quoted) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    // An argument written as "" reaches this point empty and is still pushed.
    args.push_back(std::move(arg));
  }
  return args;
}

std::string expand_env(std::string_view text, const EnvLookup& lookup) {
  constexpr std::size_t kLimit = 32767;  // characters, without the terminating NUL
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const auto close = text.find('%', i + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    const std::string name(text.substr(i + 1, close - i - 1));
    std::optional<std::string> value;
    // An empty name (%%) is never looked up, so it is copied like an unknown one.
    if (!name.empty()) value = lookup(name);
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      // The closing sign may open the next name.
      out.append(text.substr(i, close - i));
      // Example: in %A%B% with A unknown, "%A" is copied and scanning restarts at the second
      // percent sign, so %B% can still expand.
      i = close;
    }
  }
  // The limit counts UTF-16 code units, not bytes; past it the whole expansion is dropped.
  if (base::utf8_to_utf16(out).size() > kLimit) return std::string(text);
  return out;
}

}  // namespace mvd::desktop

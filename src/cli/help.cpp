/*
 * Builds usage lines and help pages from command declarations. A chain of declarations, running
 * from the top command to the one concerned, gives both the command path and the command whose
 * subcommands and options are listed. Rows are gathered as left and right text pairs and written
 * in aligned columns. When any help text would push a line past 100 display columns, each entry is
 * written instead with its help on the next line. Widths count UTF-8 characters rather than bytes.
 */
#include "cli/help.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace mvd::cli {

namespace {

constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

// chain[0] is skipped because program stands for the top command. Example: program "prog" with the
// chain top, desktop, apps gives "prog desktop apps".
std::string command_path(std::span<const CommandDecl* const> chain, std::string_view program) {
  std::string out(program);
  for (size_t i = 1; i < chain.size(); ++i) {
    out += ' ';
    out += chain[i]->name;
  }
  return out;
}

// Display width in characters, so that columns stay aligned around non-ASCII text.
size_t width_of(std::string_view text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "é" is two
  // bytes but has width 1. Every character, however wide on screen, counts as one.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string pad_chars(std::string text, size_t width) {
  size_t w = width_of(text);
  // Text already at least as wide as width is returned unchanged and is never cut.
  if (w < width) text.append(width - w, ' ');
  return text;
}

std::string rtrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Beyond this width a section puts each help text on its own line below its entry.
constexpr size_t kMaxLineWidth = 100;
constexpr std::string_view kNextLineIndent = "          ";

using Rows = std::vector<std::pair<std::string, std::string>>;

// True when every help text fits after a left column of the given width. An empty set of rows
// always fits.
bool fits_in_columns(const Rows& rows, size_t width) {
  return std::all_of(rows.begin(), rows.end(),
                     [&](const auto& row) { return width + width_of(row.second) <= kMaxLineWidth; });
}

// Rows of a section: two columns, the left one padded to `width`, or, when that would
// make lines too long, each help text indented on the line below its entry.
void write_rows(std::string& out, const Rows& rows, size_t width, bool two_columns) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& [left, right] = rows[i];
    if (two_columns) {
      out += rtrim(pad_chars(left, width) + right) + "\n";
      continue;
    }
    // In the stacked layout, a blank line separates entries.
    if (i > 0) out += "\n";
    out += left + "\n";
    if (!right.empty()) out += std::string(kNextLineIndent) + right + "\n";
  }
}

}  // namespace

std::string option_display(const OptionDecl& option) {
  // A positional is shown as <NAME>. A flag shows no value placeholder, while other named options
  // add one after the long name.
  if (option.positional) return "<" + value_name(option.id) + ">";
  std::string out = long_option(option.id);
  if (option.kind != ValueKind::Flag) out += " <" + value_name(option.id) + ">";
  return out;
}

std::string usage_line(std::span<const CommandDecl* const> chain, std::string_view program) {
  const CommandDecl& command = *chain.back();
  std::string out = command_path(chain, program);
  // A command with subcommands shows only <COMMAND>, with no options.
  if (!command.subcommands.empty()) return out + " <COMMAND>";
  out += " [OPTIONS]";
  for (const auto& option : command.options) {
    // Required named options come first. Positionals follow in declaration order, in <> when
    // required and in [] when optional.
    if (option.required && !option.positional) out += " " + option_display(option);
  }
  for (const auto& option : command.options) {
    if (!option.positional) continue;
    out += option.required ? " <" + value_name(option.id) + ">" : " [" + value_name(option.id) + "]";
  }
  return out;
}

std::string render_help(std::span<const CommandDecl* const> chain, std::string_view program,
                        const Environment& env) {
  const CommandDecl& command = *chain.back();
  const bool is_top = chain.size() == 1;
  std::string out = command.about + "\n\nUsage: " + usage_line(chain, program) + "\n";

  if (!command.subcommands.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& sub : command.subcommands) {
      // Hidden subcommands are left out; the help row is always added at the end.
      if (!sub.hidden) rows.emplace_back("  " + std::string(sub.name), sub.about);
    }
    rows.emplace_back("  help", std::string(kHelpCommandAbout));
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, width_of(row.first));
    out += "\nCommands:\n";
    // The Commands section is always written in two columns, whatever the width.
    write_rows(out, rows, width + 2, true);
  }

  std::vector<std::pair<std::string, std::string>> arguments;
  std::vector<std::pair<std::string, std::string>> options;
  for (const auto& option : command.options) {
    std::string right = option.help;
    auto add = [&right](const std::string& part) {
      if (!right.empty()) right += ' ';
      right += part;
    };
    if (!option.env.empty()) {
      std::string shown = "[env: " + std::string(option.env);
      if (!option.hide_env_value) {
        auto it = env.find(option.env);
        // A variable missing from env shows as "[env: NAME=]". A present value passes through
        // make_valid_utf8 before it is shown.
        shown += "=" + (it == env.end() ? std::string() : base::make_valid_utf8(it->second));
      }
      add(shown + "]");
    }
    if (!option.default_value.empty()) add("[default: " + std::string(option.default_value) + "]");
    if (option.positional) {
      arguments.emplace_back("  " + option_display(option), right);
    } else {
      // Six spaces line the long names up with the "--help" in "  -h, --help".
      options.emplace_back("      " + option_display(option), right);
    }
  }
  options.emplace_back("  -h, --help", "Print help");
  if (is_top) options.emplace_back("  -V, --version", "Print version");

  // One width spans both sections, so Arguments and Options line up, and the choice between
  // columns and stacked entries applies to both.
  size_t width = 0;
  for (const auto& row : arguments) width = std::max(width, width_of(row.first));
  for (const auto& row : options) width = std::max(width, width_of(row.first));
  const bool two_columns = fits_in_columns(arguments, width + 2) && fits_in_columns(options, width + 2);
  if (!arguments.empty()) {
    out += "\nArguments:\n";
    write_rows(out, arguments, width + 2, two_columns);
  }
  out += "\nOptions:\n";
  write_rows(out, options, width + 2, two_columns);
  return out;
}

std::string render_help_of_help(std::span<const CommandDecl* const> chain, std::string_view program) {
  // This page is fixed: only the command path changes with the chain.
  std::string out = std::string(kHelpCommandAbout) + "\n\nUsage: " + command_path(chain, program) +
                    " help [COMMAND]...\n\nArguments:\n";
  out += "  [COMMAND]...  Print help for the subcommand(s)\n";
  return out;
}

}  // namespace mvd::cli

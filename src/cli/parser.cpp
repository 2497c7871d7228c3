/*
 * Parses command-line words against a tree of command declarations. The result is either a Matches
 * tree or an Exit that carries a status and text. Parser walks the words once with a shared
 * position. It enters a subcommand by pushing its declaration onto chain_ and recursing into
 * parse_level, and the chain then sets the context for help, usage and error texts. After the
 * words are used up, finish fills what they left open from the environment and defaults, then
 * checks required arguments. Misspelled names get a suggestion from an edit-distance search.
 */
#include "cli/parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "base/utf8.h"
#include "cli/help.h"

// The process environment, read only by capture_environment.
extern char** environ;

namespace mvd::cli {

namespace {

using Chain = std::vector<const CommandDecl*>;

// Optimal string alignment distance: edits, counting a swap of neighbours as one.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] holds the distance between the first i characters of a and the first j characters of
  // b. Row 0 and column 0 are the cost of inserting or deleting everything.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Transposition: "teh" against "the" costs 1 here, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The declared name closest to `typed`, when it is close enough to be a likely slip.
std::optional<std::string> nearest(std::string_view typed, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  size_t best_distance = std::numeric_limits<size_t>::max();
  for (const auto& name : names) {
    size_t distance = edit_distance(typed, name);
    // A name qualifies only when its distance is at most a third of the longer length. For
    // example, "instal" against "install" has distance 1, and 1*3 <= 7. On ties the first name
    // found is kept.
    if (distance * 3 <= std::max(typed.size(), name.size()) && distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

// Checks one value against its kind; returns the reason when it does not fit.
std::optional<std::string> check_value(ValueKind kind, std::string_view value) {
  // Flags and paths accept any bytes; paths are not checked for valid UTF-8.
  switch (kind) {
    case ValueKind::Flag:
    case ValueKind::Path:
      return std::nullopt;
    case ValueKind::Text:
    case ValueKind::TextList:
      if (!base::is_valid_utf8(value)) return "not valid UTF-8";
      return std::nullopt;
    case ValueKind::U32:
    case ValueKind::U64: {
      if (value.empty()) return "a whole number is required";
      // Accepting only digits rules out signs, spaces and hex before parsing. A value too large
      // for 64 bits fails through errc, while U32 is checked by comparison: for example,
      // "4294967296" gives "out of range (0 to 4294967295)".
      if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return "not a whole decimal number";
      }
      uint64_t parsed = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      const uint64_t max = kind == ValueKind::U32 ? std::numeric_limits<uint32_t>::max()
                                                  : std::numeric_limits<uint64_t>::max();
      if (ec == std::errc::result_out_of_range || parsed > max) {
        return "out of range (0 to " + std::to_string(max) + ")";
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

class Parser {
 public:
  Parser(const CommandDecl& top, std::span<const std::string> args, std::string_view program, const Environment& env)
      : args_(args), program_(program), env_(env) {
    chain_.push_back(&top);
  }

  ParseOutcome run() {
    Matches top;
    top.name = chain_.front()->name;
    // With no words at all, the help text is returned with status 2, in the same field as error
    // texts.
    if (args_.empty()) return Exit{2, "", render_help(chain_, program_, env_)};
    if (auto exit = parse_level(top)) return *exit;
    return top;
  }

 private:
  const CommandDecl& current() const { return *chain_.back(); }

  // Every error exit has status 2 and ends with the usage line of the current chain.
  Exit error(std::string message, std::optional<std::string> tip = std::nullopt) const {
    std::string text = "error: " + message + "\n\n";
    if (tip) text += "  tip: " + *tip + "\n\n";
    text += "Usage: " + usage_line(chain_, program_) + "\n\nFor more information, try '--help'.\n";
    return Exit{2, "", text};
  }

  std::string shown_value(const OptionDecl& option, std::string_view value) const {
    // Options whose environment value is hidden have their value left out of error messages.
    return option.hide_env_value ? "" : " '" + base::make_valid_utf8(value) + "'";
  }

  std::optional<Exit> store(Matches& m, const OptionDecl& option, std::string_view value,
                            std::string_view from_env = {}) {
    if (auto reason = check_value(option.kind, value)) {
      std::string where = "'" + option_display(option) + "'";
      if (!from_env.empty()) where += " from " + std::string(from_env);
      return error("invalid value" + shown_value(option, value) + " for " + where + ": " + *reason);
    }
    // Values add up under the option's id, so a repeated list option collects all of its pieces.
    auto& values = m.values[std::string(option.id)];
    // A list value is split at every comma and empty pieces are kept. For example, "a,,b" gives
    // "a", "" and "b", and an empty value gives a single empty string.
    if (option.kind == ValueKind::TextList) {
      size_t start = 0;
      while (true) {
        size_t comma = value.find(',', start);
        values.emplace_back(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else {
      values.emplace_back(value);
    }
    return std::nullopt;
  }

  std::optional<Exit> parse_long(Matches& m, std::string_view word) {
    std::string_view name = word;
    std::optional<std::string_view> attached;
    // Splits at the first '=', so "--name=a=b" gives the value "a=b".
    if (size_t eq = word.find('='); eq != std::string_view::npos) {
      name = word.substr(0, eq);
      attached = word.substr(eq + 1);
    }
    // --help and --version are checked before any declared option, and --version only at the top
    // level.
    if (name == "--help") return Exit{0, render_help(chain_, program_, env_), ""};
    if (name == "--version" && chain_.size() == 1) return version();

    const OptionDecl* option = nullptr;
    for (const auto& candidate : current().options) {
      if (!candidate.positional && long_option(candidate.id) == name) option = &candidate;
    }
    if (!option) {
      std::vector<std::string> names;
      for (const auto& candidate : current().options) {
        // The leading "--" is stripped, so the distance compares bare names with the typed name,
        // which is also stripped below.
        if (!candidate.positional) names.push_back(long_option(candidate.id).substr(2));
      }
      names.push_back("help");
      if (chain_.size() == 1) names.push_back("version");
      std::optional<std::string> tip;
      if (auto similar = nearest(name.substr(2), names)) tip = "a similar argument exists: '--" + *similar + "'";
      return error("unexpected argument '" + base::make_valid_utf8(word) + "' found", tip);
    }
    // seen_ is cleared whenever a subcommand is entered, so each level allows a name once. List
    // options may repeat.
    if (option->kind != ValueKind::TextList && !seen_.insert(option->id).second) {
      return error("the argument '" + option_display(*option) + "' cannot be used multiple times");
    }
    if (option->kind == ValueKind::Flag) {
      if (attached) {
        return error("unexpected value '" + base::make_valid_utf8(*attached) + "' for '" + long_option(option->id) +
                     "' found; no more were expected");
      }
      // A flag is recorded as the word "true", which option_binding reads as present.
      m.values[std::string(option->id)] = {"true"};
      return std::nullopt;
    }
    std::string_view value;
    if (attached) {
      value = *attached;
    } else if (pos_ < args_.size() && !looks_like_option(args_[pos_])) {
      value = args_[pos_++];
    } else {
      return error("a value is required for '" + option_display(*option) + "' but none was supplied");
    }
    return store(m, *option, value);
  }

  static bool looks_like_option(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

  Exit version() const {
    return Exit{0, std::string(kProgramName) + " " + std::string(kVersion) + "\n", ""};
  }

  // The words after `help`: the names of the subcommands whose help is asked for.
  Exit help_subcommand() {
    // Works on a copy, so chain_ stays at the level where help appeared and error texts from later
    // words show the right usage.
    Chain chain = chain_;
    while (pos_ < args_.size()) {
      std::string_view word = args_[pos_++];
      const CommandDecl& at = *chain.back();
      // A command without subcommands accepts no further words after help.
      if (at.subcommands.empty()) return error_at(chain, "unexpected argument '" + base::make_valid_utf8(word) + "' found");
      if (word == "help" || word == "-h" || word == "--help") {
        if (pos_ < args_.size()) return error_at(chain, "unexpected argument '" + base::make_valid_utf8(args_[pos_]) + "' found");
        return Exit{0, render_help_of_help(chain, program_), ""};
      }
      const CommandDecl* sub = find_subcommand(at, word);
      if (!sub) return unrecognized(chain, word);
      chain.push_back(sub);
    }
    // Plain "help" with no names gives the help of the current command, with status 0.
    return Exit{0, render_help(chain, program_, env_), ""};
  }

  Exit error_at(Chain chain, std::string message) {
    // Swaps the chain in for the length of one message, so the usage line names the command where
    // the error happened.
    Chain saved = std::exchange(chain_, std::move(chain));
    Exit exit = error(std::move(message));
    chain_ = std::move(saved);
    return exit;
  }

  Exit unrecognized(Chain chain, std::string_view word) {
    std::vector<std::string> names;
    for (const auto& sub : chain.back()->subcommands) names.emplace_back(sub.name);
    names.emplace_back("help");
    Chain saved = std::exchange(chain_, std::move(chain));
    std::optional<std::string> tip;
    if (auto similar = nearest(word, names)) tip = "a similar subcommand exists: '" + *similar + "'";
    Exit exit = error("unrecognized subcommand '" + base::make_valid_utf8(word) + "'", tip);
    chain_ = std::move(saved);
    return exit;
  }

  static const CommandDecl* find_subcommand(const CommandDecl& at, std::string_view word) {
    for (const auto& sub : at.subcommands) {
      if (sub.name == word) return &sub;
    }
    return nullptr;
  }

  std::optional<Exit> parse_level(Matches& m) {
    const CommandDecl& command = current();
    bool only_positionals = false;
    size_t next_positional = 0;
    std::vector<const OptionDecl*> positionals;
    for (const auto& option : command.options) {
      if (option.positional) positionals.push_back(&option);
    }

    while (pos_ < args_.size()) {
      std::string_view word = args_[pos_++];
      // After "--", every word is taken as a positional and subcommand names are no longer
      // matched.
      if (!only_positionals && word == "--") {
        only_positionals = true;
        continue;
      }
      if (!only_positionals && word.starts_with("--")) {
        if (auto exit = parse_long(m, word)) return exit;
        continue;
      }
      // Of the short options, only -h is accepted, plus -V at the top level.
      if (!only_positionals && looks_like_option(word)) {
        if (word == "-h") return Exit{0, render_help(chain_, program_, env_), ""};
        if (word == "-V" && chain_.size() == 1) return version();
        return error("unexpected argument '" + base::make_valid_utf8(word) + "' found");
      }
      if (!command.subcommands.empty() && !only_positionals) {
        if (word == "help") {
          return help_subcommand();
        }
        const CommandDecl* sub = find_subcommand(command, word);
        if (!sub) return unrecognized(chain_, word);
        chain_.push_back(sub);
        // The child parses all remaining words, so this level returns right after it and does not
        // run its own finish.
        seen_.clear();
        Matches child;
        child.name = sub->name;
        if (auto exit = parse_level(child)) return exit;
        m.subcommand.push_back(std::move(child));
        return std::nullopt;
      }
      if (next_positional < positionals.size()) {
        if (auto exit = store(m, *positionals[next_positional++], word)) return exit;
        continue;
      }
      return error("unexpected argument '" + base::make_valid_utf8(word) + "' found");
    }

    // A command that needs a subcommand but was given none returns its help with status 2.
    if (!command.subcommands.empty()) return Exit{2, "", render_help(chain_, program_, env_)};
    return finish(m);
  }

  // Environment variables and defaults for what the words left open, then the check of
  // required arguments.
  std::optional<Exit> finish(Matches& m) {
    const CommandDecl& command = current();
    for (const auto& option : command.options) {
      // Words take precedence over the environment, and the environment takes precedence over
      // defaults.
      if (m.values.contains(option.id) || option.env.empty()) continue;
      auto it = env_.find(option.env);
      if (it == env_.end()) continue;
      if (option.kind == ValueKind::Flag) {
        // A flag's variable must be exactly "true" or "false". "false" leaves the flag unset, and
        // anything else is an error.
        if (it->second == "true") {
          m.values[std::string(option.id)] = {"true"};
        } else if (it->second != "false") {
          return error("invalid value '" + base::make_valid_utf8(it->second) + "' for '" + option_display(option) +
                       "' from " + std::string(option.env) + ": must be true or false");
        }
        continue;
      }
      if (auto exit = store(m, option, it->second, option.env)) return exit;
    }
    for (const auto& option : command.options) {
      if (!m.values.contains(option.id) && !option.default_value.empty()) {
        m.values[std::string(option.id)] = {std::string(option.default_value)};
      }
    }
    std::string missing;
    for (const auto& option : command.options) {
      // All missing required arguments are gathered, so the user sees them in one message.
      if (option.required && !m.values.contains(option.id)) missing += "\n  " + option_display(option);
    }
    if (!missing.empty()) return error("the following required arguments were not provided:" + missing);
    return std::nullopt;
  }

  // args_, program_ and env_ borrow from the caller, and seen_ holds views of declared option ids.
  // The parser must not outlive any of them.
  std::span<const std::string> args_;
  std::string_view program_;
  const Environment& env_;
  Chain chain_;
  size_t pos_ = 0;
  std::set<std::string_view> seen_;
};

}  // namespace

Environment capture_environment() {
  Environment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    size_t eq = text.find('=');
    // Entries without '=', or with an empty name, are skipped.
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return env;
}

ParseOutcome parse_words(const CommandDecl& top, std::span<const std::string> args, std::string_view program,
                         const Environment& env) {
  return Parser(top, args, program, env).run();
}

Exit usage_error(const CommandDecl& top, std::string_view program, std::string_view message) {
  // The chain holds only the top command, so the usage line shows the top-level form.
  const CommandDecl* chain[] = {&top};
  return Exit{2, "",
              "error: " + std::string(message) + "\n\nUsage: " + usage_line(chain, program) +
                  "\n\nFor more information, try '--help'.\n"};
}

}  // namespace mvd::cli

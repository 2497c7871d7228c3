/*
 * Decodes the text of agent.toml into a FileConfig. The TOML reader parses the text, then
 * parse_file_config walks the top-level keys in the order they appear in the document and looks
 * each one up in kFields to get a member pointer. It visits that pointer with Decoder, whose
 * overload for the member's type checks the node's kind and stores the value. The first fault
 * stops decoding and is rendered as a report with the source line and the span it points at.
 * read_file_config adds the file's path to any failure.
 */
#include "runner/config/file.h"

#include "base/toml.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

#include "base/file.h"
#include "base/os_error.h"
#include "base/record_messages.h"
#include "base/text.h"
#include "base/toml_report.h"
#include "base/utf8.h"
#include "platform/paths.h"

namespace mvd::runner {

namespace {

using base::Error;
using base::fail;
using base::Result;

// A field is declared by its key and its member; the member's type decides how the
// value is decoded.
using Member = std::variant<std::optional<std::string> FileConfig::*, std::optional<Path> FileConfig::*,
                            std::vector<std::string> FileConfig::*, std::optional<bool> FileConfig::*,
                            std::optional<uint32_t> FileConfig::*>;

// One entry of the key table: the TOML key as written and the FileConfig member it fills.
struct FieldDecl {
  std::string_view key;
  Member member;
};

// An entry's position plus one is what match_file_config_field returns, and parse_file_config
// subtracts one to get the entry back. A FileConfig member without an entry here has its key
// reported as unknown.
const FieldDecl kFields[] = {
    {"server_url", &FileConfig::server_url},
    {"enrollment_token", &FileConfig::enrollment_token},
    {"enrollment_token_file", &FileConfig::enrollment_token_file},
    {"state_dir", &FileConfig::state_dir},
    {"chromium", &FileConfig::chromium},
    {"chromium_args", &FileConfig::chromium_args},
    {"no_sandbox", &FileConfig::no_sandbox},
    {"concurrency", &FileConfig::concurrency},
    {"client_cert", &FileConfig::client_cert},
    {"client_key", &FileConfig::client_key},
    {"ca_cert", &FileConfig::ca_cert},
    {"explore", &FileConfig::explore},
    {"explore_sessions", &FileConfig::explore_sessions},
    {"desktop_user", &FileConfig::desktop_user},
    {"desktop_apps", &FileConfig::desktop_apps},
};

// A decoding fault with the place it points at.
struct Fault {
  toml::source_region where;
  std::string message;
};

// The found value with its kind, as the type messages show it.
std::string describe(const toml::node& node) {
  // out is used only by the floating-point, date, time and date-time cases, which stream the node;
  // every other case returns directly.
  std::ostringstream out;
  switch (node.type()) {
    case toml::node_type::string: return "string " + base::quoted(node.as_string()->get());
    // For example, the value 5 is shown as "integer `5`".
    case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    case toml::node_type::floating_point: out << "floating point `" << *node.as_floating_point() << "`"; break;
    case toml::node_type::boolean: return std::string("boolean `") + (node.as_boolean()->get() ? "true" : "false") + "`";
    case toml::node_type::date: out << "date `" << *node.as_date() << "`"; break;
    case toml::node_type::time: out << "time `" << *node.as_time() << "`"; break;
    case toml::node_type::date_time: out << "date-time `" << *node.as_date_time() << "`"; break;
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    case toml::node_type::none: return "nothing";
  }
  // Reached only from the four streamed cases.
  return out.str();
}

// For example, a string key given 3 yields "invalid type: integer `3`, expected a string", placed
// at the value's region.
Fault invalid_type(const toml::node& node, std::string_view expected) {
  return {node.source(), "invalid type: " + describe(node) + ", expected " + std::string(expected)};
}

// Shared by string, path and list-item decoding, so a bad list item is reported at that item
// rather than at the whole list.
std::optional<Fault> decode_text(const toml::node& node, std::string& out) {
  if (!node.is_string()) return invalid_type(node, "a string");
  out = node.as_string()->get();
  return std::nullopt;
}

// Visitor over Member: the overload chosen by the member pointer's type checks the node and writes
// through the pointer only on success.
struct Decoder {
  const toml::node& node;

  std::optional<Fault> operator()(std::optional<std::string> FileConfig::*m, FileConfig& c) const {
    std::string text;
    if (auto fault = decode_text(node, text)) return fault;
    c.*m = std::move(text);
    return std::nullopt;
  }
  std::optional<Fault> operator()(std::optional<Path> FileConfig::*m, FileConfig& c) const {
    std::string text;
    if (auto fault = decode_text(node, text)) return fault;
    c.*m = Path(std::move(text));
    return std::nullopt;
  }
  // The decoded list replaces the member whole; an empty array gives an empty vector.
  std::optional<Fault> operator()(std::vector<std::string> FileConfig::*m, FileConfig& c) const {
    const toml::array* array = node.as_array();
    if (!array) return invalid_type(node, "a sequence");
    std::vector<std::string> items;
    for (const toml::node& item : *array) {
      std::string text;
      if (auto fault = decode_text(item, text)) return fault;
      items.push_back(std::move(text));
    }
    c.*m = std::move(items);
    return std::nullopt;
  }
  std::optional<Fault> operator()(std::optional<bool> FileConfig::*m, FileConfig& c) const {
    if (!node.is_boolean()) return invalid_type(node, "a boolean");
    c.*m = node.as_boolean()->get();
    return std::nullopt;
  }
  std::optional<Fault> operator()(std::optional<uint32_t> FileConfig::*m, FileConfig& c) const {
    // Floats and strings are refused here, even "5" or 5.0.
    if (!node.is_integer()) return invalid_type(node, "u32");
    int64_t value = node.as_integer()->get();
    // TOML integers are 64-bit, so the range 0 to 4294967295 is checked by hand; -1 gives "invalid
    // value: integer `-1`, expected u32".
    if (value < 0 || value > std::numeric_limits<uint32_t>::max()) {
      return Fault{node.source(), "invalid value: integer `" + std::to_string(value) + "`, expected u32"};
    }
    c.*m = static_cast<uint32_t>(value);
    return std::nullopt;
  }
};

bool before(const toml::source_position& a, const toml::source_position& b) {
  // Orders source positions by line, then by column.
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The span a region covers on its first line, in characters.
base::TomlSpan span_of(const toml::source_region& where) {
  // The report wants 1-based positions and at least one character, so a zero line or column
  // becomes 1 and the length starts at 1.
  base::TomlSpan span{where.begin.line, where.begin.column, 1};
  if (span.line == 0) span.line = 1;
  if (span.column == 0) span.column = 1;
  // On one line the length is the column difference; a region from column 5 to column 9 gives
  // length 4.
  if (where.end.line == where.begin.line && where.end.column > where.begin.column) {
    span.length = where.end.column - where.begin.column;
  } else if (where.end.line > where.begin.line) {
    span.length = std::numeric_limits<size_t>::max();  // to the end of the line
  }
  return span;
}

// The reader's message, with a key defined twice called what it is.
std::string syntax_message(std::string_view description) {
  // The reader's text for a key given twice is rewritten; a description holding this phrase
  // followed by 'name' becomes "duplicate key `name`".
  constexpr std::string_view kRedefinition = "cannot redefine existing ";
  size_t at = description.find(kRedefinition);
  if (at == std::string_view::npos) return std::string(description);
  size_t open = description.find('\'', at);
  // close stays npos when open is npos, so one check covers a missing opening or closing quote;
  // either way the reader's text is kept.
  size_t close = open == std::string_view::npos ? open : description.find('\'', open + 1);
  if (close == std::string_view::npos) return std::string(description);
  return "duplicate key `" + std::string(description.substr(open + 1, close - open - 1)) + "`";
}

}  // namespace

Path default_config_path() { return platform::program_data_dir() / "marovindale-agent" / "agent.toml"; }

Result<size_t> match_file_config_field(std::string_view key) {
  // Linear scan; the result is 1-based, so the first key gives 1.
  for (size_t i = 0; i < std::size(kFields); ++i) {
    if (kFields[i].key == key) return i + 1;
  }
  std::vector<std::string_view> keys;
  for (const auto& field : kFields) keys.push_back(field.key);
  // The message comes from base::unknown_field, given every known key.
  return fail(base::unknown_field(key, keys));
}

Result<FileConfig> parse_file_config(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    // A syntax error is reported at the region the reader's error points at.
    return fail(base::render_toml_report(text, span_of(error.source()), syntax_message(error.description())));
  }
  // Only top-level keys are fields; a nested table under a known key fails its type check as a
  // "map".
  const toml::table& root = parsed.table();

  // The table keeps its keys sorted; faults must be met in the order of the document.
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  // Pointers into root stay valid because parsed owns the table until the function returns.
  for (const auto& [key, node] : root) entries.emplace_back(&key, &node);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return before(a.first->source().begin, b.first->source().begin); });

  FileConfig config;
  // Indices already decoded; a key whose index is met again is reported as a duplicate field.
  std::set<size_t> seen;
  for (const auto& [key, node] : entries) {
    std::optional<Fault> fault;
    // An unknown key's fault points at the key itself, not at its value.
    auto index = match_file_config_field(key->str());
    if (!index) {
      fault = Fault{key->source(), index.error().message};
    } else if (!seen.insert(*index).second) {
      fault = Fault{key->source(), "duplicate field `" + std::string(key->str()) + "`"};
    } else {
      // Named first: clang before 16 cannot capture a structured binding.
      const auto& value = *node;
      // std::visit calls the Decoder overload that matches the type of this field's member
      // pointer.
      fault = std::visit([&](auto member) { return Decoder{value}(member, config); }, kFields[*index - 1].member);
    }
    // Decoding stops at the first fault, and the partly filled config is discarded.
    if (fault) return fail(base::render_toml_report(text, span_of(fault->where), fault->message));
  }
  return config;
}

Result<FileConfig> read_file_config(const Path& path) {
  MVD_TRY_LET(text, base::read_utf8_file(path));
  auto config = parse_file_config(text);
  // Puts the path in front of the parse failure, giving "{path}: {cause}".
  if (!config) return config.error().with_context(path.string());
  return config;
}

}  // namespace mvd::runner

/*
 * Reads a spec text into JSON through checks that each stop at the first failure. The order is
 * total size, non-ASCII bytes outside strings, toml++ parsing, forms beyond TOML 1.1.0, then
 * conversion, which limits depth, string size and key count and refuses dates and non-finite
 * floats. The layout read along the way is kept in the document so comments can be collected from
 * it. A layout error not marked beyond_toml_1_1 does not stop the load; it leaves an empty layout.
 * read_spec_toml is the same read without the layout.
 */
#include "spec_model/load/read_toml.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "base/toml.h"
#include "spec_model/toml/layout.h"

namespace mvd::spec {
namespace {

// Prints a date or time through its stream operator so the message shows it as written.
template <class T>
std::string toml_form(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The parser counts lines by line feeds, as the diagnostics do.
std::uint32_t line_of(const toml::parse_error& error) {
  return std::max<std::uint32_t>(1, error.source().begin.line);
}

}  // namespace

// One TOML value as JSON; `key_count` counts keys over the whole document, each before the
// keys inside its value. The first problem stops the conversion.
std::variant<base::Json, std::string> toml_to_json(const toml::node& node, int depth,
                                                   std::size_t& key_count);

std::uint32_t line_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

std::variant<base::Json, std::string> toml_to_json(const toml::node& node, int depth,
                                                   std::size_t& key_count) {
  // The root table is depth 0, so a node at depth 33 is refused, whatever its type.
  if (depth > kMaxSpecDepth) return fmt::format("nesting deeper than {}", kMaxSpecDepth);
  switch (node.type()) {
    case toml::node_type::string: {
      const auto& text = node.as_string()->get();
      if (text.size() > kMaxSpecStringBytes) {
        return fmt::format("string of {} bytes, the limit is {}", text.size(),
                           kMaxSpecStringBytes);
      }
      return base::Json(text);
    }
    case toml::node_type::integer: return base::Json(node.as_integer()->get());
    case toml::node_type::floating_point: {
      const double value = node.as_floating_point()->get();
      // NaN and infinities have no JSON number form.
      if (!std::isfinite(value)) return std::string("nan and inf are not allowed");
      return base::Json(value);
    }
    case toml::node_type::boolean: return base::Json(node.as_boolean()->get());
    // Dates and times have no JSON value, so the message asks for a quoted string.
    case toml::node_type::date:
      return fmt::format("datetime {} is not supported; quote it as a string",
                         toml_form(*node.as_date()));
    case toml::node_type::time:
      return fmt::format("datetime {} is not supported; quote it as a string",
                         toml_form(*node.as_time()));
    case toml::node_type::date_time:
      return fmt::format("datetime {} is not supported; quote it as a string",
                         toml_form(*node.as_date_time()));
    case toml::node_type::array: {
      base::Json out = base::Json::array();
      for (const auto& element : *node.as_array()) {
        auto converted = toml_to_json(element, depth + 1, key_count);
        if (auto* error = std::get_if<std::string>(&converted)) return std::move(*error);
        out.push_back(std::move(std::get<base::Json>(converted)));
      }
      return out;
    }
    case toml::node_type::table: {
      base::Json out = base::Json::object();
      auto& members = out.get_ref<base::Json::object_t&>();
      // toml++ keeps a table's keys in a std::map, so this walk is in ascending byte order
      // and every key goes at the end of the JSON object.
      for (const auto& [key, value] : *node.as_table()) {
        // A key is counted before its value is converted, so the count runs over the whole
        // document and the 10001st key fails.
        if (++key_count > kMaxSpecKeys) return fmt::format("more than {} keys", kMaxSpecKeys);
        auto converted = toml_to_json(value, depth + 1, key_count);
        if (auto* error = std::get_if<std::string>(&converted)) return std::move(*error);
        members.emplace_hint(members.end(), key.str(), std::move(std::get<base::Json>(converted)));
      }
      return out;
    }
    // A node of type none falls through and becomes JSON null.
    case toml::node_type::none: break;
  }
  return base::Json();
}

std::variant<SpecDocument, ReadError> read_spec_document(std::string_view text) {
  if (text.size() > kMaxSpecTextBytes) {
    return ReadError{
        fmt::format("file is {} bytes, the limit is {}", text.size(), kMaxSpecTextBytes), {}};
  }
  // Checked before parsing, so the error can carry its line from the byte offset.
  if (auto error = find_non_ascii_outside_strings(text)) {
    return ReadError{error->message, line_at(text, error->offset)};
  }
  auto parsed = toml::parse(text);
  if (!parsed) return ReadError{std::string(parsed.error().description()), line_of(parsed.error())};
  // The value parser accepts a few forms beyond TOML 1.1.0; spec files may not use them.
  auto layout = read_toml_layout(text);
  if (auto* error = std::get_if<LayoutError>(&layout); error && error->beyond_toml_1_1) {
    return ReadError{error->message, line_at(text, error->offset)};
  }
  std::size_t key_count = 0;
  auto converted = toml_to_json(parsed.table(), 0, key_count);
  // Conversion errors carry no line.
  if (auto* error = std::get_if<std::string>(&converted)) return ReadError{std::move(*error), {}};
  SpecDocument document{std::move(std::get<base::Json>(converted)), {}};
  // Any other layout error leaves the default layout in place while the value still loads.
  if (auto* read = std::get_if<TomlLayout>(&layout)) document.layout = std::move(*read);
  return document;
}

std::variant<base::Json, ReadError> read_spec_toml(std::string_view text) {
  auto read = read_spec_document(text);
  if (auto* error = std::get_if<ReadError>(&read)) return std::move(*error);
  return std::move(std::get<SpecDocument>(read).value);
}

}  // namespace mvd::spec

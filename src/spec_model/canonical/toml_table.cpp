/*
 * Decides which JSON values are written inline and which become [table] or [[array]] sections,
 * while CanonicalWriter appends the canonical text. write_table writes a table's inline entries
 * first, in key order, then each deferred entry as a section of its own, recursing. It carries two
 * key lists in step: path, which addresses comments and holds array indexes, and header, which
 * names sections and holds none. Comments come from the writer's SpecComments as lines before a
 * path and a note after a value.
 */
#include "spec_model/canonical/toml_table.h"

#include <algorithm>

namespace mvd::spec {
namespace {

template <std::size_t N>
bool is_one_of(std::string_view key, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), key) != std::end(list);
}

bool is_array_inline_key(std::string_view key) {
  return key == "matchExpressions" || is_one_of(key, kTableInlineKeys);
}

bool is_plain_table(const base::Json& value) {
  return value.is_object() && !is_inline_table(value);
}

// A non-empty array of tables none of which is a reference table: what becomes an array
// of tables unless its key keeps it inline.
bool is_table_array(const base::Json& value) {
  // An empty array is never a table array, so [] always stays inline.
  return value.is_array() && !value.empty() &&
         std::all_of(value.begin(), value.end(), is_plain_table);
}

bool holds_nested_tables(const base::Json& table) {
  for (const auto& [key, value] : table.items()) {
    if (is_plain_table(value) || is_table_array(value)) return true;
  }
  return false;
}

// Holds for a table-valued entry of a table whose path is two keys ending in params, when that
// entry fits inline.
bool is_placed_as_param(const CommentPath& path, const base::Json& value) {
  return path.size() == 2 && path[1] == "params" && value.is_object() && param_fits_inline(value);
}

std::string dotted(const CommentPath& header) {
  std::string out;
  for (const auto& segment : header) {
    if (!out.empty()) out += '.';
    out += key_text(segment);
  }
  return out;
}

// Fixed key orders for sections three keys deep under uses or alerts; other sections get none.
std::optional<KeyOrder> section_order(const CommentPath& path) {
  if (path.size() == 3 && path[1] == "uses") return KeyOrder(kUseOrder);
  if (path.size() == 3 && path[1] == "alerts") return KeyOrder(kAlertOrder);
  return std::nullopt;
}

}  // namespace

// A param holding a nested table or table array never fits; otherwise its one-line text must be at
// most 120 characters.
bool param_fits_inline(const base::Json& table) {
  for (const auto& [key, value] : table.items()) {
    if (value.is_object() || is_table_array(value)) return false;
  }
  return write_canonical_value(table).size() <= 120;
}

// Listed keys, secretRef tables, tables whose targets is a string, and empty tables are always
// inline; other tables only in compact mode, and then only with at most 4 entries, no sections of
// their own and at most 80 characters of text.
bool keep_table_inline(std::string_view key, const base::Json& table, bool compact) {
  if (is_one_of(key, kTableInlineKeys)) return true;
  if (table.contains("secretRef")) return true;
  if (auto t = table.find("targets"); t != table.end() && t->is_string()) return true;
  if (table.empty()) return true;
  if (!compact) return false;
  return !holds_nested_tables(table) && table.size() <= 4 &&
         write_canonical_value(table).size() <= 80;
}

bool is_deferred(const CommentPath& path, std::string_view key, const base::Json& value,
                 bool compact) {
  // Arrays are deferred only as table arrays under a key not kept inline; scalars never are, and
  // tables under "with" are judged as compact.
  if (value.is_array()) return is_table_array(value) && !is_array_inline_key(key);
  if (!value.is_object()) return false;
  if (is_placed_as_param(path, value)) return false;
  return !keep_table_inline(key, value, compact || key == "with");
}

void CanonicalWriter::ensure_blank_line() {
  if (text_.empty()) return;
  // One newline after a line-ended text makes one blank line, so "a = 1\n" becomes "a = 1\n\n"; a
  // text that is empty or already ends in a blank line is left alone.
  if (text_.size() == 1 || !text_.ends_with("\n\n")) text_ += '\n';
}

void CanonicalWriter::write_line(std::string_view line) {
  text_ += line;
  text_ += '\n';
}

bool CanonicalWriter::has_before(const CommentPath& path) const {
  auto it = comments_.before.find(path);
  return it != comments_.before.end() && !it->second.empty();
}

void CanonicalWriter::write_before(const CommentPath& path) {
  // Skips the lookup when there are no comments at all.
  if (comments_.before.empty()) return;
  if (auto it = comments_.before.find(path); it != comments_.before.end()) {
    for (const auto& line : it->second) write_line(line);
  }
}

void CanonicalWriter::write_key_value(const CommentPath& path, std::string_view key,
                                      std::string_view value) {
  write_before(path);
  text_ += key_text(key);
  text_ += " = ";
  text_ += value;
  if (comments_.after_value.empty()) {
    // nothing to look up
  } else if (auto it = comments_.after_value.find(path); it != comments_.after_value.end()) {
    // The after-value comment follows two spaces on the same line.
    text_ += "  ";
    text_ += it->second;
  }
  text_ += '\n';
}

void CanonicalWriter::write_table(CommentPath& header, CommentPath& path,
                                  const base::Json& table, std::optional<KeyOrder> order,
                                  bool compact) {
  std::vector<std::string> deferred;
  // The first pass writes inline entries and sets deferred ones aside, so every key = value line
  // sits under the current header before any sub-section opens.
  for (const auto& key : ordered_keys(table, order)) {
    const auto& value = table.at(key);
    if (is_deferred(path, key, value, compact)) {
      deferred.push_back(key);
      continue;
    }
    std::string text = is_placed_as_param(path, value)
                           ? write_inline_table(value, KeyOrder(kParamOrder))
                           : write_canonical_value(value);
    path.push_back(key);
    write_key_value(path, key, text);
    path.pop_back();
  }

  for (const auto& key : deferred) {
    const auto& value = table.at(key);
    // Compact mode passes down: once a table is compact, every table beneath it is too.
    const bool child_compact = compact || is_one_of(key, kCompactKeys);
    header.push_back(key);
    path.push_back(key);
    if (value.is_array()) {
      const auto element_order =
          key == "stages" ? std::optional<KeyOrder>(kStageOrder) : std::nullopt;
      for (std::size_t i = 0; i < value.size(); ++i) {
        // path gains the element index while header does not, so each element of spec.stages is
        // written as [[spec.stages]] while its comments are looked up under spec.stages.0,
        // spec.stages.1 and so on.
        path.push_back(std::to_string(i));
        ensure_blank_line();
        write_before(path);
        write_line("[[" + dotted(header) + "]]");
        write_table(header, path, value[i], element_order, child_compact);
        path.pop_back();
      }
    } else {
      // A table whose entries are all sections of their own needs no header, unless
      // comments stand above it: without the header they would fall to its first
      // section and move on every rewrite.
      bool needs_header = has_before(path);
      // A child written inline also needs the header above it.
      for (const auto& [child_key, child] : value.items()) {
        if (!is_deferred(path, child_key, child, child_compact)) needs_header = true;
      }
      if (needs_header) {
        ensure_blank_line();
        write_before(path);
        write_line("[" + dotted(header) + "]");
      } else {
        write_before(path);
      }
      write_table(header, path, value, section_order(path), child_compact);
    }
    // Popping both lists keeps them in step for the next sibling.
    header.pop_back();
    path.pop_back();
  }
}

}  // namespace mvd::spec

#pragma once
// Writing tables of a canonical spec text: which entries stay on their key's line and
// which become sections or arrays of tables, with the source's comments put back.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "spec_model/canonical/toml_value.h"
#include "spec_model/toml/comments.h"

namespace mvd::spec {

inline constexpr std::string_view kTableInlineKeys[] = {
    "grant",      "among",       "label",       "anyHost",     "browser",
    "selector",   "usableBy",    "appliesTo",   "heartbeat",   "constraints",
    "matchLabels", "alertLabels", "viewport",   "labels",      "forEach",
    "attrs",      "limits",      "networkAttrs", "hosts"};
inline constexpr std::string_view kCompactKeys[] = {"with", "tags", "output", "options"};
inline constexpr std::string_view kParamOrder[] = {"type",   "required", "default",
                                                   "values", "alert",    "description"};
inline constexpr std::string_view kStageOrder[] = {"name", "selector", "bakeTime"};
inline constexpr std::string_view kUseOrder[] = {"template", "with", "tags", "alertLabels",
                                                 "notes"};
inline constexpr std::string_view kAlertOrder[] = {"expr",    "absent",      "window", "for",
                                                   "summary", "description", "labels"};

// True for a template parameter written on one line.
bool param_fits_inline(const base::Json& table);
// True when the table under `key` is written on one line.
bool keep_table_inline(std::string_view key, const base::Json& table, bool compact);

class CanonicalWriter {
 public:
  explicit CanonicalWriter(const SpecComments& comments) : comments_(comments) {}

  // Separates what follows from the previous line by one blank line.
  void ensure_blank_line();
  // One key-value line with its comment lines above and its end-of-line comment.
  void write_key_value(const CommentPath& path, std::string_view key, std::string_view value);
  // Every entry of the table: its lines first, then its sections, recursively.
  void write_table(CommentPath& header, CommentPath& path, const base::Json& table,
                   std::optional<KeyOrder> order, bool compact);
  // The comment lines kept for `path`, each on a line of its own.
  void write_before(const CommentPath& path);
  // Whether comment lines are kept for `path`.
  bool has_before(const CommentPath& path) const;
  void write_line(std::string_view line);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  const SpecComments& comments_;
  std::string text_;
};

// Whether an entry of a table written at `path` goes on a line (false) or is deferred to a
// section or array of tables of its own (true).
bool is_deferred(const CommentPath& path, std::string_view key, const base::Json& value,
                 bool compact);

}  // namespace mvd::spec

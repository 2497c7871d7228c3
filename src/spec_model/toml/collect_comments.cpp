/*
 * Turns a TOML layout into SpecComments. collect_spec_comments reads the layout and returns empty
 * comments when reading fails. comments_of_layout files each entry's comment lines under its path,
 * keeps a same-line comment only for key-value lines, and takes the trailing lines from the text
 * after the last entry.
 */
#include "spec_model/toml/collect_comments.h"

#include "base/unicode.h"
#include "spec_model/toml/layout.h"

namespace mvd::spec {

std::vector<std::string> comment_lines(std::string_view layout) {
  std::vector<std::string> lines;
  while (!layout.empty()) {
    const auto end = layout.find('\n');
    auto line = layout.substr(0, end);
    // A last line without a newline ends the loop by emptying the view.
    layout = end == std::string_view::npos ? std::string_view{} : layout.substr(end + 1);
    line = base::trim_white_space(line);
    if (line.starts_with('#')) lines.emplace_back(line);
  }
  return lines;
}

SpecComments collect_spec_comments(std::string_view text) {
  auto read = read_toml_layout(text);
  auto* layout = std::get_if<TomlLayout>(&read);
  return layout ? comments_of_layout(*layout) : SpecComments{};
}

SpecComments comments_of_layout(const TomlLayout& layout) {
  SpecComments comments;
  for (const auto& entry : layout.entries) {
    auto lines = comment_lines(entry.before);
    if (!lines.empty()) {
      auto& before = comments.before[entry.path];
      before.insert(before.end(), lines.begin(), lines.end());
    }
    if (entry.item == LayoutItem::KeyValue) {
      auto after = base::trim_white_space(entry.after);
      if (after.starts_with('#')) comments.after_value[entry.path] = std::string(after);
    }
  }
  comments.trailing = comment_lines(layout.trailing);
  return comments;
}

}  // namespace mvd::spec

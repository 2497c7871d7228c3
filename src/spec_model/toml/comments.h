#pragma once
// The comments of a spec file, keyed by the path of the entry they belong to, so that the
// canonical text can put them back beside the same keys.

#include <map>
#include <string>
#include <vector>

namespace mvd::spec {

// Keys from the document root; an element of an array of tables adds its position as
// decimal text after the array's key (spec, stages, 1, name).
using CommentPath = std::vector<std::string>;

struct SpecComments {
  // Comment lines written above a key, a table header or an array-of-tables element header.
  std::map<CommentPath, std::vector<std::string>> before;
  // The comment after a plain value on its own line.
  std::map<CommentPath, std::string> after_value;
  // Comment lines after the document's last entry.
  std::vector<std::string> trailing;

  bool empty() const { return before.empty() && after_value.empty() && trailing.empty(); }
};

}  // namespace mvd::spec

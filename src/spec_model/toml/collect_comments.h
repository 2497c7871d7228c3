#pragma once
// Gathering the comments of a spec file by the path of the entry each belongs to.

#include <string_view>
#include <vector>

#include "spec_model/toml/comments.h"

namespace mvd::spec {

// The comments of a spec text; empty when the text cannot be read.
SpecComments collect_spec_comments(std::string_view text);

struct TomlLayout;
// The comments of a text already read for its layout.
SpecComments comments_of_layout(const TomlLayout& layout);

// The comment lines of a layout text: each line trimmed of white space, kept when it
// begins with "#".
std::vector<std::string> comment_lines(std::string_view layout);

}  // namespace mvd::spec

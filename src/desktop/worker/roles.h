#pragma once
// Role names of desktop queries: the aliases a journey may write (web role names) and
// the texts queries are compared by.

#include <string>
#include <string_view>

namespace mvd::desktop::worker {

// Trimmed, ASCII-lower-cased, and an alias ("textbox", "link", …) replaced by its role.
std::string normalise_role(std::string_view role);
// The words of the text separated by single spaces.
std::string collapse_whitespace(std::string_view text);
// Roles whose unnamed elements take the first name found in their content.
bool is_content_named(std::string_view role);
// The role names in table order, joined by ", ".
std::string role_list();

}  // namespace mvd::desktop::worker

/*
 * Turns the role text a journey writes into the names desktop queries compare by, and puts free
 * text into a form fit for comparison. normalise_role trims and lower-cases, then swaps a web role
 * name for its desktop role through a fixed alias table. collapse_whitespace walks the text one
 * UTF-8 character at a time and keeps its words unchanged. is_content_named and role_list only
 * read fixed tables.
 */
#include "desktop/worker/roles.h"

#include <array>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/desktop/control_types.h"

namespace mvd::desktop::worker {

namespace {
// An alias is looked up once and the first match returns, so a result is never mapped again:
// "tablist" becomes "tab" and stays so, while "tab" becomes "tabitem".
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kRoleAliases{{
    {"textbox", "edit"},
    {"link", "hyperlink"},
    {"radio", "radiobutton"},
    {"tab", "tabitem"},
    {"tablist", "tab"},
    {"option", "listitem"},
    {"row", "dataitem"},
    {"grid", "datagrid"},
    {"dialog", "window"},
    {"img", "image"},
    {"spinbutton", "spinner"},
}};
constexpr std::array<std::string_view, 10> kContentNamed{"button",   "tabitem",   "menuitem",    "listitem",
                                                         "treeitem", "checkbox",  "dataitem",    "hyperlink",
                                                         "splitbutton", "radiobutton"};
}  // namespace

std::string normalise_role(std::string_view role) {
  auto text = base::ascii_lower(base::trim_white_space(role));
  for (const auto& [written, becomes] : kRoleAliases)
    if (text == written) return std::string(becomes);
  return text;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out, word;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // decode_utf8_at moves i past the whole character, so the word keeps the original bytes of
    // each non-space character.
    const char32_t c = base::decode_utf8_at(text, i);
    if (base::is_white_space(c)) {
      if (!word.empty()) out += (out.empty() ? "" : " ") + word;
      word.clear();
    } else {
      word.append(text.substr(start, i - start));
    }
  }
  // A word still open at the end is flushed here: "  a\t\nb " gives "a b", and all-white or empty
  // text gives "".
  if (!word.empty()) out += (out.empty() ? "" : " ") + word;
  return out;
}

bool is_content_named(std::string_view role) {
  for (auto r : kContentNamed)
    if (r == role) return true;
  return false;
}

std::string role_list() {
  std::string out;
  for (const auto& t : platform::desktop::kControlTypes) {
    if (!out.empty()) out += ", ";
    out += t.role;
  }
  return out;
}

}  // namespace mvd::desktop::worker

/*
 * Renders an accessibility-style JSON tree as indented text, one line per node showing its role,
 * its quoted name and any state flags. Rendering takes two passes over the same tree.
 * count_snapshot_targets first tallies every (role, name) key in the whole tree.
 * render_snapshot_node then walks it again and adds "(N matches)" to a line whose key occurs more
 * than once. Once the text passes kSnapshotTextLimit, later nodes are only counted into left_out
 * and reported in one trailing line. A missing or wrongly typed node member is treated as absent.
 */
#include "journey/model/snapshot.h"

#include <array>

#include "base/text.h"

namespace mvd::journey {
namespace {

constexpr std::size_t kQuotedChars = 160;

// Roles that get a key even without a name, so unnamed ones are still counted as sharing (role,
// "").
constexpr std::array<std::string_view, 23> kActionableRoles = {
    "button",   "link",   "textbox",    "checkbox",    "combobox", "searchbox", "radio",     "listbox",
    "option",   "menuitem", "tab",      "switch",      "slider",   "spinbutton", "edit",     "hyperlink",
    "radiobutton", "tabitem", "listitem", "treeitem", "splitbutton", "dataitem", "spinner"};

bool is_actionable(std::string_view role) {
  for (auto r : kActionableRoles)
    if (r == role) return true;
  return false;
}

const base::Json* member(const base::Json& node, const char* key) {
  if (!node.is_object()) return nullptr;
  auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

const std::string* string_member(const base::Json& node, const char* key) {
  auto* v = member(node, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Accepts "level" as any non-negative whole number, whether the JSON holds it as unsigned, signed
// or floating point. For example, 3 or 3.0 gives 3, while -1 or 2.5 gives nothing.
std::optional<std::uint64_t> whole_level(const base::Json& node) {
  auto* v = member(node, "level");
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return std::nullopt;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (d >= 0 && d == static_cast<double>(static_cast<std::uint64_t>(d)) && d < 1.8e19)
      return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

const base::Json* children_of(const base::Json& node) {
  auto* c = member(node, "children");
  return c && c->is_array() ? c : nullptr;
}

}  // namespace

// Characters are counted as UTF-8 code points by skipping continuation bytes, so a cut never
// splits a multibyte character. For 200 ASCII characters the cut lands at byte 160 and "…" is
// added. With exactly 160 characters the loop ends with cut still equal to the size, so no
// ellipsis is added.
std::string quote_snapshot_text(std::string_view text) {
  std::size_t chars = 0;
  std::size_t cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == kQuotedChars) {
      cut = i;
      break;
    }
    ++chars;
  }
  std::string shown(text.substr(0, cut));
  if (cut < text.size()) shown += "\u2026";
  return base::json_string(shown);
}

// A role of "text", or a missing role, gives no key. A non-empty name gives (role, name). An empty
// or missing name gives (role, "") only for an actionable role, so an unnamed "button" counts as
// ("button", "") while an unnamed "generic" is not counted.
std::optional<std::pair<std::string, std::string>> snapshot_target_key(const base::Json& node) {
  auto* role = string_member(node, "role");
  if (!role || *role == "text") return std::nullopt;
  auto* name = string_member(node, "name");
  if (name && !name->empty()) return std::pair{*role, *name};
  if (is_actionable(*role)) return std::pair{*role, std::string()};
  return std::nullopt;
}

// Visits every node, including those that rendering later only counts, so the match counts cover
// the whole tree even past the text limit.
void count_snapshot_targets(const base::Json& node, TargetCounts& counts) {
  if (auto key = snapshot_target_key(node)) ++counts[*key];
  if (auto* children = children_of(node))
    for (const auto& child : *children) count_snapshot_targets(child, counts);
}

void render_snapshot_node(const base::Json& node, std::size_t depth, const TargetCounts& counts, std::string& out,
                          std::uint64_t& left_out) {
  // The size is checked before a line is appended, so the last line written may carry the output
  // past the limit. After that, every remaining node is added to left_out, and the recursion below
  // still reaches its descendants.
  if (out.size() > kSnapshotTextLimit) {
    ++left_out;
  } else {
    std::string line(depth * 2, ' ');
    line += "- ";
    auto* role = string_member(node, "role");
    line += role ? *role : "?";
    auto* name = string_member(node, "name");
    if (name && !name->empty()) line += " " + quote_snapshot_text(*name);
    if (auto key = snapshot_target_key(node)) {
      auto it = counts.find(*key);
      // A count of 2 or more means a { role, name } selector with this key would match several
      // elements.
      if (it != counts.end() && it->second >= 2) line += " (" + std::to_string(it->second) + " matches)";
    }
    if (auto level = whole_level(node)) line += " level=" + std::to_string(*level);
    if (auto* value = string_member(node, "value")) line += " value=" + quote_snapshot_text(*value);
    // These are string values: "true" prints as the bare key, and any other value such as "mixed"
    // prints as key=value.
    for (const char* key : {"checked", "pressed"}) {
      if (auto* s = string_member(node, key)) {
        line += " ";
        line += key;
        if (*s != "true") line += "=" + *s;
      }
    }
    // A boolean "expanded" prints in either state, while the flags below print only when they are
    // true.
    if (auto* expanded = member(node, "expanded"); expanded && expanded->is_boolean())
      line += expanded->get<bool>() ? " expanded" : " collapsed";
    for (const char* key : {"disabled", "focused", "selected", "required", "invalid"}) {
      if (auto* flag = member(node, key); flag && flag->is_boolean() && flag->get<bool>()) {
        line += " ";
        line += key;
      }
    }
    if (auto* url = string_member(node, "url")) line += " url=" + quote_snapshot_text(*url);
    if (auto* id = string_member(node, "automationId")) line += " automationId=" + quote_snapshot_text(*id);
    out += line;
    out += '\n';
  }
  if (auto* children = children_of(node))
    for (const auto& child : *children) render_snapshot_node(child, depth + 1, counts, out, left_out);
}

std::string render_snapshot(const base::Json& root) {
  TargetCounts counts;
  count_snapshot_targets(root, counts);
  std::string out;
  std::uint64_t left_out = 0;
  auto* role = string_member(root, "role");
  // A document or application root gets no line of its own; its children start at depth 0.
  if (role && (*role == "RootWebArea" || *role == "application")) {
    if (auto* children = children_of(root))
      for (const auto& child : *children) render_snapshot_node(child, 0, counts, out, left_out);
  } else {
    render_snapshot_node(root, 0, counts, out, left_out);
  }
  if (left_out > 0) out += "\u2026 snapshot cut: " + std::to_string(left_out) + " more elements\n";
  // Reached when nothing was rendered, for example a document root with no children.
  if (out.empty()) out = "(empty page)\n";
  return out;
}

}  // namespace mvd::journey

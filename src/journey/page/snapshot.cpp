/*
 * Turns the browser's flat list of accessibility nodes into a small nested JSON tree, and
 * describes single found elements. snapshot_reply_filter trims the reply while it is being parsed.
 * build_snapshot_tree then indexes the nodes by id, picks the root and lets convert_ax_node
 * recurse through childIds. On the way, ignored and nameless wrapper nodes are dropped and their
 * children take their place. One node budget, shared across the whole walk, caps the output size.
 */
#include "journey/page/snapshot.h"

#include <string_view>

#include "base/words.h"
#include "journey/page/values.h"

namespace mvd::journey {

namespace {

// The browser's value form: the member's "value", looked up without copying (a large
// tree holds thousands of them).
const base::Json* ax_value(const base::Json& node, const char* key) {
  // Null when the node is not an object, the member is missing or not an object, or the member has
  // no "value" key.
  if (!node.is_object()) return nullptr;
  auto member = node.find(key);
  if (member == node.end() || !member->is_object()) return nullptr;
  auto value = member->find("value");
  return value == member->end() ? nullptr : &*value;
}

// The view borrows the string held in node, so it is valid only while node is unchanged. A
// non-string value reads as empty.
std::string_view ax_text(const base::Json& node, const char* key) {
  const auto* value = ax_value(node, key);
  return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view();
}

bool collapsible_role(std::string_view role) {
  return role.empty() || role == "none" || role == "generic" || role == "LineBreak" || role == "presentation";
}

// Keeps only a few properties. True booleans become flags. False booleans are dropped, except
// expanded, whose false still marks a collapsed control. checked and pressed are stored as
// strings, so a boolean true and a string state share one form: true becomes "true", while the
// string "false" is dropped.
void apply_property(base::Json& out, const std::string& role, const std::string& name, const base::Json& value) {
  if (value.is_boolean()) {
    if (value.get<bool>()) {
      if (name == "expanded" || name == "disabled" || name == "selected" || name == "required" || name == "focused" ||
          name == "invalid")
        out[name] = true;
      else if (name == "checked" || name == "pressed")
        out[name] = "true";
    } else if (name == "expanded") {
      out["expanded"] = false;
    }
  } else if (value.is_number()) {
    if (name == "level") out["level"] = value;
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (name == "checked" || name == "pressed") {
      if (text != "false") out[name] = text;
    } else if (name == "url" && role == "link" && !text.empty()) {
      out["url"] = text;
    }
  }
}

}  // namespace

// Returning false discards the member that starts with this key, or the object just finished. An
// InlineTextBox is kept only when it has no parentId.
bool snapshot_reply_filter(int, base::Json::parse_event_t event, base::Json& parsed) {
  if (event == base::Json::parse_event_t::key)
    return !(parsed.is_string() && parsed.get_ref<const std::string&>() == "sources");
  if (event == base::Json::parse_event_t::object_end)
    return !(ax_text(parsed, "role") == "InlineTextBox" && parsed.contains("parentId"));
  return true;
}

AxNodeIndex index_nodes_by_id(const std::vector<base::Json>& nodes) {
  AxNodeIndex index;
  index.reserve(nodes.size());
  for (const auto& node : nodes) {
    if (!node.is_object()) continue;
    auto it = node.find("nodeId");
    if (it == node.end() || !it->is_string()) continue;
    index[it->get<std::string>()] = &node;
  }
  return index;
}

std::vector<base::Json> convert_ax_node(const base::Json& node, const AxNodeIndex& index, std::uint32_t& budget,
                                       std::uint32_t depth) {
  // Once the budget reaches zero, every later node, including siblings not yet visited, converts
  // to nothing.
  if (depth > kSnapshotMaxDepth || budget == 0) return {};
  const std::string role(ax_text(node, "role"));
  if (role == "InlineTextBox") return {};

  // Children are converted before the node itself, so a node that is dropped can still hand its
  // converted children up in its place.
  std::vector<base::Json> children;
  if (node.is_object()) {
    if (auto ids = node.find("childIds"); ids != node.end() && ids->is_array()) {
      for (const auto& id : *ids) {
        if (!id.is_string()) continue;
        auto child = index.find(id.get<std::string>());
        if (child == index.end()) continue;
        for (auto& converted : convert_ax_node(*child->second, index, budget, depth + 1))
          children.push_back(std::move(converted));
      }
    }
  }

  const bool ignored = node.is_object() && node.contains("ignored") && node["ignored"].is_boolean() &&
                       node["ignored"].get<bool>();
  const std::string name = base::collapse_whitespace(ax_text(node, "name"));
  if (ignored) return children;
  // Example: a nameless generic node around a button "OK" yields just the button.
  if (collapsible_role(role) && name.empty()) return children;

  // Only nodes that are actually emitted spend the budget. The check stops the unsigned count from
  // wrapping when the children have already used it all up.
  if (budget > 0) --budget;

  if (role == "StaticText") {
    if (name.empty()) return {};
    base::Json text = base::Json::object();
    text["role"] = "text";
    text["name"] = name;
    return {std::move(text)};
  }

  base::Json out = base::Json::object();
  out["role"] = role;
  if (!name.empty()) out["name"] = name;
  if (const auto* value = ax_value(node, "value"); value && !value->is_null()) {
    std::string text = value->is_string() ? value->get<std::string>() : compact_json(*value);
    if (!text.empty()) out["value"] = std::move(text);
  }
  if (node.is_object()) {
    if (auto properties = node.find("properties"); properties != node.end() && properties->is_array()) {
      for (const auto& property : *properties) {
        if (!property.is_object()) continue;
        auto property_name = property.find("name");
        if (property_name == property.end() || !property_name->is_string()) continue;
        const auto* value = ax_value(property, "value");
        if (!value) continue;
        apply_property(out, role, property_name->get<std::string>(), *value);
      }
    }
  }

  // Example: a link named "Home" whose only child is the text "Home" loses that child, since the
  // child repeats the name.
  const bool lone_text_of_same_name = children.size() == 1 && children[0].is_object() &&
                                      children[0].value("role", "") == "text" &&
                                      children[0].value("name", "") == name;
  if (!children.empty() && !lone_text_of_same_name) out["children"] = std::move(children);
  return {std::move(out)};
}

base::Json build_snapshot_tree(const std::vector<base::Json>& nodes) {
  base::Json root = base::Json::object();
  root["role"] = "RootWebArea";
  if (nodes.empty()) return root;
  const auto index = index_nodes_by_id(nodes);
  // The root is the first node without a parentId. If every node has one, the first node is the
  // root.
  const base::Json* top = &nodes.front();
  for (const auto& node : nodes) {
    if (!node.is_object() || !node.contains("parentId")) {
      top = &node;
      break;
    }
  }
  std::uint32_t budget = kSnapshotNodeBudget;
  auto converted = convert_ax_node(*top, index, budget, 0);
  // If the root converts to several nodes, for instance an ignored root that hands up its
  // children, those nodes go under a synthetic RootWebArea.
  if (converted.size() == 1) return std::move(converted.front());
  root["children"] = base::Json::array();
  for (auto& node : converted) root["children"].push_back(std::move(node));
  return root;
}

// tag falls back to null and text to an empty string. role and name come from the first partial
// node, and json_at makes them null when they are absent.
base::Json describe_page_element(const base::Json& described, const std::vector<base::Json>& partial_nodes,
                                 const Selector& selector, bool visible) {
  base::Json out = base::Json::object();
  out["selector"] = selector.to_json();
  out["tag"] = described.is_object() && described.contains("tag") ? described["tag"] : base::Json(nullptr);
  out["text"] = described.is_object() && described.contains("text") ? described["text"] : base::Json("");
  const base::Json none;
  const base::Json& element = partial_nodes.empty() ? none : partial_nodes.front();
  out["role"] = json_at(element, "/role/value");
  out["name"] = json_at(element, "/name/value");
  out["visible"] = visible;
  return out;
}

}  // namespace mvd::journey

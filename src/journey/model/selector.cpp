/*
 * Reads script selectors into one of six forms and writes them back as JSON and as display text.
 * from_json unwraps tagged wrappers, takes a bare non-empty string as CSS, refuses unknown keys,
 * and then chooses a form. Any desktop-only key makes a DesktopSelector. Otherwise at most one of
 * text, css, xpath and pierce may be given, and role or name may stand beside text only, which
 * also yields a DesktopSelector. to_json and display visit the variant and emit only the fields
 * that are present.
 */
#include "base/json_writer.h"
#include "journey/model/selector.h"

#include <array>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace mvd::journey {
namespace {

using base::fail;
using base::Json;

// This is the whole accepted vocabulary. A key added here but read nowhere below passes the
// unknown-key check and is then dropped.
constexpr std::array<std::string_view, 10> kSelectorKeys = {"role", "name", "text", "css", "xpath",
                                                           "pierce", "automationId", "className", "window", "ocr"};
// Any one of these keys makes the whole selector a desktop selector.
constexpr std::array<std::string_view, 4> kDesktopKeys = {"automationId", "className", "window", "ocr"};
constexpr std::string_view kOneOf = "a selector is one of { role, name }, { text }, { css }, { xpath }, { pierce }";

bool contains(const Json& object, std::string_view key) { return object.find(std::string(key)) != object.end(); }

// The field rule: absent or null is absent; a string is present; other types refuse.
base::Result<std::optional<std::string>> read_field(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  // Null counts as absent, so {"css": null, "text": "x"} is a text selector.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (it->is_string()) return std::optional<std::string>(it->get<std::string>());
  // An object most likely means a regular-expression literal, so the message names that case.
  if (it->is_object())
    return fail("selector field " + std::string(key) + " must be a string; regular expressions are not supported");
  return fail("selector field " + std::string(key) + " must be a string");
}

void add_part(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return;
  if (!out.empty()) out += ", ";
  out += key;
  out += ": ";
  out += base::json_string(*value);
}

}  // namespace

std::string compact_json(const Json& value) { return base::write_json_text(value); }

base::Result<Selector> Selector::from_json(const Json& input) {
  const Json* value = &input;
  while (value->is_object() && contains(*value, "selector") && contains(*value, "tag")) value = &(*value)["selector"];

  if (!value->is_object()) {
    // An empty string falls through to the refusal, giving: invalid selector "".
    if (value->is_string() && !value->get_ref<const std::string&>().empty())
      return Selector{CssSelector{value->get<std::string>()}};
    return fail("invalid selector " + compact_json(*value));
  }
  const Json& object = *value;
  // Unknown keys are refused before any field is read, so they are reported even when a known
  // field has the wrong type.
  for (const auto& [key, _] : object.items()) {
    bool known = false;
    for (auto k : kSelectorKeys) known = known || k == key;
    if (!known) return fail("unknown selector field " + base::quoted(key));
  }

  bool desktop = false;
  for (auto k : kDesktopKeys) desktop = desktop || contains(object, k);
  if (desktop) {
    // This tests presence, not value, so a null css beside a desktop key is still refused: {"css":
    // null, "window": "w"} fails.
    for (std::string_view k : {"css", "xpath", "pierce"})
      if (contains(object, k)) return fail(std::string(k) + " does not combine with desktop selector fields");
    DesktopSelector d;
    std::optional<std::string>* fields[] = {&d.role, &d.name, &d.text, &d.automation_id, &d.class_name, &d.ocr, &d.window};
    const std::string_view keys[] = {"role", "name", "text", "automationId", "className", "ocr", "window"};
    // The count of 7 must match both arrays. Fields are read in key order, and the first bad
    // field's error is returned.
    for (int i = 0; i < 7; ++i) {
      auto field = read_field(object, keys[i]);
      if (!field) return std::move(field).error();
      *fields[i] = std::move(*field);
    }
    // For example, {"ocr": "Save", "window": "Main"} is accepted, while adding "role" is refused.
    if (d.ocr && (d.role || d.name || d.text || d.automation_id || d.class_name))
      return fail("an ocr selector takes only window besides the text");
    return Selector{std::move(d)};
  }

  std::vector<std::pair<std::string_view, std::string>> present;
  // All four fields are read before role and name, so their type errors are reported first.
  for (std::string_view k : {"text", "css", "xpath", "pierce"}) {
    auto field = read_field(object, k);
    if (!field) return std::move(field).error();
    if (*field) present.emplace_back(k, std::move(**field));
  }
  auto role = read_field(object, "role");
  if (!role) return std::move(role).error();
  auto name = read_field(object, "name");
  if (!name) return std::move(name).error();
  const bool role_or_name = role->has_value() || name->has_value();

  // For example, {"text": "a", "css": "b"} is refused with the one-of message.
  if (present.size() >= 2) return fail(std::string(kOneOf));
  if (present.size() == 1) {
    auto& [key, text] = present.front();
    // {"role": "button", "text": "OK"} becomes a DesktopSelector even though it has no
    // desktop-only key. Role or name beside css, xpath or pierce is refused.
    if (role_or_name) {
      if (key != "text") return fail(std::string(kOneOf));
      DesktopSelector d;
      d.role = std::move(*role);
      d.name = std::move(*name);
      d.text = std::move(text);
      return Selector{std::move(d)};
    }
    if (key == "text") return Selector{TextSelector{std::move(text)}};
    if (key == "css") return Selector{CssSelector{std::move(text)}};
    if (key == "xpath") return Selector{XpathSelector{std::move(text)}};
    return Selector{PierceSelector{std::move(text)}};
  }
  // An object with no fields, or with only null fields, reaches "empty selector".
  if (role_or_name) return Selector{RoleSelector{std::move(*role), std::move(*name)}};
  return fail("empty selector");
}

Json Selector::to_json() const {
  Json j = Json::object();
  // Absent fields are left out rather than written as null, so a RoleSelector with only a name
  // gives {"name": ...}.
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
  };
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoleSelector>) {
          put("role", s.role);
          put("name", s.name);
        } else if constexpr (std::is_same_v<T, TextSelector>) {
          j["text"] = s.text;
        } else if constexpr (std::is_same_v<T, CssSelector>) {
          j["css"] = s.css;
        } else if constexpr (std::is_same_v<T, XpathSelector>) {
          j["xpath"] = s.xpath;
        } else if constexpr (std::is_same_v<T, PierceSelector>) {
          j["pierce"] = s.pierce;
        } else {
          // Only DesktopSelector, the last alternative of the variant, reaches this branch. Its
          // keys use the script's camel-case spelling, as from_json reads them.
          put("role", s.role);
          put("name", s.name);
          put("text", s.text);
          put("automationId", s.automation_id);
          put("className", s.class_name);
          put("ocr", s.ocr);
          put("window", s.window);
        }
      },
      form);
  return j;
}

std::string Selector::display() const {
  std::string parts;
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoleSelector>) {
          // Values go through json_string, so role "button" and name "OK" display as `{ role:
          // "button", name: "OK" }`.
          add_part(parts, "role", s.role);
          add_part(parts, "name", s.name);
        } else if constexpr (std::is_same_v<T, TextSelector>) {
          add_part(parts, "text", s.text);
        } else if constexpr (std::is_same_v<T, CssSelector>) {
          add_part(parts, "css", s.css);
        } else if constexpr (std::is_same_v<T, XpathSelector>) {
          add_part(parts, "xpath", s.xpath);
        } else if constexpr (std::is_same_v<T, PierceSelector>) {
          add_part(parts, "pierce", s.pierce);
        } else {
          add_part(parts, "role", s.role);
          add_part(parts, "name", s.name);
          add_part(parts, "text", s.text);
          add_part(parts, "automationId", s.automation_id);
          add_part(parts, "className", s.class_name);
          add_part(parts, "ocr", s.ocr);
          add_part(parts, "window", s.window);
        }
      },
      form);
  // For example, a CssSelector "a.b" displays as `{ css: "a.b" }`.
  return "{ " + parts + " }";
}

}  // namespace mvd::journey

#pragma once
// The element selectors scripts write: every accepted form, the refusals with their
// messages, the JSON form written into element descriptions and the display form that
// messages name selectors by.

#include <optional>
#include <string>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace mvd::journey {

struct RoleSelector {
  std::optional<std::string> role;
  std::optional<std::string> name;
  friend bool operator==(const RoleSelector&, const RoleSelector&) = default;
};
struct TextSelector {
  std::string text;
  friend bool operator==(const TextSelector&, const TextSelector&) = default;
};
struct CssSelector {
  std::string css;
  friend bool operator==(const CssSelector&, const CssSelector&) = default;
};
struct XpathSelector {
  std::string xpath;
  friend bool operator==(const XpathSelector&, const XpathSelector&) = default;
};
struct PierceSelector {
  std::string pierce;
  friend bool operator==(const PierceSelector&, const PierceSelector&) = default;
};
struct DesktopSelector {
  std::optional<std::string> role, name, text, automation_id, class_name, ocr, window;
  friend bool operator==(const DesktopSelector&, const DesktopSelector&) = default;
};

struct Selector {
  std::variant<RoleSelector, TextSelector, CssSelector, XpathSelector, PierceSelector, DesktopSelector> form;

  // Reads a script's selector; the error's message is the whole text.
  static base::Result<Selector> from_json(const base::Json& value);
  base::Json to_json() const;
  std::string display() const;

  bool is_desktop() const { return std::holds_alternative<DesktopSelector>(form); }
  bool is_browser_only() const {
    return std::holds_alternative<CssSelector>(form) || std::holds_alternative<XpathSelector>(form) ||
           std::holds_alternative<PierceSelector>(form);
  }
  friend bool operator==(const Selector&, const Selector&) = default;
};

// The compact JSON text of a value (no spaces, strings in JSON string form).
std::string compact_json(const base::Json& value);

}  // namespace mvd::journey

#pragma once
// The control types of accessible elements, by UI Automation's numbers (the portable
// vocabulary every backend translates to), with the role names desktop journeys use.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mvd::platform::desktop {

struct ControlType {
  std::string_view role;
  std::int32_t id;
};

// Alphabetical by role; every type from 50000 to 50040 once.
inline constexpr std::array<ControlType, 41> kControlTypes{{
    {"appbar", 50040},     {"button", 50000},     {"calendar", 50001},   {"checkbox", 50002},
    {"combobox", 50003},   {"custom", 50025},     {"datagrid", 50028},   {"dataitem", 50029},
    {"document", 50030},   {"edit", 50004},       {"group", 50026},      {"header", 50034},
    {"headeritem", 50035}, {"hyperlink", 50005},  {"image", 50006},      {"list", 50008},
    {"listitem", 50007},   {"menu", 50009},       {"menubar", 50010},    {"menuitem", 50011},
    {"pane", 50033},       {"progressbar", 50012}, {"radiobutton", 50013}, {"scrollbar", 50014},
    {"semanticzoom", 50039}, {"separator", 50038}, {"slider", 50015},    {"spinner", 50016},
    {"splitbutton", 50031}, {"statusbar", 50017}, {"tab", 50018},        {"tabitem", 50019},
    {"table", 50036},      {"text", 50020},       {"thumb", 50027},      {"titlebar", 50037},
    {"toolbar", 50021},    {"tooltip", 50022},    {"tree", 50023},       {"treeitem", 50024},
    {"window", 50032},
}};

constexpr std::optional<std::int32_t> control_type_of(std::string_view role) {
  for (const auto& t : kControlTypes)
    if (t.role == role) return t.id;
  return std::nullopt;
}

// "unknown" for a type outside the table.
constexpr std::string_view role_of(std::int32_t id) {
  for (const auto& t : kControlTypes)
    if (t.id == id) return t.role;
  return "unknown";
}

}  // namespace mvd::platform::desktop

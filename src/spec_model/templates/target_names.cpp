/*
 * Shape predicates for target-set names and values: extensible attribute names and values, column
 * and attribute names, view names, and IPv4 networks in CIDR form. Lengths are counted in bytes,
 * and control characters are found by decoding UTF-8.
 */
#include "spec_model/templates/target_names.h"

#include "base/utf8.h"

namespace mvd::spec {
namespace {

constexpr std::size_t kMaxExtattrName = 128;
constexpr std::size_t kMaxColumnName = 63;
constexpr std::size_t kMaxView = 256;
constexpr std::size_t kMaxExtattrValue = 256;
constexpr int kMaxPrefix = 32;

// Covers the C0 controls, DEL and the C1 range 0x80 to 0x9F.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view text) {
  // The loop relies on decode_utf8_at to move pos past each decoded character.
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_control(base::decode_utf8_at(text, pos))) return true;
  }
  return false;
}

bool is_decimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_octet(std::string_view text) {
  // "0" passes, while "01" and "256" fail; the three-digit limit keeps the sum small.
  if (!is_decimal(text) || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value <= 255;
}

bool is_ipv4_address(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    const auto dot = text.find('.');
    // The first three parts must end at a dot and the last must not, so "1.2.3.4.5" fails because
    // the fourth part still holds a dot.
    if ((part < 3) == (dot == std::string_view::npos)) return false;
    if (!is_octet(text.substr(0, dot))) return false;
    text = part < 3 ? text.substr(dot + 1) : std::string_view{};
  }
  return true;
}

// Leading zeros are allowed here, so "032" is 32. The loop stops as soon as the value passes 32,
// so a long run of digits cannot overflow.
bool is_prefix_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!is_decimal(text)) return false;
  int value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    if (value > kMaxPrefix) return false;
  }
  return true;
}

}  // namespace

bool is_valid_extattr_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxExtattrName || has_control(name)) return false;
  return name.find_first_of("=~,&") == std::string_view::npos;
}

bool is_column_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxColumnName || !(name[0] >= 'a' && name[0] <= 'z')) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool is_attribute_name(std::string_view name) {
  return is_column_name(name) && name != "key" && name != "address" && name != "name";
}

bool is_view_name(std::string_view name) { return !name.empty() && name.size() <= kMaxView && !has_control(name); }

bool is_ipv4_network(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return is_ipv4_address(text.substr(0, slash)) && is_prefix_length(text.substr(slash + 1));
}

bool is_extattr_value(std::string_view value) { return value.size() <= kMaxExtattrValue && !has_control(value); }

}  // namespace mvd::spec

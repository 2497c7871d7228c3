/*
 * Turns JSON values into the one TOML text each is written as. Strings become basic or multi-line
 * literal strings, floats become the shortest decimal that reads back, and keys are bare or
 * quoted. write_canonical_value dispatches on the JSON type and recurses into arrays and into
 * write_inline_table. write_inline_table orders keys through ordered_keys and writes each value
 * back through write_canonical_value, so nested tables also stay on one line. Objects holding
 * param, each or a string targets get a fixed key order; other objects keep the table's own key
 * order.
 */
#include "spec_model/canonical/toml_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mvd::spec {
namespace {

// U+0080 to U+009F: the C1 controls, two bytes in UTF-8 beginning with 0xC2.
bool is_c1_at(std::string_view text, std::size_t i) {
  // The second byte is read only when it exists, so a lone 0xC2 at the end of the text is not
  // taken as a C1 control.
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// An empty key always needs quotes, and so does any key with a byte other than an ASCII letter,
// digit, '-' or '_'; e.g. "a.b" is written quoted.
bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

bool has_key(const base::Json& table, std::string_view key) {
  return table.contains(std::string(key));
}

}  // namespace

std::string write_quoted_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    unsigned code = 0;
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (is_c1_at(text, i)) {
      // A C1 control's code point equals its second UTF-8 byte (C2 85 is U+0085), and ++i skips
      // that byte so it is not copied again.
      code = static_cast<unsigned char>(text[++i]);
    } else {
      out += static_cast<char>(c);
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", code);
    out += buf;
  }
  out += '"';
  return out;
}

// Text of one line is always a basic string.
std::string write_toml_string(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return write_quoted_string(text);
  // A literal string has no escapes, so it is used only when the text has no ''' that would close
  // it early and does not end in a quote that would run into the closing '''. Here back() is valid
  // because the text holds a newline.
  bool literal = text.find("'''") == std::string_view::npos && text.back() != '\'';
  for (std::size_t i = 0; literal && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Tab and newline are the only controls a multi-line literal string can hold as they are.
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || is_c1_at(text, i)) literal = false;
  }
  if (!literal) return write_quoted_string(text);
  // TOML readers drop a newline right after the opening ''', so the text reads back without a
  // leading line feed.
  std::string out = "'''\n";
  out += text;
  out += "'''";
  return out;
}

std::string write_toml_float(double value) {
  // The shortest digits that read back as the same double, and their decimal exponent.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const bool negative = !sci.empty() && sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  // atoi reads a signed exponent such as "+03" or "-02". E.g. 1234.5 gives "1.2345e+03", so digits
  // is "12345" and exponent is 3.
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

  std::string out = negative ? "-" : "";
  const double magnitude = std::fabs(value);
  // Values with magnitude from 1e-4 up to, but not including, 1e16 are written as plain decimals;
  // others use an exponent, e.g. 1e16 gives "1e16".
  if (magnitude >= 1e16 || (magnitude != 0.0 && magnitude < 1e-4)) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exponent);
  } else if (value == 0.0) {
    out += "0.0";
  } else if (exponent < 0) {
    // E.g. 0.05 is "5e-02": one zero after the point, then the digits, giving "0.05".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    // E.g. 100.0 is "1e+02" with int_len 3: "1", "00", then ".0", giving "100.0". 1234.5 splits as
    // "1234" and "5".
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  }
  // This guarantees the text reads back as a TOML float and never as an integer.
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

std::string key_text(std::string_view key) {
  return is_bare_key(key) ? std::string(key) : write_quoted_string(key);
}

// Keys listed in order come first, in order's sequence, and a listed key the table lacks is
// skipped. The remaining keys follow in the table's iteration order, and the find keeps a listed
// key from appearing twice. E.g. order {param, each, format} on a table holding format, x and
// param gives param, format, x.
std::vector<std::string> ordered_keys(const base::Json& table, std::optional<KeyOrder> order) {
  std::vector<std::string> keys;
  keys.reserve(table.size());
  if (order) {
    for (auto key : *order) {
      if (has_key(table, key)) keys.emplace_back(key);
    }
  }
  for (const auto& [key, value] : table.items()) {
    if (order && std::find(order->begin(), order->end(), key) != order->end()) continue;
    keys.push_back(key);
  }
  return keys;
}

// An empty table is "{}". Otherwise entries sit between "{ " and " }", joined by ", ", e.g. {
// param = "p", each = true }.
std::string write_inline_table(const base::Json& table, std::optional<KeyOrder> order) {
  if (table.empty()) return "{}";
  std::string out = "{ ";
  bool first = true;
  for (const auto& key : ordered_keys(table, order)) {
    if (!first) out += ", ";
    first = false;
    out += key_text(key) + " = " + write_canonical_value(table.at(key));
  }
  out += " }";
  return out;
}

// Non-objects never count. Here each counts only when it is true, while write_canonical_value
// picks the param order whenever each is present.
bool is_inline_table(const base::Json& table) {
  if (!table.is_object()) return false;
  if (has_key(table, "secretRef") || has_key(table, "param")) return true;
  if (auto it = table.find("each"); it != table.end() && it->is_boolean() && it->get<bool>()) {
    return true;
  }
  if (table.size() == 1 && has_key(table, "label")) return true;
  auto targets = table.find("targets");
  return targets != table.end() && targets->is_string();
}

std::string write_canonical_value(const base::Json& value) {
  switch (value.type()) {
    // TOML has no null, so null is written as an empty basic string.
    case base::Json::value_t::null: return "\"\"";
    case base::Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    // Signed and unsigned integers are read in their own types, so values above the int64 range
    // are printed without wrapping.
    case base::Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case base::Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case base::Json::value_t::number_float: return write_toml_float(value.get<double>());
    case base::Json::value_t::string: return write_toml_string(value.get_ref<const std::string&>());
    case base::Json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        out += write_canonical_value(element);
      }
      return out + "]";
    }
    case base::Json::value_t::object: {
      // The listed keys come first in the fixed order, then any others.
      if (has_key(value, "param") || has_key(value, "each")) {
        return write_inline_table(value, KeyOrder(kParamRefOrder));
      }
      if (auto t = value.find("targets"); t != value.end() && t->is_string()) {
        return write_inline_table(value, KeyOrder(kTargetsRefOrder));
      }
      return write_inline_table(value, std::nullopt);
    }
    default: return "\"\"";  // binary and discarded values never reach the writer
  }
}

}  // namespace mvd::spec

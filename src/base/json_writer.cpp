#include "base/json_writer.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace mvd::base {

std::string format_json_float(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // to_chars writes exponents as printf does ("1e+21", "1e-07"); JSON text here writes
  // them without a plus sign or leading zeros.
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    std::size_t digits = exponent.find_first_not_of("+-");
    digits = exponent.find_first_not_of('0', digits);
    std::string magnitude = digits == std::string::npos ? "0" : exponent.substr(digits);
    return mantissa + "e" + (negative ? "-" : "") + magnitude;
  }
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void JsonWriter::new_line() {
  out_ += '\n';
  out_.append(filled_.size() * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  if (style_ == JsonStyle::pretty) new_line();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  filled_.push_back(false);
}

void JsonWriter::close(char bracket) {
  bool filled = filled_.back();
  filled_.pop_back();
  if (filled && style_ == JsonStyle::pretty) new_line();
  out_ += bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view key) {
  before_value();
  append_escaped(key);
  out_ += style_ == JsonStyle::pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
  before_value();
  out_ += fmt::format("{}", value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += fmt::format("{}", value);
}

void JsonWriter::floating(double value) {
  if (!std::isfinite(value)) return null();
  before_value();
  out_ += format_json_float(value);
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_escaped(value);
}

void JsonWriter::append_escaped(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (byte < 0x20) {
          out_ += "\\u00";
          out_ += kHex[byte >> 4];
          out_ += kHex[byte & 0xF];
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

void JsonWriter::value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      begin_object();
      for (const auto& [k, v] : value.items()) {
        key(k);
        this->value(v);
      }
      end_object();
      break;
    case Json::value_t::array:
      begin_array();
      for (const auto& element : value) this->value(element);
      end_array();
      break;
    case Json::value_t::boolean: boolean(value.get<bool>()); break;
    case Json::value_t::number_integer: integer(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: unsigned_integer(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: floating(value.get<double>()); break;
    case Json::value_t::string: string(value.get_ref<const std::string&>()); break;
    default: null();
  }
}

std::string write_json_text(const Json& value, JsonStyle style) {
  JsonWriter writer(style);
  writer.value(value);
  return writer.take();
}

}  // namespace mvd::base

/*
 * Turns a sequence of sink calls, or a whole Json value, into JSON text held in one string. Every
 * value-writing call goes through before_value, which reads a stack of per-container flags to
 * decide whether a comma and, in pretty style, a new indented line come first. A key sets
 * after_key_, so the value that follows is written right after the colon. open pushes a flag and
 * close pops it, and close breaks the line only when the container received something, so empty
 * containers stay "{}" or "[]". Calls must nest properly, and take moves the finished text out.
 */
#include "base/json_writer.h"

#include <cmath>

#include <fmt/format.h>

#include "base/number_format.h"
#include "base/text.h"

namespace mvd::base {

void JsonWriter::new_line() {
  out_ += '\n';
  out_.append(filled_.size() * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At top level there is no enclosing container, so no separator or line break is written.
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
  // The flag is already popped, so new_line indents the bracket at its parent's level: pretty
  // {"a":1} becomes "{", a line "  \"a\": 1", then "}" with no indent.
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
  // Non-finite doubles have no JSON form; null() runs before_value itself, so the separator is
  // still written once.
  if (!std::isfinite(value)) return null();
  before_value();
  out_ += format_double_json(value);
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_escaped(value);
}

void JsonWriter::append_escaped(std::string_view value) { out_ += json_string(value); }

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

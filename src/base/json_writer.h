#pragma once
// Writes JSON text. Compact text has no white space at all; pretty text puts each member
// and element on its own line, indented by two spaces per level, with ": " after keys
// and "{}" / "[]" for empty containers, and no line feed after the last bracket.
// Strings take their JSON string form (json_string); floats are written in the shortest
// form that reads back the same, always with a fraction or an exponent.

#include <string>
#include <vector>

#include "base/json_sink.h"

namespace mvd::base {

enum class JsonStyle { compact, pretty };

class JsonWriter final : public Sink {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::compact) : style_(style) {}

  void begin_object() override;
  void key(std::string_view key) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void floating(double value) override;
  void string(std::string_view value) override;
  void value(const Json& value) override;

  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();
  void append_escaped(std::string_view value);

  JsonStyle style_;
  std::string out_;
  // Per open container: whether it has received a member or element yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

std::string write_json_text(const Json& value, JsonStyle style = JsonStyle::compact);

}  // namespace mvd::base

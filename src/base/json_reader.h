#pragma once
// The strict reader of JSON text: one value, optionally surrounded by white space.
// Every fault ends with " at line {} column {}" (both from 1; the column counts bytes).
// Objects and arrays nest at most 127 levels; repeated keys are handed to the caller
// (records refuse them, maps keep the last), and integers stay apart from floats.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_source.h"

namespace mvd::base {

class JsonReader final : public Source {
 public:
  // A value nested this deep is refused ("recursion limit exceeded").
  static constexpr std::size_t kDepthLimit = 128;

  explicit JsonReader(std::string_view text);

  Result<JsonKind> peek() override;
  Result<JsonScalar> take_scalar() override;
  Result<void> begin_array() override;
  Result<bool> next_element() override;
  Result<void> end_array() override;
  Result<void> begin_object() override;
  Result<std::optional<std::string>> next_key() override;
  Result<void> end_object() override;
  Result<void> skip() override;
  Result<Json> take_value() override;
  Error error(std::string_view message) override;
  Error too_many_elements() override;

  // After the value only white space may follow ("trailing characters").
  Result<void> finish();

 private:
  struct Frame {
    bool array = false;
    bool first = true;
    bool closed = false;
  };

  // A fault noticed at the byte under the cursor, which counts as read.
  Error peek_error(std::string_view message);
  Error error_at(std::size_t offset, std::string_view message) const;
  void skip_white_space();
  Result<void> enter(bool array);
  Result<void> read_literal(std::string_view rest);
  Result<void> read_number(JsonScalar& out);
  Result<std::string> read_string();
  Result<unsigned> read_hex_escape();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;
  std::optional<JsonKind> peeked_;
  JsonScalar scalar_;
  // A value stands at the cursor and has not been consumed yet.
  bool value_open_ = true;
};

// Reads one whole JSON value from text by the strict rules above.
Result<Json> parse_json_text(std::string_view text);

}  // namespace mvd::base

#pragma once
// Reads a JSON value in memory for the forgiving reading of replies and events, moving
// what it hands over out of the value instead of copying it: a large reply (a whole
// accessibility tree) is read once and dropped. It names no places in its faults, since
// that reading never fails on what the browser sent.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_source.h"

namespace mvd::browser::cdp {

class TakingReader final : public base::Source {
 public:
  // `value` must outlive the reader; what is taken leaves null or empty text behind.
  explicit TakingReader(base::Json& value) : current_(&value) {}

  base::Result<base::JsonKind> peek() override;
  base::Result<base::JsonScalar> take_scalar() override;
  base::Result<void> begin_array() override;
  base::Result<bool> next_element() override;
  base::Result<void> end_array() override;
  base::Result<void> begin_object() override;
  base::Result<std::optional<std::string>> next_key() override;
  base::Result<void> end_object() override;
  base::Result<void> skip() override;
  base::Result<base::Json> take_value() override;
  base::Error error(std::string_view message) override;
  base::Error too_many_elements() override;

 private:
  struct Frame {
    base::Json* node = nullptr;
    bool started = false;
    std::size_t index = 0;
    base::Json::iterator member;
  };

  base::Json* current_;
  std::vector<Frame> frames_;
};

}  // namespace mvd::browser::cdp

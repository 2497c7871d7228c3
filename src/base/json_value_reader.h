#pragma once
// Reads records from a JSON value already in memory. Object members are visited in
// ascending byte order of their keys (the order the value keeps them in); a fault names
// the path of the failing value, "stages[1].windows[0].timeZone", in front of its
// message ("{path}: {message}", or the message alone at the top), unless the reader is
// told to give the message alone wherever the fault lies.

#include <string>
#include <vector>

#include "base/json_source.h"

namespace mvd::base {

class JsonValueReader final : public Source {
 public:
  explicit JsonValueReader(const Json& value, bool name_paths = true);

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
  void push_segment(std::string key) override;
  void pop_segment() override;

  // The path of the value at the cursor, as written in messages ("" at the top).
  std::string path() const;

 private:
  struct Frame {
    const Json* node = nullptr;
    bool array = false;
    bool started = false;
    bool positioned = false;  // on an element or member, not before or past them
    std::size_t index = 0;
    Json::const_iterator member;
  };

  std::string path_of(std::size_t frame_count) const;

  const Json* current_;
  bool name_paths_ = true;
  std::vector<Frame> frames_;
  std::vector<std::string> extra_;
};

// Writes a path from its segments: keys joined by ".", positions as "[i]" right after
// the segment before them.
void append_path_key(std::string& path, std::string_view key);
void append_path_index(std::string& path, std::size_t index);

}  // namespace mvd::base

/*
 * Implements Source by walking a Json in place. current_ points at the value under the cursor, and
 * frames_ holds, for each entered container, its node and the element index or member iterator
 * reached. Since it keeps pointers and iterators into the value, the value must stay alive and
 * unchanged while the reader is used. Nothing is consumed by reading, so skip does nothing and
 * end_array or end_object just put the cursor back on the container. Faults are prefixed with a
 * path built from the positioned frames and any segments the caller pushed.
 */
#include "base/json_value_reader.h"

#include <fmt/format.h>

namespace mvd::base {

// For example, member "stages", then index 1, then member "windows" give "stages", "stages[1]" and
// "stages[1].windows". Keys are written as they are, unquoted.
void append_path_key(std::string& path, std::string_view key) {
  if (!path.empty()) path += '.';
  path += key;
}

void append_path_index(std::string& path, std::size_t index) { path += fmt::format("[{}]", index); }

JsonValueReader::JsonValueReader(const Json& value, bool name_paths) : current_(&value), name_paths_(name_paths) {}

Result<JsonKind> JsonValueReader::peek() {
  switch (current_->type()) {
    case Json::value_t::null: return JsonKind::null;
    case Json::value_t::boolean: return JsonKind::boolean;
    case Json::value_t::number_integer:
      // Json may hold a non-negative integer in its signed type as well as its unsigned one, so a
      // signed value is split by its sign.
      return current_->get<std::int64_t>() < 0 ? JsonKind::negative : JsonKind::non_negative;
    case Json::value_t::number_unsigned: return JsonKind::non_negative;
    case Json::value_t::number_float: return JsonKind::floating;
    case Json::value_t::string: return JsonKind::string;
    case Json::value_t::array: return JsonKind::array;
    case Json::value_t::object: return JsonKind::object;
    default: return error("unsupported JSON value");
  }
}

Result<JsonScalar> JsonValueReader::take_scalar() {
  auto kind = peek();
  if (!kind) return kind.error();
  JsonScalar out;
  out.kind = *kind;
  switch (*kind) {
    case JsonKind::boolean: out.boolean = current_->get<bool>(); break;
    case JsonKind::negative: out.negative = current_->get<std::int64_t>(); break;
    case JsonKind::non_negative:
      // A signed value reaching here is at least zero, so the cast keeps it.
      out.non_negative = current_->is_number_unsigned()
                             ? current_->get<std::uint64_t>()
                             : static_cast<std::uint64_t>(current_->get<std::int64_t>());
      break;
    case JsonKind::floating: out.floating = current_->get<double>(); break;
    case JsonKind::string: out.string = current_->get<std::string>(); break;
    case JsonKind::null: break;
    default: return error("expected a scalar value");
  }
  return out;
}

Result<void> JsonValueReader::begin_array() {
  if (!current_->is_array()) return error("expected an array");
  Frame frame;
  frame.node = current_;
  frame.array = true;
  frames_.push_back(frame);
  return ok();
}

// The first call goes to index 0. Past the end, index is set to the size and positioned is cleared
// so the path names no element, and further calls keep returning false.
Result<bool> JsonValueReader::next_element() {
  Frame& frame = frames_.back();
  std::size_t next = frame.started ? frame.index + 1 : 0;
  frame.started = true;
  if (next >= frame.node->size()) {
    frame.index = frame.node->size();
    frame.positioned = false;
    return false;
  }
  frame.index = next;
  frame.positioned = true;
  current_ = &(*frame.node)[next];
  return true;
}

// Puts the cursor back on the array itself; unread elements need no skipping because nothing was
// consumed.
Result<void> JsonValueReader::end_array() {
  current_ = frames_.back().node;
  frames_.pop_back();
  return ok();
}

Result<void> JsonValueReader::begin_object() {
  if (!current_->is_object()) return error("expected an object");
  Frame frame;
  frame.node = current_;
  frames_.push_back(frame);
  return ok();
}

// Members come in the value's own order. The iterator never moves past cend, so calls after the
// last member keep returning no key.
Result<std::optional<std::string>> JsonValueReader::next_key() {
  Frame& frame = frames_.back();
  if (!frame.started) {
    frame.started = true;
    frame.member = frame.node->cbegin();
  } else if (frame.member != frame.node->cend()) {
    ++frame.member;
  }
  if (frame.member == frame.node->cend()) {
    frame.positioned = false;
    return std::optional<std::string>();
  }
  frame.positioned = true;
  current_ = &frame.member.value();
  return std::optional<std::string>(frame.member.key());
}

Result<void> JsonValueReader::end_object() {
  current_ = frames_.back().node;
  frames_.pop_back();
  return ok();
}

Result<void> JsonValueReader::skip() { return ok(); }

// Returns a copy of the value under the cursor; the cursor does not move.
Result<Json> JsonValueReader::take_value() { return *current_; }

// Only the first frame_count frames count, and those not on an element or member are left out.
// Segments from push_segment always follow at the end.
std::string JsonValueReader::path_of(std::size_t frame_count) const {
  std::string path;
  for (std::size_t i = 0; i < frame_count; ++i) {
    const Frame& frame = frames_[i];
    if (!frame.positioned) continue;
    if (frame.array) {
      append_path_index(path, frame.index);
    } else {
      append_path_key(path, frame.member.key());
    }
  }
  for (const auto& key : extra_) append_path_key(path, key);
  return path;
}

std::string JsonValueReader::path() const { return path_of(frames_.size()); }

Error JsonValueReader::error(std::string_view message) {
  // With paths turned off, or at the top where the path is empty, the message stands alone.
  std::string where = name_paths_ ? path() : std::string();
  if (where.empty()) return fail(std::string(message));
  return fail(fmt::format("{}: {}", where, message));
}

Error JsonValueReader::too_many_elements() {
  // Reported at the record that holds the array, not at the element too many.
  const Frame& frame = frames_.back();
  // Dropping the innermost frame removes the surplus element's own index from the path. The count
  // is the array's whole size, so a five-element array reads "invalid length 5, expected fewer
  // elements in array".
  std::string where = name_paths_ ? path_of(frames_.size() - 1) : std::string();
  std::string message =
      fmt::format("invalid length {}, expected fewer elements in array", frame.node->size());
  if (where.empty()) return fail(message);
  return fail(fmt::format("{}: {}", where, message));
}

// Each push must be matched by a pop_segment, which removes the last segment pushed.
void JsonValueReader::push_segment(std::string key) { extra_.push_back(std::move(key)); }

void JsonValueReader::pop_segment() { extra_.pop_back(); }

}  // namespace mvd::base

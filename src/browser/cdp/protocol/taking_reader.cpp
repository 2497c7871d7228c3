/*
 * Walks a JSON value held in memory as a base::Source, handing strings and whole values out by
 * move rather than by copy. begin_array and begin_object push a frame for the container;
 * next_element and next_key move current_ onto each child in turn; end_array and end_object pop
 * the frame and point current_ back at the container. Scalars other than text are read through
 * JsonValueReader and left in place.
 */
#include "browser/cdp/protocol/taking_reader.h"

#include <utility>

#include "base/json_value_reader.h"

namespace mvd::browser::cdp {

using base::Json;
using base::JsonKind;

// Scalars are read as the reader of values reads them; only text is moved out.
base::Result<JsonKind> TakingReader::peek() { return base::JsonValueReader(*current_, false).peek(); }

base::Result<base::JsonScalar> TakingReader::take_scalar() {
  // Only text is worth moving, so other kinds keep the ordinary reading and stay untouched.
  if (!current_->is_string()) return base::JsonValueReader(*current_, false).take_scalar();
  base::JsonScalar out;
  out.kind = JsonKind::string;
  out.string = std::move(current_->get_ref<std::string&>());
  return out;
}

base::Result<void> TakingReader::begin_array() {
  if (!current_->is_array()) return error("expected an array");
  frames_.push_back(Frame{current_, false, 0, {}});
  return base::ok();
}

base::Result<bool> TakingReader::next_element() {
  Frame& frame = frames_.back();
  // The first call yields index 0 and each later one the next index: for a two-element array the
  // calls give 0, 1, then false at 2.
  const std::size_t next = frame.started ? frame.index + 1 : 0;
  frame.started = true;
  frame.index = next;
  if (next >= frame.node->size()) return false;
  current_ = &(*frame.node)[next];
  return true;
}

base::Result<void> TakingReader::end_array() {
  // Arrays and objects push the same kind of frame, so one pop serves both, which is why
  // end_object defers to this.
  current_ = frames_.back().node;
  frames_.pop_back();
  return base::ok();
}

base::Result<void> TakingReader::begin_object() {
  if (!current_->is_object()) return error("expected an object");
  frames_.push_back(Frame{current_, false, 0, {}});
  return base::ok();
}

base::Result<std::optional<std::string>> TakingReader::next_key() {
  Frame& frame = frames_.back();
  if (!frame.started) {
    frame.started = true;
    frame.member = frame.node->begin();
  } else if (frame.member != frame.node->end()) {
    ++frame.member;
  }
  // Once the iterator reaches the end it stays there, so further calls keep returning no key
  // instead of stepping past the end.
  if (frame.member == frame.node->end()) return std::optional<std::string>();
  current_ = &frame.member.value();
  return std::optional<std::string>(frame.member.key());
}

base::Result<void> TakingReader::end_object() { return end_array(); }

// Nothing needs passing over: the next call to next_element or next_key moves current_ on by
// itself.
base::Result<void> TakingReader::skip() { return base::ok(); }

base::Result<Json> TakingReader::take_value() { return std::move(*current_); }

base::Error TakingReader::error(std::string_view message) { return base::fail(std::string(message)); }

base::Error TakingReader::too_many_elements() { return base::fail("too many elements"); }

}  // namespace mvd::browser::cdp

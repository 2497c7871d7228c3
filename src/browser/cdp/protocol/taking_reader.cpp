#include "browser/cdp/protocol/taking_reader.h"

#include <utility>

namespace mvd::browser::cdp {

using base::Json;
using base::JsonKind;

base::Result<JsonKind> TakingReader::peek() {
  switch (current_->type()) {
    case Json::value_t::null: return JsonKind::null;
    case Json::value_t::boolean: return JsonKind::boolean;
    case Json::value_t::number_integer:
      return current_->get<std::int64_t>() < 0 ? JsonKind::negative : JsonKind::non_negative;
    case Json::value_t::number_unsigned: return JsonKind::non_negative;
    case Json::value_t::number_float: return JsonKind::floating;
    case Json::value_t::string: return JsonKind::string;
    case Json::value_t::array: return JsonKind::array;
    case Json::value_t::object: return JsonKind::object;
    default: return error("unsupported JSON value");
  }
}

base::Result<base::JsonScalar> TakingReader::take_scalar() {
  MVD_TRY_LET(kind, peek());
  base::JsonScalar out;
  out.kind = kind;
  switch (kind) {
    case JsonKind::boolean: out.boolean = current_->get<bool>(); break;
    case JsonKind::negative: out.negative = current_->get<std::int64_t>(); break;
    case JsonKind::non_negative:
      out.non_negative = current_->is_number_unsigned() ? current_->get<std::uint64_t>()
                                                        : static_cast<std::uint64_t>(current_->get<std::int64_t>());
      break;
    case JsonKind::floating: out.floating = current_->get<double>(); break;
    case JsonKind::string: out.string = std::move(current_->get_ref<std::string&>()); break;
    case JsonKind::null: break;
    default: return error("expected a scalar value");
  }
  return out;
}

base::Result<void> TakingReader::begin_array() {
  if (!current_->is_array()) return error("expected an array");
  frames_.push_back(Frame{current_, false, 0, {}});
  return base::ok();
}

base::Result<bool> TakingReader::next_element() {
  Frame& frame = frames_.back();
  const std::size_t next = frame.started ? frame.index + 1 : 0;
  frame.started = true;
  frame.index = next;
  if (next >= frame.node->size()) return false;
  current_ = &(*frame.node)[next];
  return true;
}

base::Result<void> TakingReader::end_array() {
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
  if (frame.member == frame.node->end()) return std::optional<std::string>();
  current_ = &frame.member.value();
  return std::optional<std::string>(frame.member.key());
}

base::Result<void> TakingReader::end_object() { return end_array(); }

base::Result<void> TakingReader::skip() { return base::ok(); }

base::Result<Json> TakingReader::take_value() { return std::move(*current_); }

base::Error TakingReader::error(std::string_view message) { return base::fail(std::string(message)); }

base::Error TakingReader::too_many_elements() { return base::fail("too many elements"); }

}  // namespace mvd::browser::cdp

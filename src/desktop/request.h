#pragma once
// The request half of the desktop worker protocol: one compact JSON object per line,
// {"id":…,"op":"…", the operation's fields…}, the operation flattened beside the id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "desktop/records.h"

namespace mvd::desktop {

// A request line longer than this is refused unread.
inline constexpr std::size_t kMaxRequestLine = 1024 * 1024;

// The time a recognition may take, in milliseconds from when the worker reads the request:
// the caller's remaining time, so that the worker is free for the next request once the
// caller has stopped waiting. Absent: no limit.
using TimeLimitMs = std::optional<std::uint32_t>;

namespace op {
struct Hello {};
struct Apps {};
struct Open {
  std::string app;
  std::optional<std::string> context;
  static constexpr auto record() {
    using base::field;
    return base::record("Open", field("app", &Open::app), field("context", &Open::context));
  }
};
struct Close {};
struct Find {
  Query query;
  TimeLimitMs timeout_ms;  // bounds an `ocr` query's recognition
  static constexpr auto record() {
    using base::field;
    return base::record("Find", field("query", &Find::query), field("timeout_ms", &Find::timeout_ms));
  }
};
struct Windows {};
struct Click {
  std::uint32_t element = 0;
  std::uint32_t count = 0;
  static constexpr auto record() {
    using base::field;
    return base::record("Click", field("element", &Click::element), field("count", &Click::count));
  }
};
struct ClickAt {
  double x = 0;
  double y = 0;
  std::uint32_t count = 0;
  static constexpr auto record() {
    using base::field;
    return base::record("ClickAt", field("x", &ClickAt::x), field("y", &ClickAt::y), field("count", &ClickAt::count));
  }
};
struct Drag {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  static constexpr auto record() {
    using base::field;
    return base::record("Drag", field("from", &Drag::from), field("to", &Drag::to));
  }
};
struct Fill {
  std::uint32_t element = 0;
  std::string value;
  static constexpr auto record() {
    using base::field;
    return base::record("Fill", field("element", &Fill::element), field("value", &Fill::value));
  }
};
struct Clear {
  std::uint32_t element = 0;
  static constexpr auto record() { return base::record("Clear", base::field("element", &Clear::element)); }
};
struct Press {
  std::string key;
  static constexpr auto record() { return base::record("Press", base::field("key", &Press::key)); }
};
struct Type {
  std::string text;
  static constexpr auto record() { return base::record("Type", base::field("text", &Type::text)); }
};
struct Screenshot {
  std::optional<std::uint8_t> jpeg_quality;  // absent: PNG
  static constexpr auto record() {
    return base::record("Screenshot", base::field("jpeg_quality", &Screenshot::jpeg_quality).null_if_absent());
  }
};
struct Snapshot {};
struct ReadText {
  std::optional<std::uint32_t> element;  // absent: the whole input window
  TimeLimitMs timeout_ms;
  static constexpr auto record() {
    using base::field;
    return base::record("ReadText", field("element", &ReadText::element).null_if_absent(),
                        field("timeout_ms", &ReadText::timeout_ms));
  }
};
}  // namespace op

// In the order of the protocol's variant table; `op_name` gives each one's wire name.
using Op = std::variant<op::Hello, op::Apps, op::Open, op::Close, op::Find, op::Windows, op::Click, op::ClickAt,
                        op::Drag, op::Fill, op::Clear, op::Press, op::Type, op::Screenshot, op::Snapshot,
                        op::ReadText>;

std::string_view op_name(const Op& op);

struct Request {
  std::uint64_t id = 0;
  Op op;
};

// The line without its line feed. A click point that is not finite is written as null.
std::string write_request_json(const Request& request);
// One line without its terminator; the fault is "{text} at line 1 column {n}".
base::Result<Request> parse_request(std::string_view line);

}  // namespace mvd::desktop

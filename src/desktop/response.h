#pragma once
// The answer half of the desktop worker protocol: one compact JSON object per line,
// {"id":…,"ok":…} on success and {"id":…,"err":{"kind":…,"message":…}} on failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "desktop/records.h"

namespace mvd::desktop {

// An answer line longer than this is not read (screenshots travel inside answers).
inline constexpr std::size_t kMaxAnswerLine = 64u * 1024 * 1024;

struct Response {
  std::uint64_t id = 0;  // 0 answers a request line that could not be read
  std::optional<base::Json> ok;
  std::optional<Failure> err;

  static constexpr auto record() {
    using base::field;
    return base::record("Response", field("id", &Response::id), field("ok", &Response::ok),
                        field("err", &Response::err));
  }
};

// What a call gets from an answer: the failure when there is one (whatever `ok` holds),
// else the value, null when the answer carries none.
struct Outcome {
  std::optional<Failure> failure;
  base::Json value;
};
Outcome outcome_of(Response response);

void write_failure_json(const Failure& failure, std::string& out);
// The line without its line feed; `ok` is written when present (null included).
void write_response_json(const Response& response, std::string& out);
// One line as read; the fault is "{text} at line 1 column {n}".
base::Result<Response> decode_response(std::string_view line);

}  // namespace mvd::desktop

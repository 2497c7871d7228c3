#pragma once
// The exploration exchange: what the runner holds and can take (the poll body), the
// requests the poll reply lists, and the answer to one request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/uuid.h"
#include "base/uuid_codec.h"
#include "core/viewport.h"
#include "journey/model/run_result.h"

namespace mvd::listener {

struct ExploreStatus {
  std::vector<base::Uuid> sessions{};  // held session ids, then requests in progress
  std::uint32_t capacity = 0;

  static constexpr auto record() {
    using base::field;
    return base::record("ExploreStatus", field("sessions", &ExploreStatus::sessions),
                        field("capacity", &ExploreStatus::capacity));
  }
  friend bool operator==(const ExploreStatus&, const ExploreStatus&) = default;
};

struct ExploreAnswer {
  base::Uuid id{};      // the request's id
  base::Json answer{};  // object members come out in ascending byte order

  static constexpr auto record() {
    using base::field;
    return base::record("ExploreAnswer", field("id", &ExploreAnswer::id), field("answer", &ExploreAnswer::answer));
  }
  friend bool operator==(const ExploreAnswer&, const ExploreAnswer&) = default;
};

struct ExploreRequest {
  base::Uuid id{};
  base::Uuid session{};
  std::string op{};
  std::optional<base::Json> body{};

  static constexpr auto record() {
    using base::field;
    return base::record("ExploreRequest", field("id", &ExploreRequest::id),
                        field("session", &ExploreRequest::session), field("op", &ExploreRequest::op),
                        field("body", &ExploreRequest::body));
  }
  friend bool operator==(const ExploreRequest&, const ExploreRequest&) = default;
};

// The poll reply. One request that fails to read fails the whole reply.
struct ExplorePoll {
  std::vector<ExploreRequest> requests{};

  static constexpr auto record() { return base::record("ExplorePoll", base::field("requests", &ExplorePoll::requests)); }
  friend bool operator==(const ExplorePoll&, const ExplorePoll&) = default;
};

base::Result<ExplorePoll> decode_explore_poll(std::string_view body);

// The operations a request can name, matched exactly (case and blanks count).
enum class ExploreOp { open, do_, observe, close, try_, run };

// None for any text that is no operation; the request handler answers those itself.
std::optional<ExploreOp> parse_explore_op(std::string_view op);

// The arguments of an open request. Every key is optional; `app` and `viewport` also
// take null for "none".
struct OpenOptions {
  std::string start_url{};
  std::optional<std::string> app{};
  std::vector<std::string> allow_hosts{};
  std::optional<core::Viewport> viewport{};
  bool screenshot = false;

  static constexpr auto record() {
    using base::field;
    using O = OpenOptions;
    return base::record("OpenOptions", field("start_url", &O::start_url).defaulted(), field("app", &O::app),
                        field("allow_hosts", &O::allow_hosts).defaulted(), field("viewport", &O::viewport),
                        field("screenshot", &O::screenshot).defaulted());
  }
  friend bool operator==(const OpenOptions&, const OpenOptions&) = default;
};

// Reads an open request's body; the body must be an object.
base::Result<OpenOptions> decode_open_options(const base::Json& body);

// What a session shows after an operation.
struct ExploreOutcome {
  journey::RunOutcome result = journey::RunOutcome::error;
  std::optional<std::string> message{};
  std::optional<std::uint32_t> line{};
  std::optional<std::string> output{};
  std::string url{};
  std::string title{};
  std::optional<std::string> app{};  // left out of the value when absent
  std::string snapshot{};
  std::optional<std::string> screenshot{};  // base64 of a PNG

  // The answer value: members in byte order, absent optionals as null except `app`.
  base::Json to_value() const;
  friend bool operator==(const ExploreOutcome&, const ExploreOutcome&) = default;
};

}  // namespace mvd::listener

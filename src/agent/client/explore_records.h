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

namespace mvd::agent {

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

}  // namespace mvd::agent

/*
 * Plain structs, each paired with a `record()` that lists its JSON keys, the member behind each
 * one and, for some, how an absent value is treated. EnrollRequest and CheckinRequest carry the
 * same BrowserStatus and DesktopStatus, and the check-in adds ExploreOffer and UsageStatus, so one
 * status record can go into either request. The two enums come with `enum_names`, their text names
 * in enumerator order, and the replies keep their field defaults for keys marked `defaulted`.
 */
#pragma once
// The bodies with which a runner makes itself known to the listener and keeps in touch:
// enrollment and check-in, their replies, and the status records both requests carry.
// Requests are written compactly with their keys in declaration order; a missing value
// is either left out or written as null, as each field says.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/version.h"

namespace mvd::listener {

// The default of EnrollRequest::version and CheckinRequest::version; a caller may set another.
inline constexpr std::string_view kAgentVersion = base::kAgentVersion;
// Defaults of EnrollRequest's os and arch, which a caller may override.
inline constexpr std::string_view kEnrollOs = "windows";
inline constexpr std::string_view kEnrollArch = "x86_64";
// Used when a check-in reply has no next_checkin_s: the field is `defaulted`, so a reply without
// that key keeps 60 seconds.
inline constexpr std::uint64_t kDefaultNextCheckinS = 60;

enum class SessionState { active, locked, disconnected, logged_off, other };
// The names follow the enumerators in order; note "logged-off" with a hyphen where the enumerator
// has an underscore.
constexpr std::array<std::string_view, 5> enum_names(SessionState) {
  return {"active", "locked", "disconnected", "logged-off", "other"};
}

enum class Health { healthy, degraded, failed };
// In enumerator order, like the SessionState names.
constexpr std::array<std::string_view, 3> enum_names(Health) { return {"healthy", "degraded", "failed"}; }

struct BrowserStatus {
  bool available = false;
  std::optional<std::string> version{};  // left out until a browser has started
  std::uint32_t concurrency = 0;
  std::optional<std::string> message{};  // null when there is nothing to explain

  static constexpr auto record() {
    using base::field;
    // Only `message` is written as null when absent; a missing `version` is left out, and
    // `available` and `concurrency` are always written.
    return base::record("BrowserStatus", field("available", &BrowserStatus::available),
                        field("version", &BrowserStatus::version),
                        field("concurrency", &BrowserStatus::concurrency),
                        field("message", &BrowserStatus::message).null_if_absent());
  }
  friend bool operator==(const BrowserStatus&, const BrowserStatus&) = default;
};

struct DesktopStatus {
  bool enabled = false;
  bool available = false;
  std::optional<std::string> user{};
  std::optional<std::uint32_t> session{};
  std::optional<SessionState> state{};
  std::vector<std::string> apps{};  // always written
  std::optional<std::string> message{};

  static constexpr auto record() {
    using base::field;
    // Only `message` becomes null when absent; a missing user, session or state is left out, and
    // `apps` is written even when empty.
    return base::record("DesktopStatus", field("enabled", &DesktopStatus::enabled),
                        field("available", &DesktopStatus::available), field("user", &DesktopStatus::user),
                        field("session", &DesktopStatus::session), field("state", &DesktopStatus::state),
                        field("apps", &DesktopStatus::apps),
                        field("message", &DesktopStatus::message).null_if_absent());
  }
  friend bool operator==(const DesktopStatus&, const DesktopStatus&) = default;
};

struct UsageStatus {
  std::optional<std::int64_t> last_collection{};  // Unix seconds
  std::optional<std::string> error{};
  std::uint32_t products = 0;

  static constexpr auto record() {
    using base::field;
    // `last_collection` and `error` are left out when absent; `products` is always written, 0 by
    // default.
    return base::record("UsageStatus", field("last_collection", &UsageStatus::last_collection),
                        field("error", &UsageStatus::error), field("products", &UsageStatus::products));
  }
  friend bool operator==(const UsageStatus&, const UsageStatus&) = default;
};

// The exploration entry of a check-in: how many sessions the runner holds at once.
struct ExploreOffer {
  std::uint32_t sessions = 0;

  // Written as {"sessions": n}; a check-in whose `explore` is none leaves the whole entry out.
  static constexpr auto record() { return base::record("ExploreOffer", base::field("sessions", &ExploreOffer::sessions)); }
  friend bool operator==(const ExploreOffer&, const ExploreOffer&) = default;
};

// The first request a runner sends. Only `hostname` has no default, and `browser` and `desktop`
// are left out when absent rather than written as null.
struct EnrollRequest {
  std::string hostname{};
  std::string os{kEnrollOs};
  std::string arch{kEnrollArch};
  std::string version{kAgentVersion};
  std::optional<BrowserStatus> browser{};
  std::optional<DesktopStatus> desktop{};  // only when desktop journeys are enabled

  static constexpr auto record() {
    using base::field;
    return base::record("EnrollRequest", field("hostname", &EnrollRequest::hostname),
                        field("os", &EnrollRequest::os), field("arch", &EnrollRequest::arch),
                        field("version", &EnrollRequest::version), field("browser", &EnrollRequest::browser),
                        field("desktop", &EnrollRequest::desktop));
  }
};

struct EnrollResponse {
  std::string instance_id{};
  std::string token{};
  bool pending_approval = false;

  static constexpr auto record() {
    using base::field;
    // `pending_approval` is `defaulted`, so a reply without that key reads as false; `instance_id`
    // and `token` carry no such mark.
    return base::record("EnrollResponse", field("instance_id", &EnrollResponse::instance_id),
                        field("token", &EnrollResponse::token),
                        field("pending_approval", &EnrollResponse::pending_approval).defaulted());
  }
  friend bool operator==(const EnrollResponse&, const EnrollResponse&) = default;
};

// `version` and `health` always have values, `results_dropped` is written even when 0, and the
// four nested records are left out when absent.
struct CheckinRequest {
  std::string version{kAgentVersion};
  std::optional<std::string> applied_artifact{};
  Health health = Health::healthy;
  std::optional<std::string> message{};
  std::optional<BrowserStatus> browser{};
  std::optional<DesktopStatus> desktop{};
  std::uint64_t results_dropped = 0;
  std::optional<ExploreOffer> explore{};
  std::optional<UsageStatus> usage{};

  static constexpr auto record() {
    using base::field;
    return base::record("CheckinRequest", field("version", &CheckinRequest::version),
                        field("applied_artifact", &CheckinRequest::applied_artifact).null_if_absent(),
                        field("health", &CheckinRequest::health),
                        field("message", &CheckinRequest::message).null_if_absent(),
                        field("browser", &CheckinRequest::browser), field("desktop", &CheckinRequest::desktop),
                        field("results_dropped", &CheckinRequest::results_dropped),
                        field("explore", &CheckinRequest::explore), field("usage", &CheckinRequest::usage));
  }
};

struct CheckinResponse {
  std::optional<std::string> desired_artifact{};  // none: clear the applied configuration
  std::uint64_t next_checkin_s = kDefaultNextCheckinS;

  static constexpr auto record() {
    using base::field;
    // With `desired_artifact` absent the reply means the applied configuration is cleared, so the
    // optional carries meaning rather than only a missing value.
    return base::record("CheckinResponse", field("desired_artifact", &CheckinResponse::desired_artifact),
                        field("next_checkin_s", &CheckinResponse::next_checkin_s).defaulted());
  }
  friend bool operator==(const CheckinResponse&, const CheckinResponse&) = default;
};

}  // namespace mvd::listener

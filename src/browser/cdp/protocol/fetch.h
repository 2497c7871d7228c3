/*
 * Declares the Fetch command that turns interception on, the event that reports a paused request,
 * and the two commands that answer one. Request ids are kept as raw JSON, so the value from a
 * RequestPaused can be handed back in ContinueRequest or FailRequest without being read or
 * converted. Enable writes its list of patterns with both members of each.
 */
#pragma once
// The Fetch domain: requests paused before they are sent, and their answers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::fetch {

struct RequestPattern {
  std::string url_pattern;
  std::string request_stage;
  static constexpr auto record() {
    using base::field;
    return base::record("RequestPattern", field("urlPattern", &RequestPattern::url_pattern),
                        field("requestStage", &RequestPattern::request_stage));
  }
};

struct Enable {
  static constexpr std::string_view method = "Fetch.enable";
  std::vector<RequestPattern> patterns;
  static constexpr auto record() { return base::record("FetchEnable", base::field("patterns", &Enable::patterns)); }
};

// The request id is sent back as it came, whatever it was (null when the event had none).
struct ContinueRequest {
  static constexpr std::string_view method = "Fetch.continueRequest";
  base::Json request_id;
  static constexpr auto record() {
    return base::record("ContinueRequest", base::field("requestId", &ContinueRequest::request_id));
  }
};

struct FailRequest {
  static constexpr std::string_view method = "Fetch.failRequest";
  // Takes the request_id of a RequestPaused unchanged; error_reason is written as the caller gives
  // it, with no check against the reasons the browser accepts.
  base::Json request_id;
  std::string error_reason;
  static constexpr auto record() {
    using base::field;
    return base::record("FailRequest", field("requestId", &FailRequest::request_id),
                        field("errorReason", &FailRequest::error_reason));
  }
};

struct Request {
  std::string url;
  static constexpr auto record() { return base::record("Request", loose("url", &Request::url)); }
};

struct RequestPaused {
  static constexpr std::string_view method = "Fetch.requestPaused";
  base::Json request_id;  // null when absent
  // Read loosely as a record: if the member is missing or is not an object, the url is left empty.
  Request request;
  std::string resource_type;
  // Optional, so an event whose frameId is missing or is not a string leaves it empty, which a
  // caller can tell apart from an empty id.
  std::optional<std::string> frame_id;
  static constexpr auto record() {
    return base::record("RequestPaused", loose("requestId", &RequestPaused::request_id),
                        loose("request", &RequestPaused::request),
                        loose("resourceType", &RequestPaused::resource_type),
                        loose("frameId", &RequestPaused::frame_id));
  }
};

}  // namespace mvd::browser::cdp::fetch

#pragma once
// The one error of every call to the agent listener: the listener answered with a status
// outside 200..299 (`Status`), or anything else went wrong on the way (`Transport`).

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "listener/http.h"

namespace mvd::listener {

struct ClientError {
  struct Status {
    std::uint16_t status = 0;
    std::string body;  // valid UTF-8, at most kErrorBodyLimit bytes
    std::optional<std::uint64_t> retry_after;  // seconds
    friend bool operator==(const Status&, const Status&) = default;
  };
  struct Transport {
    std::string text;
    friend bool operator==(const Transport&, const Transport&) = default;
  };

  std::variant<Status, Transport> kind;

  static ClientError status(std::uint16_t code, std::string body, std::optional<std::uint64_t> retry_after = {}) {
    return {Status{code, std::move(body), retry_after}};
  }
  static ClientError transport(std::string text) { return {Transport{std::move(text)}}; }

  const Status* as_status() const { return std::get_if<Status>(&kind); }
  const Transport* as_transport() const { return std::get_if<Transport>(&kind); }
  // The HTTP status of a Status error, else none.
  std::optional<std::uint16_t> http_status() const;

  // "HTTP {status}: {body}" or the transport text.
  std::string display() const;
  // The variant and its fields, for logs of developers.
  std::string debug() const;

  // The wait the listener asked for, held within what any clock can add to its present
  // time: a listener may send a Retry-After of up to 2^64-1 seconds.
  std::optional<std::chrono::seconds> retry_wait() const;

  friend bool operator==(const ClientError&, const ClientError&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ClientError& error) { return out << error.debug(); }
};

inline constexpr std::size_t kErrorBodyLimit = 500;
// About a century; longer waits are this long.
inline constexpr std::chrono::seconds kLongestRetryWait{100LL * 366 * 24 * 3600};

// The Retry-After header's value as whole seconds, when it is a plain decimal number.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// The body of an error reply as kept in ClientError: invalid UTF-8 replaced by U+FFFD,
// then cut to at most kErrorBodyLimit bytes without splitting a character.
std::string error_body_text(std::string_view bytes);

// A success reply passes; any other becomes a Status error.
std::optional<ClientError> check_response(const http::Reply& reply);

// The value of an API call, or its ClientError.
template <class T>
class ClientResult {
 public:
  ClientResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  ClientResult(ClientError error) : state_(std::in_place_index<1>, std::move(error)) {}
  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const ClientError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ClientError> state_;
};

// A call that answers nothing but success.
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};

}  // namespace mvd::listener

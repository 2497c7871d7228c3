#pragma once
// The client of the platform's agent listener. It holds the listener's base URL and one
// HTTP client (TLS trust and identity, user agent, time-outs) and no token: every call
// is given the bearer token to send. Copies share the HTTP client and its connections,
// so each task that talks to the listener keeps a copy of its own.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/version.h"
#include "listener/agent_config.h"
#include "listener/checkin_records.h"
#include "listener/client_error.h"
#include "listener/explore_records.h"
#include "listener/http.h"
#include "listener/results_records.h"

namespace mvd::listener {

inline constexpr std::string_view kUserAgent = "marovindale-agent/" MVD_AGENT_VERSION;
inline constexpr auto kConnectTimeout = std::chrono::seconds(15);
inline constexpr auto kRequestTimeout = std::chrono::seconds(120);
// The most a reply may hold: a configuration carries every journey's script, the other
// answers are small records.
inline constexpr std::uint64_t kConfigReplyLimit = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kReplyLimit = http::kDefaultReplyLimit;
inline constexpr std::string_view kApiPath = "/agent/v1/marovindale-agent/";

// Where the client's TLS settings come from.
struct TlsFiles {
  std::optional<std::string> client_cert{};
  std::optional<std::string> client_key{};
  std::optional<std::string> ca_cert{};
};

// The server URL without its trailing "/" characters (a path prefix stays).
std::string api_base(std::string_view server_url);

// Whether two server URLs reach the same listener: their bases are the same URL once
// parsed (letter case of the scheme and host, a default port, a host's international
// form), so only a move to another listener counts as one. A URL that does not parse
// is the same only as exactly its own text.
bool same_listener(std::string_view a, std::string_view b);

class ApiClient {
 public:
  // Builds the HTTP client; fails when the TLS files cannot be read or used. The URL is
  // not checked here: a bad one fails the first request.
  static base::Result<ApiClient> make(std::string_view server_url, const TlsFiles& tls);

  // The same client with a transfer thread of its own: its requests go out and are read
  // while this one's thread is busy with others (many connections being set up at once).
  base::Result<ApiClient> separate() const;

  const std::string& base() const { return base_; }
  // `base` followed directly by `path`.
  std::string url(std::string_view path) const { return base_ + std::string(path); }

  // The endpoints. Each sends one request with the given bearer token and reads the
  // reply's record; nothing is retried.
  boost::asio::awaitable<ClientResult<EnrollResponse>> enroll(const std::string& token,
                                                              const EnrollRequest& request) const;
  boost::asio::awaitable<ClientResult<CheckinResponse>> checkin(const std::string& token,
                                                                const CheckinRequest& request) const;
  // None when the listener answers 403: the configuration is not served to this runner
  // (pending approval or quarantined).
  boost::asio::awaitable<ClientResult<std::optional<MarovindaleAgentConfig>>> config(const std::string& token) const;
  boost::asio::awaitable<ClientResult<ResultsResponse>> results(const std::string& token,
                                                                const std::vector<journey::RunResult>& batch) const;
  boost::asio::awaitable<ClientResult<ExplorePoll>> explore_poll(const std::string& token,
                                                                 const ExploreStatus& status) const;
  boost::asio::awaitable<ClientResult<void>> explore_answer(const std::string& token,
                                                            const ExploreAnswer& answer) const;
  boost::asio::awaitable<ClientResult<void>> unpair(const std::string& token) const;

  // One request to the listener with the bearer token: the reply when its status is a
  // success, else the ClientError. `path` follows the base URL; a body is sent as
  // application/json. `forbidden_ok` lets a 403 reply through unread.
  struct Call {
    std::string method = "POST";
    std::string path{};
    std::optional<std::string> json{};
    std::vector<http::FormPart> form{};
    bool forbidden_ok = false;
    std::uint64_t reply_limit = kReplyLimit;
  };
  boost::asio::awaitable<ClientResult<http::Reply>> call(std::string_view token, Call call) const;

 private:
  ApiClient(std::string base, http::Client client) : base_(std::move(base)), client_(std::move(client)) {}

  std::string base_;
  http::Client client_;
};

// The reply body when it could be read whole, else the transport error.
ClientResult<std::string> reply_body(http::Reply reply);

// The reply body decoded by `decode`; a body that cannot be read or decoded is a
// transport error.
template <class T>
ClientResult<T> decode_reply(http::Reply reply, base::Result<T> (*decode)(std::string_view)) {
  auto body = reply_body(std::move(reply));
  if (!body) return body.error();
  auto value = decode(*body);
  if (!value) return ClientError::transport("the reply body could not be decoded: " + value.error().message);
  return std::move(*value);
}

}  // namespace mvd::listener

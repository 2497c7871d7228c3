/*
 * Wraps one HTTP client for the listener's agent endpoints. ApiClient::make builds TLS, timeout
 * and proxy settings once. Each endpoint method fills a Call with its path and a JSON or form
 * body. call() turns that Call into a bearer-authenticated request, sends it and checks the
 * status, and the method then decodes the reply into its response type. Only the config endpoint
 * accepts a 403, which it reports as no configuration rather than an error.
 */
#include "listener/api_client.h"

#include "base/url.h"
#include "listener/tls.h"

namespace mvd::listener {

std::string api_base(std::string_view server_url) {
  while (!server_url.empty() && server_url.back() == '/') server_url.remove_suffix(1);
  return std::string(server_url);
}

bool same_listener(std::string_view a, std::string_view b) {
  const auto first = base::parse_url(api_base(a));
  const auto second = base::parse_url(api_base(b));
  if (!first || !second) return a == b;
  return first->href() == second->href();
}

// A failure in building the TLS material or the client is returned as is; the stored base has its
// trailing slashes already removed.
base::Result<ApiClient> ApiClient::make(std::string_view server_url, const TlsFiles& tls) {
  MVD_TRY_LET(material, http::tls_client_builder(tls.ca_cert, tls.client_cert, tls.client_key));
  http::Settings settings{
      .user_agent = std::string(kUserAgent),
      .connect_timeout = kConnectTimeout,
      .total_timeout = kRequestTimeout,
      .tls = std::move(material),
      .proxies = http::ProxySettings::from_environment(),
  };
  MVD_TRY_LET(client, http::Client::make(std::move(settings)));
  return ApiClient(api_base(server_url), std::move(client));
}

// Keeps this client's base; the new client comes from the current one's separate(), whose error is
// returned unchanged.
base::Result<ApiClient> ApiClient::separate() const {
  MVD_TRY_LET(client, client_.separate());
  return ApiClient(base_, std::move(client));
}

boost::asio::awaitable<ClientResult<http::Reply>> ApiClient::call(std::string_view token, Call call) const {
  // A line break in the token would end the header and start another one.
  for (char c : token)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      co_return ClientError::transport("the bearer token holds a control character");
  // A send failure becomes a transport error. A 403 passes through only when the call allows it.
  // Every other reply goes through check_response, whose error, if any, wins.
  http::Request request;
  request.method = std::move(call.method);
  request.url = url(call.path);
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  if (call.json) {
    // The content type is set only with a JSON body; the form, if any, is moved across whatever
    // the body.
    request.body = std::move(call.json);
    request.content_type = "application/json";
  }
  request.form = std::move(call.form);
  request.reply_limit = call.reply_limit;
  auto reply = co_await client_.send(std::move(request));
  if (!reply) co_return ClientError::transport(std::move(reply).error().message);
  // This comes before check_response, so config() can see the 403 instead of an error.
  if (call.forbidden_ok && reply->status == 403) co_return std::move(*reply);
  if (auto error = check_response(*reply)) co_return std::move(*error);
  co_return std::move(*reply);
}

namespace {

// All endpoint paths share one prefix and are joined to the base by url().
constexpr std::string_view kEnrollPath = "/agent/v1/marovindale-agent/enroll";
constexpr std::string_view kCheckinPath = "/agent/v1/marovindale-agent/checkin";
constexpr std::string_view kConfigPath = "/agent/v1/marovindale-agent/config";
constexpr std::string_view kResultsPath = "/agent/v1/marovindale-agent/results";
constexpr std::string_view kExplorePollPath = "/agent/v1/marovindale-agent/explore/poll";
constexpr std::string_view kExploreAnswersPath = "/agent/v1/marovindale-agent/explore/answers";
constexpr std::string_view kUnpairPath = "/agent/v1/marovindale-agent/unpair";

// Parsers of reply bodies, handed to decode_reply by enroll and checkin.
base::Result<EnrollResponse> decode_enroll(std::string_view body) { return base::from_json_text<EnrollResponse>(body); }
base::Result<CheckinResponse> decode_checkin(std::string_view body) {
  return base::from_json_text<CheckinResponse>(body);
}

}  // namespace

boost::asio::awaitable<ClientResult<EnrollResponse>> ApiClient::enroll(const std::string& token,
                                                                       const EnrollRequest& request) const {
  Call c{.path = std::string(kEnrollPath), .json = base::to_json_text(request)};
  MVD_CO_TRY_LET(reply, co_await call(token, std::move(c)));
  co_return decode_reply(std::move(reply), decode_enroll);
}

boost::asio::awaitable<ClientResult<CheckinResponse>> ApiClient::checkin(const std::string& token,
                                                                         const CheckinRequest& request) const {
  Call c{.path = std::string(kCheckinPath), .json = base::to_json_text(request)};
  MVD_CO_TRY_LET(reply, co_await call(token, std::move(c)));
  co_return decode_reply(std::move(reply), decode_checkin);
}

boost::asio::awaitable<ClientResult<std::optional<MarovindaleAgentConfig>>> ApiClient::config(
    const std::string& token) const {
  // A GET with a reply size limit; 403 is let through so it can be read as "no configuration".
  Call c{.method = "GET", .path = std::string(kConfigPath), .forbidden_ok = true, .reply_limit = kConfigReplyLimit};
  MVD_CO_TRY_LET(reply, co_await call(token, std::move(c)));
  // An empty optional means the listener refused the configuration; decode faults still come back
  // as errors.
  if (reply.status == 403) co_return std::optional<MarovindaleAgentConfig>();
  MVD_CO_TRY_LET(config, decode_reply(std::move(reply), decode_agent_config));
  co_return std::optional<MarovindaleAgentConfig>(std::move(config));
}

boost::asio::awaitable<ClientResult<ResultsResponse>> ApiClient::results(
    const std::string& token, const std::vector<journey::RunResult>& batch) const {
  // Results go as a form built from the whole batch, not as JSON.
  Call c{.path = std::string(kResultsPath), .form = results_form(batch)};
  MVD_CO_TRY_LET(reply, co_await call(token, std::move(c)));
  co_return decode_reply(std::move(reply), decode_results_response);
}

boost::asio::awaitable<ClientResult<ExplorePoll>> ApiClient::explore_poll(const std::string& token,
                                                                          const ExploreStatus& status) const {
  Call c{.path = std::string(kExplorePollPath), .json = base::to_json_text(status)};
  MVD_CO_TRY_LET(reply, co_await call(token, std::move(c)));
  co_return decode_reply(std::move(reply), decode_explore_poll);
}

boost::asio::awaitable<ClientResult<void>> ApiClient::explore_answer(const std::string& token,
                                                                     const ExploreAnswer& answer) const {
  Call c{.path = std::string(kExploreAnswersPath), .json = base::to_json_text(answer)};
  // The reply body is ignored; any error from call() is returned, otherwise plain success.
  MVD_CO_TRY(co_await call(token, std::move(c)));
  co_return base::ok();
}

boost::asio::awaitable<ClientResult<void>> ApiClient::unpair(const std::string& token) const {
  Call c{.path = std::string(kUnpairPath)};
  MVD_CO_TRY(co_await call(token, std::move(c)));
  co_return base::ok();
}

ClientResult<std::string> reply_body(http::Reply reply) {
  // A body that failed to arrive counts as a transport error even when the status was read.
  if (reply.body_error) return ClientError::transport(std::move(*reply.body_error));
  return std::move(reply.body);
}

}  // namespace mvd::listener

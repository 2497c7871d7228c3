#include "agent/client/api_client.h"

#include "agent/client/tls.h"

namespace mvd::agent {

std::string api_base(std::string_view server_url) {
  while (!server_url.empty() && server_url.back() == '/') server_url.remove_suffix(1);
  return std::string(server_url);
}

base::Result<ApiClient> ApiClient::make(std::string_view server_url, const TlsFiles& tls) {
  auto material = http::tls_client_builder(tls.ca_cert, tls.client_cert, tls.client_key);
  if (!material) return std::move(material).error();
  http::Settings settings{
      .user_agent = std::string(kUserAgent),
      .connect_timeout = kConnectTimeout,
      .total_timeout = kRequestTimeout,
      .tls = std::move(*material),
      .proxies = http::ProxySettings::from_environment(),
  };
  auto client = http::Client::make(std::move(settings));
  if (!client) return std::move(client).error();
  return ApiClient(api_base(server_url), std::move(*client));
}

boost::asio::awaitable<ClientResult<http::Reply>> ApiClient::call(std::string_view token, Call call) const {
  // A line break in the token would end the header and start another one.
  for (char c : token)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      co_return ClientError::transport("the bearer token holds a control character");
  http::Request request;
  request.method = std::move(call.method);
  request.url = url(call.path);
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  if (call.json) {
    request.body = std::move(call.json);
    request.content_type = "application/json";
  }
  request.form = std::move(call.form);
  auto reply = co_await client_.send(std::move(request));
  if (!reply) co_return ClientError::transport(std::move(reply).error().message);
  if (call.forbidden_ok && reply->status == 403) co_return std::move(*reply);
  if (auto error = check_response(*reply)) co_return std::move(*error);
  co_return std::move(*reply);
}

ClientResult<std::string> reply_body(http::Reply reply) {
  if (reply.body_error) return ClientError::transport(std::move(*reply.body_error));
  return std::move(reply.body);
}

}  // namespace mvd::agent

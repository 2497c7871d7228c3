#pragma once
// The HTTP layer beneath the listener's client: libcurl's multi interface run by one
// transfer thread per client, awaited from Asio coroutines. A request in flight is
// dropped at once when its awaiting operation is cancelled (for example when it loses a
// race against a timer), and every transfer is ended when the client goes.

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "listener/proxy.h"
#include "listener/tls.h"

namespace mvd::listener::http {

struct Header {
  std::string name{};
  std::string value{};
};

// One part of a multipart/form-data body.
struct FormPart {
  std::string name{};
  std::optional<std::string> filename{};
  std::string content_type{};
  std::string data{};
};

inline constexpr std::uint64_t kDefaultReplyLimit = 1024 * 1024;

// A byte count as people read limits: "16 MiB", "64 KiB", else "{n} bytes".
std::string limit_text(std::uint64_t bytes);

struct Request {
  std::string method = "GET";
  std::string url{};
  std::vector<Header> headers{};
  // A body sent with its content type; multipart when `form` is not empty.
  std::optional<std::string> body{};
  std::string content_type{};
  std::vector<FormPart> form{};
  // The most bytes of reply body read; a longer reply is given up at the limit (by its
  // Content-Length before any of it is read) and its body is replaced by an error.
  std::uint64_t reply_limit = kDefaultReplyLimit;
};

struct Reply {
  std::uint16_t status = 0;
  std::vector<Header> headers{};  // of the final reply, in the order received
  std::string body{};
  // Set when the head arrived but the body could not be read whole.
  std::optional<std::string> body_error{};

  // The first header of that name (compared without regard to case).
  const Header* header(std::string_view name) const;
};

struct Settings {
  std::string user_agent{};
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{120000};
  TlsMaterial tls{};
  ProxySettings proxies{};
};

class Client {
 public:
  // Starts the transfer thread. Copies share it; it ends with the last copy.
  static base::Result<Client> make(Settings settings);
  // A client with the same settings and a transfer thread of its own, for requests that
  // must not wait while this client's thread sets up or reads other transfers.
  base::Result<Client> separate() const;

  // Sends the request and reads the whole reply. The error is the transport text: what
  // failed, naming the URL, then its cause.
  boost::asio::awaitable<base::Result<Reply>> send(Request request) const;

  struct Engine;

 private:
  explicit Client(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
  std::shared_ptr<Engine> engine_;
};

// Whether `text` is a media type ("type/subtype" with optional parameters) that may
// stand in a Content-Type header.
bool is_media_type(std::string_view text);

}  // namespace mvd::listener::http

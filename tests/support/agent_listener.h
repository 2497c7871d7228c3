#pragma once
// A stand-in for the platform's agent listener, for tests: HTTP or HTTPS on 127.0.0.1 at
// an ephemeral port, optionally demanding a client certificate, optionally under a path
// prefix. It records every request (multipart parts parsed), answers each endpoint as
// the test scripted it, and otherwise like a friendly development listener:
//
//   mvd::test::TestPki pki;
//   mvd::test::AgentListener listener({.pki = &pki, .require_client_cert = true});
//   listener.answer("checkin", {.status = 503, .body = "maintenance", .retry_after = "120"});
//   ... point the client at listener.url() ...
//   auto seen = listener.wait_for_requests(1);
//   EXPECT_EQ(seen[0].path, "/agent/v1/marovindale-agent/checkin");
//
// Endpoints are named by their path after "/agent/v1/marovindale-agent/" ("enroll",
// "checkin", "config", "results", "explore/poll", "explore/answers", "unpair"); any other
// path is named by itself, leading "/" included.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_pki.h"

namespace mvd::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (compared without regard to case).
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

struct MultipartPart {
  HeaderList headers{};
  std::string name;                     // from Content-Disposition
  std::optional<std::string> filename;  // from Content-Disposition
  std::optional<std::string> content_type;
  std::string body{};
};

struct RecordedRequest {
  std::string method;
  std::string target;    // as sent: origin form, or absolute form through a proxy
  std::string path;      // the target's path, without the listener's prefix and query
  std::string endpoint;  // see the header comment; empty outside the prefix
  HeaderList headers{};
  std::string body{};
  std::vector<MultipartPart> parts;     // when the body is multipart/form-data
  std::string client_cert_subject;      // common name of the client certificate, if any
  std::size_t connection = 0;           // which connection carried it, counted from 1

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  const MultipartPart* part(std::string_view name) const;
};

// One scripted answer.
struct Answer {
  unsigned status = 200;
  std::string body{};
  std::optional<std::string> retry_after{};  // sent as a Retry-After header when set
  HeaderList headers{};                      // further headers, sent as given
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};      // wait this long before answering
  bool hold = false;                       // wait until release_held() before answering
  bool close_after_head = false;           // promise the body's length, send the head, then hang up
  bool chunked = false;                    // send the body in chunks, without a length, then close
};

struct ListenerOptions {
  const TestPki* pki = nullptr;           // HTTPS with pki->server when set, plain HTTP otherwise
  bool require_client_cert = false;       // mutual TLS: refuse clients without a pki->ca client certificate
  std::string path_prefix{};                // such as "/tenant-a"; empty for none
};

class AgentListener {
 public:
  explicit AgentListener(ListenerOptions options = {});
  ~AgentListener();
  AgentListener(const AgentListener&) = delete;
  AgentListener& operator=(const AgentListener&) = delete;

  // "https://127.0.0.1:{port}{prefix}" (or http).
  std::string url() const;
  std::string origin() const;  // the same without the prefix
  std::uint16_t port() const;

  // Every request to `endpoint` gets `answer` from now on.
  void answer(std::string endpoint, Answer answer);
  // The next request to `endpoint` gets `answer`; queued one-shot answers go before the
  // standing one, in the order given.
  void answer_next(std::string endpoint, Answer answer);

  // Lets every held request (Answer::hold, and the default long poll) answer now.
  void release_held();
  // How many requests are being held right now.
  std::size_t held() const;
  // Waits until at least `count` requests are being held (or `timeout` passed).
  bool wait_for_held(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  std::vector<RecordedRequest> requests() const;
  // Waits until at least `count` requests were recorded (or `timeout` passed) and returns them all.
  std::vector<RecordedRequest> wait_for_requests(std::size_t count,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Connections the peer closed while their request was delayed or held.
  std::size_t abandoned() const;
  bool wait_for_abandoned(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // TLS handshakes that failed (for example a client without a certificate under mutual TLS).
  std::size_t failed_handshakes() const;

  // What an endpoint answers when the test scripted nothing: enroll gives an identity,
  // checkin no artifact, config an empty configuration, results "stored" for every run
  // id posted, explore/poll holds the request until released and then lists no
  // requests, explore/answers and unpair succeed; any other path is 404.
  static Answer default_answer(const std::string& endpoint, const RecordedRequest& request);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Splits a multipart/form-data body by the boundary of its content type.
std::vector<MultipartPart> parse_multipart(std::string_view content_type, std::string_view body);

}  // namespace mvd::test

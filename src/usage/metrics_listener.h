#pragma once
// The metrics endpoint: a minimal HTTP/1.1 responder on 127.0.0.1 that answers every
// connection, whatever it asks, with the stored exposition text and closes it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/async/clock.h"
#include "base/async/runtime.h"
#include "base/process/fd.h"
#include "base/result.h"
#include "usage/metrics.h"

namespace mvd::usage {

inline constexpr std::size_t kRequestBufferBytes = 1024;
// From accept to close: the wait for the request and the drain after the answer share it,
// so a silent or dribbling client holds its connection no longer than this.
inline constexpr auto kConnectionBudget = std::chrono::seconds(5);
// The answer's own bound, so that a client that never reads cannot hold its connection.
inline constexpr auto kAnswerWait = std::chrono::seconds(5);
// Connections served at once. Each holds one small buffer and a copy of the text, so
// memory stays bounded while a flood fills the system's backlog rather than waiting
// behind the connections already open.
inline constexpr std::size_t kMaxConnections = 1024;
// After the answer, what the client still sends is read and dropped (so that closing does
// not reset the connection under the answer), at most this much.
inline constexpr std::size_t kDrainBytes = 64 * 1024;
// When the process runs out of descriptors, accepting again at once would only spin.
inline constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);

// The head of an answer carrying `length` bytes of text.
std::string metrics_response_head(std::size_t length);

// The endpoint's listening socket, bound on first use and kept while anyone holds the
// endpoint: a collection that replaces another on the same port takes the endpoint over,
// so the port is never given up in between.
class MetricsEndpoint {
 public:
  explicit MetricsEndpoint(std::uint16_t port) : port_(port) {}
  // The port asked for (0: any free one).
  std::uint16_t port() const { return port_; }
  // A close-on-exec descriptor of the caller's own onto the listening socket, or the
  // operating system's error text when the port cannot be bound.
  base::Result<base::Fd> listening_copy();

 private:
  const std::uint16_t port_;
  std::mutex mutex_;
  base::Fd socket_;
};

// Runs until cancelled; stopping it closes its own descriptor, while the endpoint keeps the
// socket for whoever takes it over. A port that cannot be bound is logged and not served.
base::Awaitable<void> serve_usage_metrics(std::shared_ptr<MetricsEndpoint> endpoint,
                                          std::shared_ptr<UsageMetrics> metrics,
                                          base::TimeSource& time = base::real_time());

}  // namespace mvd::usage

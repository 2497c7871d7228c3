#pragma once
// The metrics endpoint: a minimal HTTP/1.1 responder on 127.0.0.1 that answers every
// connection, whatever it asks, with the stored exposition text and closes it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/async/runtime.h"
#include "usage/metrics.h"

namespace mvd::usage {

inline constexpr std::size_t kRequestBufferBytes = 1024;
inline constexpr auto kRequestWait = std::chrono::seconds(5);
// Connections answered at once; more wait in the system's backlog.
inline constexpr std::size_t kMaxConnections = 64;
// After the answer, what the client still sends is read and dropped (so that closing does
// not reset the connection under the answer), within these bounds.
inline constexpr std::size_t kDrainBytes = 64 * 1024;
inline constexpr auto kDrainWait = std::chrono::seconds(5);
// A port still held (by the collection this one replaces, say) is tried again.
inline constexpr auto kFirstBindRetry = std::chrono::milliseconds(250);
inline constexpr auto kLastBindRetry = std::chrono::seconds(60);

// The head of an answer carrying `length` bytes of text.
std::string metrics_response_head(std::size_t length);

// Runs until cancelled; a port that cannot be bound is tried again with back-off.
base::Awaitable<void> serve_usage_metrics(std::uint16_t port, std::shared_ptr<UsageMetrics> metrics);

}  // namespace mvd::usage

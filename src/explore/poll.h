#pragma once
// The exploration poll loop: each cycle ends the sessions that ran out or died, tells the
// listener the ids held and the free capacity, and starts one task per request it gets.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/async/runtime.h"
#include "listener/client_error.h"

namespace mvd::explore {

class Explorer;

using namespace std::chrono_literals;
// A listener that answers a poll at once with nothing to do is asked again only after
// this pause, so that it cannot make the runner spin.
inline constexpr auto kEmptyPollFloor = 1s;

// Never returns; ended by cancelling its task (or with the process).
base::Awaitable<void> poll_explore(std::shared_ptr<Explorer> explorer);

// Closes and drops every ended session, one after another.
base::Awaitable<void> reap_sessions(Explorer& explorer);

// The wait after the n-th failed poll in a row: the listener's Retry-After (held within
// what a clock can add), else 2^min(n,5) seconds.
std::chrono::seconds poll_retry_wait(const listener::ClientError& error, std::uint32_t failures);

// Whether the n-th failure in a row is logged: the first, and every twentieth.
bool logs_poll_failure(std::uint32_t failures);

}  // namespace mvd::explore

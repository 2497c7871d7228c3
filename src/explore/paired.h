#pragma once
// Paired mode: this computer lent to the platform as an exploration runner with a pairing
// code, until Ctrl-C or the tray's "Stop sharing this desktop"; then the runner is given
// back. It keeps no state: the runner token lives in memory only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/signal_set.hpp>

#include "base/async/clock.h"
#include "base/async/runtime.h"
#include "base/result.h"
#include "explore/explore_engines.h"
#include "listener/api_client.h"

namespace mvd::explore {

using namespace std::chrono_literals;
inline constexpr auto kPairedCheckinInterval = 60s;
inline constexpr auto kTrayWatchInterval = 500ms;

struct PairedOptions {
  std::string server_url;
  std::string pairing_code;
  std::uint32_t sessions = 2;  // 0 counts as 1
  bool desktop = false;
  std::optional<std::string> ca_cert;
  std::string hostname;
};

enum class PairedStopKind { interrupt, tray };
struct PairedStop {
  PairedStopKind kind = PairedStopKind::interrupt;
  std::optional<std::string> error;  // the interrupt could not be listened for
};

// The session count in force: `sessions`, or 1 when it is 0.
std::uint32_t paired_session_count(std::uint32_t sessions);

// The two banner lines (and, with the desktop shared, the line that says what that lends).
std::string paired_banner(std::uint32_t sessions, bool desktop);

// The exit status: 0 once sharing stopped (unpaired or not), 1 after an error, which is
// printed on the standard error stream.
// Every wait is timed on `time`.
base::Awaitable<int> run_paired(PairedOptions options, std::shared_ptr<PairedEngines> engines,
                                base::TimeSource& time = base::real_time());

// Checks in every 60 s, healthy, with the session count; never ends by itself.
base::Awaitable<void> paired_checkin_loop(listener::ApiClient api, std::string token,
                                          std::shared_ptr<PairedEngines> engines, std::uint32_t sessions,
                                          base::TimeSource& time = base::real_time());

// Ctrl-C taken over from the moment it is made; `error` when that could not be done.
struct InterruptListener {
  explicit InterruptListener(base::Executor executor);
  boost::asio::signal_set signals;
  std::optional<std::string> error;
};

// The first of Ctrl-C and the tray's stop request.
base::Awaitable<PairedStop> wait_paired_stop(InterruptListener& interrupt, std::shared_ptr<PairedEngines> engines,
                                             base::TimeSource& time = base::real_time());

}  // namespace mvd::explore

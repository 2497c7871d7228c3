#pragma once
// SIGINT and SIGTERM, the two ways a user or the service manager asks a command to stop,
// taken over as an awaitable so that the stop is raced against the work like any other
// event, and the command's exit status that tells which one ended it.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <memory>

#include "base/async/runtime.h"

namespace mvd::base {

// Listens from the moment it is made, so that a stop at any later point is seen.
inline std::shared_ptr<asio::signal_set> listen_for_stop_signals(const Executor& executor) {
  return std::make_shared<asio::signal_set>(executor, SIGINT, SIGTERM);
}

// The number of the first stop signal, or 0 when the wait was cancelled.
inline Awaitable<int> wait_for_stop_signal(std::shared_ptr<asio::signal_set> signals) {
  auto [error, number] = co_await signals->async_wait(asio::as_tuple(asio::use_awaitable));
  co_return error ? 0 : number;
}

// A command ended by a signal exits with 128 and the signal's number, as a shell reports it.
inline constexpr int signal_exit_status(int number) { return 128 + number; }

}  // namespace mvd::base

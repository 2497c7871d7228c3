#pragma once
// Racing an operation against a deadline: whichever ends first wins and the other is
// cancelled (an operation is abandoned at whichever wait it stands in). A cancellation of
// the caller itself propagates as usual.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <optional>

#include "base/async/runtime.h"

namespace mvd::base {

using Clock = std::chrono::steady_clock;

inline Awaitable<void> sleep_for(Clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

inline Awaitable<void> sleep_until(Clock::time_point when) {
  asio::steady_timer timer(co_await asio::this_coro::executor, when);
  co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {
template <class T>
Awaitable<std::optional<T>> as_optional(Awaitable<T> op) {
  co_return co_await std::move(op);
}
inline Awaitable<bool> as_flag(Awaitable<void> op) {
  co_await std::move(op);
  co_return true;
}

template <class T>
Awaitable<std::optional<T>> race(Awaitable<T> op, Clock::time_point deadline) {
  // The operation and the timer share one strand: when the first ends, the group cancels
  // the other, and a steady_timer must not be cancelled on one thread while its wait
  // completes on another, as it could on a context run by several threads.
  auto executor = asio::make_strand(co_await asio::this_coro::executor);
  asio::steady_timer timer(executor, deadline);
  auto [order, error, value, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, as_optional(std::move(op)), asio::deferred), timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (error) std::rethrow_exception(error);
    co_return std::move(value);
  }
  // The timer ended first: by expiring, or because the caller itself was cancelled.
  if (timer_error) throw boost::system::system_error(timer_error);
  co_return std::nullopt;
}
}  // namespace detail

// The operation's value, or nullopt when the deadline came first.
template <class T>
Awaitable<std::optional<T>> race_deadline(Awaitable<T> op, Clock::time_point deadline) {
  return detail::race(std::move(op), deadline);
}

// True when the operation ended before the deadline.
inline Awaitable<bool> race_deadline(Awaitable<void> op, Clock::time_point deadline) {
  auto done = co_await detail::race(detail::as_flag(std::move(op)), deadline);
  co_return done.has_value();
}

template <class T>
Awaitable<std::optional<T>> with_timeout(Awaitable<T> op, Clock::duration limit) {
  return race_deadline(std::move(op), Clock::now() + limit);
}

inline Awaitable<bool> with_timeout(Awaitable<void> op, Clock::duration limit) {
  return race_deadline(std::move(op), Clock::now() + limit);
}

}  // namespace mvd::base

/*
 * Both overloads start a steady timer for the deadline on the current executor and await the || of
 * the operation and the timer's wait, which ends with whichever completes first. The variant's
 * index names the winner, and index 0 is the operation.
 */
#pragma once
// Racing an operation against a monotonic deadline: the loser is cancelled at its wait.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

#include "base/time.h"

namespace mvd::journey {

// The operation's value, or nothing when the deadline came first.
template <class T>
boost::asio::awaitable<std::optional<T>> before_deadline(boost::asio::awaitable<T> op, base::MonoTime deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_at(deadline);
  auto which = co_await (std::move(op) || timer.async_wait(boost::asio::use_awaitable));
  // The operation won, so its value is moved out of the variant.
  if (which.index() == 0) co_return std::optional<T>(std::move(std::get<0>(which)));
  co_return std::nullopt;
}

inline boost::asio::awaitable<bool> before_deadline(boost::asio::awaitable<void> op, base::MonoTime deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_at(deadline);
  auto which = co_await (std::move(op) || timer.async_wait(boost::asio::use_awaitable));
  // True only when the operation finished before the timer fired.
  co_return which.index() == 0;
}

// A deadline span from now on the steady clock, formed with saturating_add instead of plain
// addition.
inline base::MonoTime after(std::chrono::nanoseconds span) {
  return base::saturating_add(std::chrono::steady_clock::now(), span);
}

}  // namespace mvd::journey

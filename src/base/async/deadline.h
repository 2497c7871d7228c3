#pragma once
// Racing an operation against a deadline or another event: whichever ends first wins and
// the other is cancelled (an operation is abandoned at whichever wait it stands in). A
// cancellation of the caller itself propagates as usual.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "base/async/clock.h"
#include "base/async/runtime.h"
#include "base/time.h"

namespace mvd::base {

using Clock = std::chrono::steady_clock;

// A wait too long for the clock ends at its last instant instead of wrapping into the past.
inline Awaitable<void> sleep_for(Clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, saturating_add(Clock::now(), duration));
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

// Runs on the race's strand from start to end: the group is started, completes and
// cancels its loser there, so no thread can resume this frame (and free the loser's
// frame) while another is still inside the group's start.
template <class T>
Awaitable<std::optional<T>> race_on_strand(Awaitable<T> op, Awaitable<void> rival) {
  auto strand = co_await asio::this_coro::executor;
  auto [order, error, value, rival_error] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(strand, as_optional(std::move(op)), asio::deferred),
                                                       asio::co_spawn(strand, std::move(rival), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (error) std::rethrow_exception(error);
    co_return std::move(value);
  }
  // The rival ended first: by its event, or because the caller itself was cancelled.
  if (rival_error) std::rethrow_exception(rival_error);
  co_return std::nullopt;
}

// What the caller's side and the strand share. The caller's cancellation reaches the race
// through it by a post to the strand, where `ended` tells whether anyone still listens:
// a cancellation that crosses the race's end finds it ended instead of a freed signal.
struct RaceLink {
  explicit RaceLink(Executor executor) : strand(asio::make_strand(std::move(executor))) {}
  asio::strand<Executor> strand;
  asio::cancellation_signal signal;
  bool ended = false;  // touched only on the strand
};

template <class T>
Awaitable<std::optional<T>> race(Awaitable<T> op, Awaitable<void> rival) {
  auto link = std::make_shared<RaceLink>(co_await asio::this_coro::executor);
  auto start = [link, op = std::move(op), rival = std::move(rival)](auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([link](asio::cancellation_type type) {
        asio::post(link->strand, [link, type] {
          if (!link->ended) link->signal.emit(type);
        });
      });
    }
    auto resume = [link, handler = std::move(handler)](std::exception_ptr error, std::optional<T> value) mutable {
      link->ended = true;
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [handler = std::move(handler), error, value = std::move(value)]() mutable {
        std::move(handler)(error, std::move(value));
      });
    };
    asio::co_spawn(link->strand, race_on_strand(std::move(op), std::move(rival)),
                   asio::bind_cancellation_slot(link->signal.slot(), std::move(resume)));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::optional<T>)>(
      std::move(start), asio::use_awaitable);
}
}  // namespace detail

// The operation's value, or nullopt when `rival` ended first (an event the operation
// gives way to, such as the end of a run).
template <class T>
Awaitable<std::optional<T>> race_until(Awaitable<T> op, Awaitable<void> rival) {
  return detail::race(std::move(op), std::move(rival));
}

// True when the operation ended before `rival`.
inline Awaitable<bool> race_until(Awaitable<void> op, Awaitable<void> rival) {
  auto done = co_await detail::race(detail::as_flag(std::move(op)), std::move(rival));
  co_return done.has_value();
}

// The operation's value, or nullopt when the deadline came first.
template <class T>
Awaitable<std::optional<T>> race_deadline(Awaitable<T> op, Clock::time_point deadline) {
  return detail::race(std::move(op), sleep_until(deadline));
}

// True when the operation ended before the deadline.
inline Awaitable<bool> race_deadline(Awaitable<void> op, Clock::time_point deadline) {
  return race_until(std::move(op), sleep_until(deadline));
}

template <class T>
Awaitable<std::optional<T>> with_timeout(Awaitable<T> op, Clock::duration limit) {
  return race_deadline(std::move(op), saturating_add(Clock::now(), limit));
}

inline Awaitable<bool> with_timeout(Awaitable<void> op, Clock::duration limit) {
  return race_deadline(std::move(op), saturating_add(Clock::now(), limit));
}

// The same, timed on `time`: the clock a test moves itself where the code under test
// waits on one.
template <class T>
Awaitable<std::optional<T>> with_timeout(Awaitable<T> op, Clock::duration limit, TimeSource& time) {
  return race_until(std::move(op), time.sleep_for(limit));
}

inline Awaitable<bool> with_timeout(Awaitable<void> op, Clock::duration limit, TimeSource& time) {
  return race_until(std::move(op), time.sleep_for(limit));
}

}  // namespace mvd::base

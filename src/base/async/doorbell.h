#pragma once
// A wake-up signal that a coroutine awaits and any thread rings. One ring is kept while
// nobody waits, so a ring between "nothing to do" and the wait is never lost. The wait
// honours cancellation.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "base/async/runtime.h"

namespace mvd::base {

class Doorbell {
 public:
  explicit Doorbell(Executor executor)
      : context_(io_context_of(executor)), bell_(std::move(executor), 1) {}

  // Thread-safe; ringing an already rung bell does nothing.
  void ring() {
    // While a stopped io_context is torn down, Asio 1.81 takes the waiting operations
    // out of its channels without updating their state, and a send would then follow a
    // null waiter. Nobody is left to wake at that point.
    if (context_ && context_->stopped()) return;
    bell_.try_send(boost::system::error_code{});
  }

  // Callers check their condition before every wait; a wait may also end spuriously.
  Awaitable<void> wait() {
    auto [error] = co_await bell_.async_receive(asio::as_tuple(asio::use_awaitable));
    if (error) {
      // Asio 1.81 leaves a channel unable to take sends after a waiting receive was
      // cancelled; resetting it mends that, and the extra ring keeps a ring that raced
      // with the reset from being lost.
      bell_.reset();
      ring();
      throw boost::system::system_error(error);
    }
  }

 private:
  static asio::io_context* io_context_of(const Executor& executor) {
    if (auto plain = executor.target<asio::io_context::executor_type>()) return &plain->context();
    if (auto strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
      return &strand->get_inner_executor().context();
    }
    if (auto strand = executor.target<asio::strand<Executor>>()) return io_context_of(strand->get_inner_executor());
    return nullptr;
  }

  asio::io_context* context_;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> bell_;
};

}  // namespace mvd::base

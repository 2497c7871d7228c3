/*
 * Implements the queue shared between the engine thread's RequestSender and the runner's
 * RequestReceiver: a mutex-guarded deque with two gone flags and a one-slot doorbell that is rung
 * after each change. The receiver's next() coroutine drains the deque under the lock and otherwise
 * waits for the doorbell or its deadline, whichever fires first. Closing the receiver sets its
 * flag and drops queued requests.
 */
#include "journey/script_channel.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mvd::journey {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

RequestSender::~RequestSender() {
  if (!queue_) return;
  {
    std::lock_guard guard(queue_->lock);
    queue_->sender_gone = true;
  }
  // Rung after unlocking, so a waiting next() wakes and then sees sender_gone.
  queue_->ring();
}

bool RequestSender::send(ScriptRequest request) {
  {
    std::lock_guard guard(queue_->lock);
    if (queue_->receiver_gone) return false;
    queue_->items.push_back(std::move(request));
  }
  // The doorbell holds one signal; a ring that finds it full is lost, but the woken waiter drains
  // every queued item before waiting again.
  queue_->ring();
  return true;
}

void RequestReceiver::close() {
  if (!queue_) return;
  std::deque<ScriptRequest> dropped;
  {
    std::lock_guard guard(queue_->lock);
    queue_->receiver_gone = true;
    dropped.swap(queue_->items);
  }
  // Destroying the requests breaks their replies, which the engine reads as the end.
}

asio::awaitable<RequestReceiver::Next> RequestReceiver::next(base::MonoTime deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_at(deadline);
  for (;;) {
    {
      std::lock_guard guard(queue_->lock);
      if (!queue_->items.empty()) {
        ScriptRequest request = std::move(queue_->items.front());
        queue_->items.pop_front();
        co_return request;
      }
      if (queue_->sender_gone) co_return Closed{};
    }
    // Checked only after the queue, so a request that is already waiting wins over a deadline that
    // has passed.
    if (std::chrono::steady_clock::now() >= deadline) co_return DeadlinePassed{};
    boost::system::error_code ec_ring, ec_timer;
    auto which = co_await (queue_->doorbell.async_receive(asio::redirect_error(asio::use_awaitable, ec_ring)) ||
                           timer.async_wait(asio::redirect_error(asio::use_awaitable, ec_timer)));
    if (which.index() == 1 && !ec_timer) {
      // The deadline fired; a request that raced it in still wins only if already queued.
      std::lock_guard guard(queue_->lock);
      if (queue_->items.empty() && !queue_->sender_gone) co_return DeadlinePassed{};
    }
  }
}

RequestChannel make_request_channel(const asio::any_io_executor& executor) {
  auto queue = std::make_shared<detail::RequestQueue>(executor);
  return RequestChannel{RequestSender(queue), RequestReceiver(queue)};
}

}  // namespace mvd::journey

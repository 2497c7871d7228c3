#pragma once
// The runtime's threads for blocking work: file writes that sync to disk, folder removals
// that retry, a journey's script engine. A coroutine hands a job over with
// `co_await run_blocking(fn)`; a job that nobody awaits starts with `start_blocking`. The
// pool belongs to the runtime's io_context and grows a thread whenever every thread is
// busy, so a long job never holds up a short one. Shutting the runtime down waits for the
// jobs already handed over.

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/async/oneshot.h"
#include "base/async/runtime.h"

namespace mvd::base {

class BlockingPool : public asio::execution_context::service {
 public:
  using key_type = BlockingPool;
  static inline asio::execution_context::id id;

  explicit BlockingPool(asio::execution_context& owner) : asio::execution_context::service(owner) {}
  ~BlockingPool() override { join(); }

  // Runs `job` on a thread of the pool. After `join` has begun, the job runs on a thread
  // of its own that `join` also waits for: nothing handed over is dropped.
  void submit(std::function<void()> job);
  template <class F>
    requires(!std::is_copy_constructible_v<F>)
  void submit(F job) {
    // std::function needs a copyable target; the one copy here shares the job.
    auto held = std::make_shared<F>(std::move(job));
    submit(std::function<void()>([held] { (*held)(); }));
  }
  // Waits until no job is queued or running; the pool stays open.
  void wait_idle();
  // Waits until every job handed over so far, and any they hand over, has run; then
  // ends the threads.
  void join();

  // The pool of the execution context behind `executor` (the runtime's io_context).
  static BlockingPool& of(const Executor& executor) {
    return asio::use_service<BlockingPool>(asio::query(executor, asio::execution::context));
  }

 private:
  void shutdown() override { join(); }
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t waiting_ = 0;  // threads waiting for a job
  std::size_t running_ = 0;  // jobs under way
  bool stopping_ = false;
};

// Starts `job` on the blocking pool of `executor`'s runtime, awaited by nobody.
template <class F>
void start_blocking(const Executor& executor, F job) {
  BlockingPool::of(executor).submit(std::move(job));
}

namespace detail {
struct BlockingVoid {};
template <class T>
using BlockingValue = std::conditional_t<std::is_void_v<T>, BlockingVoid, T>;
}  // namespace detail

// Runs `fn` on the blocking pool and resumes with its value (or rethrows its exception).
// An abandoned wait leaves the job to finish on its own; its value is dropped.
template <class F>
Awaitable<std::invoke_result_t<F&>> run_blocking(F fn) {
  using T = std::invoke_result_t<F&>;
  using Value = detail::BlockingValue<T>;
  using Outcome = std::variant<Value, std::exception_ptr>;
  auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = make_oneshot<Outcome>(executor);
  start_blocking(executor, [fn = std::move(fn), sender = std::move(sender)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        fn();
        sender.send(Outcome(std::in_place_index<0>));
      } else {
        sender.send(Outcome(std::in_place_index<0>, fn()));
      }
    } catch (...) {
      sender.send(Outcome(std::in_place_index<1>, std::current_exception()));
    }
  });
  auto outcome = co_await receiver.recv();
  if (!outcome) throw std::runtime_error("blocking job ended without an answer");
  if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
  if constexpr (!std::is_void_v<T>) co_return std::move(std::get<0>(*outcome));
}

}  // namespace mvd::base

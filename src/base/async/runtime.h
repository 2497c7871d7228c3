#pragma once
// The runtime: one io_context driven by a small pool of threads. Every task is an
// asio::awaitable coroutine started on it; blocking work runs on the threads of its
// blocking pool (base/async/blocking_pool.h) and meets the runtime through channels and
// one-shot slots.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <thread>
#include <vector>

namespace mvd::base {

namespace asio = boost::asio;
using Executor = asio::any_io_executor;
template <class T>
using Awaitable = asio::awaitable<T>;

class Runtime {
 public:
  // `threads` 0 picks a small default (the number of cores, at most 4).
  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return context_.get_executor(); }
  asio::io_context& context() { return context_; }

  // Waits for the blocking jobs handed over so far, then stops the threads; tasks still
  // waiting are destroyed with the io_context.
  void shutdown();

  // Runs `task` on the runtime and blocks the calling thread until it ends. Never call
  // this from one of the runtime's own threads.
  template <class T>
  T block_on(Awaitable<T> task);

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Starts `task` on `executor`; its value (or exception) arrives through the future.
template <class T>
std::future<T> spawn_future(Executor executor, Awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto body = [](Awaitable<T> task, std::shared_ptr<std::promise<T>> promise) -> Awaitable<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        promise->set_value();
      } else {
        promise->set_value(co_await std::move(task));
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  };
  asio::co_spawn(std::move(executor), body(std::move(task), std::move(promise)), asio::detached);
  return future;
}

template <class T>
T Runtime::block_on(Awaitable<T> task) {
  return spawn_future(executor(), std::move(task)).get();
}

}  // namespace mvd::base

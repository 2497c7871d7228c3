#pragma once
// Tasks on the runtime: a detached task, and a task that its handle can cancel (it is
// cancelled when the handle goes). A cancelled task is abandoned at the wait it stands in.

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <memory>

#include "base/async/runtime.h"

namespace mvd::base {

inline void spawn_detached(Executor executor, Awaitable<void> task) {
  asio::co_spawn(std::move(executor), std::move(task), asio::detached);
}

class TaskHandle {
 public:
  TaskHandle() = default;
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& other) noexcept {
    cancel();
    state_ = std::move(other.state_);
    return *this;
  }
  ~TaskHandle() { cancel(); }

  // Thread-safe; cancelling an ended task does nothing.
  void cancel() {
    if (!state_) return;
    auto state = std::move(state_);
    asio::post(state->strand, [state] { state->signal.emit(asio::cancellation_type::terminal); });
  }

  // Lets the task run on without a handle.
  void detach() { state_.reset(); }

 private:
  struct State {
    explicit State(Executor executor) : strand(asio::make_strand(std::move(executor))) {}
    asio::strand<Executor> strand;
    asio::cancellation_signal signal;
  };
  friend TaskHandle spawn_task(Executor executor, Awaitable<void> task);
  std::shared_ptr<State> state_;
};

// The task runs on a strand of its own so that its cancellation is delivered in order
// with its own steps.
inline TaskHandle spawn_task(Executor executor, Awaitable<void> task) {
  TaskHandle handle;
  handle.state_ = std::make_shared<TaskHandle::State>(std::move(executor));
  auto state = handle.state_;
  asio::co_spawn(state->strand, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr) {}));
  return handle;
}

}  // namespace mvd::base

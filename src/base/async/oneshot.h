#pragma once
// A one-shot reply slot: one value passes from a sender to one receiver. The receiver
// awaits it in a coroutine (OneShotReceiver) or blocks on it from a plain thread
// (BlockingReceiver); either way it gets nullopt when the sender goes without sending.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/async/doorbell.h"

namespace mvd::base {

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable settled_cv;
  std::optional<T> value;
  bool settled = false;  // a value was sent or the sender went
  bool receiver_gone = false;
  std::optional<Doorbell> bell;  // present for a coroutine receiver
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    settle(std::nullopt);
    state_ = std::move(other.state_);
    return *this;
  }
  ~OneShotSender() { settle(std::nullopt); }

  // False when the receiver has gone; the value is dropped then.
  bool send(T value) { return settle(std::move(value)); }

  bool receiver_gone() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  bool settle(std::optional<T> value) {
    if (!state_) return false;
    auto state = std::move(state_);
    bool delivered;
    {
      std::lock_guard lock(state->mutex);
      delivered = !state->receiver_gone && value.has_value();
      if (delivered) state->value = std::move(value);
      state->settled = true;
    }
    state->settled_cv.notify_all();
    if (state->bell) state->bell->ring();
    return delivered;
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver() { abandon(); }

  // The value, or nullopt when the sender went without sending.
  Awaitable<std::optional<T>> recv() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->settled) co_return std::move(state_->value);
      }
      co_await state_->bell->wait();
    }
  }

 private:
  void abandon() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class BlockingReceiver {
 public:
  BlockingReceiver() = default;
  explicit BlockingReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  BlockingReceiver(BlockingReceiver&&) noexcept = default;
  BlockingReceiver& operator=(BlockingReceiver&&) noexcept = default;
  ~BlockingReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }

  // Blocks the calling thread; never call it on a runtime thread.
  std::optional<T> wait() {
    std::unique_lock lock(state_->mutex);
    state_->settled_cv.wait(lock, [&] { return state_->settled; });
    return std::move(state_->value);
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot(Executor executor) {
  auto state = std::make_shared<detail::OneShotState<T>>();
  state->bell.emplace(std::move(executor));
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

template <class T>
std::pair<OneShotSender<T>, BlockingReceiver<T>> make_blocking_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), BlockingReceiver<T>(state)};
}

}  // namespace mvd::base

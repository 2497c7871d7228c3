#pragma once
// An unbounded many-to-one channel. Senders never wait; any thread may send. The
// receiver gets the items in order and sees the end (nullopt) once every sender is gone
// and the queue is drained. When the receiver goes, further sends fail.
// A channel must not outlive the runtime whose executor made it.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/async/doorbell.h"

namespace mvd::base {

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(Executor executor) : bell(std::move(executor)) {}
  std::mutex mutex;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_gone = false;
  Doorbell bell;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver has gone (the item is dropped) or this sender is empty.
  bool send(T item) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone) return false;
      state_->items.push_back(std::move(item));
    }
    state_->bell.ring();
    return true;
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

  // Whether both senders feed the same channel.
  bool same_channel(const Sender& other) const { return state_ == other.state_; }

  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->bell.ring();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // The next item, or nullopt once every sender has gone and nothing is left.
  Awaitable<std::optional<T>> recv() {
    for (;;) {
      if (auto item = try_recv()) co_return item;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty() && state_->senders == 0) co_return std::nullopt;
      }
      co_await state_->bell.wait();
    }
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  // Refuses further sends and drops what is queued.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    dropped.swap(state_->items);
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(Executor executor) {
  auto state = std::make_shared<detail::ChannelState<T>>(std::move(executor));
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace mvd::base

#pragma once
// The calls that wait for their answers, by request id: a call registers a one-shot slot
// under its id, the reader of the answers completes the slot whose id an answer names,
// and at the end of the answers every slot is released unanswered. Once closed, no call
// can register any more, so a call that comes after the end never waits for nothing.

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/async/oneshot.h"

namespace mvd::base {

template <class T>
class PendingReplies {
 public:
  // The slot to wait on, or nullopt once closed.
  std::optional<OneShotReceiver<T>> add(std::uint64_t id, Executor executor) {
    auto [sender, receiver] = make_oneshot<T>(std::move(executor));
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    slots_.insert_or_assign(id, std::move(sender));
    return std::move(receiver);
  }

  // Hands the value to the call waiting under `id`; false when none waits (the value is
  // dropped, also when its call has stopped waiting).
  bool complete(std::uint64_t id, T value) {
    std::optional<OneShotSender<T>> sender;
    {
      std::lock_guard lock(mutex_);
      auto found = slots_.find(id);
      if (found == slots_.end()) return false;
      sender.emplace(std::move(found->second));
      slots_.erase(found);
    }
    return sender->send(std::move(value));
  }

  void remove(std::uint64_t id) {
    std::optional<OneShotSender<T>> sender;
    std::lock_guard lock(mutex_);
    auto found = slots_.find(id);
    if (found == slots_.end()) return;
    sender.emplace(std::move(found->second));
    slots_.erase(found);
  }

  // Releases every slot unanswered and refuses later ones.
  void close() {
    std::unordered_map<std::uint64_t, OneShotSender<T>> released;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      released.swap(slots_);
    }
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, OneShotSender<T>> slots_;
  bool closed_ = false;
};

}  // namespace mvd::base

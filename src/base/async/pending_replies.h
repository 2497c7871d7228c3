#pragma once
// The calls that wait for their answers, by request id: a call registers a one-shot slot
// under its id, the reader of the answers completes the slot whose id an answer names,
// and at the end of the answers every slot is released unanswered. Once closed, no call
// can register any more, so a call that comes after the end never waits for nothing.
// Calls may be grouped by what they depend on (a name; empty for none), so that the
// calls of a group that will never be answered can be released together.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/async/oneshot.h"

namespace mvd::base {

template <class T>
class PendingReplies {
 public:
  // The slot to wait on, or nullopt once closed.
  std::optional<OneShotReceiver<T>> add(std::uint64_t id, Executor executor, std::string group = {}) {
    auto [sender, receiver] = make_oneshot<T>(std::move(executor));
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    slots_.insert_or_assign(id, Slot{std::move(sender), std::move(group)});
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
      sender.emplace(std::move(found->second.sender));
      slots_.erase(found);
    }
    return sender->send(std::move(value));
  }

  void remove(std::uint64_t id) {
    std::optional<OneShotSender<T>> sender;
    std::lock_guard lock(mutex_);
    auto found = slots_.find(id);
    if (found == slots_.end()) return;
    sender.emplace(std::move(found->second.sender));
    slots_.erase(found);
  }

  // Releases every slot of a (named) group unanswered; later slots of the group are
  // taken as before. Answers how many it released.
  std::size_t release_group(const std::string& group) {
    if (group.empty()) return 0;
    std::vector<OneShotSender<T>> released;
    {
      std::lock_guard lock(mutex_);
      for (auto it = slots_.begin(); it != slots_.end();) {
        if (it->second.group == group) {
          released.push_back(std::move(it->second.sender));
          it = slots_.erase(it);
        } else {
          ++it;
        }
      }
    }
    return released.size();
  }

  // Releases every slot unanswered and refuses later ones.
  void close() {
    std::unordered_map<std::uint64_t, Slot> released;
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
  struct Slot {
    OneShotSender<T> sender;
    std::string group;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Slot> slots_;
  bool closed_ = false;
};

}  // namespace mvd::base

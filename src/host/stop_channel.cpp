/*
 * A mutex-guarded count: each accepted send adds one and wakes waiters, each successful wait takes
 * one away, and close wakes every waiter for good.
 */
#include "host/stop_channel.h"

namespace mvd::host {

bool StopChannel::send() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++queued_;
  }
  changed_.notify_all();
  return true;
}

bool StopChannel::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_ > 0 || closed_; });
  // Stops queued before close are still handed out by wait.
  if (queued_ == 0) return false;
  --queued_;
  return true;
}

void StopChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace mvd::host

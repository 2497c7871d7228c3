#pragma once
// A counting semaphore whose waiters are served first come, first served. Acquiring
// honours cancellation (an abandoned wait takes no permit); a permit goes back when its
// Permit object goes. A semaphore must not outlive the runtime whose executor made it.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/async/deadline.h"
#include "base/async/doorbell.h"
#include "base/async/runtime.h"

namespace mvd::base {

namespace detail {
struct SemaphoreState {
  struct Waiter {
    explicit Waiter(Executor executor) : bell(std::move(executor)) {}
    Doorbell bell;
    bool granted = false;
  };

  explicit SemaphoreState(Executor executor, std::size_t permits)
      : executor(std::move(executor)), available(permits) {}

  // Hands the permit to the longest waiter, or puts it back.
  void release() {
    std::shared_ptr<Waiter> next;
    {
      std::lock_guard lock(mutex);
      if (waiters.empty()) {
        ++available;
        return;
      }
      next = std::move(waiters.front());
      waiters.pop_front();
      next->granted = true;
    }
    next->bell.ring();
  }

  Executor executor;
  std::mutex mutex;
  std::size_t available;
  std::deque<std::shared_ptr<Waiter>> waiters;
};
}  // namespace detail

class Semaphore {
 public:
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
    Permit& operator=(Permit&& other) noexcept {
      release();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Permit() { release(); }
    explicit operator bool() const { return state_ != nullptr; }
    void release() {
      if (auto state = std::move(state_)) state->release();
    }

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<detail::SemaphoreState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::SemaphoreState> state_;
  };

  Semaphore(Executor executor, std::size_t permits)
      : state_(std::make_shared<detail::SemaphoreState>(std::move(executor), permits)) {}

  Awaitable<Permit> acquire() {
    auto state = state_;
    std::shared_ptr<detail::SemaphoreState::Waiter> waiter;
    {
      std::lock_guard lock(state->mutex);
      if (state->available > 0 && state->waiters.empty()) {
        --state->available;
        co_return Permit(state);
      }
      waiter = std::make_shared<detail::SemaphoreState::Waiter>(state->executor);
      state->waiters.push_back(waiter);
    }
    bool abandoned = false;
    try {
      for (;;) {
        {
          std::lock_guard lock(state->mutex);
          if (waiter->granted) break;
        }
        co_await waiter->bell.wait();
      }
    } catch (...) {
      abandoned = true;
    }
    if (abandoned) {
      bool granted;
      {
        std::lock_guard lock(state->mutex);
        granted = waiter->granted;
        if (!granted) std::erase(state->waiters, waiter);
      }
      if (granted) state->release();  // granted just as we gave up: pass it on
      throw boost::system::system_error(asio::error::operation_aborted);
    }
    co_return Permit(state);
  }

  // A permit, or nullopt when none freed up within `limit`.
  Awaitable<std::optional<Permit>> acquire_for(Clock::duration limit) {
    return with_timeout(acquire(), limit);
  }

  // The same, timed on `time`; a free permit is taken without waiting.
  Awaitable<std::optional<Permit>> acquire_for(Clock::duration limit, TimeSource& time) {
    if (auto permit = try_acquire()) co_return permit;
    auto waiting = with_timeout(acquire(), limit, time);
    co_return co_await std::move(waiting);
  }

  std::optional<Permit> try_acquire() {
    std::lock_guard lock(state_->mutex);
    if (state_->available == 0 || !state_->waiters.empty()) return std::nullopt;
    --state_->available;
    return Permit(state_);
  }

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

// An asynchronous lock: a semaphore of one permit, so waiters get it in arrival order.
class AsyncLock {
 public:
  using Guard = Semaphore::Permit;
  explicit AsyncLock(Executor executor) : permits_(std::move(executor), 1) {}
  Awaitable<Guard> lock() { return permits_.acquire(); }
  std::optional<Guard> try_lock() { return permits_.try_acquire(); }
  // The lock, or nullopt when it did not come free within `limit` on `time`.
  Awaitable<std::optional<Guard>> lock_for(Clock::duration limit, TimeSource& time) {
    return permits_.acquire_for(limit, time);
  }

 private:
  Semaphore permits_;
};

}  // namespace mvd::base

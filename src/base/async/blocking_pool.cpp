/*
 * Runs blocking jobs on a pool that grows. submit queues a job and wakes one waiting thread, or
 * starts a new thread when none is waiting. Threads loop in work until stopping_ is set and the
 * queue is empty. running_ counts jobs under way, and idle_ is signalled each time one ends;
 * wait_idle and join both wait on it.
 */
#include "base/async/blocking_pool.h"

namespace mvd::base {

void BlockingPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // The pool is being joined: the job still runs, and join waits for it.
    ++running_;
    threads_.emplace_back([this, job = std::move(job)] {
      job();
      std::lock_guard done(mutex_);
      --running_;
      idle_.notify_all();
    });
    return;
  }
  jobs_.push_back(std::move(job));
  if (waiting_ > 0) {
    wake_.notify_one();
    return;
  }
  threads_.emplace_back([this] { work(); });
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) return;
      ++waiting_;
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      --waiting_;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    job();
    job = nullptr;  // what the job held goes before it counts as done
    lock.lock();
    --running_;
    idle_.notify_all();
  }
}

void BlockingPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
}

void BlockingPool::join() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    idle_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
    // The threads are joined outside the lock, because each work thread must take mutex_ again to
    // see stopping_ and return.
    threads = std::move(threads_);
    threads_.clear();
  }
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace mvd::base

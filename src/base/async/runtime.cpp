#include "base/async/runtime.h"

#include <algorithm>

#include "base/async/blocking_pool.h"

namespace mvd::base {

namespace {
unsigned default_threads() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 2u, 4u);
}
}  // namespace

Runtime::Runtime(unsigned threads)
    : context_(static_cast<int>(threads == 0 ? default_threads() : threads)),
      work_(asio::make_work_guard(context_)) {
  unsigned count = threads == 0 ? default_threads() : threads;
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  // Blocking jobs may still hand results to the runtime or ask it for something, so
  // they end first, while its threads still run.
  BlockingPool::of(executor()).join();
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace mvd::base

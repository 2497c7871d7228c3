// The runtime's blocking pool: values and exceptions come back to the awaiting
// coroutine, a long job does not hold up a short one, and the runtime's shutdown waits
// for the jobs handed over.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/async/blocking_pool.h"
#include "base/async/runtime.h"

namespace mvd::base {
namespace {

TEST(BlockingPool, AnswersWithTheValueOrTheException) {
  Runtime rt(2);
  EXPECT_EQ(rt.block_on(run_blocking([] { return std::string("written"); })), "written");
  std::atomic<bool> ran{false};
  rt.block_on(run_blocking([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_THROW(rt.block_on(run_blocking([]() -> int { throw std::runtime_error("disk full"); })), std::runtime_error);
  // A job that holds a move-only value runs too.
  auto owned = std::make_unique<int>(7);
  EXPECT_EQ(rt.block_on(run_blocking([owned = std::move(owned)] { return *owned; })), 7);
}

TEST(BlockingPool, ALongJobDoesNotHoldUpAShortOne) {
  Runtime rt(2);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> long_started;
  start_blocking(rt.executor(), [released, &long_started] {
    long_started.set_value();
    released.wait();
  });
  long_started.get_future().wait();
  // Answers while the first job still blocks its thread.
  EXPECT_EQ(rt.block_on(run_blocking([] { return 2; })), 2);
  release.set_value();
}

TEST(BlockingPool, ShutdownWaitsForTheJobsHandedOver) {
  std::atomic<int> done{0};
  std::promise<void> go;
  auto ready = go.get_future().share();
  std::thread opener;
  {
    Runtime rt(2);
    start_blocking(rt.executor(), [&, ready, executor = rt.executor()] {
      ready.wait();
      // Handed over while the runtime shuts down: it runs all the same.
      start_blocking(executor, [&] { ++done; });
      ++done;
    });
    opener = std::thread([&] { go.set_value(); });
    rt.shutdown();
    EXPECT_EQ(done.load(), 2);
  }
  opener.join();
}

}  // namespace
}  // namespace mvd::base

#pragma once
// The one way tests run a coroutine to its end from a plain thread.

#include <boost/asio/strand.hpp>

#include "base/async/runtime.h"

namespace mvd::test {

// Runs the task on a strand of the runtime, as the runner's tasks run (racing an operation
// against a deadline needs its two halves to finish in order), and blocks until it ends.
// Values without a default pass through as well.
template <class T>
T run_task(base::Runtime& rt, base::Awaitable<T> task) {
  return base::spawn_future(boost::asio::make_strand(rt.executor()), std::move(task)).get();
}

// The same on a runtime of its own with one thread, for a test that has none. One thread
// needs no strand, and none is made: a client may keep the executor it was called on past
// the runtime's end, and a strand's state would then be gone under it.
template <class T>
T run_async(base::Awaitable<T> task) {
  base::Runtime rt(1);
  return base::spawn_future(rt.executor(), std::move(task)).get();
}

}  // namespace mvd::test

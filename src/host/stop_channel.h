#pragma once
// The stop channel of the service: the control handler sends on it from the dispatcher's
// thread without ever waiting; one blocking wait receives. A stop sent before the wait
// starts stays queued.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace mvd::host {

class StopChannel {
 public:
  // False once the channel is closed (nobody will read it).
  bool send();
  // Blocks until a message arrives (true) or the channel is closed (false).
  bool wait();
  // Ends a wait in progress and refuses further messages.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t queued_ = 0;
  bool closed_ = false;
};

}  // namespace mvd::host

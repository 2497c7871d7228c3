#pragma once
// The state every actor of a running journey shares: is the run over, why did it end
// (the first reason wins), when must it end, and which hosts the guard refused.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "journey/run_result.h"

namespace mvd::journey {

struct RunEnd {
  std::string message;
  std::optional<std::uint32_t> line;
  bool stopped = false;
  RunOutcome outcome = RunOutcome::error;

  friend bool operator==(const RunEnd&, const RunEnd&) = default;
};

// "timeout: the run did not finish within {}s" with the time-out in shortest form.
std::string timeout_message(std::chrono::nanoseconds timeout);

class RunState {
 public:
  explicit RunState(std::chrono::nanoseconds timeout);
  static std::shared_ptr<RunState> make(std::chrono::nanoseconds timeout) {
    return std::make_shared<RunState>(timeout);
  }

  // Starts over for a new piece of work; answers whether the run had ended.
  bool rearm(std::chrono::nanoseconds timeout);
  // Ends the run; answers whether this reason was stored (the first one wins).
  bool finish(RunEnd end);
  // True once the run has ended; at or after the deadline it first times the run out.
  bool is_over();
  bool time_out(std::optional<std::uint32_t> line);
  void replace_end(RunEnd end);
  std::optional<RunEnd> end_reason() const;
  base::MonoTime deadline() const;
  void note_blocked_host(std::string host);
  std::vector<std::string> blocked_hosts() const;

 private:
  mutable std::mutex hosts_lock_;
  std::vector<std::string> blocked_hosts_;
  mutable std::mutex end_lock_;
  std::optional<RunEnd> end_reason_;
  mutable std::mutex deadline_lock_;
  base::MonoTime deadline_;
  std::chrono::nanoseconds timeout_;
  std::atomic<bool> ended_{false};
};

}  // namespace mvd::journey

#pragma once
// Runs one journey once, from its script check to its finished result. Never fails:
// every problem becomes the result's outcome and message.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "base/async/clock.h"
#include "journey/model/host_guard.h"
#include "journey/model/run_options.h"
#include "journey/model/run_result.h"
#include "journey/model/step_error.h"

namespace mvd::journey {

class RunState;
class SurfaceOperations;
struct RunnableJourney;

inline constexpr std::chrono::seconds kPageOpenLimit{15};
inline constexpr std::int32_t kDefaultViewportWidth = 1280;
inline constexpr std::int32_t kDefaultViewportHeight = 800;

// What a run executes on: the shared browser or a desktop worker. The engine opens the
// run's surface; neither open has a time limit of its own (the driver bounds them).
class RunEngine {
 public:
  enum class Kind { Browser, Desktop };
  virtual ~RunEngine() = default;
  virtual Kind kind() const = 0;
  // A page of the run's own behind the host guard of the allowed hosts; it does not
  // visit the start URL.
  virtual boost::asio::awaitable<StepOutcome<std::unique_ptr<SurfaceOperations>>> open_page(AllowedHosts allowed_hosts,
                                                                                  std::shared_ptr<RunState> state,
                                                                                  std::int32_t width,
                                                                                  std::int32_t height) = 0;
  virtual boost::asio::awaitable<StepOutcome<std::unique_ptr<SurfaceOperations>>> open_app(const std::string& app,
                                                                                 std::shared_ptr<RunState> state,
                                                                                 std::string context) = 0;
};

// Runs in a task on a strand (base::spawn_task): its races against deadlines need the
// two halves of each race to complete in order. Every deadline, wait and duration of the
// run is read on `time`, which must outlive the run.
boost::asio::awaitable<RunResult> run_journey(RunEngine& engine, const RunnableJourney& journey,
                                              const RunOptions& options, base::TimeSource& time);

}  // namespace mvd::journey

#pragma once
// The runner's shared schedule state and the scheduled runs: one schedule task per
// journey on its wall-clock grid, one detached task per run that takes the journey's
// running flag, a run slot and then its engine, and the queue of finished results.
// Every field has a lock of its own, held for one map or queue operation only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/async/clock.h"
#include "base/async/doorbell.h"
#include "base/async/runtime.h"
#include "base/async/semaphore.h"
#include "journey/model/run_options.h"
#include "journey/model/run_result.h"
#include "journey/model/runnable.h"
#include "runner/engines.h"
#include "runner/results.h"
#include "runner/skip_log.h"
#include "usage/collection.h"

namespace mvd::runner {

// Runs one browser journey on the shared browser; never fails (problems are the result's).
// `page_open` is the run's turn to open its page (Engines::wait_page_open): given back
// once the page is open, or the open has failed or was given up. The run is timed on `time`.
using BrowserJourneyRun = std::function<base::Awaitable<journey::RunResult>(
    BrowserHandle browser, const journey::RunnableJourney& journey, const journey::RunOptions& options,
    base::Semaphore::Permit page_open, base::TimeSource& time)>;

// The usage collection of the applied configuration; dropping the last reference stops it.
using UsageCollection = usage::UsageCollection;

struct JourneyKinds {
  bool has_browser_journeys = false;
  bool has_desktop_journeys = false;
};

struct AppliedJourney {
  std::shared_ptr<const journey::RunnableJourney> journey;
  std::chrono::nanoseconds interval{};
};

class Scheduler {
 public:
  // Grids, slot waits and time stamps are read on `time`, which must outlive the scheduler.
  Scheduler(base::Executor executor, std::string instance_id, std::shared_ptr<Engines> engines,
            std::uint32_t concurrency, BrowserJourneyRun run_browser, base::TimeSource& time = base::real_time());

  const std::string& instance_id() const { return instance_id_; }
  const std::shared_ptr<Engines>& engines() const { return engines_; }
  base::Semaphore& run_slots() { return run_slots_; }
  base::Doorbell& results_ready() { return results_ready_; }
  const BrowserJourneyRun& run_browser() const { return run_browser_; }
  base::TimeSource& time() const { return *time_; }

  // The journey name's running lock, made on first use: whichever run of the journey
  // holds it is the only one under way, and a run waiting its turn is woken as it goes.
  std::shared_ptr<base::AsyncLock> running_lock(const std::string& name);
  // One more skipped run of the journey, counted; the log names the first skip of a
  // journey and sums the later ones up once a minute.
  void record_skip(const std::string& name);
  // Takes the journey's skipped count away (0 when there is none).
  std::uint64_t take_skipped(const std::string& name);
  // Puts a count back (a run that gave up after taking it).
  void restore_skipped(const std::string& name, std::uint64_t count);
  std::uint64_t skipped(const std::string& name);
  // Queues a result with the current time and wakes the results poster.
  void queue_result(journey::RunResult result);

  // The result queue under its lock; a change made by `f` is written to the spool before
  // the lock is released, so the file follows the queue change by change.
  template <class F>
  decltype(auto) with_results(F&& f) {
    std::lock_guard lock(results_mutex_);
    SpoolOnChange keeper{*this};
    return f(results_);
  }
  // From now on the queue is kept in results.json in this folder, written at once.
  void keep_results_in(std::filesystem::path state_dir);

  void clear_journeys();
  void insert_journey(const journey::RunnableJourney& journey, std::chrono::nanoseconds interval);
  std::optional<AppliedJourney> find_journey(const std::string& name);
  std::size_t journey_count();

  std::map<std::string, std::string> secrets();
  void set_secrets(std::map<std::string, std::string> secrets);

  // Puts the new collection in place; the previous one is released after the lock.
  void set_usage(std::shared_ptr<UsageCollection> usage);
  std::shared_ptr<UsageCollection> usage();

  JourneyKinds journey_kinds();
  void set_journey_kinds(JourneyKinds kinds);

 private:
  base::Executor executor_;
  base::TimeSource* time_;
  std::string instance_id_;
  std::shared_ptr<Engines> engines_;
  base::Semaphore run_slots_;
  BrowserJourneyRun run_browser_;

  // Writes the spool when the queue changed since the last write; the results lock is held.
  void spool_if_changed();
  struct SpoolOnChange {
    Scheduler& scheduler;
    ~SpoolOnChange() { scheduler.spool_if_changed(); }
  };

  std::mutex results_mutex_;
  ResultQueue results_;
  std::optional<std::filesystem::path> spool_dir_;
  std::uint64_t spooled_changes_ = 0;
  base::Doorbell results_ready_;

  std::mutex running_mutex_;
  std::unordered_map<std::string, std::shared_ptr<base::AsyncLock>> running_;
  std::mutex skipped_mutex_;
  std::unordered_map<std::string, std::uint64_t> skipped_;
  SkipLog skip_log_;
  std::mutex journeys_mutex_;
  std::unordered_map<std::string, AppliedJourney> journeys_;
  std::mutex secrets_mutex_;
  std::map<std::string, std::string> secrets_;
  std::mutex usage_mutex_;
  std::shared_ptr<UsageCollection> usage_;
  std::mutex kinds_mutex_;
  JourneyKinds kinds_;
};

// The outcome as the run logs name it: "Passed", "Failed" or "Error".
std::string_view outcome_case_name(journey::RunOutcome outcome);

// The limits of a scheduled run.
journey::RunOptions scheduled_run_options(std::uint64_t skipped_since_last);

// Runs the journey on its engine; none when the run did not get its turn within
// `engine_limit` on the scheduler's clock: the desktop permit for a desktop journey, a
// turn to open its page on the browser for a browser journey.
base::Awaitable<std::optional<journey::RunResult>> run_on_engine(Scheduler& scheduler,
                                                                 const journey::RunnableJourney& journey,
                                                                 const journey::RunOptions& options,
                                                                 base::Clock::duration engine_limit);

// One scheduled run: a run slot within the interval, the engine, the result queued.
// `running` holds the journey's running lock; it is given back on every path before the
// result is queued.
base::Awaitable<void> run_scheduled(std::chrono::nanoseconds interval, std::shared_ptr<Scheduler> scheduler,
                                    std::shared_ptr<const journey::RunnableJourney> journey,
                                    base::AsyncLock::Guard running);

// The endless schedule of one journey: a run at every instant of its grid, skipped
// while its previous run still goes.
base::Awaitable<void> schedule_journey(journey::RunnableJourney journey, std::chrono::nanoseconds interval,
                                       std::shared_ptr<Scheduler> scheduler);

}  // namespace mvd::runner

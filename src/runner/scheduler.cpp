/*
 * Holds the runner's shared state behind one mutex per field and drives each journey's runs.
 * schedule_journey sleeps to each instant of the journey's grid, takes the journey's running lock
 * without waiting, and spawns run_scheduled. That run waits for a run slot within the interval,
 * then asks run_on_engine for an engine turn in what remains of it. A run that gets no slot or no
 * turn counts as a skip and leaves the pending skip count in place. A finished run carries that
 * count and is queued, which rewrites the spool once a folder is set and rings the results poster.
 */
#include "runner/log_target.h"
#include "runner/scheduler.h"

#include <boost/asio/this_coro.hpp>

#include "base/async/deadline.h"
#include "base/async/task.h"
#include "base/log.h"
#include "journey/desktop/desktop_engine.h"
#include "runner/result_spool.h"
#include "runner/schedule.h"

namespace mvd::runner {

std::string_view outcome_case_name(journey::RunOutcome outcome) {
  switch (outcome) {
    case journey::RunOutcome::passed: return "Passed";
    case journey::RunOutcome::failed: return "Failed";
    case journey::RunOutcome::error: return "Error";
  }
  // Reached only for a value outside the three named cases.
  return "Error";
}

Scheduler::Scheduler(base::Executor executor, std::string instance_id, std::shared_ptr<Engines> engines,
                     std::uint32_t concurrency, BrowserJourneyRun run_browser, base::TimeSource& time)
    : executor_(executor),
      time_(&time),
      instance_id_(std::move(instance_id)),
      engines_(std::move(engines)),
      run_slots_(executor, concurrency),
      run_browser_(std::move(run_browser)),
      results_ready_(executor) {}

std::shared_ptr<base::AsyncLock> Scheduler::running_lock(const std::string& name) {
  std::lock_guard lock(running_mutex_);
  // operator[] inserts an empty pointer for a new name; the lock is made once and the same pointer
  // returned on every later call, so all runs of one name share it.
  auto& held = running_[name];
  if (!held) held = std::make_shared<base::AsyncLock>(executor_);
  return held;
}

void Scheduler::record_skip(const std::string& name) {
  std::vector<SkipLog::Line> lines;
  {
    std::lock_guard lock(skipped_mutex_);
    ++skipped_[name];
    // The log lines are built under the lock but emitted after it, so logging never holds the skip
    // mutex.
    lines = skip_log_.record(name, time_->now());
  }
  for (const auto& line : lines) {
    std::vector<base::log::Field> fields;
    for (const auto& [key, value] : line.fields) fields.push_back({key, value});
    base::log::emit(base::log::Level::Info, kTarget, line.message, std::span<const base::log::Field>(fields));
  }
}

std::uint64_t Scheduler::take_skipped(const std::string& name) {
  std::lock_guard lock(skipped_mutex_);
  auto found = skipped_.find(name);
  if (found == skipped_.end()) return 0;
  const auto count = found->second;
  skipped_.erase(found);
  return count;
}

void Scheduler::restore_skipped(const std::string& name, std::uint64_t count) {
  std::lock_guard lock(skipped_mutex_);
  // Adds rather than assigns, so skips recorded while a run held the taken count are kept.
  skipped_[name] += count;
}

std::uint64_t Scheduler::skipped(const std::string& name) {
  std::lock_guard lock(skipped_mutex_);
  auto found = skipped_.find(name);
  return found == skipped_.end() ? 0 : found->second;
}

void Scheduler::queue_result(journey::RunResult result) {
  with_results([&](ResultQueue& q) {
    q.push(std::move(result), time_->utc_now());
  });
  // Rung after with_results has released the lock, so the woken poster can take the results lock
  // at once.
  results_ready_.ring();
}

void Scheduler::keep_results_in(std::filesystem::path state_dir) {
  std::lock_guard lock(results_mutex_);
  spool_dir_ = std::move(state_dir);
  // One less than the current change count makes spool_if_changed write now even when the queue
  // has not changed.
  spooled_changes_ = results_.changes() - 1;  // written now, whatever it holds
  spool_if_changed();
}

void Scheduler::spool_if_changed() {
  if (!spool_dir_ || results_.changes() == spooled_changes_) return;
  // Under the results lock, so that writes land in the order of the changes.
  SpooledResults spool{results_.dropped(), {results_.entries().begin(), results_.entries().end()}};
  // Each write holds the dropped count and every entry, so the file is a whole snapshot rather
  // than a delta.
  if (auto saved = save_spool(*spool_dir_, spool); !saved) {
    base::log::warn(kTarget, "results spool: " + saved.error().message);
    return;  // tried again at the next change
  }
  spooled_changes_ = results_.changes();
}

void Scheduler::clear_journeys() {
  std::lock_guard lock(journeys_mutex_);
  journeys_.clear();
}

void Scheduler::insert_journey(const journey::RunnableJourney& journey, std::chrono::nanoseconds interval) {
  // The copy is made before taking the lock. find_journey hands out the shared pointer, so a run
  // keeps its journey after clear_journeys or a replacement.
  auto copy = std::make_shared<const journey::RunnableJourney>(journey);
  std::lock_guard lock(journeys_mutex_);
  journeys_.insert_or_assign(journey.name, AppliedJourney{std::move(copy), interval});
}

std::optional<AppliedJourney> Scheduler::find_journey(const std::string& name) {
  std::lock_guard lock(journeys_mutex_);
  auto found = journeys_.find(name);
  if (found == journeys_.end()) return std::nullopt;
  return found->second;
}

std::size_t Scheduler::journey_count() {
  std::lock_guard lock(journeys_mutex_);
  return journeys_.size();
}

std::map<std::string, std::string> Scheduler::secrets() {
  std::lock_guard lock(secrets_mutex_);
  return secrets_;
}

void Scheduler::set_secrets(std::map<std::string, std::string> secrets) {
  std::lock_guard lock(secrets_mutex_);
  secrets_ = std::move(secrets);
}

void Scheduler::set_usage(std::shared_ptr<UsageCollection> usage) {
  std::shared_ptr<UsageCollection> previous;
  {
    std::lock_guard lock(usage_mutex_);
    // The swap happens under the lock, and the old collection is destroyed outside it, so its
    // shutdown never runs while usage_mutex_ is held.
    previous = std::exchange(usage_, std::move(usage));
  }
  // `previous` stops here, outside the lock.
}

std::shared_ptr<UsageCollection> Scheduler::usage() {
  std::lock_guard lock(usage_mutex_);
  return usage_;
}

JourneyKinds Scheduler::journey_kinds() {
  std::lock_guard lock(kinds_mutex_);
  return kinds_;
}

void Scheduler::set_journey_kinds(JourneyKinds kinds) {
  std::lock_guard lock(kinds_mutex_);
  kinds_ = kinds;
}

journey::RunOptions scheduled_run_options(std::uint64_t skipped_since_last) {
  journey::RunOptions options;
  options.skipped_since_last = skipped_since_last;
  return options;
}

base::Awaitable<std::optional<journey::RunResult>> run_on_engine(Scheduler& scheduler,
                                                                 const journey::RunnableJourney& journey,
                                                                 const journey::RunOptions& options,
                                                                 base::Clock::duration engine_limit) {
  auto& engines = *scheduler.engines();
  if (journey.is_browser()) {
    auto browser = co_await engines.browser();
    if (!browser) co_return journey::RunResult::with_message(journey, "browser: " + browser.error().message);
    // A run that cannot start opening its page in time is skipped, not failed: the
    // browser is busy with the pages of other runs, and the page's own time limit only
    // starts with the turn.
    auto turn = co_await engines.wait_page_open(scheduler.time(), engine_limit);
    // No turn within engine_limit gives none, which run_scheduled counts as a skip.
    if (!turn) co_return std::nullopt;
    auto result = co_await scheduler.run_browser()(*browser, journey, options, std::move(*turn), scheduler.time());
    co_return std::optional<journey::RunResult>(std::move(result));
  }
  const auto& app = std::get<journey::DesktopTarget>(journey.target).app;
  // The app check comes before the permit wait, so a disallowed app fails at once without using a
  // desktop turn.
  if (auto allowed = engines.check_desktop_app(app); !allowed) {
    co_return journey::RunResult::with_message(journey, "desktop: " + allowed.error().message);
  }
  auto permit = co_await engines.wait_desktop(engine_limit);
  if (!permit) co_return std::nullopt;
  auto session = co_await engines.desktop_session();
  if (!session) co_return journey::RunResult::with_message(journey, "desktop: " + session.error().message);
  // The permit is held until the run has ended.
  journey::DesktopEngine engine(std::move(*session));
  auto result = co_await journey::run_journey(engine, journey, options, scheduler.time());
  co_return std::optional<journey::RunResult>(std::move(result));
}

base::Awaitable<void> run_scheduled(std::chrono::nanoseconds interval, std::shared_ptr<Scheduler> scheduler,
                                    std::shared_ptr<const journey::RunnableJourney> journey,
                                    base::AsyncLock::Guard running) {
  auto& time = scheduler->time();
  const auto started = time.now();
  const auto& name = journey->name;
  // The slot wait may take the whole interval, counted from the tick.
  auto slot_wait = scheduler->run_slots().acquire_for(interval, time);
  auto slot = co_await std::move(slot_wait);
  if (!slot) {
    scheduler->record_skip(name);
    running.release();
    co_return;
  }
  // The count is taken only once a slot is held, so a run without a slot leaves it for the next
  // run.
  const auto taken = scheduler->take_skipped(name);
  const auto options = scheduled_run_options(taken);
  const auto elapsed = time.now() - started;
  // The engine gets what is left of the interval after the slot wait, never below zero: a 60 s
  // interval with 45 s spent waiting leaves 15 s, and 70 s spent leaves zero.
  const auto engine_limit =
      std::max(base::Clock::duration::zero(), std::chrono::duration_cast<base::Clock::duration>(interval) - elapsed);
  auto outcome = co_await run_on_engine(*scheduler, *journey, options, engine_limit);
  if (!outcome) {
    // The taken count goes back before this skip is added, so the next run reports both.
    scheduler->restore_skipped(name, taken);
    scheduler->record_skip(name);
    slot->release();
    running.release();
    co_return;
  }
  // The result carries the count taken here, whatever the engine set.
  outcome->skipped_since_last = taken;
  // The slot and the running lock are released before logging and queueing, so the next tick's run
  // can start meanwhile.
  slot->release();
  running.release();
  base::log::info(kTarget, "run finished",
                  {{"journey", name},
                   {"result", std::string(outcome_case_name(outcome->result))},
                   {"duration_ms", std::to_string(outcome->duration_ms)},
                   {"message", outcome->message.value_or("")}});
  scheduler->queue_result(std::move(*outcome));
}

base::Awaitable<void> schedule_journey(journey::RunnableJourney journey, std::chrono::nanoseconds interval,
                                       std::shared_ptr<Scheduler> scheduler) {
  // The phase depends on the journey name and the instance id, so one journey ticks at different
  // offsets on different runners and at the same offset after a restart.
  const auto phase = start_offset(journey.name, scheduler->instance_id(), interval);
  auto shared = std::make_shared<const journey::RunnableJourney>(std::move(journey));
  auto executor = co_await boost::asio::this_coro::executor;
  for (;;) {
    auto& time = scheduler->time();
    co_await time.sleep_for(next_tick_delay(phase, interval, time.utc_now()));
    // try_lock does not wait: while the previous run still holds the lock, this tick is a skip.
    auto running = scheduler->running_lock(shared->name)->try_lock();
    if (!running) {
      scheduler->record_skip(shared->name);
      continue;
    }
    // Detached so the loop goes back to sleeping for the next tick; the run owns the guard and
    // gives it back.
    base::spawn_detached(executor, run_scheduled(interval, scheduler, shared, std::move(*running)));
  }
}

}  // namespace mvd::runner

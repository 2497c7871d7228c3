/*
 * Runs one applied journey on demand for an exploration request and answers in JSON.
 * run_manual_job finds the journey by the "journey" name in the request body. It takes the
 * journey's running lock and then a run slot, waiting at most one interval for each, runs the
 * journey through run_on_engine and releases both. The outcome becomes the answer. The result is
 * then posted on its own: if the post fails it is queued in the scheduler, and rejected receipts
 * are only logged.
 */
#include "runner/log_target.h"
#include "runner/manual_run.h"

#include <fmt/format.h>

#include "base/async/deadline.h"
#include "base/log.h"

namespace mvd::runner {

namespace {

base::Json error_answer(std::string message) { return base::Json{{"error", std::move(message)}}; }

// A missing body, a body that is not an object, or a "journey" that is not a string all give the
// empty name, which is then looked up as it stands.
std::string journey_name(const std::optional<base::Json>& body) {
  if (!body || !body->is_object()) return {};
  auto found = body->find("journey");
  return found != body->end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Spells each reason as "None" or "Some(…)" for the log line; the final return covers a value
// outside the listed cases.
std::string reason_name(const std::optional<listener::RejectReason>& reason) {
  if (!reason) return "None";
  switch (*reason) {
    case listener::RejectReason::evidence_too_large: return "Some(EvidenceTooLarge)";
    case listener::RejectReason::expired: return "Some(Expired)";
    case listener::RejectReason::not_assigned: return "Some(NotAssigned)";
    case listener::RejectReason::unknown_request: return "Some(UnknownRequest)";
  }
  return "None";
}

void log_rejected(const std::string& reasons) {
  base::log::warn(kTarget, "manual run result rejected", {{"items", "[" + reasons + "]"}});
}

// `result` is copied into the one-item batch, so the original is still there to queue if the post
// fails.
base::Awaitable<void> post_manual_result(const UploadResults& upload, Scheduler& scheduler, journey::RunResult result) {
  std::vector<journey::RunResult> batch;
  batch.push_back(result);
  auto posted = co_await upload(batch);
  if (!posted) {
    base::log::warn(kTarget, "posting the manual run: " + posted.error().display() + "; queued");
    scheduler.queue_result(std::move(result));
    co_return;
  }
  bool rejected = false;
  std::string reasons;
  // Every receipt adds its reason, but the line is logged only when one was rejected. For example,
  // a receipt with no reason followed by a rejected one with reason expired logs items "[None,
  // Some(Expired)]".
  for (const auto& receipt : posted->items) {
    rejected = rejected || receipt.status == listener::ReceiptStatus::rejected;
    reasons += (reasons.empty() ? "" : ", ") + reason_name(receipt.reason);
  }
  if (rejected) log_rejected(reasons);
}

}  // namespace

explore::JobRunner make_job_runner(UploadResults upload, std::shared_ptr<Scheduler> scheduler) {
  return [upload = std::move(upload), scheduler = std::move(scheduler)](listener::ExploreRequest request) {
    return run_manual_job(upload, scheduler, std::move(request));
  };
}

base::Awaitable<base::Json> run_manual_job(UploadResults upload, std::shared_ptr<Scheduler> scheduler,
                                           listener::ExploreRequest request) {
  const std::string name = journey_name(request.body);
  auto applied = scheduler->find_journey(name);
  if (!applied) co_return error_answer(fmt::format("{} is not in this runner's applied config", name));
  const journey::RunnableJourney journey = *applied->journey;
  const auto interval = std::chrono::duration_cast<base::Clock::duration>(applied->interval);
  auto& time = scheduler->time();

  // A run of the journey under way keeps this one waiting for at most one interval.
  auto lock = scheduler->running_lock(name);
  // The running lock comes before the run slot, so a run that waits behind one of the same journey
  // holds no slot. Each wait is capped at one interval, so a 5-minute journey may wait up to 10
  // minutes before it starts.
  auto turn = lock->lock_for(interval, time);
  auto running = co_await std::move(turn);
  if (!running) co_return error_answer(fmt::format("a run of {} is still in progress", name));

  auto slot_wait = scheduler->run_slots().acquire_for(interval, time);
  auto slot = co_await std::move(slot_wait);
  if (!slot) {
    // No run will take place, so the running lock taken above goes back here.
    running->release();
    co_return error_answer("no free run slot (concurrency) within the journey's interval");
  }
  const auto options = scheduled_run_options(0);
  // An empty outcome means the engine side did not let the run start within the interval: the
  // page-open turn for browser journeys, the desktop permit otherwise, as the two messages below
  // tell.
  auto outcome = co_await run_on_engine(*scheduler, journey, options, interval);
  // Slot and lock are freed before the answer is built and the result posted, so a slow post does
  // not hold up the next run of this journey.
  slot->release();
  running->release();
  if (!outcome && journey.is_browser()) {
    co_return error_answer("the browser of this runner stayed busy opening the pages of other runs");
  }
  if (!outcome) {
    co_return error_answer(
        "the desktop of this runner stayed busy (an exploration session or another desktop journey)");
  }

  journey::RunResult& result = *outcome;
  // Tying the result to the request id marks it as the answer to this manual request.
  result.request = request.id;
  result.skipped_since_last = 0;
  base::log::info(kTarget, "manual run finished",
                  {{"journey", journey.name},
                   {"result", std::string(outcome_case_name(result.result))},
                   {"duration_ms", std::to_string(result.duration_ms)}});
  // The answer is built before the result is moved into the post below.
  base::Json answer = base::Json::object();
  answer["run_id"] = result.run_id.to_string();
  answer["result"] = std::string(journey::to_string(result.result));
  answer["message"] = result.message ? base::Json(*result.message) : base::Json(nullptr);
  answer["duration_ms"] = result.duration_ms;
  // Awaited before returning, so the caller gets the answer only after the result has been posted
  // or queued.
  co_await post_manual_result(upload, *scheduler, std::move(result));
  co_return answer;
}

}  // namespace mvd::runner

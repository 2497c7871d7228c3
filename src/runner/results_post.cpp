#include "runner/log_target.h"
#include "runner/results_post.h"

#include <set>

#include "base/log.h"
#include "base/record_enum.h"
#include "runner/retry.h"

namespace mvd::runner {

namespace {

std::string_view reason_text(const std::optional<listener::RejectReason>& reason) {
  if (!reason) return "";
  return enum_names(listener::RejectReason{})[static_cast<std::size_t>(*reason)];
}

// What the poster keeps between posts.
struct Poster {
  UploadResults upload;
  std::shared_ptr<Scheduler> scheduler;
  PosterSleep sleep;
  // One after a batch was refused as too large, until a post is accepted.
  std::size_t batch_limit = kResultsBatchMax;
  // Failed posts in a row; they set the length of the pause.
  std::uint32_t failures = 0;
};

// How a batch ended: the next one goes at once, the queue is empty, or the poster
// paused after a failure.
enum class BatchEnd { next, drained, paused };

// A batch is a copy: the results stay queued while they are posted.
std::vector<journey::RunResult> take_batch(Poster& poster) {
  return poster.scheduler->with_results([&](ResultQueue& q) {
    q.prune(poster.scheduler->time().utc_now());
    return q.take_batch(poster.batch_limit, kResultsBatchEvidenceBytes);
  });
}

// A failed post: counted, logged with the queue's length, then the pause.
base::Awaitable<void> pause_after(Poster& poster, std::string text, std::optional<std::uint64_t> retry_after) {
  ++poster.failures;
  const auto queued = poster.scheduler->with_results([](ResultQueue& q) { return q.size(); });
  base::log::warn(kTarget, "posting results: " + text, {{"queued", std::to_string(queued)}});
  co_await poster.sleep(retry_wait(retry_after, poster.failures, results_backoff_cap_s));
}

// A refused post. A batch too large for the listener is tried again at once, smaller or
// without its evidence; anything else waits.
base::Awaitable<BatchEnd> after_refusal(Poster& poster, const std::vector<journey::RunResult>& batch,
                                        const listener::ClientError& error) {
  const auto* status = error.as_status();
  if (status && status->status == 413) {
    if (batch.size() >= 2) {
      poster.batch_limit = 1;
      co_return BatchEnd::next;
    }
    if (batch.front().evidence_bytes() > 0 || !batch.front().evidence.empty()) {
      poster.scheduler->with_results([&](ResultQueue& q) { q.drop_evidence(batch.front().run_id); });
      co_return BatchEnd::next;
    }
    // A lone result without evidence refused as too large again: sending it again
    // at once would only repeat the refusal, so it waits like any failed post.
  }
  // A 413's Retry-After is not a pause the listener asks for.
  std::optional<std::uint64_t> retry_after;
  if (status != nullptr && status->status != 413) retry_after = status->retry_after;
  std::string text = error.display();
  co_await pause_after(poster, std::move(text), retry_after);
  co_return BatchEnd::paused;
}

// What the receipts of an accepted batch left to complain about.
struct ReceiptGaps {
  std::size_t unanswered = 0;  // results the listener gave no receipt for
  bool refused_bare = false;   // a result without evidence refused as too large
};

// The receipts decide what leaves the queue: stored and duplicate results go, rejected
// ones go too unless only their evidence was too large, which is dropped instead.
ReceiptGaps settle_receipts(Scheduler& scheduler, const std::vector<journey::RunResult>& batch,
                            const listener::ResultsResponse& answer) {
  ReceiptGaps gaps;
  std::set<base::Uuid> receipted;
  scheduler.with_results([&](ResultQueue& q) {
    for (const auto& receipt : answer.items) {
      receipted.insert(receipt.run_id);
      switch (receipt.status) {
        case listener::ReceiptStatus::stored:
        case listener::ReceiptStatus::duplicate:
          q.remove(receipt.run_id);
          break;
        case listener::ReceiptStatus::rejected:
          if (receipt.reason == listener::RejectReason::evidence_too_large) {
            for (const auto& sent : batch) {
              if (sent.run_id == receipt.run_id && sent.evidence.empty()) gaps.refused_bare = true;
            }
            q.drop_evidence(receipt.run_id);
          } else {
            q.remove(receipt.run_id);
          }
          break;
      }
    }
  });
  for (const auto& sent : batch) gaps.unanswered += receipted.count(sent.run_id) == 0;
  return gaps;
}

void log_rejections(const listener::ResultsResponse& answer) {
  for (const auto& receipt : answer.items) {
    if (receipt.status != listener::ReceiptStatus::rejected) continue;
    if (receipt.reason == listener::RejectReason::evidence_too_large) {
      base::log::warn(kTarget, "evidence rejected as too large; resending the result without it",
                      {{"run_id", receipt.run_id.to_string()}});
    } else {
      base::log::warn(kTarget, "result rejected",
                      {{"run_id", receipt.run_id.to_string()}, {"reason", std::string(reason_text(receipt.reason))}});
    }
  }
}

base::Awaitable<BatchEnd> post_next_batch(Poster& poster) {
  auto batch = take_batch(poster);
  if (batch.empty()) co_return BatchEnd::drained;

  auto answer = co_await poster.upload(batch);
  if (!answer) co_return co_await after_refusal(poster, batch, answer.error());

  poster.failures = 0;
  poster.batch_limit = kResultsBatchMax;
  const auto gaps = settle_receipts(*poster.scheduler, batch, *answer);
  log_rejections(*answer);
  // Results the listener did not answer for, or refused although they carry no
  // evidence any more, would come straight back: they wait with the back-off instead.
  if (gaps.unanswered > 0) {
    std::string text = "the listener gave no receipt for " + std::to_string(gaps.unanswered) + " of " +
                       std::to_string(batch.size()) + " results";
    co_await pause_after(poster, std::move(text), std::nullopt);
    co_return BatchEnd::paused;
  }
  if (gaps.refused_bare) {
    std::string text = "a result without evidence was rejected as too large";
    co_await pause_after(poster, std::move(text), std::nullopt);
    co_return BatchEnd::paused;
  }
  co_return BatchEnd::next;
}

}  // namespace

base::Awaitable<void> post_results(UploadResults upload, std::shared_ptr<Scheduler> scheduler, PosterSleep sleep) {
  auto& time = scheduler->time();
  if (!sleep) sleep = [&time](base::Clock::duration d) { return time.sleep_for(d); };
  Poster poster{std::move(upload), std::move(scheduler), std::move(sleep)};
  for (;;) {
    // Woken by a queued result, or after at most 5 s.
    auto woken = base::with_timeout(poster.scheduler->results_ready().wait(), kResultsWakeWait, time);
    (void)co_await std::move(woken);
    for (;;) {
      const auto end = co_await post_next_batch(poster);
      if (end != BatchEnd::next) break;
    }
  }
}

}  // namespace mvd::runner

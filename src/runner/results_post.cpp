#include "runner/results_post.h"

#include <set>

#include "base/log.h"
#include "base/record_enum.h"
#include "runner/retry.h"

namespace mvd::runner {

namespace {

constexpr std::string_view kTarget = "marovindale_agent::service";

std::string_view reason_text(const std::optional<listener::RejectReason>& reason) {
  if (!reason) return "";
  return enum_names(listener::RejectReason{})[static_cast<std::size_t>(*reason)];
}

}  // namespace

base::Awaitable<void> post_results(UploadResults upload, std::shared_ptr<Scheduler> scheduler, PosterSleep sleep) {
  if (!sleep) sleep = [](base::Clock::duration d) { return base::sleep_for(d); };
  std::size_t batch_limit = kResultsBatchMax;
  std::uint32_t failures = 0;

  // A failed post: counted, logged with the queue's length, then the pause.
  auto pause_after = [&](std::string text, std::optional<std::uint64_t> retry_after) -> base::Awaitable<void> {
    ++failures;
    const auto queued = scheduler->with_results([](ResultQueue& q) { return q.size(); });
    base::log::warn(kTarget, "posting results: " + text, {{"queued", std::to_string(queued)}});
    co_await sleep(retry_wait(retry_after, failures, results_backoff_cap_s));
  };

  for (;;) {
    // Woken by a queued result, or after at most 5 s.
    co_await base::with_timeout(scheduler->results_ready().wait(), kResultsWakeWait);

    for (;;) {
      // A batch is a copy: the results stay queued while they are posted.
      auto batch = scheduler->with_results([&](ResultQueue& q) {
        q.prune(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
        return q.take_batch(batch_limit, kResultsBatchEvidenceBytes);
      });
      if (batch.empty()) break;

      auto answer = co_await upload(batch);
      if (!answer) {
        const auto& error = answer.error();
        const auto* status = error.as_status();
        if (status && status->status == 413) {
          if (batch.size() >= 2) {
            batch_limit = 1;
            continue;
          }
          if (batch.front().evidence_bytes() > 0 || !batch.front().evidence.empty()) {
            scheduler->with_results([&](ResultQueue& q) { q.drop_evidence(batch.front().run_id); });
            continue;
          }
          // A lone result without evidence refused as too large again: sending it again
          // at once would only repeat the refusal, so it waits like any failed post.
        }
        // A 413's Retry-After is not a pause the listener asks for.
        std::optional<std::uint64_t> retry_after;
        if (status != nullptr && status->status != 413) retry_after = status->retry_after;
        std::string text = error.display();
        co_await pause_after(std::move(text), retry_after);
        break;
      }

      // Accepted: the receipts decide what leaves the queue.
      failures = 0;
      batch_limit = kResultsBatchMax;
      std::set<base::Uuid> receipted;
      bool refused_bare = false;
      scheduler->with_results([&](ResultQueue& q) {
        for (const auto& receipt : answer->items) {
          receipted.insert(receipt.run_id);
          switch (receipt.status) {
            case listener::ReceiptStatus::stored:
            case listener::ReceiptStatus::duplicate:
              q.remove(receipt.run_id);
              break;
            case listener::ReceiptStatus::rejected:
              if (receipt.reason == listener::RejectReason::evidence_too_large) {
                for (const auto& sent : batch) {
                  if (sent.run_id == receipt.run_id && sent.evidence.empty()) refused_bare = true;
                }
                q.drop_evidence(receipt.run_id);
              } else {
                q.remove(receipt.run_id);
              }
              break;
          }
        }
      });
      for (const auto& receipt : answer->items) {
        if (receipt.status != listener::ReceiptStatus::rejected) continue;
        if (receipt.reason == listener::RejectReason::evidence_too_large) {
          base::log::warn(kTarget, "evidence rejected as too large; resending the result without it",
                          {{"run_id", receipt.run_id.to_string()}});
        } else {
          base::log::warn(kTarget, "result rejected",
                          {{"run_id", receipt.run_id.to_string()}, {"reason", std::string(reason_text(receipt.reason))}});
        }
      }
      // Results the listener did not answer for, or refused although they carry no
      // evidence any more, would come straight back: they wait with the back-off instead.
      std::size_t unanswered = 0;
      for (const auto& sent : batch) unanswered += receipted.count(sent.run_id) == 0;
      if (unanswered > 0) {
        std::string text = "the listener gave no receipt for " + std::to_string(unanswered) + " of " +
                           std::to_string(batch.size()) + " results";
        co_await pause_after(std::move(text), std::nullopt);
        break;
      }
      if (refused_bare) {
        std::string text = "a result without evidence was rejected as too large";
        co_await pause_after(std::move(text), std::nullopt);
        break;
      }
    }
  }
}

}  // namespace mvd::runner

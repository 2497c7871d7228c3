/*
 * Implements the bounded queue of results waiting for the listener. push prunes by age, drops the
 * oldest beyond the count bound, then strips evidence oldest first beyond the byte bound. Every
 * result given up adds to dropped_, which acknowledge_dropped lowers once a check-in has reported
 * it. Each method that changes the entries or that count bumps changes_, so a keeper of a copy can
 * tell it is stale.
 */
#include "runner/results.h"

#include <algorithm>

namespace mvd::runner {

bool result_expired(base::UtcTime started_at, base::UtcTime now) {
  if (now < started_at) return false;  // the clock was set back
  // Two times far apart differ by more than 64-bit nanoseconds hold, so the age is
  // counted in a wider integer.
  const __int128 age_ns = static_cast<__int128>(now.time_since_epoch().count()) -
                          started_at.time_since_epoch().count();
  // With counts in nanoseconds, a run started exactly 86,400 s ago is already expired (>=); one
  // started 86,399 s ago is not.
  return age_ns >= static_cast<__int128>(result_max_age_s) * 1'000'000'000;
}

void ResultQueue::prune(base::UtcTime now) {
  const auto before = entries_.size();
  std::erase_if(entries_, [&](const journey::RunResult& r) { return result_expired(r.started_at, now); });
  // changes_ moves only when something was removed, so a prune that finds nothing leaves a kept
  // copy current.
  if (entries_.size() != before) ++changes_;
  dropped_ += before - entries_.size();
}

void ResultQueue::push(journey::RunResult result, base::UtcTime now) {
  prune(now);
  ++changes_;
  // >= makes room for the result about to be appended: with 100 entries, one is dropped and the
  // push ends at 100.
  while (entries_.size() >= result_queue_max_entries) {
    entries_.pop_front();
    ++dropped_;
  }
  entries_.push_back(std::move(result));
  std::uint64_t total = 0;
  for (const auto& entry : entries_) total += entry.evidence_bytes();
  // Stripped entries stay in the queue and are not counted as dropped. If the new result alone
  // exceeds 64 MiB, every older entry is stripped first and then it is too.
  for (auto& entry : entries_) {
    if (total <= result_queue_max_evidence_bytes) break;
    total -= entry.evidence_bytes();
    entry.strip_evidence();
  }
}

std::vector<journey::RunResult> ResultQueue::take_batch(std::size_t max_count,
                                                        std::uint64_t max_evidence_bytes) const {
  std::vector<journey::RunResult> batch;
  std::uint64_t sum = 0;
  for (const auto& entry : entries_) {
    // The first entry always goes in, even when its evidence alone exceeds the limit: with a
    // 10-byte limit and entries of 15 and 1 bytes, the batch holds only the first.
    if (batch.size() >= max_count) break;
    const auto bytes = entry.evidence_bytes();
    if (!batch.empty() && sum + bytes > max_evidence_bytes) break;
    batch.push_back(entry);
    sum += bytes;
  }
  return batch;
}

void ResultQueue::drop_evidence(const base::Uuid& run_id) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const journey::RunResult& r) { return r.run_id == run_id; });
  if (it != entries_.end()) {
    it->strip_evidence();
    ++changes_;
  }
}

void ResultQueue::remove(const base::Uuid& run_id) {
  if (std::erase_if(entries_, [&](const journey::RunResult& r) { return r.run_id == run_id; }) > 0) ++changes_;
}

void ResultQueue::acknowledge_dropped(std::uint64_t reported) {
  const auto before = dropped_;
  // For example, 5 dropped and a report of 3 leaves 2; a report of 7 leaves 0 instead of wrapping
  // around.
  dropped_ = reported > dropped_ ? 0 : dropped_ - reported;
  if (dropped_ != before) ++changes_;
}

void ResultQueue::restore(std::vector<journey::RunResult> results, std::uint64_t dropped, base::UtcTime now) {
  // Each result goes through push, so a restored result already past its age is given up and
  // counted in dropped_ before the saved count is added.
  for (auto& result : results) push(std::move(result), now);
  dropped_ += dropped;
  ++changes_;
}

}  // namespace mvd::runner

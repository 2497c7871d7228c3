#pragma once
// Finished results waiting for the listener: a bounded in-memory queue that gives up
// results by age (24 hours) and count (100), and evidence beyond 64 MiB in all, counting
// every result it gives up so that the check-in can report it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "journey/model/run_result.h"

namespace mvd::runner {

inline constexpr std::size_t result_queue_max_entries = 100;
inline constexpr std::int64_t result_max_age_s = 86'400;
inline constexpr std::uint64_t result_queue_max_evidence_bytes = 64ull * 1024 * 1024;

class ResultQueue {
 public:
  // Prunes expired entries, makes room under the count bound, appends the result, then
  // strips evidence oldest first until the total is within the evidence bound.
  void push(journey::RunResult result, base::UtcTime now);
  // Removes every entry whose run started 24 hours or more before `now`, counting them.
  void prune(base::UtcTime now);
  // Deep copies from the front: at most `max_count`, the first always, each later one only
  // while the evidence total stays within `max_evidence_bytes`. The queue is unchanged.
  std::vector<journey::RunResult> take_batch(std::size_t max_count, std::uint64_t max_evidence_bytes) const;
  // Strips the evidence of the first entry with this run id.
  void drop_evidence(const base::Uuid& run_id);
  // Removes every entry with this run id, uncounted.
  void remove(const base::Uuid& run_id);
  // Lowers the dropped count by what a check-in reported, not below 0.
  void acknowledge_dropped(std::uint64_t reported);
  // Takes back results and a dropped count kept from an earlier process: each result is
  // pushed in order under the usual bounds (and counted when they give it up), the count
  // is added.
  void restore(std::vector<journey::RunResult> results, std::uint64_t dropped, base::UtcTime now);

  // Counts every change to the entries or the dropped count, so that a keeper of a copy
  // can tell whether it is out of date.
  std::uint64_t changes() const { return changes_; }

  std::uint64_t dropped() const { return dropped_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::deque<journey::RunResult>& entries() const { return entries_; }

 private:
  std::deque<journey::RunResult> entries_;
  std::uint64_t dropped_ = 0;
  std::uint64_t changes_ = 0;
};

// Whether a result whose run started at `started_at` is too old to post at `now`.
bool result_expired(base::UtcTime started_at, base::UtcTime now);

}  // namespace mvd::runner

#pragma once
// The results poster: one task per runner that drains the result queue to the listener
// in batches of at most 20 results and 8 MiB of evidence, lets the receipts decide what
// leaves the queue, and pauses after failures.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/async/deadline.h"
#include "base/async/runtime.h"
#include "listener/client_error.h"
#include "listener/results_records.h"
#include "runner/scheduler.h"

namespace mvd::runner {

inline constexpr auto kResultsWakeWait = std::chrono::seconds(5);
inline constexpr std::size_t kResultsBatchMax = 20;
inline constexpr std::uint64_t kResultsBatchEvidenceBytes = 8'388'608;

// Posts one batch and decodes the receipts.
using UploadResults =
    std::function<base::Awaitable<listener::ClientResult<listener::ResultsResponse>>(const std::vector<journey::RunResult>& batch)>;
// The pause after a failure; tests replace it to see the waits without taking them.
using PosterSleep = std::function<base::Awaitable<void>(base::Clock::duration)>;

// Never returns.
base::Awaitable<void> post_results(UploadResults upload, std::shared_ptr<Scheduler> scheduler,
                                   PosterSleep sleep = {});

}  // namespace mvd::runner

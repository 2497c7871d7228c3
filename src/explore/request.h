#pragma once
// Carries out one exploration request and posts its answer: open, do, observe and close a
// session, try a journey, or run a deployed one. Every failure of the operation is the
// answer ({"error": text}); every failure of posting it is a warning.

#include <chrono>
#include <memory>

#include "base/async/runtime.h"
#include "base/json.h"
#include "listener/explore_records.h"

namespace mvd::explore {

class Explorer;

using namespace std::chrono_literals;
inline constexpr auto kTryDesktopWait = 60s;
inline constexpr int kAnswerAttempts = 5;

// Runs in a task of its own on a strand; never fails.
base::Awaitable<void> handle_explore_request(std::shared_ptr<Explorer> explorer, listener::ExploreRequest request);

// The operation alone: the answer value, nothing posted.
base::Awaitable<base::Json> answer_explore_request(Explorer& explorer, const listener::ExploreRequest& request);

// Posts the answer in up to five attempts, 1, 2, 4, 8 and 16 s apart; a 4xx other than
// 429 ends the posting at once.
base::Awaitable<void> post_explore_answer(const Explorer& explorer, listener::ExploreAnswer answer);

base::Json error_answer(std::string message);

}  // namespace mvd::explore

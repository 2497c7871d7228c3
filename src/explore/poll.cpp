#include "explore/log_target.h"
#include "explore/poll.h"

#include <boost/asio/strand.hpp>

#include "base/async/deadline.h"
#include "base/async/task.h"
#include "base/log.h"
#include "explore/explorer.h"
#include "explore/request.h"

namespace mvd::explore {

std::chrono::seconds poll_retry_wait(const listener::ClientError& error, std::uint32_t failures) {
  if (const auto* status = error.as_status(); status && status->retry_after) {
    if (auto wait = error.retry_wait()) return *wait;
  }
  return std::chrono::seconds(1LL << std::min<std::uint32_t>(failures, 5));
}

bool logs_poll_failure(std::uint32_t failures) { return failures == 1 || failures % 20 == 0; }

base::Awaitable<void> reap_sessions(Explorer& explorer) {
  auto ended = explorer.take_ended(base::Clock::now());
  for (auto& [id, entry] : ended) {
    base::log::info(kTarget, "exploration session ended (idle, expired or crashed)", {{"session", id.to_string()}});
    {
      auto guard = co_await entry.held->lock.lock();
      co_await entry.held->session->close();
    }
    entry = SessionEntry{};
  }
}

base::Awaitable<void> poll_explore(std::shared_ptr<Explorer> explorer) {
  // Polls go out on a transfer thread of their own. A cycle that brought many requests
  // starts as many answer posts at once, each setting up its connection on the shared
  // thread, and the next poll, which should leave at once, would wait behind them.
  auto separate = explorer->api().separate();
  if (!separate) base::log::warn(kTarget, "exploration poll: " + separate.error().message);
  const listener::ApiClient& api = separate ? *separate : explorer->api();
  auto& time = explorer->time();
  std::uint32_t failures = 0;
  for (;;) {
    co_await reap_sessions(*explorer);
    listener::ExploreStatus status{explorer->held_ids(), 0};
    status.capacity = status.sessions.size() >= explorer->capacity()
                          ? 0
                          : explorer->capacity() - static_cast<std::uint32_t>(status.sessions.size());
    const auto sent = time.now();
    auto poll = co_await api.explore_poll(explorer->token(), status);
    if (!poll) {
      ++failures;
      if (logs_poll_failure(failures)) base::log::warn(kTarget, "exploration poll: " + poll.error().display());
      auto backoff = time.sleep_for(poll_retry_wait(poll.error(), failures));
      co_await std::move(backoff);
      continue;
    }
    failures = 0;
    const bool empty = poll->requests.empty();
    for (auto& request : poll->requests) {
      const auto op = listener::parse_explore_op(request.op);
      if (op == listener::ExploreOp::open || op == listener::ExploreOp::try_) explorer->add_in_progress(request.session);
      // Each request on a strand of its own: the run's deadline races need it.
      base::spawn_detached(boost::asio::make_strand(explorer->executor()),
                           handle_explore_request(explorer, std::move(request)));
    }
    if (empty) {
      auto floor = time.sleep_until(sent + kEmptyPollFloor);
      co_await std::move(floor);
    }
  }
}

}  // namespace mvd::explore

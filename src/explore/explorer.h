#pragma once
// The exploration state of one runner: the listener connection and token, the engines,
// how many sessions it takes at once, the sessions it holds and the open and try
// requests still being worked on. Shared by the poll loop and every request task.
//
// Each table has a plain lock of its own, held for one lookup, insertion or removal and
// never across a wait; each session has an asynchronous lock held by the task working on
// it, so operations on one session run one after another.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/async/clock.h"
#include "base/async/semaphore.h"
#include "base/json.h"
#include "base/uuid.h"
#include "explore/explore_engines.h"
#include "explore/session.h"
#include "listener/api_client.h"

namespace mvd::explore {

// Runs a deployed journey for a "run" request and yields the answer value.
using JobRunner = std::function<base::Awaitable<base::Json>(listener::ExploreRequest request)>;

// A session behind the lock that serialises the work on it.
struct HeldSession {
  HeldSession(base::Executor executor, std::unique_ptr<ExploreSession> s)
      : lock(std::move(executor)), session(std::move(s)) {}
  base::AsyncLock lock;
  std::unique_ptr<ExploreSession> session;
};

// Dropping the entry releases the session reference and gives a desktop permit back.
struct SessionEntry {
  std::shared_ptr<HeldSession> held;
  std::optional<DesktopPermit> permit;
};

class Explorer {
 public:
  // The poll loop's pauses are timed on `time`, which must outlive the explorer.
  Explorer(base::Executor executor, listener::ApiClient api, std::string token, std::shared_ptr<ExploreEngines> engines,
           std::uint32_t capacity, std::optional<JobRunner> job_runner, base::TimeSource& time = base::real_time());

  const listener::ApiClient& api() const { return api_; }
  const std::string& token() const { return token_; }
  ExploreEngines& engines() const { return *engines_; }
  const std::optional<JobRunner>& job_runner() const { return job_runner_; }
  std::uint32_t capacity() const { return capacity_; }
  const base::Executor& executor() const { return executor_; }
  base::TimeSource& time() const { return *time_; }

  // Every held session id, then every id in progress; duplicates stay.
  std::vector<base::Uuid> held_ids() const;
  // `capacity` less the held ids, never below 0.
  std::uint32_t free_capacity() const;

  std::shared_ptr<HeldSession> find(const base::Uuid& id) const;
  // Puts the entry under the id; a replaced entry is handed back for its holder to close.
  std::optional<SessionEntry> insert(const base::Uuid& id, SessionEntry entry);
  std::optional<SessionEntry> remove(const base::Uuid& id);
  // Removes the entry only when it still holds this very session: a newer session under
  // the same id stays.
  std::optional<SessionEntry> remove_if_same(const base::Uuid& id, const std::shared_ptr<HeldSession>& held);
  // Takes every ended session out of the table, in the table's order.
  std::vector<std::pair<base::Uuid, SessionEntry>> take_ended(base::MonoTime now);

  void add_in_progress(const base::Uuid& id);
  void remove_in_progress(const base::Uuid& id);

  std::size_t session_count() const;

 private:
  base::Executor executor_;
  base::TimeSource* time_;
  listener::ApiClient api_;
  std::string token_;
  std::shared_ptr<ExploreEngines> engines_;
  std::uint32_t capacity_;
  std::optional<JobRunner> job_runner_;

  mutable std::mutex sessions_mutex_;
  std::map<base::Uuid, SessionEntry> sessions_;
  mutable std::mutex in_progress_mutex_;
  std::set<base::Uuid> in_progress_;
};

// The ids of the sessions that have ended at `now`: past their deadline or dead. A
// session whose lock is held (a request works on it) is passed over this time.
std::vector<base::Uuid> ended_sessions(const std::map<base::Uuid, SessionEntry>& table, base::MonoTime now);

}  // namespace mvd::explore

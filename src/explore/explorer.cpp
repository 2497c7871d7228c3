/*
 * Keeps the runner's exploration bookkeeping: a map of held sessions by id and a set of ids whose
 * open or try requests are still running, each under its own mutex. Capacity counts both, so a
 * request in progress already takes a slot. The removal methods move entries out and hand them
 * back, so closing a session and returning its desktop permit happen with the caller, after the
 * table lock is released.
 */
#include "explore/explorer.h"

namespace mvd::explore {

Explorer::Explorer(base::Executor executor, listener::ApiClient api, std::string token,
                   std::shared_ptr<ExploreEngines> engines, std::uint32_t capacity, std::optional<JobRunner> job_runner,
                   base::TimeSource& time)
    : executor_(std::move(executor)),
      time_(&time),
      api_(std::move(api)),
      token_(std::move(token)),
      engines_(std::move(engines)),
      capacity_(capacity),
      job_runner_(std::move(job_runner)) {}

std::vector<base::Uuid> Explorer::held_ids() const {
  std::vector<base::Uuid> ids;
  {
    std::lock_guard lock(sessions_mutex_);
    // The two tables are locked one after the other, never together, so an id moving between them
    // may be counted in both or in neither.
    for (const auto& [id, entry] : sessions_) ids.push_back(id);
  }
  {
    std::lock_guard lock(in_progress_mutex_);
    ids.insert(ids.end(), in_progress_.begin(), in_progress_.end());
  }
  return ids;
}

std::uint32_t Explorer::free_capacity() const {
  const auto held = held_ids().size();
  // With capacity 4, three held sessions and two ids in progress, held is 5 and the answer is 0
  // rather than a wrapped-around value.
  return held >= capacity_ ? 0 : capacity_ - static_cast<std::uint32_t>(held);
}

std::shared_ptr<HeldSession> Explorer::find(const base::Uuid& id) const {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  return found == sessions_.end() ? nullptr : found->second.held;
}

std::optional<SessionEntry> Explorer::insert(const base::Uuid& id, SessionEntry entry) {
  std::optional<SessionEntry> replaced;
  std::lock_guard lock(sessions_mutex_);
  // try_emplace leaves `entry` unmoved when the id is already present, so it can still be moved
  // into the existing slot.
  auto [at, inserted] = sessions_.try_emplace(id, std::move(entry));
  if (!inserted) {
    replaced = std::move(at->second);
    at->second = std::move(entry);
  }
  return replaced;
}

std::optional<SessionEntry> Explorer::remove(const base::Uuid& id) {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return std::nullopt;
  auto entry = std::move(found->second);
  sessions_.erase(found);
  return entry;
}

std::optional<SessionEntry> Explorer::remove_if_same(const base::Uuid& id, const std::shared_ptr<HeldSession>& held) {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  // Shared pointers are compared, so only this very HeldSession matches, not another one under the
  // same id.
  if (found == sessions_.end() || found->second.held != held) return std::nullopt;
  auto entry = std::move(found->second);
  sessions_.erase(found);
  return entry;
}

std::vector<std::pair<base::Uuid, SessionEntry>> Explorer::take_ended(base::MonoTime now) {
  std::vector<std::pair<base::Uuid, SessionEntry>> taken;
  std::lock_guard lock(sessions_mutex_);
  // ended_sessions runs under the same table lock and only returns ids present in the table, so
  // each find here succeeds.
  for (const auto& id : ended_sessions(sessions_, now)) {
    auto found = sessions_.find(id);
    taken.emplace_back(id, std::move(found->second));
    sessions_.erase(found);
  }
  return taken;
}

void Explorer::add_in_progress(const base::Uuid& id) {
  std::lock_guard lock(in_progress_mutex_);
  in_progress_.insert(id);
}

void Explorer::remove_in_progress(const base::Uuid& id) {
  std::lock_guard lock(in_progress_mutex_);
  in_progress_.erase(id);
}

std::size_t Explorer::session_count() const {
  std::lock_guard lock(sessions_mutex_);
  return sessions_.size();
}

std::vector<base::Uuid> ended_sessions(const std::map<base::Uuid, SessionEntry>& table, base::MonoTime now) {
  std::vector<base::Uuid> ended;
  for (const auto& [id, entry] : table) {
    // try_lock never waits: a session a request is working on is skipped and looked at again on a
    // later sweep.
    auto guard = entry.held->lock.try_lock();
    if (!guard) continue;
    const auto& session = *entry.held->session;
    if (now >= session.deadline() || session.is_dead()) ended.push_back(id);
  }
  return ended;
}

}  // namespace mvd::explore

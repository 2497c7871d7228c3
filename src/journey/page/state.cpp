/*
 * Tracks, under locks, which of the page's documents have started and finished loading and whether
 * a navigation is pending, and wakes waiters by ringing bells. Each waiting coroutine re-checks
 * its condition after every ring and goes back to waiting while the condition still holds.
 */
#include <algorithm>

#include "journey/page/page.h"
#include "journey/run/run_state.h"

namespace mvd::journey {

namespace {
// Drops the oldest entry once the list passes the limit, so the lists stay bounded over a long
// run.
void keep_latest(std::vector<std::string>& list, std::string item, std::size_t limit) {
  list.push_back(std::move(item));
  if (list.size() > limit) list.erase(list.begin());
}
}  // namespace

// A loader seen again keeps its first place, because loaded_since reads the order of started_.
void PageState::note_document_started(std::string loader_id) {
  std::lock_guard guard(documents_lock_);
  if (std::find(started_.begin(), started_.end(), loader_id) == started_.end())
    keep_latest(started_, std::move(loader_id), kKeptDocuments);
}

void PageState::note_document_loaded(std::string loader_id) {
  {
    std::lock_guard guard(documents_lock_);
    keep_latest(loaded_, std::move(loader_id), kKeptDocuments);
  }
  load_bell_.ring();
}

// True when this document loaded, or when any document that started after it has loaded and so
// replaced it. A loader no longer in started_, and not in loaded_, counts as not loaded.
bool PageState::loaded_since(const std::string& loader_id) const {
  std::lock_guard guard(documents_lock_);
  if (std::find(loaded_.begin(), loaded_.end(), loader_id) != loaded_.end()) return true;
  const auto mine = std::find(started_.begin(), started_.end(), loader_id);
  if (mine == started_.end()) return false;
  return std::any_of(std::next(mine), started_.end(), [&](const std::string& later) {
    return std::find(loaded_.begin(), loaded_.end(), later) != loaded_.end();
  });
}

void PageState::note_crashed(RunState& run) {
  crashed.store(true);
  run.finish(RunEnd{"the page crashed", std::nullopt, false, RunOutcome::error});
}

base::Awaitable<void> PageState::document_replaced(std::uint64_t document) {
  while (document_.load() == document) co_await document_bell_.wait();
}

void PageState::note_navigation(NavigationStep step) {
  {
    std::lock_guard guard(navigation_lock_);
    switch (step) {
      case NavigationStep::requested:
        navigation_requested_ = true;
        break;
      // Starting a navigation fulfils the request, so the request flag is cleared. over clears
      // both flags.
      case NavigationStep::started:
        navigation_started_ = true;
        navigation_requested_ = false;
        break;
      case NavigationStep::cleared:
        navigation_requested_ = false;
        break;
      case NavigationStep::over:
        navigation_requested_ = false;
        navigation_started_ = false;
        break;
    }
  }
  navigation_bell_.ring();
}

bool PageState::navigating() const {
  std::lock_guard guard(navigation_lock_);
  return navigation_requested_ || navigation_started_;
}

base::Awaitable<void> PageState::navigation_over() {
  while (navigating()) co_await navigation_bell_.wait();
}

}  // namespace mvd::journey

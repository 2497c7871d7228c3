#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "journey/browser.h"

namespace mvd::journey {

namespace {
constexpr int kRemoveAttempts = 20;
constexpr auto kRemoveRetryPause = std::chrono::milliseconds(250);
// How long the program's exit waits for removals still under way.
constexpr auto kExitWaitForRemovals = std::chrono::seconds(6);

// Removals run on detached threads; a short-lived command (a local run) would otherwise
// exit before they finish and leave the folders behind, so the program's exit waits
// for them, within a bound.
class PendingRemovals {
 public:
  ~PendingRemovals() { wait(); }
  void wait() {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, kExitWaitForRemovals, [&] { return count_ == 0; });
  }
  void started() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void finished() {
    std::lock_guard lock(mutex_);
    --count_;
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_ = 0;
};

PendingRemovals& pending_removals() {
  static PendingRemovals removals;
  return removals;
}
}  // namespace

void wait_for_browser_dir_removals() { pending_removals().wait(); }

void remove_profile_dir(const std::string& path) {
  namespace fs = std::filesystem;
  for (int attempt = 1; attempt <= kRemoveAttempts; ++attempt) {
    std::error_code error;
    fs::remove_all(path, error);
    if (!error) return;
    std::error_code gone;
    if (fs::symlink_status(path, gone).type() == fs::file_type::not_found) return;  // nothing left
    if (attempt < kRemoveAttempts) std::this_thread::sleep_for(kRemoveRetryPause);
  }
}

void remove_browser_dirs_later(std::vector<std::string> paths) {
  auto& removals = pending_removals();
  removals.started();
  // The removal sleeps between attempts, so it never runs on a runtime thread.
  std::thread([&removals, paths = std::move(paths)] {
    for (const auto& path : paths) remove_profile_dir(path);
    removals.finished();
  }).detach();
}

ChromiumProcess::~ChromiumProcess() {
  child_.kill();
  remove_browser_dirs_later({profile_dir_, temp_dir_});
}

}  // namespace mvd::journey

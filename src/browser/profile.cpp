#include <filesystem>
#include <thread>

#include "base/async/blocking_pool.h"
#include "browser/chromium.h"

namespace mvd::browser {

namespace {
constexpr int kRemoveAttempts = 20;
constexpr auto kRemoveRetryPause = std::chrono::milliseconds(250);
}  // namespace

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

void remove_browser_dirs_later(const base::Executor& executor, std::vector<std::string> paths) {
  // The removal sleeps between attempts, so it never runs on a runtime thread; the
  // runtime's shutdown waits for it, so a short-lived command leaves nothing behind.
  base::start_blocking(executor, [paths = std::move(paths)] {
    for (const auto& path : paths) remove_profile_dir(path);
  });
}

ChromiumProcess::~ChromiumProcess() {
  child_.kill();
  remove_browser_dirs_later(executor_, {profile_dir_, temp_dir_});
}

}  // namespace mvd::browser

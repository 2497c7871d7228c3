#include "journey/browser.h"

#include <filesystem>
#include <thread>

namespace mvd::journey {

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

ChromiumProcess::~ChromiumProcess() {
  child_.kill();
  // The removal sleeps between attempts, so it never runs on a runtime thread.
  std::thread([profile = profile_dir_, temp = temp_dir_] {
    remove_profile_dir(profile);
    remove_profile_dir(temp);
  }).detach();
}

}  // namespace mvd::journey

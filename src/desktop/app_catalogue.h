#pragma once
// The worker's catalogue of apps a desktop journey may open: found in the Start Menu
// shortcuts, the registered app paths and the packaged apps, admitted when they are
// existing executables and no uninstallers, merged when they start the same program
// with the same arguments, named, kept for 60 seconds, and resolved from a journey's
// app name.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/records.h"
#include "platform/desktop/app_sources.h"
#include "platform/desktop/clock.h"

namespace mvd::desktop {

struct ExeLaunch {
  std::string path;
  std::vector<std::string> args;
  std::optional<std::string> workdir;
  friend bool operator==(const ExeLaunch&, const ExeLaunch&) = default;
};
struct PackagedLaunch {
  std::string aumid;
  friend bool operator==(const PackagedLaunch&, const PackagedLaunch&) = default;
};
using AppLaunch = std::variant<ExeLaunch, PackagedLaunch>;

// A catalogue entry with how to start it; the launch data never reaches the runner.
struct ResolvedApp {
  App app;
  AppLaunch launch;
  friend bool operator==(const ResolvedApp&, const ResolvedApp&) = default;
};

struct AppCandidate {
  std::string title;
  std::optional<std::string> target;
  std::optional<std::string> args;
  std::optional<std::string> workdir;
  std::optional<std::string> aumid;
  bool from_app_paths = false;
};

// Admits one shortcut or app-path find: an absolute path to an existing .exe that is
// no uninstaller or setup program.
void push_candidate(platform::desktop::AppSources& sources, bool from_app_paths, const std::string& title,
                    const std::string& raw_target, const std::string& args,
                    const std::optional<std::string>& workdir, std::vector<AppCandidate>& out);
// The three sources, in order.
std::vector<AppCandidate> gather_candidates(platform::desktop::AppSources& sources);
// Merging, naming and ordering.
std::vector<ResolvedApp> build_catalogue(std::vector<AppCandidate> candidates);

class AppCatalogue {
 public:
  AppCatalogue(platform::desktop::AppSources& sources, platform::desktop::Clock& clock)
      : sources_(sources), clock_(clock) {}
  // The catalogue, discovered again when it is 60 seconds old.
  std::vector<ResolvedApp> discover();
  std::vector<App> list();
  // By name (ASCII case ignored), else by title or alias; the failure is of kind fail.
  std::variant<ResolvedApp, Failure> resolve(std::string_view query);

 private:
  platform::desktop::AppSources& sources_;
  platform::desktop::Clock& clock_;
  std::mutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, std::vector<ResolvedApp>>> cached_;
};

}  // namespace mvd::desktop

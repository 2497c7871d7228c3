#include "browser/chromium.h"

namespace mvd::browser {

namespace {
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
// What a headed browser needs to reach the display; a headless one needs none of it.
constexpr const char* kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"};
}  // namespace

std::map<std::string, std::string> chromium_environment(const ChromiumOptions& options, const std::string& profile_dir,
                                                        const std::string& browser_temp, const EnvLookup& runner_env) {
  std::map<std::string, std::string> env = {
      {"PATH", runner_env("PATH").value_or(kDefaultPath)},
      {"LANG", runner_env("LANG").value_or("C.UTF-8")},
      // Crash reports, settings and caches stay in the profile and go with it.
      {"HOME", profile_dir},
      {"XDG_CONFIG_HOME", profile_dir + "/.config"},
      {"XDG_CACHE_HOME", profile_dir + "/.cache"},
      {"XDG_DATA_HOME", profile_dir + "/.local/share"},
      {"XDG_STATE_HOME", profile_dir + "/.local/state"},
      {"XDG_RUNTIME_DIR", browser_temp},
      {"TMPDIR", browser_temp},
  };
  if (options.as_local_service) env.erase("PATH");  // the account's own search path
  if (options.headed) {
    for (const char* name : kDisplayVariables) {
      if (auto value = runner_env(name)) env[name] = *value;
    }
    // With HOME moved, the display's cookie is no longer found at its usual place.
    if (!env.count("XAUTHORITY")) {
      if (auto home = runner_env("HOME")) env["XAUTHORITY"] = *home + "/.Xauthority";
    }
  }
  return env;
}

}  // namespace mvd::browser

#include <filesystem>

#include "browser/preferences.h"
#include "platform/private_file.h"

namespace mvd::browser {

namespace {
// "Never": the browser makes no predictive connections of its own. Otherwise it
// preconnects to its default search engine from every browser context, a page's too,
// where the connection meets the page's proxy although no page asked for it.
constexpr const char* kPreferences = R"({"net":{"network_prediction_options":2}})";
}  // namespace

base::Result<void> write_profile_preferences(const std::string& profile_dir,
                                             const std::optional<platform::ServiceAccount>& account) {
  const auto folder = std::filesystem::path(profile_dir) / "Default";
  const auto file = folder / "Preferences";
  MVD_TRY(platform::write_private_file(file, kPreferences));
  if (account) {
    // The browser rewrites the file as it runs, so both must be its account's.
    MVD_TRY(platform::give_to_account(folder.string(), *account));
    MVD_TRY(platform::give_to_account(file.string(), *account));
  }
  return base::ok();
}

}  // namespace mvd::browser

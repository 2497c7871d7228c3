/*
 * Checks that writing a profile's preferences creates Default/Preferences holding JSON that sets
 * network prediction to 2, with the file at 0600 and its folder at 0700. It also checks that a
 * profile path already taken by a plain file fails with a non-empty message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/file.h"
#include "base/json.h"
#include "browser/preferences.h"
#include "support/scratch_dir.h"

namespace mvd::browser {
namespace {

namespace fs = std::filesystem;

// Returns the permission bits, setuid, setgid and sticky bits included, or 0 when stat fails, so a
// missing path never matches an expected mode.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(ProfilePreferences, TurnPredictiveConnectionsOffInAPrivateFile) {
  mvd::testing::ScratchDir dir;
  ASSERT_TRUE(write_profile_preferences(dir.path().string(), std::nullopt));
  const auto file = dir.path() / "Default" / "Preferences";
  auto text = base::read_file(file);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(base::Json::parse(*text), base::Json::parse(R"({"net":{"network_prediction_options":2}})"));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "Default"), 0700u);
}

TEST(ProfilePreferences, AProfileThatCannotHoldThemIsAnError) {
  mvd::testing::ScratchDir dir;
  // A file where the profile folder should be.
  const auto blocked = dir.write("profile", "x");
  auto written = write_profile_preferences(blocked.string(), std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().message.empty());
}

}  // namespace
}  // namespace mvd::browser

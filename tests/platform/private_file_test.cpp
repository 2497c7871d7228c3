#include "platform/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "support/scratch_dir.h"

namespace mvd::platform {
namespace {

namespace fs = std::filesystem;

class PrivateFile : public ::testing::Test {
 protected:
  // A test may close the folder; it is opened again so that it can be removed.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned mode(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
  }
  mvd::testing::ScratchDir scratch;
  fs::path root = scratch.path();
};

TEST_F(PrivateFile, CreatesPrivateFoldersAndFile) {
  const auto file = root / "a" / "state" / "state.json";
  ASSERT_TRUE(write_private_file(file, "{}"));
  EXPECT_EQ(read(file), "{}");
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(root / "a" / "state"), 0700u);
  EXPECT_EQ(mode(root / "a"), 0700u);
  EXPECT_FALSE(fs::exists(root / "a" / "state" / "state.json.tmp"));
}

TEST_F(PrivateFile, ReplacesTheOldFileAndAnyLeftover) {
  const auto file = root / "config.json";
  ASSERT_TRUE(write_private_file(file, "old"));
  { std::ofstream(root / "config.json.tmp") << "leftover"; }
  ASSERT_TRUE(write_private_file(file, "new"));
  EXPECT_EQ(read(file), "new");
  EXPECT_FALSE(fs::exists(root / "config.json.tmp"));
}

TEST_F(PrivateFile, FileModeIgnoresAWideUmask) {
  const auto old = ::umask(0);
  const auto written = write_private_file(root / "s" / "f", "x");
  ::umask(old);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode(root / "s" / "f"), 0600u);
  EXPECT_EQ(mode(root / "s"), 0700u);
}

TEST_F(PrivateFile, FailuresKeepTheOldFile) {
  const auto file = root / "state.json";
  ASSERT_TRUE(write_private_file(file, "old"));
  // A folder standing at the temporary name cannot be replaced by a file.
  fs::create_directory(root / "state.json.tmp");
  fs::create_directory(root / "state.json.tmp" / "inner");
  auto failed = write_private_file(file, "new");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("(os error "), std::string::npos) << failed.error().message;
  EXPECT_EQ(read(file), "old");

  // A parent path that is a file.
  { std::ofstream(root / "plain") << "x"; }
  auto blocked = write_private_file(root / "plain" / "state.json", "x");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("os error"), std::string::npos);
}

// Folders made in the state directory after install closed it (logs, the usage work
// folder) must be private from the start, whatever the umask.
TEST_F(PrivateFile, PrivateFoldersAreMadeClosedAndExistingOnesKept) {
  fs::create_directory(root / "open");
  fs::permissions(root / "open", fs::perms(0755));
  const auto old = ::umask(0);
  const auto made = create_private_folders(root / "open" / "logs" / "inner");
  const auto again = create_private_folders(root / "open" / "logs" / "inner");
  ::umask(old);
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(mode(root / "open" / "logs"), 0700u);
  EXPECT_EQ(mode(root / "open" / "logs" / "inner"), 0700u);
  EXPECT_EQ(mode(root / "open"), 0755u);  // not made here: left as it was

  { std::ofstream(root / "plain") << "x"; }
  auto blocked = create_private_folders(root / "plain" / "logs");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");
}

TEST_F(PrivateFile, SymlinkAtTheTemporaryNameIsRemovedNotFollowed) {
  const auto target = root / "elsewhere";
  { std::ofstream(target) << "keep"; }
  fs::create_symlink(target, root / "state.json.tmp");
  ASSERT_TRUE(write_private_file(root / "state.json", "new"));
  EXPECT_EQ(read(target), "keep");
  EXPECT_EQ(read(root / "state.json"), "new");
}

// The new name is taken only when free: a file, a folder or a link already there is
// left as it was, and so is the file that was to be renamed.
TEST_F(PrivateFile, RenameIfFreeNeverReplaces) {
  ASSERT_TRUE(write_private_file(root / "results.json", "queued"));
  ASSERT_TRUE(rename_if_free(root / "results.json", root / "aside.json").value_or(false));
  EXPECT_FALSE(fs::exists(root / "results.json"));
  EXPECT_EQ(read(root / "aside.json"), "queued");
  EXPECT_EQ(mode(root / "aside.json"), 0600u);

  { std::ofstream(root / "elsewhere") << "keep"; }
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "elsewhere", root / "link");
  fs::create_symlink(root / "missing", root / "dangling");
  for (const char* taken : {"aside.json", "folder", "link", "dangling"}) {
    ASSERT_TRUE(write_private_file(root / "results.json", "newer"));
    auto renamed = rename_if_free(root / "results.json", root / taken);
    ASSERT_TRUE(renamed) << taken << ": " << renamed.error().message;
    EXPECT_FALSE(*renamed) << taken;
    EXPECT_EQ(read(root / "results.json"), "newer") << taken;
  }
  EXPECT_EQ(read(root / "aside.json"), "queued");
  EXPECT_EQ(read(root / "elsewhere"), "keep");
  EXPECT_TRUE(fs::is_directory(root / "folder"));
  EXPECT_FALSE(fs::exists(root / "missing"));

  auto missing = rename_if_free(root / "gone.json", root / "free.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(root / "free.json"));
}

}  // namespace
}  // namespace mvd::platform

/*
 * Tests the file-backed private-data store. A store call is refused until open succeeds, and a
 * stored key is recorded as held without its secret reaching the file. The file has mode 0600, and
 * storing nullopt deletes the key, even when it is already gone. A fresh store over the same file
 * sees each change.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/stand_ins.h"
#include "support/scratch_dir.h"

namespace mvd::platform {
namespace {

TEST(PrivateDataFile, RecordsThatAKeyIsSetButNeverTheSecret) {
  mvd::testing::ScratchDir scratch;
  const auto file = scratch.path() / "stand-ins" / "private-data.json";
  auto data = file_private_data(file);
  EXPECT_EQ(data->store("DefaultPassword", "pw").error().message, "the private data store is not open");
  ASSERT_TRUE(data->open());
  ASSERT_TRUE(data->store("DefaultPassword", "the password"));
  EXPECT_TRUE(file_private_data(file)->holds("DefaultPassword"));
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("the password"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  ASSERT_TRUE(data->store("DefaultPassword", std::nullopt));
  ASSERT_TRUE(data->store("DefaultPassword", std::nullopt));  // deleting an absent key succeeds
  EXPECT_FALSE(file_private_data(file)->holds("DefaultPassword"));
}

}  // namespace
}  // namespace mvd::platform

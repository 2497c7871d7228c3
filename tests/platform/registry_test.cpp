#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/fake/registry.h"
#include "platform/linux/stand_ins.h"
#include "support/scratch_dir.h"

namespace mvd::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class RegistryFile : public ::testing::Test {
 protected:
  // Masks the mode to its permission bits so 0600 compares without the file-type bits.
  static unsigned mode(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
  }
  mvd::testing::ScratchDir scratch;
  fs::path root = scratch.path();
  fs::path file = root / "registry" / "machine.json";
};

TEST_F(RegistryFile, MissingFileIsAnEmptyRegistry) {
  auto registry = file_registry(file);
  // A missing file reads as empty and a subkey listing reports it as missing, but deleting a value
  // succeeds without creating the file.
  EXPECT_EQ(registry->read_string(kUninstall, "DisplayName", RegistryView::native), std::nullopt);
  auto keys = registry->subkeys(kUninstall, RegistryView::native);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(registry->delete_value("Winlogon", "DefaultPassword"));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(RegistryFile, WritesArePrivateAndSeenByAnotherReader) {
  ASSERT_TRUE(file_registry(file)->write_string("SOFTWARE\\Winlogon", "AutoAdminLogon", "1"));
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(file.parent_path()), 0700u);
  auto other = file_registry(file);
  // A second store over the same file finds the value under lower-case names, so the write reached
  // the file and lookups ignore case.
  EXPECT_EQ(other->read_string("software\\winlogon", "autoadminlogon", RegistryView::native), "1");
  ASSERT_TRUE(other->delete_value("SOFTWARE\\Winlogon", "AutoAdminLogon"));
  EXPECT_EQ(file_registry(file)->read_string("SOFTWARE\\Winlogon", "AutoAdminLogon", RegistryView::native),
            std::nullopt);
}

TEST_F(RegistryFile, ReadsNumbersAsNotTextAndRefusesABrokenFile) {
  fs::create_directories(file.parent_path());
  // Wide is 4294967296, one past the largest DWORD, and Below is negative, so neither reads as a
  // number.
  std::ofstream(file) << R"({"keys": [{"path": "SOFTWARE\\A", "values": {"Size": 12, "Name": "a", "Wide": 4294967296, "Below": -1}}]})";
  auto registry = file_registry(file);
  // read_string sees only strings, so the number 12 reads as nothing.
  EXPECT_EQ(registry->read_string("SOFTWARE\\A", "Size", RegistryView::native), std::nullopt);
  EXPECT_EQ(registry->read_string("SOFTWARE\\A", "Name", RegistryView::native), "a");
  // A number read sees only numbers that fit a DWORD.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> numbers{
      {"Size", 12u}, {"size", 12u}, {"Name", std::nullopt}, {"Wide", std::nullopt}, {"Below", std::nullopt}, {"None", std::nullopt}};
  for (const auto& [name, want] : numbers) EXPECT_EQ(registry->read_number("SOFTWARE\\A", name, RegistryView::native), want) << name;
  EXPECT_EQ(registry->read_number("SOFTWARE\\B", "Size", RegistryView::native), std::nullopt);

  // Breaking the file after the store was made fails later calls, so the store rereads the file
  // per call; the write fails as well.
  std::ofstream(file) << "{not json";
  auto keys = registry->subkeys("SOFTWARE", RegistryView::native);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message, "registry file: not JSON");
  EXPECT_FALSE(registry->write_string("SOFTWARE\\A", "Name", "b"));
}

TEST(RegistryStoreTest, SubkeysInStoredOrderWithImpliedParentsAndViews) {
  fake::FakeRegistry registry;
  registry.set_string(std::string(kUninstall) + "\\Zeta", "DisplayName", "Zeta");
  registry.set_string(std::string(kUninstall) + "\\alpha\\Deeper", "X", "x");
  registry.create_key(std::string(kUninstall) + "\\Mid");
  registry.set_string(std::string(kUninstall) + "\\ALPHA", "DisplayName", "Alpha");
  registry.set_string("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Old32", "DisplayName",
                      "Old");

  struct Case {
    std::string_view key;
    RegistryView view;
    std::vector<std::string> want;
  };
  // Children come in first-stored order: Zeta, then alpha implied by alpha\Deeper, then Mid, and
  // ALPHA set later is the same key in alpha's place and spelling. Lower case and a trailing
  // backslash still find the key, and the 32-bit view lists only Old32.
  const Case cases[] = {
      {kUninstall, RegistryView::native, {"Zeta", "alpha", "Mid"}},
      {"software\\microsoft\\windows\\currentversion\\uninstall\\", RegistryView::native, {"Zeta", "alpha", "Mid"}},
      {kUninstall, RegistryView::wow64_32, {"Old32"}},
      {"SOFTWARE", RegistryView::native, {"Microsoft", "WOW6432Node"}},
      {std::string_view(kUninstall.data(), kUninstall.size()), RegistryView::native, {"Zeta", "alpha", "Mid"}},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mid", RegistryView::native, {}},
  };
  for (const auto& c : cases) {
    auto keys = registry.subkeys(c.key, c.view);
    ASSERT_TRUE(keys) << c.key;
    EXPECT_EQ(*keys, c.want) << c.key;
  }
  // A missing key, and a name that is only a prefix of an existing key, are errors rather than
  // empty lists.
  EXPECT_FALSE(registry.subkeys("SOFTWARE\\Nothing", RegistryView::native));
  EXPECT_FALSE(registry.subkeys("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstal", RegistryView::native));
  // The key itself holds no DisplayName, and Old32's value shows only through the 32-bit view.
  EXPECT_EQ(registry.read_string(kUninstall, "DisplayName", RegistryView::native), std::nullopt);
  EXPECT_EQ(registry.read_string(std::string(kUninstall) + "\\Old32", "DisplayName", RegistryView::wow64_32), "Old");
  EXPECT_EQ(registry.read_string(std::string(kUninstall) + "\\Old32", "DisplayName", RegistryView::native),
            std::nullopt);
}

// Only a leading SOFTWARE component, in any case, gets WOW6432Node after it; SOFTWAREX and SYSTEM
// stay as they are, and the native view only trims outer backslashes.
TEST(RegistryViewPath, MapsOnlySoftwareForThirtyTwoBitReaders) {
  EXPECT_EQ(registry_view_path("SOFTWARE\\A", RegistryView::wow64_32), "SOFTWARE\\WOW6432Node\\A");
  EXPECT_EQ(registry_view_path("Software", RegistryView::wow64_32), "Software\\WOW6432Node");
  EXPECT_EQ(registry_view_path("SOFTWAREX\\A", RegistryView::wow64_32), "SOFTWAREX\\A");
  EXPECT_EQ(registry_view_path("SYSTEM\\A", RegistryView::wow64_32), "SYSTEM\\A");
  EXPECT_EQ(registry_view_path("\\SOFTWARE\\A\\", RegistryView::native), "SOFTWARE\\A");
}

TEST(FakeRegistryTest, RecordsChangesAndFailsWhenTold) {
  fake::FakeRegistry registry;
  // set_string seeds the fake unrecorded, while write_string and delete_value are recorded, a
  // delete even when the value is absent.
  registry.set_string("K", "Filled", "not recorded");
  ASSERT_TRUE(registry.write_string("K", "A", "1"));
  ASSERT_TRUE(registry.delete_value("K", "Absent"));
  using C = fake::FakeRegistry::Change;
  EXPECT_EQ(registry.changes(), (std::vector<C>{{"K", "A", "1"}, {"K", "Absent", std::nullopt}}));

  // fail_subkeys matches its key ignoring case, and after fail_writes a write fails without
  // changing the stored value or the change log.
  registry.fail_subkeys("K", "Access is denied. (os error 5)");
  EXPECT_EQ(registry.subkeys("k", RegistryView::native).error().message, "Access is denied. (os error 5)");
  registry.fail_writes("Access is denied. (os error 5)");
  EXPECT_FALSE(registry.write_string("K", "A", "2"));
  EXPECT_EQ(registry.read_string("K", "A", RegistryView::native), "1");
  EXPECT_EQ(registry.changes().size(), 2u);
}

}  // namespace
}  // namespace mvd::platform

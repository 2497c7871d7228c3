#include "usage/installed.h"

#include <gtest/gtest.h>

#include "usage/registry_fake.h"

namespace mvd::usage {
namespace {

using platform::RegistryView;
const std::string kKey(kUninstallKey);

std::string describe(const std::vector<InstalledProduct>& list) {
  std::string out;
  for (const auto& item : list) out += item.product + "@" + item.version + ";";
  return out;
}

TEST(InstalledPrograms, AreFilteredMatchedOrderedAndListedOnce) {
  testing::MemoryRegistry registry;
  registry.add(RegistryView::native, kKey, "{1}", {{"DisplayName", " Team NOTES 2.0 "}, {"DisplayVersion", "9.1"}});
  registry.add(RegistryView::native, kKey, "{2}", {{"DisplayName", "Team Notes"}, {"DisplayVersion", "10.0 "}});
  registry.add(RegistryView::native, kKey, "{3}", {{"DisplayName", "Notes Update"}, {"ParentKeyName", "{1}"}});
  registry.add(RegistryView::native, kKey, "{4}", {{"DisplayVersion", "1"}});
  registry.add(RegistryView::native, kKey, "{5}", {{"DisplayName", "   "}});
  registry.add(RegistryView::native, kKey, "{6}", {{"DisplayName", std::string(1024, 'n') + "notes"}});
  registry.add(RegistryView::native, kKey, "{7}", {{"DisplayName", "Calculator"}, {"DisplayVersion", "1.0"}});
  registry.add(RegistryView::wow64_32, kKey, "{1}", {{"DisplayName", "Team Notes"}, {"DisplayVersion", "9.1"}});
  // SystemComponent 1 hides an entry in either view; 0, another number or a text does not.
  registry.add(RegistryView::native, kKey, "{s1}", {{"DisplayName", "Notes Runtime"}, {"DisplayVersion", "1.1"}, {"SystemComponent", 1u}});
  registry.add(RegistryView::wow64_32, kKey, "{s2}", {{"DisplayName", "Notes Helper"}, {"DisplayVersion", "1.2"}, {"SystemComponent", 1u}});
  registry.add(RegistryView::native, kKey, "{s3}", {{"DisplayName", "Notes Zero"}, {"DisplayVersion", "1.3"}, {"SystemComponent", 0u}});
  registry.add(RegistryView::wow64_32, kKey, "{s4}", {{"DisplayName", "Notes Two"}, {"DisplayVersion", "1.4"}, {"SystemComponent", 2u}});
  registry.add(RegistryView::native, kKey, "{s5}", {{"DisplayName", "Notes Text"}, {"DisplayVersion", "1.5"}, {"SystemComponent", "1"}});
  registry.add(RegistryView::wow64_32, kKey, "{8}", {{"DisplayName", "Paint"}, {"DisplayVersion", "1.0"}});

  auto notes = compile_product_matchers({{"notes", {"*notes*"}}}, Unmapped::drop).value();
  EXPECT_EQ(describe(installed_products(registry, notes)), "notes@1.3;notes@1.4;notes@1.5;notes@10.0;notes@9.1;");

  auto bucket = compile_product_matchers({{"notes", {"*notes*"}}}, Unmapped::bucket).value();
  EXPECT_EQ(describe(installed_products(registry, bucket)),
            "notes@1.3;notes@1.4;notes@1.5;notes@10.0;notes@9.1;other@1.0;");
}

TEST(InstalledPrograms, AMissingKeyGivesNothing) {
  testing::MemoryRegistry registry;
  auto notes = compile_product_matchers({{"notes", {"*"}}}, Unmapped::bucket).value();
  EXPECT_TRUE(installed_products(registry, notes).empty());
}

}  // namespace
}  // namespace mvd::usage

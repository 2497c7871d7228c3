/*
 * Checks app_slug against a table of names: letters are lowercased with non-ASCII ones kept, and
 * other characters become single hyphens, none left at either end here.
 */
#include "desktop/app_names.h"

#include <gtest/gtest.h>

namespace mvd::desktop {
namespace {

TEST(AppSlug, NormalForms) {
  struct Case { const char* name; const char* slug; };
  const Case cases[] = {{"Microsoft Edge", "microsoft-edge"}, {"Notepad++", "notepad"}, {"  notepad  ", "notepad"},
                        {"Excel 2016 (x64)", "excel-2016-x64"}, {"!!!", ""}, {"", ""}, {"ÄÖÜ Straße", "äöü-straße"},
                        {"İstanbul", "i-stanbul"}, {"a--b", "a-b"}};
  for (const auto& c : cases) EXPECT_EQ(app_slug(c.name), c.slug) << c.name;
}

}  // namespace
}  // namespace mvd::desktop

#include "usage/matchers.h"

#include <gtest/gtest.h>

namespace mvd::usage {
namespace {

std::string describe(const AppIdentity& id) {
  std::string out;
  const auto part = [&](std::string_view name, const std::optional<std::string>& value) {
    if (value) out += std::string(out.empty() ? "" : " ") + std::string(name) + "=" + *value;
  };
  part("exe", id.exe);
  part("path", id.path);
  part("package", id.package);
  part("display", id.display);
  return out.empty() ? "(none)" : out;
}

TEST(AppIdentity, IsReadFromTheSrumIdText) {
  struct Case {
    std::string_view id, want;
  };
  const Case cases[] = {
      {"C:\\Tools\\Notes\\NOTES.EXE", "exe=notes.exe path=c:\\tools\\notes\\notes.exe"},
      {"\\Device\\HarddiskVolume2\\Apps\\Editor.exe!extra",
       "exe=editor.exe path=\\device\\harddiskvolume2\\apps\\editor.exe"},
      {"C:\\Tools\\", "exe= path=c:\\tools\\"},
      {"Example.Notes_2.1.0.0_x64__k7m2!App", "package=example.notes"},
      {"Example.Notes_2.1.0.0_x64__k7m2!Notes.exe", "exe=notes.exe package=example.notes"},
      {"Example.Notes_beta!App", "exe=example.notes_beta"},
      {"!!Tool.exe!stamp", "exe=tool.exe"},
      {"!!nothing", "(none)"},
      {"x!a.exe", "exe=a.exe"},
      {"x!.exe", "exe=x"},
      {"  Word.EXE \0\0", "exe=word.exe"},
      {std::string_view(" \t\0\0", 4), "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse_app_id(c.id)), c.want) << c.id;
}

ProductMatchers compile(std::vector<ProductRule> rules, Unmapped unmapped = Unmapped::drop) {
  auto matchers = compile_product_matchers(rules, unmapped);
  EXPECT_TRUE(matchers) << matchers.error().message;
  return matchers ? *matchers : ProductMatchers{};
}

TEST(ProductMatchers, PickTheFirstProductWhosePatternMatches) {
  const auto matchers = compile({{"notes", {"NOTES.EXE"}},
                                 {"tools", {"c:\\\\tools\\\\*", "notes.exe"}},
                                 {"store", {"example.*"}},
                                 {"empty", {}}});
  struct Case {
    AppIdentity id;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {parse_app_id("C:\\Tools\\Notes\\NOTES.EXE"), "notes"},
      {parse_app_id("C:\\Tools\\other.exe"), "tools"},
      {parse_app_id("Example.Notes_2.1.0.0_x64__k7m2!App"), "store"},
      {parse_app_id("calc.exe"), std::nullopt},
      {parse_app_id("C:\\Windows\\ApplicationFrameHost.exe"), std::nullopt},
      {AppIdentity{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(match_product(matchers, c.id), c.want) << describe(c.id);
}

TEST(ProductMatchers, BucketCountsTheUnmatchedAsOtherButNeverTheFrameHostOrNothing) {
  const auto matchers = compile({{"notes", {"notes.exe"}}}, Unmapped::bucket);
  EXPECT_EQ(match_product(matchers, parse_app_id("calc.exe")), "other");
  EXPECT_EQ(match_product(matchers, parse_app_id("applicationframehost.exe")), std::nullopt);
  EXPECT_EQ(match_product(matchers, AppIdentity{}), std::nullopt);
  EXPECT_EQ(match_product(matchers, AppIdentity{.display = "team notes 2.0"}), "other");
}

TEST(ProductMatchers, ASingleBackslashPatternMatchesNoPath) {
  const auto matchers = compile({{"tools", {"c:\\tools\\*"}}});
  EXPECT_EQ(match_product(matchers, parse_app_id("C:\\Tools\\x.exe")), std::nullopt);
}

TEST(ProductMatchers, ACompileErrorNamesThePatternAsConfigured) {
  auto bad = compile_product_matchers({{"ok", {"a"}}, {"Office", {"WIN[WORD"}}}, Unmapped::drop);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "product Office: pattern WIN[WORD: unterminated [");
}

}  // namespace
}  // namespace mvd::usage

/*
 * Checks the version readers against tables of inputs. The loose reader pads missing minor and
 * patch parts with zeros, and strips lowercase v prefixes and surrounding spaces. The strict
 * reader wants a full three-part version. The requirement reader keeps its source text beside the
 * parsed comparators. Refusals from the agentVersions reader are compared by their full message,
 * which quotes the whole input and then the part at fault.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/semver.h"

namespace mvd::spec {
namespace {

// Folds success and failure into one string so each case is a single equality; a refused input
// shows as "none".
std::string loose(std::string_view text) {
  auto v = parse_loose_version(text);
  return v ? v->to_string() : "none";
}

TEST(LooseVersion, PadsTrimsAndRefuses) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  // Repeated lowercase v prefixes are stripped, as "vv1.2.3" shows, while an uppercase V is
  // refused. Leading zeros are refused in numeric parts and in a numeric pre-release identifier,
  // yet "b.01" passes as build metadata. Non-ASCII Unicode spaces on either side are trimmed too.
  const Case cases[] = {
      {"v9.5.6", "9.5.6"},
      {"vv1.2.3", "1.2.3"},
      {" 9 ", "9.0.0"},
      {"\u00a09.5\u3000", "9.5.0"},
      {"9.5", "9.5.0"},
      {"9.5-rc1", "9.5.0-rc1"},
      {"9.5+build7", "9.5.0+build7"},
      {"1.2.3-rc.1", "1.2.3-rc.1"},
      {"1.2.3+b.01", "1.2.3+b.01"},
      {"1.2.3.4", "none"},
      {"V1.2.3", "none"},
      {"01.2.3", "none"},
      {"1.2.3-01", "none"},
      {"", "none"},
      {"v", "none"},
      {"1..2", "none"},
      {"9.x", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(loose(c.input), c.want) << c.input;
}

TEST(SemVer, FullVersionsOnly) {
  EXPECT_TRUE(parse_semver("9.5.6"));
  EXPECT_TRUE(parse_semver("0.0.0-alpha.1+exp.sha.5114f85"));
  // Unlike the loose reader, this one refuses a two-part version. It also refuses an empty
  // pre-release, an empty build, an empty identifier and a part too large for its integer.
  EXPECT_FALSE(parse_semver("9.5"));
  EXPECT_FALSE(parse_semver("9.5.6-"));
  EXPECT_FALSE(parse_semver("9.5.6+"));
  EXPECT_FALSE(parse_semver("9.5.6-a..b"));
  EXPECT_FALSE(parse_semver("9.5.99999999999999999999"));
}

TEST(VersionReq, KeepsTextAndComparators) {
  auto req = parse_version_req(">=1.2, <2");
  ASSERT_TRUE(req) << req.error().message;
  EXPECT_EQ(req->text, ">=1.2, <2");
  ASSERT_EQ(req->comparators.size(), 2u);
  EXPECT_EQ(req->comparators[0].op, VersionOp::greater_eq);
  // A two-part version such as 1.2 leaves patch empty rather than zero.
  EXPECT_EQ(req->comparators[0].minor, 2u);
  EXPECT_FALSE(req->comparators[0].patch);
  EXPECT_EQ(req->comparators[1].op, VersionOp::less);
  EXPECT_EQ(req->comparators[1].major, 2u);
}

TEST(VersionReq, AcceptsAndRefuses) {
  struct Case {
    std::string_view input;
    std::string_view want;  // "ok" or the agentVersions message
  };
  const Case cases[] = {
      {"*", "ok"},
      {"9.*", "ok"},
      {"9.x.X", "ok"},
      {"^1.2.3", "ok"},
      {"~1.2", "ok"},
      {"=1.2.3-rc.1", "ok"},
      {"> 1.0, <= 2.0.0", "ok"},
      {"", R"(agentVersions "": empty requirement)"},
      {"1.2,", R"(agentVersions "1.2,": empty comparator)"},
      {">=", R"(agentVersions ">=": missing version after operator in ">=")"},
      {"1.2.3.4", R"(agentVersions "1.2.3.4": more than three version parts in "1.2.3.4")"},
      {"1.*.3", R"(agentVersions "1.*.3": only wildcards may follow a wildcard in "1.*.3")"},
      {"1.2-rc", R"(agentVersions "1.2-rc": a pre-release needs a full version in "1.2-rc")"},
      {"abc", R"(agentVersions "abc": invalid version part "abc")"},
      {"01.2", R"(agentVersions "01.2": invalid version part "01")"},
  };
  for (const auto& c : cases) {
    auto req = parse_agent_versions(c.input);
    EXPECT_EQ(req ? std::string("ok") : req.error().message, c.want) << c.input;
  }
}

}  // namespace
}  // namespace mvd::spec

/*
 * Checks that every spec kind's name parses back to the same kind and that kinds map to their
 * directory paths. Unknown names fail with the input quoted unchanged, leading space included.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/spec_kind.h"

namespace mvd::spec {
namespace {

TEST(SpecKind, NamesRoundTripExactly) {
  for (auto kind : kAllSpecKinds) {
    auto back = spec_kind_from_str(spec_kind_name(kind));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, kind);
  }
  EXPECT_EQ(spec_kind_directory(SpecKind::RolloutPolicy), "policies/rollout/");
  EXPECT_EQ(spec_kind_directory(SpecKind::Usage), "usage/");
  EXPECT_EQ(spec_kind_from_str("journey").error().message, R"(unknown SpecKind "journey")");
  EXPECT_EQ(spec_kind_from_str(" Journey").error().message, R"(unknown SpecKind " Journey")");
}

}  // namespace
}  // namespace mvd::spec

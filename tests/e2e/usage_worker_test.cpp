// The usage worker as the runner starts it: refusals print their reason and end with 1.

#include <gtest/gtest.h>

#include "e2e/run_program.h"

namespace mvd::testing {
namespace {

TEST(UsageWorkerProgram, PrintsItsErrors) {
  auto none = run_program({"usage-worker", "--idle-after", "60"}, {});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "usage-worker: no domains: nothing would be observed\n");
  auto bad = run_program({"usage-worker", "--idle-after", "60", "--domains", "[x"}, {});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "usage-worker: domain [x: unterminated [\n");
}

}  // namespace
}  // namespace mvd::testing

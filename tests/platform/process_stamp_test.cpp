/*
 * Tests process_start_stamp: a running process gives the same stamp on every read, and a killed
 * and reaped child, pid 0 and pid -1 give none.
 */
#include "platform/process_stamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/process/child.h"

namespace mvd::platform {
namespace {

TEST(ProcessStamp, NamesARunningProcessUntilItEnds) {
  const auto own = process_start_stamp(::getpid());
  ASSERT_TRUE(own);
  EXPECT_EQ(process_start_stamp(::getpid()), own);

  base::ChildOptions options;
  options.program = "sleep";
  options.args = {"1000"};
  auto child = base::Child::spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  const pid_t pid = child->pid();
  EXPECT_TRUE(process_start_stamp(pid));
  child->kill();
  // Waiting reaps the child, so by the next check its id no longer names a running process.
  child->wait_blocking();
  EXPECT_FALSE(process_start_stamp(pid));
  EXPECT_FALSE(process_start_stamp(0));
  EXPECT_FALSE(process_start_stamp(-1));
}

}  // namespace
}  // namespace mvd::platform

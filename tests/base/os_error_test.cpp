/*
 * Checks that OS error texts give the system message first, then the numeric code in parentheses.
 */
#include "base/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace mvd::base {
namespace {

TEST(OsError, SystemMessageThenCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text("Access is denied.", 5), "Access is denied. (os error 5)");
  errno = EACCES;
  EXPECT_EQ(last_os_error_text(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace mvd::base

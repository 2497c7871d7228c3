#include "platform/logon.h"

#include <gtest/gtest.h>

namespace mvd::platform {
namespace {

// PAM refuses an account it does not know, with its own reason; nothing is kept.
TEST(MachineLogonCheck, RefusesAnUnknownAccountWithPamsReason) {
  auto checked = machine_logon_check()->check("no-such-user-here", "localhost", "not the password");
  ASSERT_FALSE(checked);
  EXPECT_FALSE(checked.error().message.empty());
}

}  // namespace
}  // namespace mvd::platform

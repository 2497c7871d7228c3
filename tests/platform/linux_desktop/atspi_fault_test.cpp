/*
 * Checks how atspi_fault sorts the error text of an accessibility call. Texts meaning the
 * element's process or object has vanished become a gone fault with one fixed text. Any other text
 * becomes an other fault whose text is the message behind an "accessibility: " prefix.
 */
#include <gtest/gtest.h>

#include "platform/linux/desktop/atspi_fault.h"

namespace mvd::platform::linux_desktop {
namespace {

using Kind = desktop::UiFault::Kind;

TEST(AtspiFault, AnElementWhoseWindowOrAppLeftIsGone) {
  struct Case {
    std::string_view message;
    Kind kind;
    std::string_view text;
  };
  // AccessDenied carries the same GDBus.Error prefix as the gone cases yet stays other, so that
  // prefix alone does not make a fault gone.
  const Case cases[] = {
      // A dialog that closed while its app runs on: libatspi's own texts.
      {"The application no longer exists", Kind::gone, "the element is not available"},
      {"Process is defunct", Kind::gone, "the element is not available"},
      {"GDBus.Error:org.freedesktop.DBus.Error.UnknownObject: No such object path '/org/a11y/atspi/accessible/42'",
       Kind::gone, "the element is not available"},
      {"GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name :1.77 was not provided by any .service files",
       Kind::gone, "the element is not available"},
      {"GDBus.Error:org.freedesktop.DBus.Error.NoReply: Message recipient disconnected from message bus without "
       "replying",
       Kind::gone, "the element is not available"},
      // Anything else is a failure of the call, with its text.
      {"GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: refused", Kind::other,
       "accessibility: GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: refused"},
      {"the accessibility call failed", Kind::other, "accessibility: the accessibility call failed"},
  };
  for (const auto& c : cases) {
    const auto fault = atspi_fault(c.message);
    EXPECT_EQ(fault.kind, c.kind) << c.message;
    EXPECT_EQ(fault.text, c.text) << c.message;
  }
}

}  // namespace
}  // namespace mvd::platform::linux_desktop

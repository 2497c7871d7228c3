#include "platform/linux/desktop/atspi_fault.h"

#include <array>

namespace mvd::platform::linux_desktop {

desktop::UiFault atspi_fault(std::string_view message) {
  // libatspi's own texts for a departed application or process, and the bus's errors
  // for an object or name that no longer answers.
  static constexpr std::array<std::string_view, 9> kGone{
      "The application no longer exists", "Process is defunct", "UnknownObject", "ServiceUnknown",
      "Unknown object",                   "NoReply",            "was not provided", "defunct",
      "Disconnected"};
  for (auto sign : kGone)
    if (message.find(sign) != std::string_view::npos) return desktop::UiFault::gone();
  return desktop::UiFault::other("accessibility: " + std::string(message));
}

}  // namespace mvd::platform::linux_desktop

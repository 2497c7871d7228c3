#pragma once
// What an AT-SPI call's error text means to the worker: an element whose object, window
// or application has left the bus is gone (a journey step then fails, as for any element
// that vanished); any other failure keeps its text as an error.

#include <string_view>

#include "platform/desktop/ui_tree.h"

namespace mvd::platform::linux_desktop {

desktop::UiFault atspi_fault(std::string_view message);

}  // namespace mvd::platform::linux_desktop

/*
 * Turns a step and an engine code into one failure, e.g. "open: JET error -1811".
 */
#include "platform/ese.h"

namespace mvd::platform {

base::Error jet_error(std::string_view step, int code) {
  return base::fail(std::string(step) + ": JET error " + std::to_string(code));
}

}  // namespace mvd::platform

#include "base/log.h"

namespace mvd::base::log {

// Placeholder until the filter and console sink land: nothing is written.
bool enabled(Level, std::string_view) { return false; }
void emit(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}
void init_logging(std::string_view) {}

}  // namespace mvd::base::log

#pragma once
// Structured logging: events with a level, a target (the module path users name in
// MAROVINDALE_LOG, such as "marovindale_agent::service"), a message and named fields.
// Nothing is written until a sink is installed; the console sink is installed once per
// process by init_logging.

#include <initializer_list>
#include <string>
#include <string_view>

namespace mvd::base::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A named field of an event, its value already in text form; written as name=value.
struct Field {
  std::string_view name;
  std::string value;
};

// Whether an event of this level and target would be written (lets callers skip
// building costly fields).
bool enabled(Level level, std::string_view target);

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Trace, target, message, fields);
}

// Installs the console sink with the filter from MAROVINDALE_LOG, else from
// `default_directives` ("info", "warn"). At most once per process.
void init_logging(std::string_view default_directives);

}  // namespace mvd::base::log

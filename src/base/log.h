#pragma once
// Structured logging: events with a level, a target (the module path users name in
// MAROVINDALE_LOG, such as "marovindale_agent::service"), a message and named fields.
// Nothing is written until a sink is installed; the console sink is installed once per
// process by init_logging, and the service installs a file sink instead.

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/log_filter.h"

namespace mvd::base::log {

// A named field of an event, its value already in text form; written as name=value.
struct Field {
  std::string_view name;
  std::string value;
};

struct Event {
  std::chrono::system_clock::time_point time;
  Level level = Level::Info;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

// Where events that pass the filter go. write may be called from any thread at once.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Event& event) = 0;
};

// Writes each event as one whole line to a stream (standard output for the console, an
// open log file for the service), with colour escape sequences when asked for.
class StreamSink : public Sink {
 public:
  StreamSink(std::FILE* stream, bool colour) : stream_(stream), colour_(colour) {}
  void write(const Event& event) override;

 private:
  std::FILE* stream_;
  bool colour_;
  std::mutex mutex_;
};

// The line of an event, line feed included: "{time}  INFO {target}: {message} a=1".
std::string format_line(const Event& event, bool colour);

// Makes the filter and sink the process-wide destination of events. False, and nothing
// changes, when one is already installed.
bool try_install(Filter filter, std::shared_ptr<Sink> sink);

// Installs the console sink on standard output with build_log_filter(default_directives)
// ("info", "warn"); colour unless NO_COLOR holds a non-empty value. At most once per
// process: a second call stops the program with "Unable to install global subscriber".
void init_logging(std::string_view default_directives);

// Whether an event of this level and target would be written (lets callers skip
// building costly fields).
bool enabled(Level level, std::string_view target);

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});
// The same with fields gathered at run time.
void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields);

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

}  // namespace mvd::base::log

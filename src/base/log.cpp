/*
 * Holds the one process-wide filter and sink and routes events to them. try_install publishes a
 * heap-allocated pair with a single compare-exchange from null, so the first caller wins and later
 * callers delete their candidate. The pair is never freed, so enabled and emit only load the
 * pointer with acquire ordering. emit checks the filter before it reads the clock or builds the
 * event.
 */
#include "base/log.h"

#include <atomic>
#include <cstdlib>

namespace mvd::base::log {

namespace {

struct Installed {
  Filter filter;
  std::shared_ptr<Sink> sink;
};

// Set once and kept for the life of the process, so readers need no lock.
std::atomic<const Installed*> g_installed{nullptr};

}  // namespace

void StreamSink::write(const Event& event) {
  const std::string line = format_line(event, colour_);
  // One write per line under the lock, so lines of events from different threads never
  // interleave.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

bool try_install(Filter filter, std::shared_ptr<Sink> sink) {
  auto* candidate = new Installed{std::move(filter), std::move(sink)};
  const Installed* expected = nullptr;
  if (g_installed.compare_exchange_strong(expected, candidate)) return true;
  delete candidate;
  return false;
}

void init_logging(std::string_view default_directives) {
  Filter filter = build_log_filter(default_directives);
  const char* no_colour = std::getenv("NO_COLOR");
  // Colour is turned off only when NO_COLOR is set and non-empty; an empty value keeps colour.
  const bool colour = !(no_colour && *no_colour);
  if (!try_install(std::move(filter), std::make_shared<StreamSink>(stdout, colour))) {
    std::fputs("Unable to install global subscriber\n", stderr);
    std::abort();
  }
}

bool enabled(Level level, std::string_view target) {
  const Installed* installed = g_installed.load(std::memory_order_acquire);
  return installed && installed->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  const Installed* installed = g_installed.load(std::memory_order_acquire);
  if (!installed || !installed->filter.enabled(level, target)) return;
  // The Event only views the caller's target, message and fields, which stay valid for the length
  // of this call.
  installed->sink->write(Event{std::chrono::system_clock::now(), level, target, message, fields});
}

}  // namespace mvd::base::log

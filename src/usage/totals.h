#pragma once
// The usage totals: running sums of application and web usage since they were first
// kept. They are published as counters, so they live in usage.json and survive restarts;
// values only ever grow.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/record.h"
#include "base/result.h"

namespace mvd::usage {

struct Totals {
  double active_s = 0;      // in the foreground with user input
  double foreground_s = 0;  // in the foreground

  static constexpr auto record() {
    using base::field;
    return base::record("Totals", field("active_s", &Totals::active_s), field("foreground_s", &Totals::foreground_s));
  }
  friend bool operator==(const Totals&, const Totals&) = default;
};

// What one (hour, product) pair has already added to the totals, kept for the last hours
// so that rows SRUM writes late for a counted hour can still be added, once.
struct CountedHour {
  double foreground_s = 0;
  double active_s = 0;
};

struct State {
  std::map<std::string, Totals> apps;
  std::map<std::string, double> web;
  std::optional<std::int64_t> last_hour;  // start of the newest hour counted into apps

  // Memory only: recent hours counted by this process, each with the amounts counted per
  // product. After a restart it is empty, and only hours after last_hour are counted.
  std::map<std::int64_t, std::map<std::string, CountedHour>> recent;

  static constexpr auto record() {
    using base::field;
    return base::record("State", field("apps", &State::apps), field("web", &State::web),
                        field("last_hour", &State::last_hour).null_if_absent().required_in_array());
  }

  // A file that does not exist gives a fresh state. Errors: the system's message, or the
  // decoding message with its line and column. The file is never changed.
  static base::Result<State> load(const std::filesystem::path& path);
  // Writes the whole record to a temporary sibling, flushes it to disk and renames it
  // over the file. Error: the system's message.
  base::Result<void> save(const std::filesystem::path& path) const;
  // Adds a positive amount to a domain (creating it); anything else changes nothing.
  void add_web_seconds(const std::string& domain, double seconds);
};

// The written form of usage.json: pretty JSON, no line feed at the end.
std::string encode_usage_state(const State& state);
base::Result<State> decode_usage_state(std::string_view text);

// The totals at `path` for a starting collection. A file that exists but cannot be
// decoded would stop collection for good, so it is renamed aside (its name with
// ".unreadable-{unix seconds}" added) and a fresh state is returned together with the
// message that says so. Errors: a file that cannot be read, or not renamed aside.
struct LoadedState {
  State state;
  std::optional<std::string> set_aside;  // the message to log when the file was set aside
};
base::Result<LoadedState> load_or_set_aside(const std::filesystem::path& path, std::int64_t now);

}  // namespace mvd::usage

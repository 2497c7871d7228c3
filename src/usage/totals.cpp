/*
 * Reads and writes the usage totals as JSON through the State record. load_or_set_aside lets
 * collection start even when the file will not decode, by renaming that file aside and beginning
 * with empty totals.
 */
#include "usage/totals.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/file.h"
#include "base/os_error.h"
#include "platform/private_file.h"

namespace mvd::usage {

std::string encode_usage_state(const State& state) { return base::to_json_text(state, base::JsonStyle::pretty); }

base::Result<State> decode_usage_state(std::string_view text) { return base::from_json_text<State>(text); }

base::Result<State> State::load(const std::filesystem::path& path) {
  MVD_TRY_LET(bytes, base::read_file_if_present(path));
  if (!bytes) return State{};
  return decode_usage_state(*bytes);
}

base::Result<void> State::save(const std::filesystem::path& path) const {
  return platform::write_private_file(path, encode_usage_state(*this));
}

void State::add_web_seconds(const std::string& domain, double seconds) {
  if (!(seconds > 0)) return;  // also refuses not-a-number
  // An unknown domain is created at zero before the amount is added.
  web[domain] += seconds;
}

base::Result<LoadedState> load_or_set_aside(const std::filesystem::path& path, std::int64_t now) {
  MVD_TRY_LET(bytes, base::read_file_if_present(path));
  if (!bytes) return LoadedState{};
  auto decoded = decode_usage_state(*bytes);
  if (decoded) return LoadedState{std::move(*decoded), std::nullopt};
  auto aside = path;
  // For example, usage.json with now = 100 becomes usage.json.unreadable-100.
  aside += ".unreadable-" + std::to_string(now);
  std::error_code error;
  std::filesystem::rename(path, aside, error);
  // When the rename fails, the decoding error is returned together with the system's text, and the
  // file stays where it was.
  if (error) return base::fail(decoded.error().message + " (not set aside: " + base::os_error_text(error.value()) + ")");
  return LoadedState{State{}, "usage totals unreadable, kept as " + aside.filename().string() +
                                  " and counting afresh: " + decoded.error().message};
}

}  // namespace mvd::usage

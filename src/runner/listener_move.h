#pragma once
// What a runner moved to another listener leaves of the old listener's work. The results
// still queued for the old listener are set aside in the state directory, in the spool's
// own form, under a name that says which listener they belong to; nothing reads or sends
// them again. The configuration applied from the old listener is removed (the listener
// still holds it), so it is not resumed and the new listener's is pulled whatever its
// name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mvd::runner {

// How many set-aside files of one listener there may be; setting another aside fails.
inline constexpr unsigned kMostSetAsideCopies = 1000;

// "results-{listener}.json", the `copy`th (from 1) "results-{listener}+{copy}.json". The
// listener is its URL's scheme, host, port and path, joined by "_", every character but
// ASCII letters, digits, "." and "-" written as "_"; a user name, password, query or
// fragment never appears. Too long a listener part is cut and ends with a hash of the
// whole; a URL that does not parse gives "listener_{hash}". Always one file name.
std::string set_aside_file_name(std::string_view server_url, unsigned copy = 1);

// Results set aside: where, and how many (or why the file could not be read; it is set
// aside unread then, so that nothing of it is lost).
struct SetAsideResults {
  std::filesystem::path file;
  std::optional<std::size_t> results;
  std::uint64_t dropped = 0;
  std::optional<std::string> unreadable;
};

// Removes config.json, then gives results.json the first free set-aside name of the
// listener at `server_url`; a spool that holds nothing stays where it is. Nothing when
// there were no results to set aside. After a failure the whole can be tried again: what
// was done is not done twice.
base::Result<std::optional<SetAsideResults>> leave_listener(const std::filesystem::path& state_dir,
                                                            std::string_view server_url);

}  // namespace mvd::runner

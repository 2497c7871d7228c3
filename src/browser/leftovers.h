#pragma once
// Browser folders outlive a runner that is killed (out of memory, a crash) before it can
// remove them. Each folder carries a stamp naming the runner process that made it, so a
// later runner can tell the folders of an ended runner from those still in use and
// remove only the former.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/async/runtime.h"
#include "base/result.h"

namespace mvd::browser {

// The names of the folders a browser launch makes: the profile, and the browser's own
// temporary folder beside it, each followed by the launch's id.
inline constexpr std::string_view kProfilePrefix = "marovindale-chromium-";
inline constexpr std::string_view kTempPrefix = "marovindale-tmp-";

// The stamp file inside each browser folder: "{pid} {start stamp}\n".
inline constexpr const char* kOwnerStampName = ".marovindale-owner";

// Whether a folder name is one the browser launch makes.
bool is_browser_dir_name(std::string_view name);

// Writes the stamp of process `pid` (this process unless given) into `dir`.
base::Result<void> stamp_browser_dir(const std::string& dir, pid_t pid = 0);

// Removes the browser folders directly in `base_dir` that belong to `owner` (folder and
// stamp owned by it, or the stamp by this process's account) and whose stamp names a
// process that no longer runs. Folders without a readable stamp are left alone: they may
// be in the middle of being made. Blocks; returns the folders removed.
std::vector<std::string> sweep_abandoned_browser_dirs(const std::string& base_dir, uid_t owner);

// The sweep above on the runtime's blocking pool, once per base folder in the life of
// this process; a later call returns at once.
base::Awaitable<void> sweep_abandoned_browser_dirs_once(std::string base_dir, uid_t owner);

}  // namespace mvd::browser

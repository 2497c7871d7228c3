#pragma once
// Files that only the service's own account may read: the runner's identity and its
// applied configuration. A write goes to a ".tmp" sibling that is private from its first
// byte, is flushed to disk and then renamed over the file, so a reader or a crash finds
// either the whole old file or the whole new one.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace mvd::platform {

// Creates `dir` and its missing parents, each private to the owner (0700) from the moment
// it exists, whatever the umask; folders already there are left as they are. The error is
// the operating system's message. Every folder the runner makes in its state directory
// comes from here.
base::Result<void> create_private_folders(const std::filesystem::path& dir);

// Creates missing parent folders (private to the owner), writes `bytes` to the path with
// ".tmp" appended, flushes it and renames it over `path`. The error is the operating
// system's message of the step that failed.
base::Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Gives the file at `from` the name `to` (in the same folder) unless something already
// has that name: false then, and nothing changed. It never replaces what is at `to`, so
// a name taken meanwhile loses nothing, and the new name is durable when it returns. The
// error is the operating system's message.
base::Result<bool> rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to);

// The same atomic replacement for a file everyone may read and only its owner write
// (0644), such as a service's unit; missing folders are created readable too (0755).
base::Result<void> write_readable_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mvd::platform

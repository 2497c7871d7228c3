/*
 * Reads and writes the runner's state files. Both loaders go through read_state_file, which
 * refuses symbolic links and turns a missing file into nothing, then decode the text; the savers
 * hand rendered text to the private-file writer, and clearing the applied configuration deletes
 * its file.
 */
#include "runner/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "platform/private_file.h"

namespace mvd::runner {

std::string render_state(const State& state) { return base::to_json_text(state, base::JsonStyle::pretty); }

base::Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path) {
  const auto failure = [&](int code) { return base::fail(path.string() + ": " + base::os_error_text(code)); };
  // A link in the runner's own folder was not made by the runner: following it would take
  // identity, configuration or results from wherever it points, so it is refused and the
  // caller treats the file as unreadable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int code = errno;
    // A missing file, or a missing folder on its path, reads as nothing, so a first start finds no
    // identity and no applied configuration instead of an error.
    if (code == ENOENT || code == ENOTDIR) return std::optional<std::string>{};
    struct stat info {};
    // O_NOFOLLOW gives ELOOP for a link at the last path component; lstat confirms it is a link to
    // give the clearer message, and any other ELOOP falls through to the system text.
    if (code == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return base::fail(path.string() + ": is a symbolic link, which is not followed");
    }
    return failure(code);
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is tried again; any other error closes the descriptor before
      // returning.
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return failure(code);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

base::Result<std::optional<State>> load_state(const std::filesystem::path& state_dir) {
  const auto path = state_dir / kStateFileName;
  MVD_TRY_LET(bytes, read_state_file(path));
  // No file gives an empty state, which resolve_identity takes as not enrolled.
  if (!bytes) return std::optional<State>{};
  auto state = base::from_json_text<State>(*bytes);
  if (!state) return base::fail(path.string() + ": " + state.error().message);
  return std::optional<State>(std::move(*state));
}

base::Result<void> save_state(const std::filesystem::path& state_dir, const State& state) {
  return platform::write_private_file(state_dir / kStateFileName, render_state(state));
}

base::Result<std::optional<listener::Applied>> load_applied(const std::filesystem::path& state_dir) {
  const auto path = state_dir / kAppliedFileName;
  MVD_TRY_LET(bytes, read_state_file(path));
  if (!bytes) return std::optional<listener::Applied>{};
  auto applied = listener::decode_applied_file(*bytes);
  if (!applied) return base::fail(path.string() + ": " + applied.error().message);
  return std::optional<listener::Applied>(std::move(*applied));
}

base::Result<void> save_applied(const std::filesystem::path& state_dir, const listener::Applied* applied) {
  const auto path = state_dir / kAppliedFileName;
  if (applied == nullptr) {
    // A file that stays would be resumed at the next start: only its absence is success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
      return base::fail(path.string() + ": " + base::last_os_error_text());
    }
    return base::ok();
  }
  return platform::write_private_file(path, applied->serialize());
}

}  // namespace mvd::runner

#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/os_error.h"
#include "base/process/fd.h"

namespace mvd::platform {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kReadableFolderMode = 0755;
constexpr mode_t kReadableFileMode = 0644;

base::Error os_failure(int code) { return base::fail(base::os_error_text(code)); }

// Creates every missing folder of `dir`, each with `mode` from the start.
base::Result<void> create_folders(const std::filesystem::path& dir, mode_t mode) {
  std::vector<std::filesystem::path> missing;
  for (auto p = dir; !p.empty(); p = p.parent_path()) {
    struct stat info {};
    if (::stat(p.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return os_failure(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return os_failure(errno);
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return os_failure(errno);
  }
  return base::ok();
}

void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // makes the rename durable; a failure here loses nothing already written
  ::close(fd);
}


base::Result<void> write_replacing(const std::filesystem::path& path, std::string_view bytes, mode_t folder_mode,
                                   mode_t file_mode) {
  const auto dir = path.parent_path();
  if (!dir.empty()) MVD_TRY(create_folders(dir, folder_mode));

  auto temporary = path;
  temporary += ".tmp";
  ::unlink(temporary.c_str());  // a leftover of an earlier failed write; errors do not matter

  // O_EXCL with O_NOFOLLOW: never write through something planted at the temporary name.
  base::Fd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
  if (file.get() < 0) return os_failure(errno);
  // The mode given to open is narrowed by the umask only; make it exact.
  if (::fchmod(file.get(), file_mode) != 0) return os_failure(errno);

  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) return os_failure(errno);
  if (file.close() != 0) return os_failure(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return os_failure(errno);
  sync_folder(dir);
  return base::ok();
}

}  // namespace

base::Result<void> create_private_folders(const std::filesystem::path& dir) {
  return create_folders(dir, kPrivateFolderMode);
}

base::Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_replacing(path, bytes, kPrivateFolderMode, kPrivateFileMode);
}

base::Result<bool> rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    // Filesystems without a rename that refuses a taken name (network ones) get the same
    // from a hard link, which refuses one too, and the removal of the old name.
    if (errno != EINVAL && errno != ENOSYS) return os_failure(errno);
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) return false;
      return os_failure(errno);
    }
    if (::unlink(from.c_str()) != 0) return os_failure(errno);
  }
  sync_folder(to.parent_path());
  return true;
}

base::Result<void> write_readable_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_replacing(path, bytes, kReadableFolderMode, kReadableFileMode);
}

}  // namespace mvd::platform

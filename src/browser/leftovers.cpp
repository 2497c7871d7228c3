/*
 * Marks browser folders with the process that made them, and later removes the folders whose maker
 * has ended. stamp_browser_dir writes a one-line stamp holding a pid and that process's start
 * stamp. The sweep walks a base folder and keeps only entries with a browser name that are real
 * folders owned by the given account. It reads each stamp through read_stamp and parse_stamp, and
 * removes the folder when still_running finds no process with that pid and start stamp. The
 * once-variant records each base folder in a process-wide set and runs the sweep on the blocking
 * pool.
 */
#include "browser/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "base/async/blocking_pool.h"
#include "base/log.h"
#include "base/os_error.h"
#include "browser/chromium.h"
#include "platform/process_stamp.h"

namespace mvd::browser {

namespace {

namespace fs = std::filesystem;

// A stamp is two numbers and a newline; anything longer is not one.
constexpr std::size_t kMaxStampBytes = 64;

// The owner of a folder is the pid together with its start stamp, because a pid alone may later be
// given to another process.
struct Stamp {
  pid_t pid = 0;
  std::uint64_t started = 0;
};

// Accepts exactly "<pid> <start>\n": "123 456\n" yields pid 123 and started 456. A missing
// newline, a doubled blank ("123  456\n" leaves " 456", which from_chars rejects), trailing text,
// or a pid of zero or less gives nullopt.
std::optional<Stamp> parse_stamp(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  Stamp stamp;
  const auto pid_text = text.substr(0, blank);
  const auto start_text = text.substr(blank + 1);
  auto [pid_end, pid_error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), stamp.pid);
  if (pid_error != std::errc() || pid_end != pid_text.data() + pid_text.size() || stamp.pid <= 0) return std::nullopt;
  auto [start_end, start_error] =
      std::from_chars(start_text.data(), start_text.data() + start_text.size(), stamp.started);
  if (start_error != std::errc() || start_end != start_text.data() + start_text.size()) return std::nullopt;
  return stamp;
}

// The stamp of a folder: a plain file (never followed through a link) owned by `owner` or
// by this process's account.
std::optional<Stamp> read_stamp(const fs::path& dir, uid_t owner) {
  const auto path = dir / kOwnerStampName;
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO; the S_ISREG check below then
  // turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<Stamp> stamp;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_uid == owner || info.st_uid == ::geteuid())) {
    char buffer[kMaxStampBytes];
    const auto got = ::read(fd, buffer, sizeof buffer);
    // A read that fills the whole buffer means the file holds at least 64 bytes, more than any
    // stamp, so it is rejected rather than parsed cut short.
    if (got > 0 && static_cast<std::size_t>(got) < sizeof buffer) stamp = parse_stamp(std::string_view(buffer, got));
  }
  ::close(fd);
  return stamp;
}

bool still_running(const Stamp& stamp) {
  const auto started = platform::process_start_stamp(stamp.pid);
  // A different start time is a later process that was given the same number.
  return started && *started == stamp.started;
}

}  // namespace

bool is_browser_dir_name(std::string_view name) {
  return (name.starts_with(kProfilePrefix) && name.size() > kProfilePrefix.size()) ||
         (name.starts_with(kTempPrefix) && name.size() > kTempPrefix.size());
}

base::Result<void> stamp_browser_dir(const std::string& dir, pid_t pid) {
  // A pid of 0 means this process, which is the header's default argument.
  if (pid == 0) pid = ::getpid();
  const auto started = platform::process_start_stamp(pid);
  if (!started) return base::fail("stamping " + dir + ": process " + std::to_string(pid) + " is not running");
  const auto path = (fs::path(dir) / kOwnerStampName).string();
  // O_EXCL makes a second stamp in the same folder fail rather than replace the first owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail("stamping " + dir + ": " + base::os_error_text(errno));
  const auto text = std::to_string(pid) + " " + std::to_string(*started) + "\n";
  const auto written = ::write(fd, text.data(), text.size());
  // errno is saved before close, which may change it; a short write that set no error is reported
  // as EIO.
  const int write_error = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size())) {
    return base::fail("stamping " + dir + ": " + base::os_error_text(written < 0 ? write_error : EIO));
  }
  return base::ok();
}

std::vector<std::string> sweep_abandoned_browser_dirs(const std::string& base_dir, uid_t owner) {
  std::vector<std::string> removed;
  std::error_code error;
  // An error opening or advancing the iterator ends the walk, and the folders removed so far are
  // still returned.
  for (fs::directory_iterator it(base_dir, error), end; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    if (!is_browser_dir_name(path.filename().string())) continue;
    struct stat info {};
    // lstat rather than stat, so a link named like a browser folder is never followed into another
    // tree.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != owner) continue;
    const auto stamp = read_stamp(path, owner);
    // A folder with no readable stamp, or with an owner still running, is kept.
    if (!stamp || still_running(*stamp)) continue;
    remove_profile_dir(path.string());
    removed.push_back(path.string());
  }
  if (!removed.empty()) {
    base::log::info("chromium", "removed the browser folders of ended runners",
                    {{"folder", base_dir}, {"count", std::to_string(removed.size())}});
  }
  return removed;
}

base::Awaitable<void> sweep_abandoned_browser_dirs_once(std::string base_dir, uid_t owner) {
  static std::mutex mutex;
  // Keyed by the exact text, so "/tmp" and "/tmp/" count as different folders. The name is
  // recorded before the sweep runs, so a concurrent call for it returns at once, and the same base
  // folder is never swept twice.
  static std::set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(base_dir).second) co_return;
  }
  auto sweep = [base_dir, owner] { sweep_abandoned_browser_dirs(base_dir, owner); };
  auto swept_now = base::run_blocking(std::move(sweep));
  co_await std::move(swept_now);
}

}  // namespace mvd::browser

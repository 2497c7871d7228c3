#include "local/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "base/os_error.h"
#include "base/process/fd.h"

namespace mvd::local {

namespace {

// Opens the file for writing: created new where the name is free, else the regular file
// of that name emptied. A link placed in the folder is never followed, so a run with more
// rights than the folder's owner cannot be made to write elsewhere.
base::Result<base::Fd> open_output_file(const std::filesystem::path& file) {
  const auto name = file.filename().string();
  base::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd && errno == EEXIST) {
    // O_NONBLOCK: a planted pipe must not hang the run; it is refused below.
    fd = base::Fd(::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd && errno == ELOOP) return base::fail(name + ": is a symbolic link, which is not followed");
    // A pipe or socket without a reader: refused like any file that is not a regular one.
    if (!fd && errno == ENXIO) return base::fail(name + ": is not a regular file");
    if (!fd) return base::fail(name + ": " + base::last_os_error_text());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return base::fail(name + ": " + base::last_os_error_text());
    if (!S_ISREG(info.st_mode)) return base::fail(name + ": is not a regular file");
    if (::ftruncate(fd.get(), 0) != 0) return base::fail(name + ": " + base::last_os_error_text());
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  }
  if (!fd) return base::fail(name + ": " + base::last_os_error_text());
  return fd;
}

// Writes the whole file, replacing what was there.
base::Result<void> write_file(const std::filesystem::path& file, std::string_view bytes) {
  auto opened = open_output_file(file);
  if (!opened) return std::move(opened).error();
  int fd = opened->release();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      auto text = base::last_os_error_text();
      ::close(fd);
      return base::fail(file.filename().string() + ": " + text);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return base::fail(file.filename().string() + ": " + base::last_os_error_text());
  return base::ok();
}

}  // namespace

std::vector<std::string> distinct_part_names(const std::vector<journey::EvidenceItem>& items) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const auto& item : items) {
    std::string name = item.part;
    if (taken.contains(name)) {
      std::filesystem::path original(item.part);
      std::string stem = original.stem().string();
      std::string ext = original.extension().string();
      for (int n = 2; taken.contains(name); ++n) name = stem + "-" + std::to_string(n) + ext;
    }
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

std::string result_json_text(const journey::RunResult& result) {
  return journey::write_record(result, true) + "\n";
}

base::Result<void> write_run_output(const std::filesystem::path& folder, const journey::RunResult& result) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::fail(base::os_error_text(ec.value()));
  auto names = distinct_part_names(result.evidence);
  for (std::size_t i = 0; i < result.evidence.size(); ++i) {
    MVD_TRY(write_file(folder / names[i], result.evidence[i].data));
  }
  if (names.empty() || std::equal(names.begin(), names.end(), result.evidence.begin(),
                                  [](const std::string& name, const auto& item) { return name == item.part; })) {
    return write_file(folder / "result.json", result_json_text(result));
  }
  journey::RunResult written = result;
  for (std::size_t i = 0; i < names.size(); ++i) written.evidence[i].part = names[i];
  return write_file(folder / "result.json", result_json_text(written));
}

}  // namespace mvd::local

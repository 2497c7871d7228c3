#include "local/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "base/os_error.h"

namespace mvd::local {

namespace {

// Writes the whole file, replacing what was there.
base::Result<void> write_file(const std::filesystem::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(file.filename().string() + ": " + base::last_os_error_text());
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

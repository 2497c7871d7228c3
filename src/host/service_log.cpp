#include "host/service_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "base/log.h"
#include "host/names.h"
#include "platform/private_file.h"

namespace mvd::host {

namespace {

constexpr std::string_view kDefaultLevel = "info";

// Owns the open log file for the life of the process's log destination.
class FileSink final : public base::log::Sink {
 public:
  explicit FileSink(std::FILE* file) : file_(file), lines_(file, /*colour=*/false) {}
  ~FileSink() override { std::fclose(file_); }
  void write(const base::log::Event& event) override { lines_.write(event); }

 private:
  std::FILE* file_;
  base::log::StreamSink lines_;
};

}  // namespace

std::filesystem::path prepare_log_file(const std::filesystem::path& state_dir) {
  namespace fs = std::filesystem;
  const auto folder = state_dir / kLogFolder;
  // Private from the start, like every folder of the state directory.
  (void)platform::create_private_folders(folder);
  std::error_code ec;
  const auto file = folder / kLogFile;
  const auto size = fs::file_size(file, ec);
  if (!ec && size > kLogRotateBytes) {
    auto older = file;
    older += ".1";
    fs::rename(file, older, ec);
  }
  return file;
}

void install_file_log(const std::filesystem::path& log_file) {
  // Private from its first byte, as every file of the state directory.
  const int fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    ::close(fd);
    return;
  }
  auto sink = std::make_shared<FileSink>(file);
  (void)base::log::try_install(base::log::build_log_filter(kDefaultLevel), std::move(sink));
}

}  // namespace mvd::host

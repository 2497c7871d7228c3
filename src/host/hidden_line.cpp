#include "host/hidden_line.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/os_error.h"
#include "platform/console.h"

namespace mvd::host {

namespace {

// Byte by byte, so nothing after the line is taken from an input others may read on.
base::Result<std::string> read_line(int input) {
  std::string line;
  for (;;) {
    char c = 0;
    const auto n = ::read(input, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::last_os_error_text());
    }
    if (n == 0 || c == '\n') break;
    line += c;
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

}  // namespace

base::Result<std::string> read_hidden_line(std::string_view prompt, int input, std::FILE* prompts) {
  if (!platform::is_console(input)) return read_line(input);
  std::fwrite(prompt.data(), 1, prompt.size(), prompts);
  std::fflush(prompts);
  std::optional<platform::EchoOff> quiet;
  if (auto echo_off = platform::EchoOff::on(input)) quiet.emplace(std::move(*echo_off));
  auto line = read_line(input);
  quiet.reset();  // the echo comes back before anything else is printed
  std::fputc('\n', prompts);
  std::fflush(prompts);
  return line;
}

}  // namespace mvd::host

#include "platform/process_stamp.h"

#include <charconv>
#include <string>
#include <string_view>

#include "base/file.h"

namespace mvd::platform {

std::optional<std::uint64_t> process_start_stamp(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto text = base::read_file_if_present("/proc/" + std::to_string(pid) + "/stat");
  if (!text || !*text) return std::nullopt;
  // The command name in brackets may hold blanks and brackets of its own, so the fields
  // are counted from the last closing bracket: the start time is the 20th after it.
  std::string_view rest = **text;
  const auto name_end = rest.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(name_end + 1);
  constexpr int kStartTimeField = 20;
  for (int field = 1;; ++field) {
    const auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const auto end = rest.find(' ');
    const auto value = rest.substr(0, end);
    if (field == kStartTimeField) {
      std::uint64_t ticks = 0;
      const auto [last, error] = std::from_chars(value.data(), value.data() + value.size(), ticks);
      if (error != std::errc() || last != value.data() + value.size()) return std::nullopt;
      return ticks;
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
}

}  // namespace mvd::platform

#pragma once
// The usage worker: runs in one user session, samples once a second whether the user is
// idle and, when Chrome or Edge is in front, the host its address bar shows, and writes
// the seconds per allowlisted domain as one JSON line about once a minute.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/usage_probes.h"
#include "usage/domains.h"

namespace mvd::usage {

inline constexpr auto kReportPeriod = std::chrono::seconds(60);
// An address read from a window is reused this long without asking the window again.
inline constexpr auto kAddressReuse = std::chrono::seconds(5);
inline constexpr std::size_t kImageCacheLimit = 512;

namespace sample {
struct Idle {};
struct Other {};
struct Typing {};
struct Web {
  std::string text;
};
}  // namespace sample
using Sample = std::variant<sample::Idle, sample::Other, sample::Typing, sample::Web>;

using Tally = std::map<std::string, std::uint64_t>;

// Chrome or Edge, by file name in any case (the Linux builds' names included).
bool is_browser_exe(std::string_view file_name);

class Sampler {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  Sampler(platform::UsageProbes& probes, std::chrono::seconds idle_after, Now now);
  Sample sample();

 private:
  std::optional<std::string> image(std::uint32_t process_id);

  platform::UsageProbes& probes_;
  std::chrono::milliseconds idle_threshold_;
  Now now_;
  struct Address {
    std::string text;
    std::uint64_t window = 0;
    std::chrono::steady_clock::time_point read_at;
  };
  std::optional<Address> address_;
  std::map<std::uint32_t, std::string> images_;
};

void count_web_sample(Tally& tally, const Sample& sample, const std::vector<DomainPattern>& patterns);

// The report line of a tally, line feed included: {"domains":{"example.com":57}}.
std::string web_report_line(const Tally& tally);

// What the worker loop needs of its surroundings, so that tests can drive it.
struct WorkerIo {
  std::function<void()> wait_a_second;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<bool(const std::string& line)> write;  // false when the output is gone
  platform::UsageProbes* probes = nullptr;
};

// The worker's domain list read once: an error ("no domains: nothing would be observed",
// "domain {}: {}") before the worker opens anything of its session.
base::Result<std::vector<DomainPattern>> parse_worker_domains(const std::vector<std::string>& domains);

// Returns an error (those of parse_worker_domains) or, once
// the output can no longer be written, success.
base::Result<void> run_usage_worker(const std::vector<std::string>& domains, std::chrono::seconds idle_after,
                                    const WorkerIo& io);

}  // namespace mvd::usage

#include "usage/worker.h"

#include "base/text.h"
#include "base/unicode.h"

namespace mvd::usage {

namespace {

constexpr std::string_view kFrameHostSuffix = "applicationframehost.exe";

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_browser_exe(std::string_view file_name) {
  const auto name = base::ascii_lower(file_name);
  return name == "chrome.exe" || name == "msedge.exe" || name == "chrome" || name == "msedge" ||
         name == "chromium";
}

Sampler::Sampler(platform::UsageProbes& probes, std::chrono::seconds idle_after, Now now)
    : probes_(probes),
      idle_threshold_(idle_after.count() >= UINT32_MAX / 1000 ? std::chrono::milliseconds(UINT32_MAX)
                                                              : std::chrono::milliseconds(idle_after)),
      now_(std::move(now)) {}

std::optional<std::string> Sampler::image(std::uint32_t process_id) {
  if (auto found = images_.find(process_id); found != images_.end()) return found->second;
  auto path = probes_.process_image(process_id);
  if (!path) return std::nullopt;
  if (images_.size() > kImageCacheLimit) images_.clear();
  images_[process_id] = *path;
  return path;
}

Sample Sampler::sample() {
  if (auto idle = probes_.idle_time(); idle && *idle >= idle_threshold_) {
    address_.reset();
    return sample::Idle{};
  }
  const auto window = probes_.foreground_window();
  if (!window) return sample::Other{};
  auto path = image(window->process_id);
  if (!path) return sample::Other{};
  if (base::ascii_lower(file_name_of(*path)) == kFrameHostSuffix) {
    if (auto hosted = probes_.hosted_process(window->handle, window->process_id)) {
      path = image(*hosted);
      if (!path) return sample::Other{};
    }
  }
  if (!is_browser_exe(file_name_of(*path))) return sample::Other{};
  const auto now = now_();
  if (address_ && address_->window == window->handle && now - address_->read_at < kAddressReuse) {
    return sample::Web{address_->text};
  }
  auto bar = probes_.address_bar(window->handle);
  if (!bar) {
    // The element may belong to a window that changed; one fresh search.
    probes_.forget(window->handle);
    bar = probes_.address_bar(window->handle);
  }
  if (!bar) {
    address_.reset();
    return sample::Other{};
  }
  if (bar->focused) {
    address_.reset();
    return sample::Typing{};
  }
  address_ = Address{bar->text, window->handle, now};
  return sample::Web{std::move(bar->text)};
}

void count_web_sample(Tally& tally, const Sample& sample, const std::vector<DomainPattern>& patterns) {
  const auto* web = std::get_if<sample::Web>(&sample);
  if (!web) return;
  auto host = url_host(web->text);
  if (!host) return;
  if (auto name = match_domain(patterns, *host)) ++tally[*name];
}

std::string web_report_line(const Tally& tally) {
  std::string line = "{\"domains\":{";
  bool first = true;
  for (const auto& [name, seconds] : tally) {
    if (!first) line += ',';
    first = false;
    line += base::json_string(name) + ":" + std::to_string(seconds);
  }
  return line + "}}\n";
}

base::Result<std::vector<DomainPattern>> parse_worker_domains(const std::vector<std::string>& domains) {
  if (domains.empty()) return base::fail("no domains: nothing would be observed");
  std::vector<DomainPattern> patterns;
  for (const auto& entry : domains) {
    MVD_TRY_LET(pattern, parse_domain_pattern(entry));
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

base::Result<void> run_usage_worker(const std::vector<std::string>& domains, std::chrono::seconds idle_after,
                                    const WorkerIo& io) {
  MVD_TRY_LET(patterns, parse_worker_domains(domains));
  if (!io.probes) return base::fail("no probes of this session");
  Sampler sampler(*io.probes, idle_after, io.now);
  auto period_start = io.now();
  Tally tally;
  while (true) {
    io.wait_a_second();
    count_web_sample(tally, sampler.sample(), patterns);
    const auto now = io.now();
    if (now - period_start < kReportPeriod) continue;
    period_start = now;
    auto taken = std::exchange(tally, {});
    if (taken.empty()) continue;
    if (!io.write(web_report_line(taken))) return base::ok();
  }
}

}  // namespace mvd::usage

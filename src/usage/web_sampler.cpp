#include "usage/log_target.h"
#include "usage/web_sampler.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <map>

#include "base/async/deadline.h"
#include "base/async/task.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/log.h"
#include "base/utf8.h"
#include "core/duration.h"
#include "usage/domains.h"

namespace mvd::usage {

namespace {

namespace asio = boost::asio;

std::chrono::seconds idle_threshold(std::string_view text) {
  auto parsed = core::parse_duration(text);
  if (!parsed) return kDefaultIdleThreshold;
  return std::chrono::seconds(parsed->seconds);
}

ReportLimits limits_for(const WebSamplerContext& context, base::Clock::duration since_last) {
  ReportLimits limits;
  for (const auto& domain : context.domains) limits.names.insert(domain_name(domain));
  limits.max_seconds = static_cast<double>(
      std::chrono::duration_cast<std::chrono::seconds>(since_last + kReportMargin).count());
  return limits;
}

}  // namespace

std::vector<std::string> worker_arguments(const std::vector<std::string>& domains, std::string_view threshold) {
  std::string joined;
  for (const auto& domain : domains) joined += (joined.empty() ? "" : ",") + domain;
  return {"usage-worker", "--idle-after", std::to_string(idle_threshold(threshold).count()), "--domains", joined};
}

ReportProblem apply_web_report(UsageMetrics& metrics, SharedTotals& totals, const std::filesystem::path& path,
                               std::string_view line, const ReportLimits& limits) {
  if (line.size() > kMaxReportLine) return "a report line longer than " + std::to_string(kMaxReportLine) + " bytes";
  auto parsed = base::parse_json_text(line);
  if (!parsed) return "not a report: " + parsed.error().message;
  if (!parsed->is_object() || !parsed->contains("domains") || !(*parsed)["domains"].is_object()) {
    return std::string("not a report: no domains");
  }
  std::map<std::string, double> accepted;
  ReportProblem problem;
  double sum = 0;
  for (const auto& [name, value] : (*parsed)["domains"].items()) {
    if (!limits.names.contains(name)) {
      problem = "domain " + name + " is not allowlisted";
      continue;
    }
    if (!value.is_number()) continue;
    const auto seconds = value.get<double>();
    if (!(seconds > 0)) continue;
    if (!std::isfinite(seconds) || seconds != std::floor(seconds)) {
      problem = "domain " + name + ": seconds are not whole";
      continue;
    }
    accepted[name] = seconds;
    sum += seconds;
  }
  if (sum > limits.max_seconds) {
    return "a report of " + std::to_string(static_cast<long long>(sum)) + " seconds within " +
           std::to_string(static_cast<long long>(limits.max_seconds)) + " seconds";
  }
  {
    std::lock_guard lock(totals.mutex);
    for (const auto& [name, seconds] : accepted) totals.state.add_web_seconds(name, seconds);
    if (auto saved = totals.state.save(path); !saved) {
      base::log::warn(kTarget, "usage counters: " + saved.error().message);
    }
  }
  metrics.refresh(totals);
  return problem;
}

base::Awaitable<void> read_web_reports(base::Fd output, std::weak_ptr<base::Child> worker,
                                       std::shared_ptr<WebSamplerContext> context) {
  asio::posix::stream_descriptor stream(co_await asio::this_coro::executor, output.release());
  std::array<char, kReportReadBytes> buffer;
  std::string pending;
  bool overlong = false;  // dropping the rest of a line that was too long
  bool complained = false;
  auto last_report = base::Clock::now();
  const auto end_worker = [&] {
    if (auto child = worker.lock()) child->kill();
  };
  while (true) {
    auto [error, n] = co_await stream.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (error) {
      if (error != asio::error::eof) end_worker();
      co_return;
    }
    pending.append(buffer.data(), n);
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, end - start);
      start = end + 1;
      if (overlong) {
        overlong = false;
        continue;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!base::is_valid_utf8(line)) {
        base::log::warn(kTarget, "web sampler: a report that is not UTF-8; ending the worker");
        end_worker();
        co_return;
      }
      const auto now = base::Clock::now();
      auto problem = apply_web_report(*context->metrics, *context->totals, context->totals_path, line,
                                      limits_for(*context, now - last_report));
      last_report = now;
      if (problem && !complained) {
        // Once per worker: a misbehaving worker would otherwise fill the log every minute.
        base::log::warn(kTarget, "web report refused in part: " + *problem);
        complained = true;
      }
    }
    pending.erase(0, start);
    if (pending.size() > kMaxReportLine) {
      if (!overlong && !complained) {
        base::log::warn(kTarget, "web report refused in part: a report line longer than " +
                                     std::to_string(kMaxReportLine) + " bytes");
        complained = true;
      }
      pending.clear();
      overlong = true;
    }
  }
}

base::Awaitable<void> run_web_sampler(std::shared_ptr<WebSamplerContext> context) {
  if (context->executable.empty() || !context->sessions) co_return;
  const auto args = worker_arguments(context->domains, context->idle_threshold);
  auto executor = co_await asio::this_coro::executor;
  std::map<std::uint32_t, std::shared_ptr<base::Child>> running;
  while (true) {
    std::vector<std::uint32_t> wanted;
    for (const auto& session : context->sessions->list()) {
      if (session.active && session.locked != true) wanted.push_back(session.id);
    }
    std::erase_if(running, [&](auto& entry) {
      return std::find(wanted.begin(), wanted.end(), entry.first) == wanted.end() || !entry.second->is_running();
    });
    for (const auto id : wanted) {
      if (running.contains(id)) continue;
      auto started = context->sessions->start(id, context->executable.string(), args);
      if (!started) {
        base::log::warn(kTarget, "no web sampler: " + started.error().message, {{"session", std::to_string(id)}});
        continue;
      }
      base::log::info(kTarget, "sampling web usage in this session", {{"session", std::to_string(id)}});
      auto child = std::make_shared<base::Child>(std::move(started->process));
      base::spawn_detached(executor, read_web_reports(std::move(started->output), child, context));
      running[id] = std::move(child);
    }
    auto pass = context->time->sleep_for(kSessionPass);
    co_await std::move(pass);
  }
}

}  // namespace mvd::usage

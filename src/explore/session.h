#pragma once
// A live browser page or desktop app that the platform drives one snippet at a time: each
// snippet starts where the previous one left the surface, and after each the session
// reports what the surface shows. The holder serialises the calls (one at a time).

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/async/runtime.h"
#include "base/result.h"
#include "base/time.h"
#include "explore/explore_engines.h"
#include "journey/model/run_result.h"
#include "journey/model/runnable.h"
#include "listener/explore_records.h"

namespace mvd::journey {
class RunState;
class SurfaceOperations;
}  // namespace mvd::journey

namespace mvd::explore {

using namespace std::chrono_literals;

inline constexpr auto kSessionPageOpenLimit = 15s;
inline constexpr auto kSessionAppOpenLimit = 45s;
inline constexpr auto kSnippetLimit = 30s;
inline constexpr auto kObserveLimit = 15s;
inline constexpr auto kObserveCallLimit = 10s;
inline constexpr auto kScreenshotPause = 400ms;
inline constexpr auto kSessionIdleLimit = 600s;
inline constexpr auto kSessionAgeLimit = 1800s;

inline constexpr std::string_view kNoSnapshot = "(no snapshot: the page did not answer)\n";
inline constexpr std::string_view kHostGuardLine = "host guard blocked requests to:";
inline constexpr std::string_view kHostGuardHint =
    "if the page needs one of these hosts (scripts, styles, APIs; not trackers), add it to allowHosts and start a "
    "new session\n";

class ExploreSession {
 public:
  struct Opened;

  // Opens the page (within 15 s) or the app (within 45 s), brings a page to its start
  // address and makes the first observation. A start page that does not load is in the
  // outcome, not an error. The engine is kept for the session's life.
  static base::Awaitable<base::Result<Opened>> open(EngineHandle engine, const listener::OpenOptions& options);

  ~ExploreSession();
  ExploreSession(const ExploreSession&) = delete;
  ExploreSession& operator=(const ExploreSession&) = delete;

  // Runs the snippet (the empty one observes) and reports; every failure is in the outcome.
  base::Awaitable<listener::ExploreOutcome> run_script(std::string_view script, bool screenshot);
  // Closes the surface once; later calls do nothing.
  base::Awaitable<void> close();
  // The earlier of the last use plus the idle limit and the opening plus the age limit.
  base::MonoTime deadline() const;
  // Closed, or its surface can serve nothing more.
  bool is_dead() const;
  bool is_closed() const { return closed_.load(); }

 private:
  ExploreSession() = default;
  base::Awaitable<journey::RunResult> step(std::string snippet, bool open_start);
  base::Awaitable<listener::ExploreOutcome> observe(journey::RunResult result, bool screenshot);

  journey::RunnableJourney journey_;
  EngineHandle engine_;
  std::unique_ptr<journey::SurfaceOperations> surface_;
  std::shared_ptr<journey::RunState> run_state_;
  base::MonoTime opened_at_{};
  std::atomic<base::MonoTime> last_used_{};
  std::atomic<bool> closed_{false};
};

struct ExploreSession::Opened {
  std::unique_ptr<ExploreSession> session;
  listener::ExploreOutcome outcome;
};

// The run options of every snippet.
journey::RunOptions snippet_run_options();

// The output with the host-guard hint appended once when it holds the host-guard line.
std::optional<std::string> output_with_hint(std::optional<std::string> output);

}  // namespace mvd::explore

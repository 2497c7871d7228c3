/*
 * Runs paired mode, in which this computer serves as an exploration runner until it is stopped.
 * run_paired makes the API client, starts the browser and, when asked, the desktop worker, and
 * enrolls with the pairing code to get a token. It then spawns the poll loop and a checkin loop,
 * and waits for Ctrl-C or the tray's stop-sharing request. After the browser has started, every
 * way out releases both engines; a normal stop also cancels the two tasks and unpairs. Messages go
 * straight to standard output or error and are flushed each time.
 */
#include "explore/paired.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <csignal>
#include <cstdio>

#include "base/async/deadline.h"
#include "base/async/task.h"
#include "base/log.h"
#include "explore/explorer.h"
#include "explore/poll.h"

namespace mvd::explore {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kPairedTarget = "marovindale_agent::paired";
constexpr std::string_view kPairingRefused =
    "the pairing code is invalid, used or expired; create a new one on the Journeys page";

// Flushed at once, so the banner and progress lines show immediately even when output is piped.
void print_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void print_err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Returns the exit status 1, so callers can write co_return fail_with(...).
int fail_with(std::string_view message) {
  print_err(fmt::format("error: {}\n", message));
  return 1;
}

// The browser is released first; the desktop's release starts only after it completes.
base::Awaitable<void> release(PairedEngines& engines) {
  co_await engines.release_browser();
  co_await engines.release_desktop();
}

// True once Ctrl-C came; false when the wait failed.
base::Awaitable<bool> interrupted(asio::signal_set& signals) {
  // as_tuple hands a failed wait back as an error code instead of an exception; any error gives
  // false.
  auto [error, number] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

}  // namespace

// Zero is taken as one session: 0 gives 1, 3 gives 3.
std::uint32_t paired_session_count(std::uint32_t sessions) { return sessions == 0 ? 1 : sessions; }

std::string paired_banner(std::uint32_t sessions, bool desktop) {
  // For example, 2 sessions with the desktop shared read "(2 sessions at once, pages and apps)".
  std::string banner = fmt::format("Paired: this computer is your exploration runner ({} sessions at once, {}).\n",
                                   sessions, desktop ? "pages and apps" : "pages");
  banner += "The assistant and `marovictl journey explore` use it now. Stop with Ctrl-C.\n";
  if (desktop) {
    // Sharing the desktop lends every app on it, not only those a journey names.
    banner += "Warning: while shared, the platform can drive every app on this desktop.\n";
  }
  return banner;
}

base::Awaitable<void> paired_checkin_loop(listener::ApiClient api, std::string token,
                                          std::shared_ptr<PairedEngines> engines, std::uint32_t sessions,
                                          base::TimeSource& time) {
  // Runs until the task is cancelled; a failed checkin is only logged, and the next one follows
  // after kPairedCheckinInterval.
  for (;;) {
    listener::CheckinRequest request;
    // A paired runner always reports itself healthy, with no applied artifact, no message and no
    // dropped results.
    request.applied_artifact.reset();
    request.health = listener::Health::healthy;
    request.message.reset();
    request.browser = engines->browser_status();
    // The desktop status is sent only while it is enabled.
    if (auto desktop = engines->desktop_status(); desktop.enabled) request.desktop = std::move(desktop);
    request.results_dropped = 0;
    request.explore = listener::ExploreOffer{sessions};
    auto answer = co_await api.checkin(token, request);
    if (!answer) base::log::warn(kPairedTarget, "checkin: " + answer.error().display());
    auto pause = time.sleep_for(kPairedCheckinInterval);
    co_await std::move(pause);
  }
}

InterruptListener::InterruptListener(base::Executor executor) : signals(std::move(executor)) {
  // The error_code overload keeps a failure in `error` instead of throwing, so wait_paired_stop
  // can report it.
  boost::system::error_code code;
  signals.add(SIGINT, code);
  if (code) error = "listening for Ctrl-C: " + code.message();
}

base::Awaitable<PairedStop> wait_paired_stop(InterruptListener& interrupt, std::shared_ptr<PairedEngines> engines,
                                             base::TimeSource& time) {
  // Without a way to hear Ctrl-C, the wait ends at once with the listener's error.
  if (interrupt.error) co_return PairedStop{PairedStopKind::interrupt, interrupt.error};
  // Ctrl-C ends the wait as it comes (the signal set keeps one that arrives between two
  // waits); the tray has no event to wait on, so it is asked every half second.
  for (;;) {
    // `heard` is empty when the half second passes with no signal, true on Ctrl-C and false when
    // the wait failed.
    auto listening = base::with_timeout(interrupted(interrupt.signals), kTrayWatchInterval, time);
    const auto heard = co_await std::move(listening);
    if (heard && *heard) co_return PairedStop{PairedStopKind::interrupt, std::nullopt};
    if (heard) {
      // The wait failed at once: the half second still passes before the next look.
      auto pause = time.sleep_for(kTrayWatchInterval);
      co_await std::move(pause);
    }
    // The tray is asked after each timed-out or failed wait, so about every half second.
    auto asking = engines->stop_sharing_requested();
    const bool tray = co_await std::move(asking);
    if (tray) co_return PairedStop{PairedStopKind::tray, std::nullopt};
  }
}

base::Awaitable<int> run_paired(PairedOptions options, std::shared_ptr<PairedEngines> engines, base::TimeSource& time) {
  auto executor = co_await asio::this_coro::executor;
  const auto sessions = paired_session_count(options.sessions);

  listener::TlsFiles tls;
  tls.ca_cert = options.ca_cert;
  auto made = listener::ApiClient::make(options.server_url, tls);
  // Nothing has started yet, so there is nothing to release.
  if (!made) co_return fail_with(made.error().message);
  const listener::ApiClient api = std::move(*made);

  auto browser_start = engines->browser_engine();
  auto browser = co_await std::move(browser_start);
  if (!browser) co_return fail_with(browser.error().message);
  // From here on every way out gives the browser and the worker back, so that no
  // process of ours outlives the command.
  std::optional<std::string> failure;
  if (options.desktop) {
    auto desktop_start = engines->desktop_engine();
    auto desktop = co_await std::move(desktop_start);
    // The browser is already running, so this failure goes through release below instead of
    // returning here.
    if (!desktop) failure = "desktop: " + desktop.error().message;
  }
  std::string token;
  if (!failure) {
    listener::EnrollRequest enroll;
    enroll.hostname = options.hostname;
    enroll.browser = engines->browser_status();
    if (auto desktop = engines->desktop_status(); desktop.enabled) enroll.desktop = std::move(desktop);
    auto enrolled = co_await api.enroll(options.pairing_code, enroll);
    if (!enrolled) {
      // A 401 means the code was refused and gets a message saying how to get a new one; any other
      // error is shown as it is.
      failure = enrolled.error().http_status() == 401 ? std::string(kPairingRefused) : enrolled.error().display();
    } else {
      token = enrolled->token;
    }
  }
  if (failure) {
    co_await release(*engines);
    co_return fail_with(*failure);
  }

  // Ctrl-C is taken over before anything is shared, so that it always unpairs.
  InterruptListener interrupt(executor);
  print_out(paired_banner(sessions, options.desktop));

  // No job runner is given to this explorer, and the engines are the ones paired mode releases
  // when sharing stops.
  auto explorer = std::make_shared<Explorer>(executor, api, token, engines, sessions, std::nullopt, time);
  auto poll_task = base::spawn_task(executor, poll_explore(std::move(explorer)));
  auto checkin_task = base::spawn_task(executor, paired_checkin_loop(api, token, engines, sessions, time));

  // The poll and checkin tasks run on the executor while this waits.
  const auto stop = co_await wait_paired_stop(interrupt, engines, time);
  if (stop.kind == PairedStopKind::tray) print_out("Sharing stopped from the tray icon.\n");
  if (stop.error) {
    // Without a way to hear Ctrl-C the runner stays paired; the server forgets it later.
    poll_task.detach();
    checkin_task.detach();
    // The engines are still given back before the error is returned.
    co_await release(*engines);
    co_return fail_with(*stop.error);
  }

  // Polling and checkins stop before the token is given up.
  poll_task.cancel();
  checkin_task.cancel();
  print_out("Unpairing\u2026\n");
  auto unpairing = api.unpair(token);
  auto unpaired = co_await std::move(unpairing);
  // A failed unpair is only reported; the engines are still released and the status stays 0.
  if (!unpaired) {
    print_err(fmt::format("unpairing failed ({}); the server removes the runner after an hour\n",
                          unpaired.error().display()));
  }
  co_await release(*engines);
  co_return 0;
}

}  // namespace mvd::explore

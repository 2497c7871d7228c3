// Navigation: the URL resolved against the page's address, the host guard, then the
// navigation command and the wait for the page's next load.

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/async/deadline.h"
#include "base/url.h"
#include "browser/cdp/protocol/page.h"
#include "journey/page/page.h"
#include "journey/page/values.h"
#include "journey/run/run_state.h"

namespace mvd::journey {

namespace {

// Whether the text is an absolute URL that the page's address could not change: a scheme,
// and behind it "//" where the scheme is special (only "http:x"-like texts resolve against
// an address of the same scheme). Anything less plain is resolved as before.
bool stands_alone(std::string_view input) {
  if (input.empty() || !base::is_ascii_letter(input.front())) return false;
  const auto colon = input.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (char c : input.substr(0, colon)) {
    if (!base::is_ascii_letter(c) && !base::is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
    scheme += static_cast<char>(base::is_ascii_upper(c) ? c - 'A' + 'a' : c);
  }
  return !base::special_scheme(scheme) || input.substr(colon + 1).starts_with("//");
}

}  // namespace

SurfaceOperations::Op<void> Page::navigate(std::string input) {
  // The page's address matters only to a relative URL; an absolute one saves the round trip.
  std::string base_text;
  if (!stands_alone(input)) {
    auto base_href = co_await url();
    if (base_href) base_text = std::move(base_href.value());
  }

  std::optional<base::Url> resolved;
  if (auto base_url = base::parse_url(base_text)) {
    if (auto relative = base::parse_url(input, &base_url.value())) resolved = std::move(relative.value());
  }
  if (!resolved) {
    auto alone = base::parse_url(input);
    if (!alone) co_return StepError::error(fmt::format("invalid URL {}: {}", input, alone.error().message));
    resolved = std::move(alone.value());
  }
  const std::string target = resolved->href();

  if (!host_allowed(*allowed_hosts_, target)) {
    run_->finish(RunEnd{fmt::format("host guard: navigation to {} is outside allowHosts", host_of_url(target)),
                        std::nullopt, false, RunOutcome::error});
    co_return StepError::aborted();
  }

  state_->set_loading(true);
  // The browser answers the navigation only once the response has come, so a slow server
  // holds the command itself; the run's end bounds it as it bounds the load.
  auto navigating = unless_run_ends(*run_, call(browser::cdp::page::Navigate{.url = target}));
  auto answered = co_await std::move(navigating);
  if (!answered) {
    if (!run_->end_reason()) state_->set_loading(false);
    co_return std::move(answered).error();
  }
  const auto& reply = answered.value();
  if (reply.error_text) {
    state_->set_loading(false);
    if (run_->end_reason()) co_return StepError::aborted();
    co_return StepError::fail(fmt::format("navigation to {} failed: {}", target, *reply.error_text));
  }
  if (!reply.loader_id) {
    // A navigation within the document: nothing loads.
    state_->set_loading(false);
    co_return base::ok();
  }
  const auto& loader_id = *reply.loader_id;
  for (;;) {
    if (run_->is_over()) co_return StepError::aborted();
    if (state_->loaded_since(loader_id)) co_return base::ok();
    if (state_->loads_closed()) co_return StepError::aborted();
    auto woken = unless_run_ends(*run_, state_->wait_load());
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
}

}  // namespace mvd::journey

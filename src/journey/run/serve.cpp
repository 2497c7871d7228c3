#include "journey/run/serve.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "base/async/blocking_pool.h"
#include "base/async/deadline.h"
#include "base/text.h"
#include "journey/model/runnable.h"
#include "journey/run/recorder.h"
#include "journey/run/run_state.h"
#include "journey/script/quickjs_engine.h"
#include "journey/script/tokens.h"
#include "journey/verbs/verbs.h"

namespace mvd::journey {
namespace {

namespace asio = boost::asio;

// What the engine thread hands back: nothing, or the script's failure.
struct EngineEnd {
  std::optional<ScriptError> script_error;
};

// Starts the script engine on the runtime's blocking pool; its end comes back through
// `done`. An engine still busy when the run is done is left to stop on its own: the
// interrupt handler ends its script once the run is over.
void start_engine(const base::Executor& executor, base::OneShotSender<EngineEnd> done, std::string script,
                  RequestSender sender, std::shared_ptr<RunState> state) {
  base::start_blocking(executor, [script = std::move(script), sender = std::move(sender), state = std::move(state),
                                  done = std::move(done)]() mutable {
    EngineEnd end;
    try {
      // The engine stops once the run is over; asking also times the run out at its deadline.
      StopToken stop([state] { return state->is_over(); });
      end.script_error = run_script_engine(std::move(script), journey_prelude(), std::move(sender), std::move(stop));
    } catch (const std::exception& e) {
      end.script_error = ScriptError{fmt::format("script engine: {}", e.what()), std::nullopt};
    } catch (...) {
      end.script_error = ScriptError{"script engine: the engine thread failed", std::nullopt};
    }
    done.send(std::move(end));
  });
}

// A run abandoned at one of its waits still ends its run state, so that an engine
// still running its script stops instead of running to the deadline.
struct EndedOnExit {
  std::shared_ptr<RunState> state;
  bool finished = false;
  ~EndedOnExit() {
    if (!finished) state->finish(RunEnd{"the run was abandoned", std::nullopt, false, RunOutcome::error});
  }
};

class RequestServer {
 public:
  RequestServer(RunRecorder& recorder, const RunnableJourney& journey, const RunOptions& options)
      : recorder_(recorder), state_(recorder.state()), journey_(journey), options_(options) {}

  asio::awaitable<ScriptReply> serve(ScriptRequest& request) {
    if (state_.time().now() >= state_.deadline()) state_.time_out(request.line);
    if (state_.end_reason()) co_return ScriptReply::error(std::string(kRunEnded));
    const Verb* verb = verb_named(request.op);
    if (verb != nullptr && verb->runners_own) co_return co_await runners_own(*verb, request);
    co_return co_await surface_op(request);
  }

 private:
  // Its errors come with the text the script receives; the recorder ended the run where needed.
  asio::awaitable<ScriptReply> runners_own(const Verb& verb, ScriptRequest& request) {
    VerbContext context{recorder_.surface(), recorder_, request.line};
    auto answer = verb.call(context, request.args);
    auto outcome = co_await std::move(answer);
    if (!outcome) co_return ScriptReply::error(std::move(outcome.error().text));
    co_return ScriptReply::value(std::move(outcome.value()));
  }

  asio::awaitable<ScriptReply> surface_op(ScriptRequest& request) {
    recorder_.ensure_step();
    recorder_.action_count += 1;
    if (recorder_.action_count > options_.max_actions) {
      std::string message = fmt::format("bounds: more than {} actions", options_.max_actions);
      state_.finish(RunEnd{message, request.line, false, RunOutcome::error});
      co_return ScriptReply::error(std::move(message));
    }
    auto race = base::race_until(dispatch_verb(recorder_.surface(), recorder_, request.op, request.args, request.line),
                                 state_.time().sleep_until(state_.deadline()));
    auto outcome = co_await std::move(race);
    if (!outcome) {
      state_.time_out(request.line);
      // A waiter inside the operation may have woken at the same deadline and stored the
      // time-out first, without a line: the line of the cut-off request still belongs to it.
      recorder_.attach_line(request.line);
      co_return ScriptReply::error(std::string(kRunEnded));
    }
    if (!*outcome) {
      std::string text = recorder_.fail_op(std::move(*outcome).error(), request.op, request.line);
      recorder_.attach_line(request.line);
      co_return ScriptReply::error(std::move(text));
    }
    if (state_.end_reason()) {
      recorder_.attach_line(request.line);
      co_return ScriptReply::error(std::string(kRunEnded));
    }
    // Page and element texts go back to the script with secret values hidden: a value
    // typed into a field must not come back out through readText or find.
    base::Json value = std::move(outcome->value());
    redact_json_strings(journey_.secrets, value);
    co_return ScriptReply::value(std::move(value));
  }

  RunRecorder& recorder_;
  RunState& state_;
  const RunnableJourney& journey_;
  const RunOptions& options_;
};

// Opens the journey's start URL on a browser surface; a failure there ends the run in
// its first step.
asio::awaitable<void> navigate_to_start(SurfaceOperations& surface, RunRecorder& recorder, RunState& state,
                                        const RunnableJourney& journey, base::MonoTime deadline) {
  const auto* target = std::get_if<BrowserTarget>(&journey.target);
  if (target == nullptr) co_return;
  auto navigating = base::race_until(surface.navigate(target->start_url), state.time().sleep_until(deadline));
  auto nav = co_await std::move(navigating);
  if (!nav) {
    recorder.ensure_step();
    state.time_out(std::nullopt);
  } else if (!*nav) {
    recorder.ensure_step();
    (void)recorder.fail_op(std::move(*nav).error(), "start", std::nullopt);
  }
}

// Runs the script on the engine thread and serves its requests until it finishes or
// the closing grace after the deadline is over; the script's own failure, if any.
asio::awaitable<std::optional<ScriptError>> run_script(RunRecorder& recorder, const std::shared_ptr<RunState>& state,
                                                       const RunnableJourney& journey, const RunOptions& options,
                                                       base::MonoTime deadline) {
  auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = base::make_channel<ScriptRequest>(executor);
  auto [done_sender, done] = base::make_oneshot<EngineEnd>(executor);
  start_engine(executor, std::move(done_sender), journey.script, std::move(sender), state);
  const auto closing_deadline = base::saturating_add(deadline, kClosingGrace);

  RequestServer server(recorder, journey, options);
  for (;;) {
    auto receiving = base::race_until(receiver.recv(), state->time().sleep_until(closing_deadline));
    auto next = co_await std::move(receiving);
    if (!next) {
      state->time_out(std::nullopt);
      break;
    }
    if (!*next) break;  // the engine is gone: the script has finished
    ScriptRequest& request = **next;
    ScriptReply reply = co_await server.serve(request);
    request.reply.send(std::move(reply));
  }
  receiver.close();

  auto joining = base::with_timeout(done.recv(), kEngineJoinLimit, state->time());
  auto end = co_await std::move(joining);
  if (end && *end) co_return std::move((*end)->script_error);
  // The engine's job ended without a word.
  if (end) co_return ScriptError{"script engine: the engine thread failed", std::nullopt};
  state->time_out(std::nullopt);
  co_return std::nullopt;
}

// The run's outcome and message from how it ended, with the evidence of the step that
// was open then.
asio::awaitable<void> settle_outcome(RunResult& result, RunRecorder& recorder, const RunState& state,
                                     const std::optional<ScriptError>& script_error) {
  std::optional<RunEnd> end = state.end_reason();
  if (script_error && !end)
    end = RunEnd{fmt::format("script error: {}", script_error->message), script_error->line, false, RunOutcome::error};
  if (!end) {
    if (recorder.step_open()) co_await capture_step_evidence(recorder, Outcome::passed, std::nullopt, std::nullopt);
    result.result = RunOutcome::passed;
    result.message.reset();
  } else if (end->stopped) {
    if (recorder.step_open()) co_await capture_step_evidence(recorder, Outcome::passed, std::nullopt, std::nullopt);
    result.result = RunOutcome::passed;
    result.message = end->message;
  } else {
    recorder.ensure_step();
    if (recorder.step_open())
      co_await capture_step_evidence(recorder, to_outcome(end->outcome), end->message, end->line);
    result.result = end->outcome;
    result.message = end->message;
  }
}

// The recorded steps, then a not-run entry for each step of the script the run did not reach.
std::vector<StepResult> steps_with_unreached(RunRecorder& recorder, const RunnableJourney& journey) {
  std::vector<std::string> recorded = recorder.step_names();
  std::vector<StepResult> steps = recorder.take_steps();
  for (auto& name : script_step_names(journey.script)) {
    auto it = std::find(recorded.begin(), recorded.end(), name);
    if (it != recorded.end()) {
      recorded.erase(it);
      continue;
    }
    StepResult not_run;
    not_run.name = std::move(name);
    not_run.result = Outcome::not_run;
    steps.push_back(std::move(not_run));
  }
  return steps;
}

// The duration, steps, output and evidence go into the result, with the secrets redacted.
void fill_record(RunResult& result, RunRecorder& recorder, const RunState& state, const RunnableJourney& journey,
                 base::MonoTime run_start) {
  std::vector<StepResult> steps = steps_with_unreached(recorder, journey);
  result.duration_ms = base::whole_millis(state.time().now() - run_start);
  if (auto hosts = state.blocked_hosts(); !hosts.empty()) {
    std::string joined;
    for (const auto& h : hosts) joined += (joined.empty() ? "" : ", ") + h;
    recorder.append_output("host guard blocked requests to: " + joined);
  }
  std::string output = recorder.take_output();
  result.steps = std::move(steps);
  result.evidence = recorder.take_evidence();
  // Each print was redacted before the cap could cut it; redacting the whole output once
  // more also hides a value that two prints wrote together.
  if (output.empty()) result.output.reset();
  else result.output = std::move(output);
  result.redact(journey.secrets);
}

}  // namespace

asio::awaitable<RunResult> serve_script(RunResult result, base::MonoTime run_start, SurfaceOperations& surface,
                                        std::shared_ptr<RunState> state, const RunnableJourney& journey,
                                        const RunOptions& options, bool navigate_first) {
  RunRecorder recorder(surface, state, journey, options, result.run_id, run_start);
  EndedOnExit ended_on_exit{state};
  const auto start_deadline = state->deadline();

  if (navigate_first) co_await navigate_to_start(surface, recorder, *state, journey, start_deadline);
  std::optional<ScriptError> script_error;
  if (!state->end_reason()) script_error = co_await run_script(recorder, state, journey, options, start_deadline);
  co_await settle_outcome(result, recorder, *state, script_error);
  fill_record(result, recorder, *state, journey, run_start);
  ended_on_exit.finished = true;
  co_return result;
}

}  // namespace mvd::journey

/*
 * Records a run as a list of steps with timings, captured output and evidence items. When a step,
 * an assertion or a secret lookup fails, it ends the run through the shared run state. begin_step
 * or ensure_step opens a step, and capture_step_evidence closes it by filling in its duration and
 * outcome and, when evidence is wanted, storing a screenshot and an accessibility snapshot.
 * Evidence bytes count against a cap unless full evidence is on, and part_names_ keeps stored part
 * names from repeating.
 */
#include "journey/run/recorder.h"

#include <fmt/format.h>

#include "base/async/deadline.h"
#include "base/json_writer.h"
#include "base/number_format.h"
#include "base/text.h"
#include "journey/model/runnable.h"
#include "journey/run/run_state.h"
#include "journey/script/channel.h"

namespace mvd::journey {

RunRecorder::RunRecorder(SurfaceOperations& surface, std::shared_ptr<RunState> state, const RunnableJourney& journey,
                         const RunOptions& options, base::Uuid run_id, base::MonoTime run_start)
    : surface_(surface),
      state_(std::move(state)),
      journey_(journey),
      options_(options),
      run_id_(run_id),
      run_start_(run_start),
      step_start_(run_start) {}

// A new step is timed from now, and its offset is measured from the start of the run.
void RunRecorder::begin_step(std::string name) {
  const auto now = state_->time().now();
  StepResult step;
  step.name = std::move(name);
  step.offset_ms = base::whole_millis(now - run_start_);
  steps_.push_back(std::move(step));
  step_start_ = now;
  step_open_ = true;
  screenshot_count = 0;
}

// After a step has closed, later work reopens the last step instead of starting a new one. Only a
// run with no steps yet gets a step named "start".
void RunRecorder::ensure_step() {
  if (step_open_) return;
  if (!steps_.empty()) {
    step_open_ = true;
    return;
  }
  begin_step("start");
}

void RunRecorder::append_output(std::string_view raw) {
  if (output_truncated_) return;
  // Secrets are hidden before the cap cuts the text, so a cut never leaves a prefix of
  // a secret behind where the later redaction can no longer recognise it.
  const std::string text = redact_text(journey_.secrets, raw);
  const std::uint64_t cap = options_.max_output;
  if (output_.size() + text.size() < cap) {
    output_ += text;
    output_ += '\n';
    return;
  }
  // Example: with a cap of 100, 90 bytes already used and a 10-byte marker, room is 0. Only the
  // marker is added, and all later output is ignored.
  const std::uint64_t used = output_.size() + kTruncationMarker.size();
  std::size_t room = cap > used ? static_cast<std::size_t>(cap - used) : 0;
  if (text.size() < room) room = text.size();
  while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
  output_.append(text, 0, room);
  output_ += kTruncationMarker;
  output_truncated_ = true;
}

bool RunRecorder::add_evidence(std::size_t step, std::string part, EvidenceKind kind, std::string media_type,
                               std::string data) {
  const std::uint64_t total = evidence_total_ + data.size();
  // Under full evidence the cap is ignored but the total still grows. A refused item leaves the
  // total unchanged and returns false, so the caller can try a smaller form.
  if (!options_.full_evidence && total > options_.max_evidence) return false;
  evidence_total_ = total;
  steps_.at(step).evidence.push_back(evidence_.size());
  part_names_.insert(part);
  evidence_.push_back(EvidenceItem{std::move(part), step, kind, std::move(media_type), std::move(data)});
  return true;
}

std::string RunRecorder::fail_op(StepError error, std::string_view op, std::optional<std::uint32_t> line) {
  // An aborted operation does not finish the run here. It records a timeout only when the deadline
  // has passed.
  if (error.kind == StepError::Kind::Aborted) {
    if (state_->time().now() >= state_->deadline()) state_->time_out(line);
    return std::string(kRunEnded);
  }
  std::string text = fmt::format("{}: {}", op, error.text);
  state_->finish(RunEnd{text, line, false, error.kind == StepError::Kind::Fail ? RunOutcome::failed : RunOutcome::error});
  return text;
}

// A line is added only to an end that has none, so a line set by whoever ended the run is kept.
void RunRecorder::attach_line(std::optional<std::uint32_t> line) {
  auto end = state_->end_reason();
  if (!end || !line || end->line) return;
  end->line = line;
  state_->replace_end(std::move(*end));
}

std::vector<std::string> RunRecorder::step_names() const {
  std::vector<std::string> names;
  names.reserve(steps_.size());
  for (const auto& s : steps_) names.push_back(s.name);
  return names;
}

// Lowercases ASCII letters, keeps digits, turns each run of anything else into one dash, trims the
// dashes and cuts the result to 48 bytes. Example: "Log in / Übersicht" becomes "log-in-bersicht".
std::string slugify(std::string_view text) {
  std::string slug;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Skip the continuation bytes of a multi-byte character: it is one "other" character.
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (b >= 'A' && b <= 'Z') slug.push_back(static_cast<char>(b - 'A' + 'a'));
    else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) slug.push_back(static_cast<char>(b));
    else if (slug.empty() || slug.back() != '-') slug.push_back('-');
    // min stops a multi-byte sequence cut short at the end of the text from stepping past it.
    i += std::min(len, text.size() - i);
  }
  auto trim = [](std::string& s) {
    while (!s.empty() && s.back() == '-') s.pop_back();
  };
  trim(slug);
  std::size_t lead = 0;
  while (lead < slug.size() && slug[lead] == '-') ++lead;
  slug.erase(0, lead);
  if (slug.size() > 48) slug.resize(48);
  // Trimmed again because the cut may leave a dash as the last byte.
  trim(slug);
  return slug.empty() ? "step" : slug;
}

std::string evidence_part_name(RunRecorder& recorder, std::size_t step, std::optional<std::string_view> label,
                               std::string_view extension) {
  if (!recorder.options_.full_evidence) return fmt::format("{}-{}", recorder.run_id_.to_string(), recorder.evidence_.size());
  std::string stem = fmt::format("{:02}-{}", step + 1, slugify(recorder.steps_.at(step).name));
  if (label) stem += "-" + slugify(*label);
  // Names are file names in a local run's folder and part names in the upload: a repeat
  // (an unlabelled screenshot beside the step's own, a label used twice) would overwrite
  // one item with another, so repeats get a counter.
  std::string name = fmt::format("{}.{}", stem, extension);
  // Example: a second "03-pay.png" becomes "03-pay-2.png".
  for (int n = 2; recorder.part_names_.count(name); ++n) name = fmt::format("{}-{}.{}", stem, n, extension);
  return name;
}

std::string snapshot_document_text(const base::Json& document) {
  return base::write_json_text(document, base::JsonStyle::pretty);
}

boost::asio::awaitable<StepOutcome<base::Json>> capture_snapshot(SurfaceOperations& surface) {
  auto tree = co_await surface.snapshot();
  if (!tree) co_return std::move(tree).error();
  base::Json document = co_await surface.location();
  // A location that is not an object is replaced by an empty one, so the tree can still be
  // attached.
  if (!document.is_object()) document = base::Json::object();
  document["tree"] = std::move(tree.value());
  co_return document;
}

boost::asio::awaitable<void> store_screenshot(RunRecorder& recorder, std::size_t step,
                                              std::optional<std::string_view> label, ScreenCapture capture) {
  auto& time = recorder.run().time();
  auto capturing_png = base::with_timeout(capture(ImageFormat::png()), kCaptureLimit, time);
  auto png = co_await std::move(capturing_png);
  if (!png || !*png) co_return;
  auto name = evidence_part_name(recorder, step, label, "png");
  // A PNG over the evidence cap is retried once as a JPEG of the fallback quality, and the JPEG is
  // stored only if it fits.
  if (recorder.add_evidence(step, std::move(name), EvidenceKind::screenshot, "image/png", std::move(png->value())))
    co_return;
  auto capturing = base::with_timeout(capture(ImageFormat::jpeg_of(kFallbackJpegQuality)), kCaptureLimit, time);
  auto jpeg = co_await std::move(capturing);
  if (jpeg && *jpeg) {
    auto jpeg_name = evidence_part_name(recorder, step, label, "jpg");
    recorder.add_evidence(step, std::move(jpeg_name), EvidenceKind::screenshot, "image/jpeg", std::move(jpeg->value()));
  }
}

StepOutcome<void> RunRecorder::add_wait(std::chrono::nanoseconds pause) {
  if (pause.count() < 0) pause = std::chrono::nanoseconds(0);
  const auto limit = options_.max_wait;
  // Compared without adding, so that a huge pause cannot wrap around.
  if (pause > limit || wait_total > limit - pause) {
    const auto secs = std::chrono::duration<double>(limit).count();
    return StepError::error(fmt::format("bounds: explicit waits exceed {}s", base::format_double_plain(secs)));
  }
  wait_total += pause;
  return base::ok();
}

RunLife& RunRecorder::run() { return *state_; }

const std::map<std::string, std::string>& RunRecorder::secrets() const { return journey_.secrets; }

boost::asio::awaitable<void> RunRecorder::store_screenshot(std::string label) {
  const auto step = current_step();
  SurfaceOperations& surface = surface_;
  ScreenCapture capture = [&surface](ImageFormat format) { return surface.screenshot(format); };
  co_await journey::store_screenshot(*this, step, label, std::move(capture));
}

boost::asio::awaitable<StepOutcome<base::Json>> RunRecorder::step(std::string name, Line line) {
  if (name.empty())
    co_return StepError::error(fail_op(StepError::error("a step needs a name"), "step", line));
  // Naming a new step first closes the open one as passed. If that closed step is the one the
  // options stop after, the run ends as passed and the new step never begins.
  if (step_open()) {
    const std::string closed = steps_.back().name;
    co_await capture_step_evidence(*this, Outcome::passed, std::nullopt, std::nullopt);
    if (options_.stop_after_step && *options_.stop_after_step == closed) {
      state_->finish(RunEnd{fmt::format("stopped after step {}", base::quoted(*options_.stop_after_step)),
                            std::nullopt, true, RunOutcome::passed});
      co_return StepError::error(std::string(kRunEnded));
    }
  }
  begin_step(std::move(name));
  co_return base::Json(nullptr);
}

StepOutcome<base::Json> RunRecorder::fail_assertion(std::string message, Line line) {
  // Gives the failure a step to belong to, even before any step call.
  ensure_step();
  state_->finish(RunEnd{message, line, false, RunOutcome::failed});
  return StepError::error(std::move(message));
}

StepOutcome<base::Json> RunRecorder::check_secret(const std::string& name, Line line) {
  // A withheld name gets its own message, which is checked before the journey's list of secrets.
  if (journey_.withheld_secrets.count(name))
    return StepError::error(fail_op(
        StepError::error(fmt::format("{} has no value here: trial runs and exploration get no secrets; run the "
                                     "journey locally with --secrets, or deployed",
                                     base::quoted(name))),
        "secret", line));
  if (journey_.secrets.count(name)) return base::Json(nullptr);
  return StepError::error(fail_op(
      StepError::error(fmt::format("{} is not one of the journey's secrets", base::quoted(name))), "secret", line));
}

boost::asio::awaitable<void> capture_step_evidence(RunRecorder& recorder, Outcome outcome,
                                                   std::optional<std::string> error, std::optional<std::uint32_t> line) {
  // Closes the last step, so at least one step must exist.
  const std::size_t index = recorder.steps_.size() - 1;
  {
    StepResult& step = recorder.steps_.back();
    step.duration_ms = base::whole_millis(recorder.state_->time().now() - recorder.step_start_);
    step.result = outcome;
    step.error = std::move(error);
    step.line = line;
  }
  recorder.step_open_ = false;
  // Evidence is gathered for every step under full evidence. Otherwise it is gathered only for
  // steps that did not pass, and only when the journey asks for evidence.
  if (!(recorder.options_.full_evidence || (outcome != Outcome::passed && recorder.journey_.evidence))) co_return;

  // A screenshot that fails or hangs is skipped; the step keeps the outcome it closed with.
  SurfaceOperations& surface = recorder.surface_;
  ScreenCapture capture = [&surface](ImageFormat format) { return surface.screenshot(format); };
  co_await store_screenshot(recorder, index, std::nullopt, std::move(capture));
  // The snapshot has its own time limit, so a hung snapshot cannot stall the run.
  auto capturing = base::with_timeout(capture_snapshot(recorder.surface_), kCaptureLimit, recorder.state_->time());
  auto doc = co_await std::move(capturing);
  if (doc && *doc) {
    auto name = evidence_part_name(recorder, index, std::nullopt, "snapshot.json");
    recorder.add_evidence(index, std::move(name), EvidenceKind::snapshot, "application/json",
                          snapshot_document_text(doc->value()));
  }
}

}  // namespace mvd::journey

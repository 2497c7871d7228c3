#pragma once
// The run being built while a script runs: its steps with timings and results, the
// printed output within its cap, and the evidence within its budget. It is the verbs'
// recorder, and carries out the runner's own operations for them.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "base/uuid.h"
#include "journey/model/run_options.h"
#include "journey/model/run_result.h"
#include "journey/model/step_error.h"
#include "journey/verbs/operations.h"
#include "journey/verbs/verb_recorder.h"

namespace mvd::journey {

class RunState;
struct RunnableJourney;

inline constexpr std::chrono::seconds kCaptureLimit{10};
inline constexpr int kFallbackJpegQuality = 60;
inline constexpr std::string_view kTruncationMarker = "\n[output truncated]\n";

class RunRecorder final : public VerbRecorder {
 public:
  RunRecorder(SurfaceOperations& surface, std::shared_ptr<RunState> state, const RunnableJourney& journey,
              const RunOptions& options, base::Uuid run_id, base::MonoTime run_start);

  void begin_step(std::string name);
  void ensure_step();
  void append_output(std::string_view text);
  bool add_evidence(std::size_t step, std::string part, EvidenceKind kind, std::string media_type, std::string data);
  // Ends the run for a failed operation; answers the text the script receives.
  std::string fail_op(StepError error, std::string_view op, std::optional<std::uint32_t> line);
  void attach_line(std::optional<std::uint32_t> line);

  std::vector<std::string> step_names() const;
  bool step_open() const { return step_open_; }
  std::size_t current_step() const { return steps_.size() - 1; }

  // What the verbs use.
  RunLife& run() override;
  const std::map<std::string, std::string>& secrets() const override;
  bool full_evidence() const override { return options_.full_evidence; }
  std::uint32_t count_screenshot() override { return ++screenshot_count; }
  boost::asio::awaitable<void> store_screenshot(std::string label) override;
  StepOutcome<void> add_wait(std::chrono::nanoseconds pause) override;
  void print(std::string_view text) override { append_output(text); }
  // Closes the open step (ending the run when it is the one to stop after) and opens one.
  boost::asio::awaitable<StepOutcome<base::Json>> step(std::string name, Line line) override;
  StepOutcome<base::Json> fail_assertion(std::string message, Line line) override;
  StepOutcome<base::Json> check_secret(const std::string& name, Line line) override;

  SurfaceOperations& surface() { return surface_; }
  RunState& state() { return *state_; }
  const std::shared_ptr<RunState>& state_ptr() const { return state_; }
  const RunnableJourney& journey() const { return journey_; }
  const RunOptions& options() const { return options_; }
  const base::Uuid& run_id() const { return run_id_; }

  std::chrono::nanoseconds wait_total{0};
  std::uint32_t action_count = 0;
  // Calls of the screenshot verb in the current step; every new step starts it at 0.
  std::uint32_t screenshot_count = 0;

  // For the result: the recorder's steps, output and evidence, moved out.
  std::vector<StepResult> take_steps() { return std::move(steps_); }
  std::string take_output() { return std::move(output_); }
  std::vector<EvidenceItem> take_evidence() { return std::move(evidence_); }
  const std::vector<StepResult>& steps() const { return steps_; }
  const std::vector<EvidenceItem>& evidence() const { return evidence_; }
  const std::string& output() const { return output_; }
  std::uint64_t evidence_total() const { return evidence_total_; }

 private:
  friend boost::asio::awaitable<void> capture_step_evidence(RunRecorder&, Outcome, std::optional<std::string>,
                                                            std::optional<std::uint32_t>);
  friend std::string evidence_part_name(RunRecorder&, std::size_t, std::optional<std::string_view>, std::string_view);

  SurfaceOperations& surface_;
  std::shared_ptr<RunState> state_;
  const RunnableJourney& journey_;
  const RunOptions& options_;
  base::Uuid run_id_;
  base::MonoTime run_start_;
  base::MonoTime step_start_;
  std::vector<StepResult> steps_;
  std::string output_;
  std::vector<EvidenceItem> evidence_;
  std::uint64_t evidence_total_ = 0;
  bool step_open_ = false;
  bool output_truncated_ = false;
  std::set<std::string> part_names_;  // names stored so far, so that none repeats
};

// Closes the last step with these values and captures its evidence when the rule asks.
boost::asio::awaitable<void> capture_step_evidence(RunRecorder& recorder, Outcome outcome,
                                                   std::optional<std::string> error, std::optional<std::uint32_t> line);

// The part name of an item about to be stored.
std::string evidence_part_name(RunRecorder& recorder, std::size_t step, std::optional<std::string_view> label,
                               std::string_view extension);

// Lower-case ASCII letters, digits and single hyphens, 1 to 48 characters.
std::string slugify(std::string_view text);

// One capture of the surface in the format asked for.
using ScreenCapture = std::function<boost::asio::awaitable<StepOutcome<std::string>>(ImageFormat)>;

// A PNG stored in the step under the label, or a JPEG of quality 60 when the evidence
// budget refuses the PNG. Evidence never fails a run: a capture that fails or takes longer
// than kCaptureLimit is skipped, and a refused JPEG is dropped without a trace.
boost::asio::awaitable<void> store_screenshot(RunRecorder& recorder, std::size_t step,
                                              std::optional<std::string_view> label, ScreenCapture capture);

// The Snapshot document: the surface's location plus "tree".
boost::asio::awaitable<StepOutcome<base::Json>> capture_snapshot(SurfaceOperations& surface);

// A snapshot document as stored: two-space indentation, no final line feed.
std::string snapshot_document_text(const base::Json& document);

}  // namespace mvd::journey

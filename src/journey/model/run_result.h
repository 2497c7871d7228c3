#pragma once
// What one journey run produces: the result with its steps and evidence items, their
// JSON forms, and the operations on a finished result.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "base/record.h"
#include "base/time.h"
#include "base/time_codec.h"
#include "base/uuid.h"
#include "base/uuid_codec.h"

namespace mvd::journey {

struct RunnableJourney;

enum class RunOutcome { passed, failed, error };
enum class Outcome { passed, failed, error, not_run };
enum class EvidenceKind { screenshot, snapshot };

constexpr std::array<std::string_view, 3> enum_names(RunOutcome) { return {"passed", "failed", "error"}; }
constexpr std::array<std::string_view, 4> enum_names(Outcome) { return {"passed", "failed", "error", "not_run"}; }
constexpr std::array<std::string_view, 2> enum_names(EvidenceKind) { return {"screenshot", "snapshot"}; }
inline std::string_view to_string(RunOutcome outcome) { return base::enum_name(outcome); }
inline std::string_view to_string(Outcome outcome) { return base::enum_name(outcome); }
inline std::string_view to_string(EvidenceKind kind) { return base::enum_name(kind); }
Outcome to_outcome(RunOutcome outcome);

struct StepResult {
  std::string name;
  std::uint64_t offset_ms = 0;
  std::uint64_t duration_ms = 0;
  Outcome result = Outcome::passed;
  std::optional<std::string> error;
  std::optional<std::uint32_t> line;
  std::vector<std::uint64_t> evidence;

  static constexpr auto record() {
    using base::field;
    return base::record("StepResult", field("name", &StepResult::name), field("offset_ms", &StepResult::offset_ms),
                        field("duration_ms", &StepResult::duration_ms), field("result", &StepResult::result),
                        field("error", &StepResult::error).null_if_absent(),
                        field("line", &StepResult::line).null_if_absent(), field("evidence", &StepResult::evidence));
  }
};

struct EvidenceItem {
  std::string part;
  std::uint64_t step = 0;
  EvidenceKind kind = EvidenceKind::screenshot;
  std::string media_type;
  std::string data;  // bytes; never in the record form

  static constexpr auto record() {
    using base::field;
    return base::record("EvidenceItem", field("part", &EvidenceItem::part), field("step", &EvidenceItem::step),
                        field("kind", &EvidenceItem::kind), field("media_type", &EvidenceItem::media_type));
  }
};

// Secret values by secret name, ordered by name.
using SecretValues = std::map<std::string, std::string>;

struct RunResult {
  base::Uuid run_id;
  std::string journey;
  std::int64_t revision = 0;
  std::string script_hash;
  base::UtcTime started_at;
  std::uint64_t duration_ms = 0;
  RunOutcome result = RunOutcome::error;
  std::optional<std::string> message;
  std::vector<StepResult> steps;
  std::optional<std::string> output;
  std::uint64_t skipped_since_last = 0;
  std::vector<EvidenceItem> evidence;
  std::optional<base::Uuid> request;

  static constexpr auto record() {
    using base::field;
    using R = RunResult;
    return base::record("RunResult", field("run_id", &R::run_id), field("journey", &R::journey),
                        field("revision", &R::revision), field("script_hash", &R::script_hash),
                        field("started_at", &R::started_at), field("duration_ms", &R::duration_ms),
                        field("result", &R::result), field("message", &R::message).null_if_absent(),
                        field("steps", &R::steps), field("output", &R::output).null_if_absent(),
                        field("skipped_since_last", &R::skipped_since_last), field("evidence", &R::evidence),
                        field("request", &R::request));
  }

  // A fresh result for the journey: new run id, started now, outcome error, nothing run.
  static RunResult make(const RunnableJourney& journey, std::string message);
  // The same, for callers that report an error without a run and built the text already.
  static RunResult with_message(const RunnableJourney& journey, std::string message) {
    return make(journey, std::move(message));
  }

  std::uint64_t evidence_bytes() const;
  void strip_evidence();
  void redact(const SecretValues& secrets);
  base::Json to_json_with_evidence() const;
};

// Replaces every secret value, in each form a page can give it back in (secret_forms), by
// "<secret:NAME>", longest values first.
std::string redact_text(const SecretValues& secrets, std::string_view text);

// Redacts the string values (not the keys) inside a JSON value, in place.
void redact_json_strings(const SecretValues& secrets, base::Json& value);

// The record form, compact (the upload) or pretty (result.json), members in declared order.
inline std::string write_record(const RunResult& result, bool pretty) {
  return base::to_json_text(result, pretty ? base::JsonStyle::pretty : base::JsonStyle::compact);
}

// The JSON value form (members in key order).
inline base::Json to_json(const RunResult& result) { return base::to_json(result); }

// An evidence item with its data in base64, and a readable text for snapshots.
base::Json evidence_json(const EvidenceItem& item);

}  // namespace mvd::journey

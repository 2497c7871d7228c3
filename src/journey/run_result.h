#pragma once
// What one journey run produces: the result with its steps and evidence items, their
// JSON forms, and the operations on a finished result.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "base/uuid.h"

namespace mvd::journey {

struct RunnableJourney;

enum class RunOutcome { passed, failed, error };
enum class Outcome { passed, failed, error, not_run };
enum class EvidenceKind { screenshot, snapshot };

std::string_view to_string(RunOutcome outcome);
std::string_view to_string(Outcome outcome);
std::string_view to_string(EvidenceKind kind);
Outcome to_outcome(RunOutcome outcome);

struct StepResult {
  std::string name;
  std::uint64_t offset_ms = 0;
  std::uint64_t duration_ms = 0;
  Outcome result = Outcome::passed;
  std::optional<std::string> error;
  std::optional<std::uint32_t> line;
  std::vector<std::uint64_t> evidence;
};

struct EvidenceItem {
  std::string part;
  std::uint64_t step = 0;
  EvidenceKind kind = EvidenceKind::screenshot;
  std::string media_type;
  std::string data;  // bytes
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

// Replaces every secret value in the text by "<secret:NAME>", longest values first.
std::string redact_text(const SecretValues& secrets, std::string_view text);

// Redacts the string values (not the keys) inside a JSON value, in place.
void redact_json_strings(const SecretValues& secrets, base::Json& value);

// The record form, members in declared order.
nlohmann::ordered_json to_record(const RunResult& result);
nlohmann::ordered_json to_record(const StepResult& step);
nlohmann::ordered_json to_record(const EvidenceItem& item);
// Compact (upload) and pretty (result.json) texts of the record form.
std::string write_record(const RunResult& result, bool pretty);

// The JSON value form (members in key order).
base::Json to_json(const RunResult& result);
base::Json to_json(const StepResult& step);

// An evidence item with its data in base64, and a readable text for snapshots.
base::Json evidence_json(const EvidenceItem& item);

}  // namespace mvd::journey

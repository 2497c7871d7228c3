/*
 * Builds, edits and serializes run results. `make` stamps a fresh result, and `redact` swaps
 * secret values for markers in the message, output, step errors and snapshot evidence. For
 * snapshots it parses the JSON so only string values change. `to_record` writes members in
 * declared order through ordered_json, and `to_json` reparses that text into base::Json, so both
 * forms carry the same members. Evidence bytes leave only through `evidence_json`, which
 * base64-encodes them and adds a readable text for snapshots; `to_record` lists just each item's
 * metadata.
 */
#include "journey/run_result.h"

#include <algorithm>
#include <chrono>

#include "base/base64.h"
#include "journey/runnable.h"
#include "journey/snapshot.h"

namespace mvd::journey {
namespace {

using OJson = nlohmann::ordered_json;

// An absent text becomes JSON null rather than a missing member, so every record carries the same
// keys.
template <class J>
J optional_text(const std::optional<std::string>& text) {
  return text ? J(*text) : J(nullptr);
}

// Snapshot documents are stored pretty-printed with two spaces; redaction writes them
// back the same way.
std::string dump_document(const base::Json& doc) { return doc.dump(2, ' ', false, base::Json::error_handler_t::replace); }

}  // namespace

std::string_view to_string(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::passed: return "passed";
    case RunOutcome::failed: return "failed";
    case RunOutcome::error: return "error";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer; it reads
  // as error.
  return "error";
}

std::string_view to_string(Outcome outcome) {
  switch (outcome) {
    case Outcome::passed: return "passed";
    case Outcome::failed: return "failed";
    case Outcome::error: return "error";
    case Outcome::not_run: return "not_run";
  }
  return "error";
}

std::string_view to_string(EvidenceKind kind) {
  // Every kind other than screenshot is written as snapshot.
  return kind == EvidenceKind::screenshot ? "screenshot" : "snapshot";
}

Outcome to_outcome(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::passed: return Outcome::passed;
    case RunOutcome::failed: return Outcome::failed;
    case RunOutcome::error: return Outcome::error;
  }
  return Outcome::error;
}

RunResult RunResult::make(const RunnableJourney& journey, std::string message) {
  RunResult r;
  r.run_id = base::Uuid::v7();
  r.journey = journey.name;
  r.revision = journey.revision;
  r.script_hash = journey.script_hash;
  // Wall-clock start, cut to whole nanoseconds; outcome, steps and duration keep their defaults
  // until the run fills them.
  r.started_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  r.message = std::move(message);
  return r;
}

std::uint64_t RunResult::evidence_bytes() const {
  std::uint64_t total = 0;
  // Counts only the data of result-level items; a step's evidence list holds numbers, not bytes.
  for (const auto& item : evidence) total += item.data.size();
  return total;
}

void RunResult::strip_evidence() {
  evidence.clear();
  // Step lists are cleared too, so no step keeps numbers once the items are gone.
  for (auto& step : steps) step.evidence.clear();
}

std::string redact_text(const SecretValues& secrets, std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  // Empty values are skipped: find of an empty string matches at the search start, so the loop
  // below would never advance.
  for (const auto& [name, value] : secrets)
    if (!value.empty()) pairs.emplace_back(name, value);
  std::string out(text);
  if (pairs.empty()) return out;
  // Longest first, so a value that contains another is replaced whole. With A="abc" and
  // B="abcdef", the text "abcdef" becomes "<secret:B>"; taking A first would give "<secret:A>def".
  // The stable sort keeps name order among values of equal length.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  for (const auto& [name, value] : pairs) {
    const std::string marker = "<secret:" + std::string(name) + ">";
    std::string next;
    std::size_t from = 0;
    // Copies the text between matches and a marker for each match, resuming after the match, so
    // matches never overlap.
    for (std::size_t at; (at = out.find(value, from)) != std::string::npos; from = at + value.size()) {
      next.append(out, from, at - from);
      next += marker;
    }
    // `from` stays 0 only when nothing matched, since a match at 0 still moves it past a non-empty
    // value; the text is then kept as it is.
    if (from == 0) continue;
    next.append(out, from, std::string::npos);
    out = std::move(next);
  }
  return out;
}

void redact_json_strings(const SecretValues& secrets, base::Json& value) {
  if (value.is_string()) {
    value = redact_text(secrets, value.get_ref<const std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& child : value) redact_json_strings(secrets, child);
  }
}

void RunResult::redact(const SecretValues& secrets) {
  // Without secrets nothing is touched, and snapshot documents are not reparsed or reformatted.
  if (secrets.empty()) return;
  if (message) message = redact_text(secrets, *message);
  if (output) output = redact_text(secrets, *output);
  for (auto& step : steps)
    if (step.error) step.error = redact_text(secrets, *step.error);
  for (auto& item : evidence) {
    // Only snapshot items are redacted; screenshot data is left as is.
    if (item.kind != EvidenceKind::snapshot) continue;
    // Redacting the parsed document keeps it valid JSON: replacing bytes of its text
    // would break escapes and could miss a value that JSON escaped.
    auto doc = base::Json::parse(item.data, nullptr, false);
    // With exceptions off, parse marks text that is not JSON as discarded instead of throwing.
    if (!doc.is_discarded()) {
      redact_json_strings(secrets, doc);
      item.data = dump_document(doc);
    } else {
      // Data that is not JSON falls back to plain text replacement.
      item.data = redact_text(secrets, item.data);
    }
  }
}

OJson to_record(const StepResult& step) {
  OJson j = OJson::object();
  j["name"] = step.name;
  j["offset_ms"] = step.offset_ms;
  j["duration_ms"] = step.duration_ms;
  j["result"] = to_string(step.result);
  j["error"] = optional_text<OJson>(step.error);
  j["line"] = step.line ? OJson(*step.line) : OJson(nullptr);
  // The step's evidence numbers are written as a JSON array.
  j["evidence"] = step.evidence;
  return j;
}

OJson to_record(const EvidenceItem& item) {
  OJson j = OJson::object();
  j["part"] = item.part;
  j["step"] = item.step;
  j["kind"] = to_string(item.kind);
  j["media_type"] = item.media_type;
  return j;
}

OJson to_record(const RunResult& r) {
  OJson j = OJson::object();
  j["run_id"] = r.run_id.to_string();
  j["journey"] = r.journey;
  j["revision"] = r.revision;
  j["script_hash"] = r.script_hash;
  j["started_at"] = base::format_rfc3339(r.started_at);
  j["duration_ms"] = r.duration_ms;
  j["result"] = to_string(r.result);
  j["message"] = optional_text<OJson>(r.message);
  OJson steps = OJson::array();
  for (const auto& s : r.steps) steps.push_back(to_record(s));
  j["steps"] = std::move(steps);
  j["output"] = optional_text<OJson>(r.output);
  j["skipped_since_last"] = r.skipped_since_last;
  OJson evidence = OJson::array();
  for (const auto& e : r.evidence) evidence.push_back(to_record(e));
  j["evidence"] = std::move(evidence);
  // Unlike message and output, an absent request leaves the member out instead of writing null.
  if (r.request) j["request"] = r.request->to_string();
  return j;
}

std::string write_record(const RunResult& result, bool pretty) {
  // Indent 2 when pretty, -1 for one compact line. The replace handler puts U+FFFD in place of
  // invalid UTF-8 instead of throwing.
  return to_record(result).dump(pretty ? 2 : -1, ' ', false, OJson::error_handler_t::replace);
}

// Goes through the record text so the value form has exactly the record's members. Parsing cannot
// fail on that output, since the replace handler keeps it valid UTF-8.
base::Json to_json(const StepResult& step) { return base::Json::parse(to_record(step).dump(-1, ' ', false, OJson::error_handler_t::replace)); }

base::Json to_json(const RunResult& result) {
  return base::Json::parse(to_record(result).dump(-1, ' ', false, OJson::error_handler_t::replace));
}

base::Json evidence_json(const EvidenceItem& item) {
  base::Json j = base::Json::object();
  j["part"] = item.part;
  j["step"] = item.step;
  j["kind"] = to_string(item.kind);
  j["media_type"] = item.media_type;
  // Base64 lets arbitrary bytes sit in a JSON string.
  j["data"] = base::base64_encode(std::string_view(item.data));
  if (item.kind == EvidenceKind::snapshot) {
    // A snapshot whose data is not valid JSON gets no "text" member.
    auto doc = base::Json::parse(item.data, nullptr, false);
    if (!doc.is_discarded()) {
      std::string url;
      // The title is written as a JSON string with quotes and escapes, so a missing title shows as
      // two quote characters. A title Shop "A" shows as "Shop \"A\"".
      std::string title = "\"\"";
      // The tree stays null when absent or when the document is not an object; render_snapshot is
      // still called with it.
      base::Json tree;  // null when missing
      if (doc.is_object()) {
        if (auto it = doc.find("url"); it != doc.end() && it->is_string()) url = it->get<std::string>();
        if (auto it = doc.find("title"); it != doc.end() && it->is_string())
          title = it->dump(-1, ' ', false, base::Json::error_handler_t::replace);
        if (auto it = doc.find("tree"); it != doc.end()) tree = *it;
      }
      // For url "/cart" and title "Cart" the first line reads: page: /cart "Cart".
      j["text"] = "page: " + url + " " + title + "\n" + render_snapshot(tree);
    }
  }
  return j;
}

base::Json RunResult::to_json_with_evidence() const {
  base::Json j = to_json(*this);
  base::Json items = base::Json::array();
  for (const auto& item : evidence) items.push_back(evidence_json(item));
  // Replaces the metadata-only evidence list of `to_json` with full items including their data.
  j["evidence"] = std::move(items);
  return j;
}

}  // namespace mvd::journey

#include "base/text.h"
#include "journey/model/run_result.h"
#include "journey/model/secret_forms.h"

#include <algorithm>
#include <chrono>

#include "base/base64.h"
#include "journey/model/runnable.h"
#include "journey/model/snapshot.h"

namespace mvd::journey {
namespace {

// Snapshot documents are stored pretty-printed with two spaces; redaction writes them
// back the same way.
std::string dump_document(const base::Json& doc) { return base::write_json_text(doc, base::JsonStyle::pretty); }

}  // namespace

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
  r.started_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  r.message = std::move(message);
  return r;
}

std::uint64_t RunResult::evidence_bytes() const {
  std::uint64_t total = 0;
  for (const auto& item : evidence) total += item.data.size();
  return total;
}

void RunResult::strip_evidence() {
  evidence.clear();
  for (auto& step : steps) step.evidence.clear();
}

std::string redact_text(const SecretValues& secrets, std::string_view text) {
  // Each secret in every form a page can give it back in, under the secret's own name.
  std::vector<std::pair<std::string_view, std::string>> pairs;
  for (const auto& [name, value] : secrets) {
    if (value.empty()) continue;
    for (auto& form : secret_forms(value)) pairs.emplace_back(name, std::move(form));
  }
  if (pairs.empty()) return std::string(text);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  // Pieces of the text, each either plain text or a marker already put in. Later values
  // are searched in the plain pieces only: a marker holds a secret's name, and a value
  // found inside it would tear the marker apart.
  struct Piece {
    std::string text;
    bool marker;
  };
  // Markers already in the text (a text redacted before) count as markers too, so that
  // redacting twice gives what redacting once gave.
  std::vector<Piece> pieces;
  {
    constexpr std::string_view kOpen = "<secret:";
    std::size_t from = 0;
    for (std::size_t at = text.find(kOpen); at != std::string_view::npos; at = text.find(kOpen, at + 1)) {
      if (at < from) continue;
      std::size_t longest = 0;
      for (const auto& [name, value] : pairs) {
        const std::size_t end = at + kOpen.size() + name.size();
        if (name.size() > longest && end < text.size() && text[end] == '>' &&
            text.substr(at + kOpen.size(), name.size()) == name)
          longest = name.size();
      }
      if (longest == 0) continue;
      if (at > from) pieces.push_back({std::string(text.substr(from, at - from)), false});
      from = at + kOpen.size() + longest + 1;
      pieces.push_back({std::string(text.substr(at, from - at)), true});
    }
    if (from < text.size() || pieces.empty()) pieces.push_back({std::string(text.substr(from)), false});
  }
  for (const auto& [name, value] : pairs) {
    const std::string marker = "<secret:" + std::string(name) + ">";
    std::vector<Piece> next;
    for (auto& piece : pieces) {
      if (piece.marker) {
        next.push_back(std::move(piece));
        continue;
      }
      std::size_t from = 0;
      for (std::size_t at; (at = piece.text.find(value, from)) != std::string::npos; from = at + value.size()) {
        if (at > from) next.push_back({piece.text.substr(from, at - from), false});
        next.push_back({marker, true});
      }
      if (from < piece.text.size()) next.push_back({piece.text.substr(from), false});
    }
    pieces = std::move(next);
  }
  std::string out;
  for (const auto& piece : pieces) out += piece.text;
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
  if (secrets.empty()) return;
  if (message) message = redact_text(secrets, *message);
  if (output) output = redact_text(secrets, *output);
  for (auto& step : steps)
    if (step.error) step.error = redact_text(secrets, *step.error);
  for (auto& item : evidence) {
    if (item.kind != EvidenceKind::snapshot) continue;
    // Redacting the parsed document keeps it valid JSON: replacing bytes of its text
    // would break escapes and could miss a value that JSON escaped.
    auto doc = base::Json::parse(item.data, nullptr, false);
    if (!doc.is_discarded()) {
      const base::Json before = doc;
      redact_json_strings(secrets, doc);
      // Written anew only when a value was hidden, so a document without secrets keeps
      // its exact bytes.
      if (doc != before) item.data = dump_document(doc);
    } else {
      item.data = redact_text(secrets, item.data);
    }
  }
}

base::Json evidence_json(const EvidenceItem& item) {
  base::Json j = base::Json::object();
  j["part"] = item.part;
  j["step"] = item.step;
  j["kind"] = to_string(item.kind);
  j["media_type"] = item.media_type;
  j["data"] = base::base64_encode(std::string_view(item.data));
  if (item.kind == EvidenceKind::snapshot) {
    auto doc = base::Json::parse(item.data, nullptr, false);
    if (!doc.is_discarded()) {
      std::string url;
      std::string title = "\"\"";
      base::Json tree;  // null when missing
      if (doc.is_object()) {
        if (auto it = doc.find("url"); it != doc.end() && it->is_string()) url = it->get<std::string>();
        if (auto it = doc.find("title"); it != doc.end() && it->is_string())
          title = base::json_string(it->get_ref<const std::string&>());
        if (auto it = doc.find("tree"); it != doc.end()) tree = *it;
      }
      j["text"] = "page: " + url + " " + title + "\n" + render_snapshot(tree);
    }
  }
  return j;
}

base::Json RunResult::to_json_with_evidence() const {
  base::Json j = to_json(*this);
  base::Json items = base::Json::array();
  for (const auto& item : evidence) items.push_back(evidence_json(item));
  j["evidence"] = std::move(items);
  return j;
}

}  // namespace mvd::journey

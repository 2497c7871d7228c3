/*
 * Builds the multipart form for uploading a batch of run results and decodes the listener's JSON
 * receipt list.
 */
#include "listener/results_records.h"

namespace mvd::listener {

base::Result<ResultsResponse> decode_results_response(std::string_view body) {
  return base::from_json_text<ResultsResponse>(body);
}

std::string write_run_results_array(const std::vector<journey::RunResult>& batch) {
  std::string out;
  out.reserve(128);
  out += '[';
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Commas go only between records: two results give "[a,b]", an empty batch "[]".
    if (i) out += ',';
    out += journey::write_record(batch[i], false);
  }
  out += ']';
  return out;
}

std::vector<http::FormPart> results_form(const std::vector<journey::RunResult>& batch) {
  std::vector<http::FormPart> form;
  form.push_back({.name = "results", .content_type = "application/json", .data = write_run_results_array(batch)});
  // Evidence parts follow the single "results" part; each item's `part` serves as both field name
  // and file name.
  for (const auto& result : batch)
    for (const auto& item : result.evidence)
      form.push_back({.name = item.part, .filename = item.part, .content_type = item.media_type, .data = item.data});
  return form;
}

}  // namespace mvd::listener

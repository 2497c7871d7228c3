#pragma once
// The results upload: the multipart form that carries a batch of run results with their
// evidence, and the listener's receipts.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/uuid.h"
#include "base/uuid_codec.h"
#include "journey/model/run_result.h"
#include "listener/http.h"

namespace mvd::listener {

enum class ReceiptStatus { stored, duplicate, rejected };
constexpr std::array<std::string_view, 3> enum_names(ReceiptStatus) { return {"stored", "duplicate", "rejected"}; }

enum class RejectReason { evidence_too_large, expired, not_assigned, unknown_request };
constexpr std::array<std::string_view, 4> enum_names(RejectReason) {
  return {"evidence_too_large", "expired", "not_assigned", "unknown_request"};
}

struct Receipt {
  base::Uuid run_id{};
  ReceiptStatus status = ReceiptStatus::stored;
  std::optional<RejectReason> reason{};

  static constexpr auto record() {
    using base::field;
    return base::record("Receipt", field("run_id", &Receipt::run_id), field("status", &Receipt::status),
                        field("reason", &Receipt::reason));
  }
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

struct ResultsResponse {
  std::vector<Receipt> items{};

  static constexpr auto record() { return base::record("ResultsResponse", base::field("items", &ResultsResponse::items)); }
  friend bool operator==(const ResultsResponse&, const ResultsResponse&) = default;
};

base::Result<ResultsResponse> decode_results_response(std::string_view body);

// The batch as one compact JSON array of result records, without evidence bytes.
std::string write_run_results_array(const std::vector<journey::RunResult>& batch);

// The form of one upload: the part "results" with the array, then one part per evidence
// item, result by result and within a result in evidence order, each named (and given
// the file name) after the item's `part`.
std::vector<http::FormPart> results_form(const std::vector<journey::RunResult>& batch);

}  // namespace mvd::listener

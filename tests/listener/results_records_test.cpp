/*
 * Tests for how run results are uploaded and how the server's receipts are read back.
 * result_with_evidence builds a one-step run with a chosen number of evidence items. Uploads are
 * checked as compact JSON text, and as a multipart form whose first part is that JSON and whose
 * later parts carry the evidence bytes. Receipts are decoded from several accepted shapes and
 * compared after re-encoding. One bad receipt fails the whole response.
 */
#include <gtest/gtest.h>

#include "listener/results_records.h"

namespace mvd::listener {
namespace {

base::Uuid uuid_of(std::string_view text) { return base::Uuid::parse(text).value(); }

// Even-indexed items are PNG screenshots and odd ones JSON snapshots, and each item's data is
// "bytes-" plus its index. Each part name is the run id, a hyphen and the index. Step 0 lists each
// item's index, so step and run evidence stay in matching order.
journey::RunResult result_with_evidence(std::string_view run_id, int items) {
  journey::RunResult r;
  r.run_id = uuid_of(run_id);
  r.journey = "login";
  r.revision = -4;
  r.script_hash = "h";
  r.started_at = base::UtcTime(std::chrono::seconds(1765700000));
  r.duration_ms = 1500;
  r.result = journey::RunOutcome::passed;
  journey::StepResult step;
  step.name = "open";
  step.duration_ms = 10;
  step.result = journey::Outcome::passed;
  r.steps.push_back(step);
  for (int i = 0; i < items; ++i) {
    r.evidence.push_back({.part = r.run_id.to_string() + "-" + std::to_string(i),
                          .step = 0,
                          .kind = i % 2 ? journey::EvidenceKind::snapshot : journey::EvidenceKind::screenshot,
                          .media_type = i % 2 ? "application/json" : "image/png",
                          .data = "bytes-" + std::to_string(i)});
    r.steps[0].evidence.push_back(static_cast<std::uint64_t>(i));
  }
  return r;
}

// An empty batch gives "[]". In the JSON, evidence entries keep part, step, kind and media type
// but not their bytes. Optional fields such as message, error and line appear as null, and request
// appears only on the manual run that sets it.
TEST(ResultsUpload, WritesTheBatchAsOneCompactArray) {
  EXPECT_EQ(write_run_results_array({}), "[]");
  auto scheduled = result_with_evidence("0193c0de-0000-7000-8000-000000000001", 1);
  auto manual = result_with_evidence("0193c0de-0000-7000-8000-000000000002", 0);
  manual.request = uuid_of("0193c0de-0000-7000-8000-0000000000ff");
  manual.message = "stopped";
  EXPECT_EQ(write_run_results_array({scheduled, manual}),
            R"([{"run_id":"0193c0de-0000-7000-8000-000000000001","journey":"login","revision":-4,"script_hash":"h",)"
            R"("started_at":"2025-12-14T08:13:20Z","duration_ms":1500,"result":"passed","message":null,)"
            R"("steps":[{"name":"open","offset_ms":0,"duration_ms":10,"result":"passed","error":null,"line":null,"evidence":[0]}],)"
            R"("output":null,"skipped_since_last":0,"evidence":[{"part":"0193c0de-0000-7000-8000-000000000001-0","step":0,)"
            R"("kind":"screenshot","media_type":"image/png"}]},)"
            R"({"run_id":"0193c0de-0000-7000-8000-000000000002","journey":"login","revision":-4,"script_hash":"h",)"
            R"("started_at":"2025-12-14T08:13:20Z","duration_ms":1500,"result":"passed","message":"stopped",)"
            R"("steps":[{"name":"open","offset_ms":0,"duration_ms":10,"result":"passed","error":null,"line":null,"evidence":[]}],)"
            R"("output":null,"skipped_since_last":0,"evidence":[],"request":"0193c0de-0000-7000-8000-0000000000ff"}])");
}

TEST(ResultsUpload, PutsTheResultsFirstThenEveryEvidenceItemInOrder) {
  auto a = result_with_evidence("0193c0de-0000-7000-8000-00000000000a", 2);
  auto b = result_with_evidence("0193c0de-0000-7000-8000-00000000000b", 0);
  auto c = result_with_evidence("0193c0de-0000-7000-8000-00000000000c", 1);
  // Parts follow run order, then evidence order, and run b with no evidence adds nothing. So runs
  // with 2, 0 and 1 items give 1 + 3 = 4 parts, and the results part has no filename.
  auto form = results_form({a, b, c});
  ASSERT_EQ(form.size(), 4u);
  EXPECT_EQ(form[0].name, "results");
  EXPECT_EQ(form[0].filename, std::nullopt);
  EXPECT_EQ(form[0].content_type, "application/json");
  EXPECT_EQ(form[0].data, write_run_results_array({a, b, c}));
  const std::pair<std::string, std::string> want[] = {
      {"0193c0de-0000-7000-8000-00000000000a-0", "image/png"},
      {"0193c0de-0000-7000-8000-00000000000a-1", "application/json"},
      {"0193c0de-0000-7000-8000-00000000000c-0", "image/png"},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(form[i + 1].name, want[i].first);
    EXPECT_EQ(form[i + 1].filename, want[i].first);
    EXPECT_EQ(form[i + 1].content_type, want[i].second);
  }
  // Part 2 is run a's item 1, whose data the helper set to bytes-1.
  EXPECT_EQ(form[2].data, "bytes-1");

  // After strip_evidence the run adds no file parts, leaving only the results JSON.
  b.strip_evidence();
  EXPECT_EQ(results_form({b}).size(), 1u);
}

// A receipt may be an object or an array of run_id, status and reason. The response may be a bare
// array, and a one-key object such as {"rejected":null} stands for that variant. UUIDs parse in
// hyphenated, unhyphenated, braced and urn:uuid forms, but not with hyphens misplaced. Unknown
// keys are ignored at every level. A wrong-case status, an unlisted reason, a bad length or
// trailing text fails the whole response, with its position.
TEST(ResultsResponse, DecodesReceiptsOrFailsAsAWhole) {
  auto receipts = [](std::string_view text) -> std::string {
    auto got = decode_results_response(text);
    if (!got) return "error: " + got.error().message;
    return base::to_json_text(*got);
  };
  constexpr std::string_view kId = "0193c0de-0000-7000-8000-00000000000a";
  struct Case {
    std::string name;
    std::string text, want;
  };
  const Case cases[] = {
      {"no receipts", R"({"items":[]})", R"({"items":[]})"},
      {"extra keys at every level",
       R"({"x":1,"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"stored","note":{}}]})",
       R"({"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"stored"}]})"},
      {"misplaced hyphens fail",
       R"({"items":[{"run_id":"0193C0DE000070008000-00000000000A","status":"duplicate"},{"run_id":"0193C0DE00007000800000000000000A","status":"duplicate"}]})",
       "error: invalid value: string \"0193C0DE000070008000-00000000000A\", expected a UUID at line 1 column 55"},
      {"other text forms",
       R"({"items":[{"run_id":"0193C0DE00007000800000000000000A","status":"duplicate"},{"run_id":"{0193c0de-0000-7000-8000-00000000000a}","status":"stored"},{"run_id":"urn:uuid:0193c0de-0000-7000-8000-00000000000a","status":"stored"}]})",
       R"({"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"duplicate"},{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"stored"},{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"stored"}]})"},
      {"reason null and absent are none",
       R"({"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"rejected","reason":null},["0193c0de-0000-7000-8000-00000000000a","rejected"]]})",
       R"({"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"rejected"},{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"rejected"}]})"},
      {"three-element receipt and one-key table values",
       R"([[["0193c0de-0000-7000-8000-00000000000a",{"rejected":null},{"evidence_too_large":null}]]])",
       R"({"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"rejected","reason":"evidence_too_large"}]})"},
      {"empty object", "{}", "error: missing field `items` at line 1 column 2"},
      {"status in another case fails everything",
       R"({"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"stored"},{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"Stored"}]})",
       "error: unknown variant `Stored`, expected one of `stored`, `duplicate`, `rejected` at line 1 column 144"},
      {"unlisted reason",
       R"({"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"rejected","reason":"late"}]})",
       "error: unknown variant `late`, expected one of `evidence_too_large`, `expired`, `not_assigned`, `unknown_request` at line 1 column 94"},
      {"receipt array of one", R"({"items":[["0193c0de-0000-7000-8000-00000000000a"]]})",
       "error: invalid length 1, expected struct Receipt with 3 elements at line 1 column 50"},
      {"receipt array of four",
       R"({"items":[["0193c0de-0000-7000-8000-00000000000a","stored",null,1]]})",
       "error: trailing characters at line 1 column 65"},
      {"text after the value", R"({"items":[]} x)", "error: trailing characters at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(receipts(c.text), c.want) << c.name;
  // Decoding a rejection also fills the typed reason, checked here as a Receipt value rather than
  // through its text.
  auto rejected = decode_results_response(
      R"({"items":[{"run_id":"0193c0de-0000-7000-8000-00000000000a","status":"rejected","reason":"evidence_too_large"}]})");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->items.at(0),
            (Receipt{.run_id = uuid_of(kId), .status = ReceiptStatus::rejected, .reason = RejectReason::evidence_too_large}));
}

}  // namespace
}  // namespace mvd::listener

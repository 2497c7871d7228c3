/*
 * Checks how a run's result is written and read. The record form keeps declared field order,
 * leaves evidence bytes out and adds the request only when set; the JSON value form sorts its
 * keys; the embedded form adds base64 data and a text rendering of snapshots. Start times outside
 * the time type's range are refused on read. Stripping removes evidence alone, and redaction
 * replaces secret values with markers. That covers their plain, URL-encoded and
 * whitespace-collapsed forms in texts and snapshot strings, while names and images are left alone.
 */
#include "journey/model/run_result.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "journey/model/runnable.h"

namespace mvd::journey {
namespace {

using base::Json;
using namespace std::chrono;

RunnableJourney journey() {
  RunnableJourney j;
  j.name = "checkout";
  j.script_hash = "sha256:1";
  // A negative revision shows that the field is written signed.
  j.revision = -3;
  return j;
}

RunResult sample() {
  RunResult r = RunResult::make(journey(), "");
  r.started_at = base::UtcTime(sys_days(2026y / December / 14)) + 1s + 120ms;
  // The failed step points at both evidence items by index; the not-run step has no error, line or
  // evidence.
  r.steps.push_back(StepResult{"Log in", 5, 100, Outcome::failed, "click: no", 4, {0, 1}});
  r.steps.push_back(StepResult{"Pay", 0, 0, Outcome::not_run, std::nullopt, std::nullopt, {}});
  r.evidence.push_back(EvidenceItem{"p-0", 0, EvidenceKind::screenshot, "image/png", "PNGDATA"});
  // The snapshot title holds escaped quotes, to exercise escaping in the rendered text.
  r.evidence.push_back(EvidenceItem{"p-1", 0, EvidenceKind::snapshot, "application/json",
                                    R"({"title":"T \"q\"","tree":{"role":"RootWebArea","children":[{"role":"button","name":"Go"}]},"url":"https://a.test/"})"});
  return r;
}

TEST(RunResult, FreshResultIsAnErrorWithNothingRun) {
  RunResult r = RunResult::make(journey(), "");
  // With no message, the fresh result still reads as an error with empty arrays and zero
  // durations.
  r.message.reset();
  const auto text = write_record(r, false);
  const auto j = Json::parse(text);
  EXPECT_EQ(j["result"], "error");
  EXPECT_EQ(j["steps"], Json::array());
  EXPECT_EQ(j["evidence"], Json::array());
  EXPECT_TRUE(j["output"].is_null());
  EXPECT_EQ(j["duration_ms"], 0);
  EXPECT_EQ(j["skipped_since_last"], 0);
  EXPECT_EQ(j["revision"], -3);
  // An unset request is omitted entirely rather than written as null.
  EXPECT_FALSE(j.contains("request"));
  // The compact form contains no blanks, and run_id is always written first.
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.rfind("{\"run_id\":\"", 0), 0u);
}

TEST(RunResult, RecordFormKeepsDeclaredOrderAndLeavesDataOut) {
  auto r = sample();
  r.message = "click: no";
  const auto text = write_record(r, false);
  const std::string id = r.run_id.to_string();
  // Missing error and line are written as null. Evidence entries carry part, step, kind and media
  // type, but never their data. The start time is in UTC with milliseconds.
  EXPECT_EQ(text,
            "{\"run_id\":\"" + id +
                "\",\"journey\":\"checkout\",\"revision\":-3,\"script_hash\":\"sha256:1\",\"started_at\":\"2026-12-14T00:"
                "00:01.120Z\",\"duration_ms\":0,\"result\":\"error\",\"message\":\"click: no\",\"steps\":[{\"name\":"
                "\"Log in\",\"offset_ms\":5,\"duration_ms\":100,\"result\":\"failed\",\"error\":\"click: no\",\"line\":4,"
                "\"evidence\":[0,1]},{\"name\":\"Pay\",\"offset_ms\":0,\"duration_ms\":0,\"result\":\"not_run\","
                "\"error\":null,\"line\":null,\"evidence\":[]}],\"output\":null,\"skipped_since_last\":0,\"evidence\":[{"
                "\"part\":\"p-0\",\"step\":0,\"kind\":\"screenshot\",\"media_type\":\"image/png\"},{\"part\":\"p-1\","
                "\"step\":0,\"kind\":\"snapshot\",\"media_type\":\"application/json\"}]}");
  r.request = base::Uuid::v7();
  // The second argument selects an indented form with two-space steps, in which a set request
  // comes last.
  EXPECT_NE(write_record(r, true).find("\n  \"request\": \"" + r.request->to_string() + "\"\n}"), std::string::npos);
}

TEST(RunResult, ReadsBackItsStartTimeAndRefusesOneItCannotHold) {
  const auto text = write_record(sample(), false);
  auto back = base::from_json_text<RunResult>(text);
  ASSERT_TRUE(back) << back.error().message;
  // The start time survives the round trip to the millisecond.
  EXPECT_EQ(back->started_at, sample().started_at);

  auto far = text;
  // 24 is the length of the timestamp text. The replacement lies beyond the range the time type
  // holds, so the read must fail and quote the offending text.
  far.replace(far.find("2026-12-14T00:00:01.120Z"), 24, "4201-11-30T00:00:00.000Z");
  auto refused = base::from_json_text<RunResult>(far);
  ASSERT_FALSE(refused) << base::format_rfc3339(refused->started_at);
  EXPECT_NE(refused.error().message.find("invalid time \"4201-11-30T00:00:00.000Z\": outside the times"),
            std::string::npos)
      << refused.error().message;
}

TEST(RunResult, JsonValueFormIsInKeyOrder) {
  const auto text = to_json(sample()).dump();
  // Unlike the record form, the value form orders keys alphabetically, also inside steps.
  EXPECT_EQ(text.rfind("{\"duration_ms\":0,\"evidence\":[", 0), 0u);
  EXPECT_NE(text.find("{\"duration_ms\":100,\"error\":\"click: no\",\"evidence\":[0,1],\"line\":4,\"name\":\"Log in\""),
            std::string::npos);
}

TEST(RunResult, EmbeddedEvidenceCarriesDataAndSnapshotText) {
  const auto j = sample().to_json_with_evidence();
  ASSERT_EQ(j["evidence"].size(), 2u);
  // The screenshot's bytes are base64 encoded, and only snapshots get a text field.
  EXPECT_EQ(j["evidence"][0]["data"], base::base64_encode(std::string_view("PNGDATA")));
  EXPECT_FALSE(j["evidence"][0].contains("text"));
  // A snapshot renders as a page line with its URL and quoted title, then one "- role "name"" line
  // per node below the root.
  EXPECT_EQ(j["evidence"][1]["text"], "page: https://a.test/ \"T \\\"q\\\"\"\n- button \"Go\"\n");
  EXPECT_EQ(j["evidence"][1].dump().rfind("{\"data\":", 0), 0u);

  EvidenceItem untitled{"x", 0, EvidenceKind::snapshot, "application/json", R"({"url":"u"})"};
  // A missing title renders as empty quotes, and a node without a role as "?".
  EXPECT_EQ(evidence_json(untitled)["text"], "page: u \"\"\n- ?\n");
  EvidenceItem broken{"x", 0, EvidenceKind::snapshot, "application/json", "{not json"};
  // Snapshot data that cannot be parsed gets no text instead of failing the whole conversion.
  EXPECT_FALSE(evidence_json(broken).contains("text"));
}

TEST(RunResult, StripEvidenceKeepsEverythingElse) {
  auto r = sample();
  r.output = "out";
  // evidence_bytes sums the data sizes: 7 bytes of screenshot plus the snapshot text.
  EXPECT_EQ(r.evidence_bytes(), 7 + r.evidence[1].data.size());
  // Stripping also clears each step's evidence indexes, so none of them point at removed items,
  // and it leaves results and output untouched.
  r.strip_evidence();
  EXPECT_EQ(r.evidence_bytes(), 0u);
  EXPECT_TRUE(r.evidence.empty());
  EXPECT_TRUE(r.steps[0].evidence.empty());
  EXPECT_EQ(r.steps[0].result, Outcome::failed);
  EXPECT_EQ(r.output, "out");
}

TEST(Redact, ReplacesLongestValuesFirstAndSkipsEmptyOnes) {
  struct Case { SecretValues secrets; const char* text; const char* want; };
  // Example: with "hunter" and "hunter2", the longer one is replaced first, so "hunter2" never
  // becomes a short marker followed by a stray "2".
  const Case cases[] = {
      {{}, "pw hunter2", "pw hunter2"},
      {{{"a", ""}, {"b", "pw"}}, "pw pwpw", "<secret:b> <secret:b><secret:b>"},
      {{{"short", "hunter"}, {"long", "hunter2"}}, "hunter2 hunter", "<secret:long> <secret:short>"},
      {{{"x", "aa"}}, "aaa", "<secret:x>a"},
      {{{"b", "12"}, {"a", "34"}}, "1234", "<secret:b><secret:a>"},
      // A value that occurs in an earlier marker leaves the marker whole.
      {{{"b", "et"}, {"a", "cr"}}, "secret", "se<secret:a><secret:b>"},
      {{{"long", "xyz"}, {"s", "ecr"}}, "xyz", "<secret:long>"},
      // Markers of an earlier redaction stay whole; other marker-like texts do not.
      {{{"secret", "secret"}}, "<secret:secret> secret", "<secret:secret> <secret:secret>"},
      {{{"k", "et"}}, "<secret:other> <secret:k", "<secr<secret:k>:other> <secr<secret:k>:k"},
  };
  // A second pass must change nothing: a marker is never matched again as if it were a secret.
  for (const auto& c : cases) {
    const std::string once = redact_text(c.secrets, c.text);
    EXPECT_EQ(once, c.want) << c.text;
    EXPECT_EQ(redact_text(c.secrets, once), once) << c.text;
  }
}

TEST(Redact, MasksTheEncodedAndCollapsedFormsAPageGivesBack) {
  struct Case { SecretValues secrets; const char* text; const char* want; };
  // The forms covered are form encoding with plus signs, percent escapes in either letter case,
  // and whitespace runs collapsed to one blank and trimmed.
  const Case cases[] = {
      // A GET form's query, a script's encodeURIComponent, a URL's own escaping.
      {{{"pw", "s3cret P@ss!"}}, "/login?user=a&pw=s3cret+P%40ss%21&x=1", "/login?user=a&pw=<secret:pw>&x=1"},
      {{{"pw", "s3cret P@ss!"}}, "q=s3cret%20P%40ss!", "q=<secret:pw>"},
      {{{"pw", "s3cret P@ss!"}}, "/s3cret%20P%40ss%21/", "/<secret:pw>/"},
      {{{"pw", "a/b"}}, "x=a%2fb", "x=<secret:pw>"},
      // Runs of white space come back as one blank from page text, trimmed at the ends.
      {{{"pw", "two  spaces"}}, "read: two spaces.", "read: <secret:pw>."},
      {{{"pw", " tab\there "}}, "[tab here]", "[<secret:pw>]"},
      // A value without such runs is only masked as it stands.
      {{{"pw", "one space"}}, "one  space", "one  space"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_text(c.secrets, c.text), c.want) << c.text;
}

TEST(Redact, CoversTextsAndSnapshotStringsButNotImagesOrNames) {
  // The journey name, step names and screenshot bytes are expected to stay as they are, while the
  // message, output, step errors and snapshot strings are masked.
  auto r = sample();
  r.journey = "pw";
  r.message = "saw pw";
  r.output = "pw\n";
  r.steps[0].name = "pw step";
  r.steps[0].error = "pw error";
  r.evidence[0].data = "PNG pw";
  // A short secret that also appears in JSON syntax, and one that JSON escapes.
  r.evidence[1].data = R"({"title":"a\"b","tree":{"name":"true pw","role":"x"},"url":"u"})";
  // The snapshot is masked value by value, as parsed JSON: "true" masks only inside the node name,
  // not a JSON literal, and a"b matches in its unescaped form.
  r.redact({{"k", "pw"}, {"q", "a\"b"}, {"t", "true"}});
  EXPECT_EQ(r.message, "saw <secret:k>");
  EXPECT_EQ(r.output, "<secret:k>\n");
  EXPECT_EQ(r.steps[0].error, "<secret:k> error");
  EXPECT_EQ(r.steps[0].name, "pw step");
  EXPECT_EQ(r.journey, "pw");
  EXPECT_EQ(r.evidence[0].data, "PNG pw");
  auto doc = Json::parse(r.evidence[1].data);
  EXPECT_EQ(doc["title"], "<secret:q>");
  EXPECT_EQ(doc["tree"]["name"], "<secret:t> <secret:k>");
  EXPECT_EQ(doc["url"], "u");

  auto untouched = sample();
  const auto before = untouched.evidence[1].data;
  // With no secrets, the snapshot's bytes are not rewritten.
  untouched.redact({});
  EXPECT_EQ(untouched.evidence[1].data, before);

  // A snapshot in which no secret occurs keeps its bytes, whatever its layout.
  auto compact = sample();
  // The value 1.50 would likely change if the snapshot were parsed and written out again, so
  // unchanged bytes show it was left as it was when nothing matched.
  compact.evidence[1].data = R"({"title":"T","tree":{"role":"x","value":1.50},"url":"u"})";
  const auto compact_before = compact.evidence[1].data;
  compact.redact({{"k", "absent"}});
  EXPECT_EQ(compact.evidence[1].data, compact_before);
}

}  // namespace
}  // namespace mvd::journey

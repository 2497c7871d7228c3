/*
 * Exercises the run recorder: how it slugifies step names, caps printed output, charges stored
 * evidence against a byte budget, opens and closes steps, names evidence parts, and turns failed
 * operations into the end reason on the shared RunState. Each test sets fields on the fixture's
 * options, journey or fake surface and then calls make(). capture_step_evidence is run to
 * completion with run_task; it closes the open step with the given outcome, error and line, and
 * may store a screenshot and a snapshot along the way.
 */
#include "journey/run/recorder.h"

#include <gtest/gtest.h>

#include "journey/fake_surface.h"

namespace mvd::journey {
namespace {

using namespace testing;
using namespace std::chrono_literals;

using Recorder = RecorderTest;

TEST(Slugify, KeepsLettersDigitsAndSingleHyphens) {
  struct Case { std::string in; std::string want; };
  // Letters are lowercased. Each run of other characters, non-ASCII letters included, becomes one
  // hyphen, and no hyphen is left at either end: "Ün" loses "Ü", and "ï" splits "n" from "code". A
  // name with nothing left becomes "step". Slugs are cut to 48 characters and a trailing hyphen is
  // dropped, so 47 b's plus " x" keeps only the b's.
  const Case cases[] = {
      {"Log in", "log-in"},
      {"  Check-out: pay!! ", "check-out-pay"},
      {"\u00dcn\u00efcode", "n-code"},
      {"___", "step"},
      {"", "step"},
      {std::string(60, 'A'), std::string(48, 'a')},
      {std::string(47, 'b') + " x", std::string(47, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.in), c.want) << c.in;
}

TEST_F(Recorder, OutputIsCappedWithAMarker) {
  options.max_output = 65536;
  auto rec = make();
  rec.append_output(std::string(65535, 'a'));  // with its line feed exactly the cap
  EXPECT_EQ(rec.output().size(), 65536u);
  // Once the output is full, any further append, even an empty one, adds the 20-byte marker
  // "\n[output truncated]\n", giving 65536 + 20 = 65556. Appends after that add nothing.
  rec.append_output("");
  EXPECT_EQ(rec.output().size(), 65556u);
  EXPECT_EQ(rec.output().substr(65536), "\n[output truncated]\n");
  rec.append_output("more");
  EXPECT_EQ(rec.output().size(), 65556u);

  auto first = make();
  // A single append past the cap keeps 65536 − 20 = 65516 bytes, so the content plus the marker
  // fills the cap exactly.
  first.append_output(std::string(70000, 'b'));
  EXPECT_EQ(first.output().size(), 65536u);
  EXPECT_EQ(first.output().substr(0, 65516), std::string(65516, 'b'));

  options.max_output = 25;
  auto wide = make();
  // The cut backs off to the start of the split character, so only "abcd" is kept and no half é
  // appears.
  wide.append_output("abcd" + std::string(11 * 2, 'x').replace(0, 22, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));
  // 26 bytes: room for 5 of them, and byte 5 lies inside the first é
  EXPECT_EQ(wide.output(), "abcd\n[output truncated]\n");
}

TEST_F(Recorder, EvidenceBudgetIsInclusive) {
  auto rec = make();
  rec.begin_step("A");
  // The default budget is 2 MiB = 2,097,152 bytes. 2,000,000 + 97,153 is one byte over and
  // refused; 2,000,000 + 97,152 fits exactly. The refused item takes no index.
  EXPECT_TRUE(rec.add_evidence(0, "a", EvidenceKind::screenshot, "image/png", std::string(2'000'000, 'x')));
  EXPECT_FALSE(rec.add_evidence(0, "b", EvidenceKind::screenshot, "image/png", std::string(97'153, 'x')));
  EXPECT_TRUE(rec.add_evidence(0, "c", EvidenceKind::screenshot, "image/png", std::string(97'152, 'x')));
  EXPECT_EQ(rec.evidence_total(), 2'097'152u);
  EXPECT_EQ(rec.steps()[0].evidence, (std::vector<std::uint64_t>{0, 1}));

  options.full_evidence = true;
  auto full = make();
  full.begin_step("A");
  // With full_evidence, the budget does not stop a 3,000,000-byte item.
  EXPECT_TRUE(full.add_evidence(0, "big", EvidenceKind::screenshot, "image/png", std::string(3'000'000, 'x')));
}

TEST_F(Recorder, StepCaptureFallsBackToJpegAndTheSnapshotTakesTheRest) {
  journey.evidence = true;
  surface.png = std::string(150'000, 'p');
  surface.jpeg = std::string(90'000, 'j');
  surface.tree = Json{{"role", "x"}, {"name", std::string(10'000, 'n')}};
  auto rec = make();
  rec.begin_step("A");
  // This leaves 97,152 bytes. The 150,000-byte PNG does not fit, so the 90,000-byte JPEG is
  // stored, and the snapshot, over 10,000 bytes, no longer fits in the 7,152 bytes left.
  ASSERT_TRUE(rec.add_evidence(0, "pre", EvidenceKind::screenshot, "image/png", std::string(2'000'000, 'x')));
  run_task(rt, capture_step_evidence(rec, Outcome::failed, "boom", 3));
  ASSERT_EQ(rec.evidence().size(), 2u);
  EXPECT_EQ(rec.evidence()[1].media_type, "image/jpeg");
  // Without full evidence, a part is named by the run id and the item's index.
  EXPECT_EQ(rec.evidence()[1].part, rec.run_id().to_string() + "-1");
  EXPECT_EQ(rec.evidence_total(), 2'090'000u);
  EXPECT_EQ(rec.steps()[0].result, Outcome::failed);
  EXPECT_EQ(rec.steps()[0].error, "boom");
  EXPECT_EQ(rec.steps()[0].line, 3u);
  EXPECT_FALSE(rec.step_open());
}

TEST_F(Recorder, CapturesThatFailOrHangAreSkipped) {
  journey.evidence = true;
  surface.png = StepError::error("no screenshot");
  surface.tree = StepError::aborted();
  auto rec = make();
  rec.begin_step("A");
  run_task(rt, capture_step_evidence(rec, Outcome::error, "x", std::nullopt));
  EXPECT_TRUE(rec.evidence().empty());
  // Exactly one screenshot request was made. The aborted tree is skipped too, and the step still
  // closes.
  EXPECT_EQ(surface.screenshot_formats, std::vector<bool>{false});  // no JPEG after a failed PNG
  EXPECT_EQ(rec.steps()[0].result, Outcome::error);
}

TEST_F(Recorder, PassingStepsCaptureOnlyWithFullEvidence) {
  journey.evidence = true;
  auto rec = make();
  rec.begin_step("A");
  // With journey.evidence set, a passing step stores nothing unless full evidence is on. With it
  // cleared, even a failing step stores nothing.
  run_task(rt, capture_step_evidence(rec, Outcome::passed, std::nullopt, std::nullopt));
  EXPECT_TRUE(rec.evidence().empty());
  journey.evidence = false;
  rec.begin_step("B");
  run_task(rt, capture_step_evidence(rec, Outcome::failed, "x", std::nullopt));
  EXPECT_TRUE(rec.evidence().empty());
}

TEST_F(Recorder, FullEvidencePartNamesNeverRepeat) {
  options.full_evidence = true;
  auto rec = make();
  for (int i = 0; i < 2; ++i) rec.begin_step("x");
  rec.begin_step("Log in");
  auto store = [&](std::optional<std::string_view> label, std::string_view ext) {
    auto name = evidence_part_name(rec, 2, label, ext);
    EXPECT_TRUE(rec.add_evidence(2, name, EvidenceKind::screenshot, "image/png", "d"));
    return name;
  };
  // Parts are named step number, slug, optional label slug, then extension. The step number is
  // one-based and padded to two digits, and a name already taken gets "-2".
  EXPECT_EQ(store(std::nullopt, "png"), "03-log-in.png");
  EXPECT_EQ(store("after submit", "png"), "03-log-in-after-submit.png");
  EXPECT_EQ(store(std::nullopt, "png"), "03-log-in-2.png");
  EXPECT_EQ(store("after submit", "png"), "03-log-in-after-submit-2.png");
  EXPECT_EQ(store("", "png"), "03-log-in-step.png");
  EXPECT_EQ(store(std::nullopt, "snapshot.json"), "03-log-in.snapshot.json");
  for (int i = 3; i < 100; ++i) rec.begin_step("s");
  // Step numbers past 99 grow to three digits, and index 9 is step 10.
  EXPECT_EQ(evidence_part_name(rec, 99, std::nullopt, "png"), "100-s.png");
  EXPECT_EQ(evidence_part_name(rec, 9, std::nullopt, "png"), "10-s.png");
}

TEST_F(Recorder, StepsReopenAndStartImplicitly) {
  auto rec = make();
  rec.ensure_step();
  EXPECT_EQ(rec.step_names(), std::vector<std::string>{"start"});
  run_task(rt, capture_step_evidence(rec, Outcome::failed, "first", 1));
  // After the step was closed, ensure_step reopens that same step instead of adding one. A later
  // pass overwrites its result and clears its error.
  rec.ensure_step();
  EXPECT_TRUE(rec.step_open());
  EXPECT_EQ(rec.steps().size(), 1u);
  run_task(rt, capture_step_evidence(rec, Outcome::passed, std::nullopt, std::nullopt));
  EXPECT_EQ(rec.steps()[0].result, Outcome::passed);
  EXPECT_FALSE(rec.steps()[0].error);
}

TEST_F(Recorder, ScreenshotCountRestartsWithEachNewStepOnly) {
  auto rec = make();
  rec.ensure_step();
  rec.screenshot_count = 2;
  run_task(rt, capture_step_evidence(rec, Outcome::passed, std::nullopt, std::nullopt));
  rec.ensure_step();  // the same step reopened keeps its count
  EXPECT_EQ(rec.screenshot_count, 2u);
  run_task(rt, capture_step_evidence(rec, Outcome::passed, std::nullopt, std::nullopt));
  // Only begin_step resets the count to 0.
  rec.begin_step("Pay");
  EXPECT_EQ(rec.screenshot_count, 0u);
}

TEST_F(Recorder, FailedOperationsEndTheRunOnce) {
  auto rec = make();
  // fail_op returns "op: message" and ends the run with that message and line; a fail-kind error
  // gives the failed outcome.
  EXPECT_EQ(rec.fail_op(StepError::fail("no element matches"), "click", 12), "click: no element matches");
  EXPECT_EQ(state->end_reason(), (RunEnd{"click: no element matches", 12, false, RunOutcome::failed}));
  // After the run has ended, a later failure still returns its own text but leaves the first end
  // reason in place.
  EXPECT_EQ(rec.fail_op(StepError::error("other"), "fill", 13), "fill: other");
  EXPECT_EQ(state->end_reason()->message, "click: no element matches");
  EXPECT_EQ(StepError::aborted().message(), "aborted");
}

TEST_F(Recorder, AbortedOperationsTimeOutOnlyPastTheDeadline) {
  state = RunState::make(0s);
  auto rec = make();
  // An aborted operation past the deadline records the timeout end reason with the operation's
  // line.
  EXPECT_EQ(rec.fail_op(StepError::aborted(), "click", 4), "the run has ended");
  EXPECT_EQ(state->end_reason(), (RunEnd{"timeout: the run did not finish within 0s", 4, false, RunOutcome::failed}));
  auto running = RunState::make(30s);
  RunRecorder other(surface, running, journey, options, base::Uuid::v7(), running->time().now());
  // Before the deadline, an aborted operation returns the same text but ends nothing.
  EXPECT_EQ(other.fail_op(StepError::aborted(), "click", 4), "the run has ended");
  EXPECT_FALSE(running->end_reason());
}

TEST_F(Recorder, AttachLineFillsOnlyAMissingLine) {
  auto rec = make();
  // With no end reason yet, attach_line does nothing. Once there is one, a nullopt line leaves it
  // empty and the first real line sticks.
  rec.attach_line(5);
  EXPECT_FALSE(state->end_reason());
  state->finish(RunEnd{"the page crashed", std::nullopt, false, RunOutcome::error});
  rec.attach_line(std::nullopt);
  EXPECT_FALSE(state->end_reason()->line);
  rec.attach_line(12);
  rec.attach_line(13);
  EXPECT_EQ(state->end_reason()->line, 12u);
}

TEST_F(Recorder, SnapshotDocumentIsTheLocationWithTheTree) {
  auto doc = run_task(rt, capture_snapshot(surface));
  ASSERT_TRUE(doc);
  // The document is pretty-printed with two-space indents and starts with the title, followed by
  // the tree.
  EXPECT_EQ(snapshot_document_text(*doc).substr(0, 30), "{\n  \"title\": \"Example\",\n  \"tre");
  surface.tree = StepError::fail("no tree");
  auto failed = run_task(rt, capture_snapshot(surface));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), StepError::fail("no tree"));
}

}  // namespace
}  // namespace mvd::journey

namespace mvd::journey {
namespace {

using namespace testing;
using namespace std::chrono_literals;

using RecorderVerbs = RecorderTest;

TEST_F(RecorderVerbs, ExplicitWaitsAddUpToTheLimit) {
  auto rec = make();
  // Waits add up to a 10 s total, and the limit is inclusive: 4 s + 6 s is accepted, while one
  // more millisecond is refused and not added.
  EXPECT_TRUE(rec.add_wait(4s));
  EXPECT_TRUE(rec.add_wait(6s));
  auto over = rec.add_wait(1ms);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), StepError::error("bounds: explicit waits exceed 10s"));
  // A negative wait is accepted and adds nothing. The largest duration is refused without
  // overflowing, so the total stays at 10 s.
  EXPECT_TRUE(rec.add_wait(-5s));
  EXPECT_FALSE(rec.add_wait(std::chrono::nanoseconds::max()));
  EXPECT_EQ(rec.wait_total, 10s);
}

TEST_F(RecorderVerbs, ScreenshotsUseTheLabelFallBackToJpegAndNeverFail) {
  auto shoot = [this](RunRecorder& rec, std::optional<std::string_view> label) {
    ScreenCapture capture = [this](ImageFormat format) { return surface.screenshot(format); };
    run_task(rt, store_screenshot(rec, rec.current_step(), label, std::move(capture)));
  };
  options.full_evidence = true;
  auto rec = make();
  rec.begin_step("Pay");
  shoot(rec, "after submit");
  shoot(rec, std::nullopt);
  // The unlabelled shot already took "01-pay.png", so the step's own capture becomes
  // "01-pay-2.png", followed by the snapshot.
  run_task(rt, capture_step_evidence(rec, Outcome::passed, std::nullopt, std::nullopt));
  std::vector<std::string> parts;
  for (const auto& e : rec.evidence()) parts.push_back(e.part);
  EXPECT_EQ(parts, (std::vector<std::string>{"01-pay-after-submit.png", "01-pay.png", "01-pay-2.png",
                                             "01-pay.snapshot.json"}));

  options.full_evidence = false;
  // A 5-byte budget refuses the 10-byte PNG and takes the 4-byte JPEG.
  options.max_evidence = 5;
  auto small = make();
  small.ensure_step();
  surface.png = std::string(10, 'p');
  surface.jpeg = std::string(4, 'j');
  shoot(small, "x");
  ASSERT_EQ(small.evidence().size(), 1u);
  EXPECT_EQ(small.evidence()[0].media_type, "image/jpeg");
  EXPECT_EQ(small.steps()[0].name, "start");

  // A failed capture is skipped: the run goes on, and nothing is stored.
  surface.png = StepError::fail("no screen");
  shoot(small, "y");
  EXPECT_EQ(small.evidence().size(), 1u);
  EXPECT_FALSE(small.state().end_reason());
}

}  // namespace
}  // namespace mvd::journey

/*
 * Tests the text summary of a run. A header gives journey, outcome, duration, engine label and
 * timeout in whole seconds. One line per step follows, with its number, padded name, right-aligned
 * milliseconds and outcome. Then come the run message and, when there is output, a cleaned output
 * block. step and result build the smallest values the formatter reads.
 */
#include "local/summary.h"

#include <gtest/gtest.h>

namespace mvd::local {
namespace {

using journey::Outcome;
using journey::RunOutcome;
using journey::RunResult;
using journey::StepResult;
using namespace std::chrono_literals;

// Offset and evidence are left zero and empty, since the summary prints neither.
StepResult step(std::string name, std::uint64_t ms, Outcome outcome, std::optional<std::string> error = std::nullopt,
                std::optional<std::uint32_t> line = std::nullopt) {
  return StepResult{std::move(name), 0, ms, outcome, std::move(error), line, {}};
}

RunResult result(RunOutcome outcome) {
  RunResult r;
  r.journey = "checkout";
  r.duration_ms = 5321;
  r.result = outcome;
  return r;
}

// Names are padded to 32 characters, then a space and the milliseconds right-aligned in 7 columns;
// a longer name shifts the rest of its line. A known line adds " (line N)", a step error adds ": "
// and the text, and not_run prints as "not run". Trailing white space and blank lines of the
// output are removed.
TEST(LocalSummary, PrintsTheRunTheStepsTheMessageAndTheOutput) {
  auto r = result(RunOutcome::failed);
  r.steps = {step("Open", 12, Outcome::passed),
             step("A step name that is longer than thirty-two", 1234567, Outcome::failed, "element never appeared", 7),
             step("Pay", 0, Outcome::not_run), step("Errs", 3, Outcome::error, "boom"),
             step("Line only", 4, Outcome::passed, std::nullopt, 9)};
  r.message = "element never appeared";
  r.output = "first\nsecond  \n\n \t\n";
  EXPECT_EQ(format_run_summary(r, "Chromium", 45s),
            "checkout: failed in 5321 ms (Chromium, timeout 45s)\n"
            "  01 Open                                  12 ms  passed\n"
            "  02 A step name that is longer than thirty-two 1234567 ms  failed (line 7): element never appeared\n"
            "  03 Pay                                    0 ms  not run\n"
            "  04 Errs                                   3 ms  error: boom\n"
            "  05 Line only                              4 ms  passed (line 9)\n"
            "element never appeared\n"
            "--- output\n"
            "first\nsecond\n");
}

// The timeout is shown in whole seconds, rounded down, so 2500 ms shows as 2s and 999 ms as 0s.
// Step numbers have at least two digits and widen past 99, as 100 does.
TEST(LocalSummary, HeaderAndNumbering) {
  struct Case {
    RunOutcome outcome;
    std::string_view engine;
    std::chrono::nanoseconds timeout;
    std::string_view want;
  };
  const Case cases[] = {
      {RunOutcome::passed, "Chromium", 45s, "checkout: passed in 5321 ms (Chromium, timeout 45s)\n"},
      {RunOutcome::error, "desktop, Notepad++", 2500ms, "checkout: error in 5321 ms (desktop, Notepad++, timeout 2s)\n"},
      {RunOutcome::failed, "Chromium", 120s, "checkout: failed in 5321 ms (Chromium, timeout 120s)\n"},
      {RunOutcome::passed, "Chromium", 999ms, "checkout: passed in 5321 ms (Chromium, timeout 0s)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_run_summary(result(c.outcome), c.engine, c.timeout), c.want);

  auto r = result(RunOutcome::passed);
  for (int i = 0; i < 100; ++i) r.steps.push_back(step("s", 1, Outcome::passed));
  auto text = format_run_summary(r, "Chromium", 30s);
  EXPECT_NE(text.find("\n  01 s "), std::string::npos);
  EXPECT_NE(text.find("\n  10 s "), std::string::npos);
  EXPECT_NE(text.find("\n  100 s "), std::string::npos);
}

// No output prints no block. Otherwise "--- output" is followed by the text, trailing Unicode
// white space removed, and a line feed. Leading spaces stay, and output of only white space leaves
// an empty line.
TEST(LocalSummary, OutputBlock) {
  struct Case {
    std::optional<std::string> output;
    std::string_view want;  // after the header line
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"done", "--- output\ndone\n"},
      {"a\n\n\n", "--- output\na\n"},
      {"  \n\t", "--- output\n\n"},
      {"  lead kept", "--- output\n  lead kept\n"},
      {"end\u00a0\u3000\u2028", "--- output\nend\n"},  // Unicode white space goes too
      {"caf\u00e9", "--- output\ncaf\u00e9\n"},
      // A page cannot clear the screen or ring the bell, nor fake a line with a return.
      {"\x1b[2Jok\a", "--- output\n\\u{1b}[2Jok\\u{7}\n"},
      {"x\rcheckout: passed", "--- output\nx\\u{d}checkout: passed\n"},
  };
  for (const auto& c : cases) {
    auto r = result(RunOutcome::passed);
    r.output = c.output;
    auto text = format_run_summary(r, "Chromium", 30s);
    // Compares only what follows the header line.
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.want) << c.output.value_or("(none)");
  }
}

// Padding counts characters, not bytes: Café is 4 characters though 5 bytes, so it gets 28 spaces.
TEST(LocalSummary, NamesArePaddedByCharacters) {
  auto r = result(RunOutcome::passed);
  r.steps = {step("Caf\u00e9", 5, Outcome::passed)};
  auto text = format_run_summary(r, "Chromium", 30s);
  EXPECT_NE(text.find("  01 Caf\u00e9" + std::string(28, ' ') + "       5 ms  passed\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace mvd::local

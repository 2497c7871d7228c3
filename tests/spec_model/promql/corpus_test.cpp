// Our parser's accept/reject decision on the shared corpus: against the verdicts recorded
// from promtool, and against promtool itself when it is installed.

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <regex>
#include <string>

#include "base/json.h"
#include "base/process/child.h"
#include "spec_model/promql/corpus.h"
#include "spec_model/promql/parse.h"
#include "support/scratch_dir.h"
#include "support/test_pki.h"

namespace mvd::spec::promql {
namespace {

using testing::kCorpus;

// Output of a shell command, standard error included.
std::string command_output(const std::string& command) {
  std::string out;
  // Appending " 2>&1" sends standard error into the same pipe, so a report written to either
  // stream ends up in the returned text.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // When popen fails the result is empty; in AgreesWithPromtool that leaves nothing to match and
  // trips the assertion that some refusals were understood.
  if (!pipe) return out;
  // Reads in 4096-byte blocks until fread returns 0 at end of output or on a read error, appending
  // exactly the bytes each pass got.
  char buffer[4096];
  while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The corpus must hold at least 500 entries, with at least 200 accepted and at least 200 refused,
// so neither verdict can pass by default.
TEST(PromqlCorpus, IsLargeAndMixed) {
  std::size_t valid = 0;
  for (const auto& entry : kCorpus) valid += entry.valid ? 1 : 0;
  EXPECT_GE(std::size(kCorpus), 500u);
  EXPECT_GE(valid, 200u);
  EXPECT_GE(std::size(kCorpus) - valid, 200u);
}

TEST(PromqlCorpus, OurVerdictsMatchTheRecordedOnes) {
  for (const auto& entry : kCorpus) {
    const auto parsed = parse_expression(entry.expr);
    // On a mismatch the output shows our own error text, or "none" when we accepted the
    // expression.
    EXPECT_EQ(parsed.has_value(), entry.valid)
        << entry.expr << "\n  our message: " << (parsed ? std::string("none") : parsed.error().message);
  }
}

TEST(PromqlCorpus, RefusalsAreOneLineWithAPosition) {
  // regex_match must cover the whole message: line and column, a colon, a space, then text with no
  // newline, e.g. "1:6: unexpected end of input".
  const std::regex shape(R"(\d+:\d+: [^\n]+)");
  for (const auto& entry : kCorpus) {
    const auto parsed = parse_expression(entry.expr);
    if (parsed) continue;
    EXPECT_TRUE(std::regex_match(parsed.error().message, shape)) << entry.expr << "\n  " << parsed.error().message;
  }
}

// Every expression goes into one rule file: promtool reports the error of each rule on its
// own line, naming the rule's index.
TEST(PromqlCorpus, AgreesWithPromtool) {
  // The executable is looked up in the directories of PATH; without it the test is skipped rather
  // than failed.
  const auto promtool = base::find_on_path("promtool", std::getenv("PATH"));
  if (!promtool) {
    GTEST_SKIP() << "promtool is not installed (Debian package prometheus); the agreement check needs it";
  }
  const auto version = command_output(*promtool + " --version");
  // Only the first line of the version output is printed, naming the reference the verdicts were
  // compared against.
  std::cout << "reference: " << version.substr(0, version.find('\n')) << std::endl;

  base::Json rules = base::Json::array();
  for (std::size_t i = 0; i < std::size(kCorpus); ++i) {
    // Rule i is named "A" followed by i, and its expression is the corpus text unchanged.
    rules.push_back(base::Json{{"alert", "A" + std::to_string(i)}, {"expr", std::string(kCorpus[i].expr)}});
  }
  const base::Json document{{"groups", base::Json::array({base::Json{{"name", "corpus"}, {"rules", rules}}})}};
  const mvd::testing::ScratchDir folder;
  // JSON is YAML, and promtool reads it as such.
  const auto file = folder.write("corpus.json", document.dump());
  const auto output = command_output(*promtool + " check rules " + file.string());

  std::map<std::size_t, std::string> refused;
  // Captures the rule index reported by promtool and the rest of that line as its message.
  const std::regex line(R"(rule (\d+), "A\d+": ([^\n]*))");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    // The reported index is taken as one-based: a line "rule 3, \"A2\": ..." marks kCorpus[2] as
    // refused.
    refused[std::stoul((*it)[1]) - 1] = (*it)[2];
  }
  // The corpus is guaranteed to contain refused entries, so an empty map can only mean the output
  // format did not match the pattern.
  ASSERT_FALSE(refused.empty()) << "promtool's output was not understood:\n" << output.substr(0, 2000);

  for (std::size_t i = 0; i < std::size(kCorpus); ++i) {
    const auto& entry = kCorpus[i];
    // An index with no error line counts as accepted by promtool.
    const bool reference = !refused.contains(i);
    const auto parsed = parse_expression(entry.expr);
    // The two checks are separate, so a stale recorded verdict and a real disagreement between our
    // parser and promtool are reported differently.
    EXPECT_EQ(reference, entry.valid) << "the recorded verdict is stale for: " << entry.expr;
    EXPECT_EQ(parsed.has_value(), reference)
        << entry.expr << "\n  promtool: " << (reference ? "accepts" : refused[i])
        << "\n  ours: " << (parsed ? std::string("accepts") : parsed.error().message);
  }
}

}  // namespace
}  // namespace mvd::spec::promql

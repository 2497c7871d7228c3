/*
 * Tests the options a local run is given: fixed limits, an optional step to stop after, and full
 * evidence when a folder is asked for. It also tests the browser settings copied from the
 * command-line arguments.
 */
#include "local/run.h"

#include <gtest/gtest.h>

namespace mvd::local {
namespace {

using namespace std::chrono_literals;

// With no stop step and no folder, both of those are off, and the limits take the fixed values
// checked below, with no skipped runs counted.
TEST(LocalRunOptions, EveryRunsLimitsWithTheStepAndFullEvidenceForAFolder) {
  auto plain = local_run_options(std::nullopt, false);
  EXPECT_FALSE(plain.stop_after_step);
  EXPECT_FALSE(plain.full_evidence);
  EXPECT_EQ(plain.max_timeout, 60s);
  EXPECT_EQ(plain.max_wait, 10s);
  EXPECT_EQ(plain.max_output, 65536u);
  EXPECT_EQ(plain.max_evidence, 2097152u);
  EXPECT_EQ(plain.max_actions, 512u);
  EXPECT_EQ(plain.skipped_since_last, 0u);

  // The stop step name and the evidence flag are passed through as given.
  auto full = local_run_options("Login", true);
  EXPECT_EQ(full.stop_after_step, "Login");
  EXPECT_TRUE(full.full_evidence);
}

// Unset arguments give no browser path, no extra arguments and every flag off. Set ones are
// copied, while as_local_service stays off in both cases.
TEST(LocalRunOptions, BrowserFromTheCommandLine) {
  JourneyRunArgs args;
  args.file = "j.toml";
  auto found = local_chromium_options(args);
  EXPECT_FALSE(found.chromium);
  EXPECT_TRUE(found.chromium_args.empty());
  EXPECT_FALSE(found.headed);
  EXPECT_FALSE(found.no_sandbox);
  EXPECT_FALSE(found.as_local_service);

  args.chromium = "/opt/chromium/chrome";
  args.headed = true;
  args.no_sandbox = true;
  auto given = local_chromium_options(args);
  EXPECT_EQ(given.chromium, "/opt/chromium/chrome");
  EXPECT_TRUE(given.headed);
  EXPECT_TRUE(given.no_sandbox);
  EXPECT_FALSE(given.as_local_service);
}

}  // namespace
}  // namespace mvd::local

/*
 * Checks how the enrollment and check-in records are written to JSON and how their replies are
 * read back. Written records keep a fixed key order and fill in the agent's os, arch and version
 * themselves. Some unset fields are written as null and others are left out. Replies are accepted
 * in object or array form, unknown keys are skipped, defaults are applied, and each fault is
 * reported with its line and column.
 */
#include <gtest/gtest.h>

#include "listener/checkin_records.h"

namespace mvd::listener {
namespace {

// The value's text, or the exact fault.
template <class T>
std::string outcome(std::string_view text) {
  // Reads the text as T and writes it back, or returns the error prefixed with "error: ", so each
  // case compares a single string.
  auto got = base::from_json_text<T>(text);
  if (!got) return "error: " + got.error().message;
  return base::to_json_text(*got);
}

TEST(EnrollRecords, WriteKeysInOrderLeavingOutOrNullingAsDeclared) {
  // Only hostname and browser are set. Unset browser fields are written as false or null, and its
  // version is left out. The unset desktop is left out entirely.
  EnrollRequest plain{.hostname = "pc-1", .browser = BrowserStatus{.concurrency = 2}};
  EXPECT_EQ(base::to_json_text(plain),
            R"({"hostname":"pc-1","os":"windows","arch":"x86_64","version":"1.0.0-rc.7",)"
            R"("browser":{"available":false,"concurrency":2,"message":null}})");

  EnrollRequest full{
      .hostname = "pc-\"2\"",
      .browser = BrowserStatus{.available = true, .version = "131.0", .concurrency = 4},
      .desktop = DesktopStatus{.enabled = true,
                               .available = true,
                               .user = "kiosk",
                               .session = 3,
                               .state = SessionState::logged_off,
                               .apps = {"notepad", "calc"}},
  };
  // SessionState::logged_off is written as logged-off, and the quotes in the hostname are escaped.
  EXPECT_EQ(base::to_json_text(full),
            R"({"hostname":"pc-\"2\"","os":"windows","arch":"x86_64","version":"1.0.0-rc.7",)"
            R"("browser":{"available":true,"version":"131.0","concurrency":4,"message":null},)"
            R"("desktop":{"enabled":true,"available":true,"user":"kiosk","session":3,"state":"logged-off",)"
            R"("apps":["notepad","calc"],"message":null}})");
}

TEST(CheckinRecords, WriteTheQuietCheckinAndEveryEntry) {
  CheckinRequest quiet{.browser = BrowserStatus{.concurrency = 2}};
  // applied_artifact and message are written as null when unset, while explore and usage are left
  // out.
  EXPECT_EQ(base::to_json_text(quiet),
            R"({"version":"1.0.0-rc.7","applied_artifact":null,"health":"healthy","message":null,)"
            R"("browser":{"available":false,"concurrency":2,"message":null},"results_dropped":0})");

  CheckinRequest busy{
      .applied_artifact = "art-7",
      .health = Health::degraded,
      .message = "browser failed to start",
      .browser = BrowserStatus{.concurrency = 2, .message = "no chromium"},
      .desktop = DesktopStatus{.enabled = false, .message = "no desktop user"},
      .results_dropped = 3,
      .explore = ExploreOffer{.sessions = 2},
      .usage = UsageStatus{.last_collection = -5, .error = "srum locked", .products = 4},
  };
  // The unset desktop user, session and state are left out, but available and apps are still
  // written, apps as an empty array.
  EXPECT_EQ(base::to_json_text(busy),
            R"({"version":"1.0.0-rc.7","applied_artifact":"art-7","health":"degraded",)"
            R"("message":"browser failed to start",)"
            R"("browser":{"available":false,"concurrency":2,"message":"no chromium"},)"
            R"("desktop":{"enabled":false,"available":false,"apps":[],"message":"no desktop user"},)"
            R"("results_dropped":3,"explore":{"sessions":2},)"
            R"("usage":{"last_collection":-5,"error":"srum locked","products":4}})");
  // Without a browser status the browser key is dropped entirely, and usage writes only its set
  // fields, so products 0 still appears.
  CheckinRequest failed{.health = Health::failed, .usage = UsageStatus{.products = 0}};
  EXPECT_EQ(base::to_json_text(failed),
            R"({"version":"1.0.0-rc.7","applied_artifact":null,"health":"failed","message":null,)"
            R"("results_dropped":0,"usage":{"products":0}})");
}

TEST(EnrollRecords, ReadTheReply) {
  struct Case {
    std::string_view text, want;
  };
  // pending_approval defaults to false. An array of two elements is accepted because the trailing
  // pending_approval may be missing, but a single element is refused with the count the reader
  // expected. A repeated key fails even when both values are the same.
  const Case cases[] = {
      {R"({"instance_id":"i-1","token":"t"})", R"({"instance_id":"i-1","token":"t","pending_approval":false})"},
      {R"( {"token":"t","x":{"deep":[1,2,{}]},"instance_id":"i","pending_approval":true,"y":null} )",
       R"({"instance_id":"i","token":"t","pending_approval":true})"},
      {R"(["i","t"])", R"({"instance_id":"i","token":"t","pending_approval":false})"},
      {R"({"instance_id":"i"})", "error: missing field `token` at line 1 column 19"},
      {R"({"instance_id":"i","token":"a","token":"a"})", "error: duplicate field `token` at line 1 column 39"},
      {R"({"instance_id":"i","token":"t","pending_approval":null})",
       "error: invalid type: null, expected a boolean at line 1 column 54"},
      {R"({"instance_id":"i","token":7})", "error: invalid type: integer `7`, expected a string at line 1 column 28"},
      {R"({"instance_id":"i","token":"t"} x)", "error: trailing characters at line 1 column 33"},
      {R"(["i"])", "error: invalid length 1, expected struct EnrollResponse with 3 elements at line 1 column 5"},
      {"null", "error: invalid type: null, expected struct EnrollResponse at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<EnrollResponse>(c.text), c.want) << c.text;
}

TEST(CheckinRecords, ReadTheReplyWithItsDefaults) {
  struct Case {
    std::string_view text, want;
  };
  // next_checkin_s defaults to 60, and a null desired_artifact reads as absent. Any u64 is
  // accepted, up to 18446744073709551615. A negative number, a fraction, an exponent form such as
  // 1e3 (reported as 1000.0) or null is refused.
  const Case cases[] = {
      {"{}", R"({"next_checkin_s":60})"},
      {R"({"desired_artifact":null})", R"({"next_checkin_s":60})"},
      {R"({"desired_artifact":"a-1","next_checkin_s":0})", R"({"desired_artifact":"a-1","next_checkin_s":0})"},
      {R"({"next_checkin_s":18446744073709551615})", R"({"next_checkin_s":18446744073709551615})"},
      {R"({"next_checkin_s":-1})", "error: invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"next_checkin_s":1.5})", "error: invalid type: floating point `1.5`, expected u64 at line 1 column 21"},
      {R"({"next_checkin_s":1e3})", "error: invalid type: floating point `1000.0`, expected u64 at line 1 column 21"},
      {R"({"next_checkin_s":null})", "error: invalid type: null, expected u64 at line 1 column 22"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<CheckinResponse>(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace mvd::listener

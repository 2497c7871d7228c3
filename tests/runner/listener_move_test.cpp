// What a moved runner leaves of the previous listener's work: the set-aside file's name,
// and the state folder before and after.

#include "runner/listener_move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runner/result_spool.h"
#include "runner/state.h"
#include "service_fakes.h"
#include "service_files.h"

namespace mvd::runner {
namespace {

namespace fs = std::filesystem;

TEST(SetAsideFileName, SaysWhichListenerInOneFileName) {
  struct Case { std::string_view url; unsigned copy; std::string_view want; };
  const Case cases[] = {
      {"http://127.0.0.1:40123", 1, "results-http_127.0.0.1_40123.json"},
      {"http://127.0.0.1:40123", 2, "results-http_127.0.0.1_40123+2.json"},
      // The same listener written another way: the same name.
      {"HTTP://127.0.0.1:40123//", 1, "results-http_127.0.0.1_40123.json"},
      {"https://Listener.Example.COM:443/", 1, "results-https_listener.example.com.json"},
      // Another scheme on its default port is another listener.
      {"http://listener.example.com", 1, "results-http_listener.example.com.json"},
      {"https://listener.example.com/tenant-a/", 12, "results-https_listener.example.com_tenant-a+12.json"},
      // Credentials, query and fragment stay out; other characters become "_".
      {"https://user:s3cret@listener.example.com:8443/a b/?token=t0k#frag", 1,
       "results-https_listener.example.com_8443_a_20b.json"},
      {"http://[::1]:8080/x", 1, "results-http____1__8080_x.json"},
      // Relative steps are resolved by the URL's own rules before any name is made.
      {"http://h/../../etc/passwd", 1, "results-http_h_etc_passwd.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(set_aside_file_name(c.url, c.copy), c.want) << c.url;
}

// Whatever the stored URL holds, the name is one plain file name in the state folder,
// within the length a file name may have, free of the URL's secrets, and different
// listeners get different names.
TEST(SetAsideFileName, OutsideInputNeverLeavesTheFolder) {
  const std::string long_host = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c');
  const std::vector<std::string> urls = {
      "http://h/%2e%2e/%2F/..%2f..%2fx",
      "http://h/..\\..\\x",
      "file:///etc/passwd",
      "mailto:someone@example.com",
      "not a url/../..",
      "../..",
      "",
      "https://user:s3cret@" + long_host + "/" + std::string(300, 'p') + "/1",
      "https://user:s3cret@" + long_host + "/" + std::string(300, 'p') + "/2",
      "https://" + long_host + ":1/" + std::string(300, 'p'),
  };
  std::set<std::string> names;
  for (const auto& url : urls) {
    for (const unsigned copy : {1u, kMostSetAsideCopies}) {
      const auto name = set_aside_file_name(url, copy);
      EXPECT_TRUE(name.starts_with("results-") && name.ends_with(".json")) << url << ": " << name;
      EXPECT_EQ(name.find('/'), std::string::npos) << url << ": " << name;
      EXPECT_EQ(name.find('\\'), std::string::npos) << url << ": " << name;
      EXPECT_EQ(fs::path(name).filename().string(), name) << url;
      EXPECT_LE(name.size(), 255u) << url;
      EXPECT_EQ(name.find("s3cret"), std::string::npos) << url << ": " << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), urls.size() * 2) << "two listeners share a name";
}

// A state folder before the move: what is in it, in its own words.
struct Before {
  const char* name;
  std::optional<std::string> spool;   // results.json's text
  std::vector<unsigned> set_aside;    // copies of the listener's set-aside files already there
  bool applied = true;                // config.json
};

// And after: the copy the results went to (0: none), and what was said of them.
struct After {
  unsigned copy;
  std::optional<std::size_t> results;
  std::uint64_t dropped;
  bool unreadable;
};

journey::RunResult with_evidence(std::string name) {
  auto r = journey::RunResult::make(testing::browser_journey(std::move(name)), "boom");
  r.evidence.push_back({"shot", 0, journey::EvidenceKind::screenshot, "image/png", std::string("\x89PNG\0\xFF", 6)});
  r.evidence.push_back({"dom", 0, journey::EvidenceKind::snapshot, "text/html", "<p>"});
  return r;
}

TEST(LeaveListener, SetsAsideWhatTheSpoolHoldsAndRemovesTheAppliedConfiguration) {
  const std::string url = "https://listener.example.com:8443";
  const auto queued = render_spool({3, {with_evidence("a"), with_evidence("b")}});
  const std::pair<Before, After> cases[] = {
      {{"nothing there", std::nullopt, {}, false}, {0, {}, 0, false}},
      {{"only a configuration", std::nullopt, {}}, {0, {}, 0, false}},
      {{"an empty spool", render_spool({0, {}}), {}}, {0, {}, 0, false}},
      {{"queued results", queued, {}}, {1, 2, 3, false}},
      // The count of results given up belongs to the old listener as well.
      {{"only a dropped count", render_spool({4, {}}), {}, false}, {1, 0, 4, false}},
      // Moved away, back and away again: earlier files stay as they are.
      {{"set aside before", queued, {1, 2}}, {3, 2, 3, false}},
      {{"a gap among earlier files", queued, {1, 3}}, {2, 2, 3, false}},
      // Set aside unread, bytes and all: what cannot be read now may be read later.
      {{"a damaged spool", queued.substr(0, queued.size() / 2), {}}, {1, {}, 0, true}},
  };
  for (const auto& [before, after] : cases) {
    testing::ScratchDir scratch;
    const auto dir = scratch.path() / "state";
    fs::create_directories(dir);
    if (before.spool) testing::write_file(dir / kResultSpoolFileName, *before.spool);
    for (const unsigned copy : before.set_aside) {
      testing::write_file(dir / set_aside_file_name(url, copy), "earlier " + std::to_string(copy));
    }
    if (before.applied) {
      listener::Applied applied;
      applied.artifact = "a1";
      ASSERT_TRUE(save_applied(dir, &applied));
    }

    auto left = leave_listener(dir, url);
    ASSERT_TRUE(left) << before.name << ": " << left.error().message;
    EXPECT_FALSE(fs::exists(dir / kAppliedFileName)) << before.name;
    for (const unsigned copy : before.set_aside) {
      EXPECT_EQ(testing::read_file(dir / set_aside_file_name(url, copy)), "earlier " + std::to_string(copy))
          << before.name;
    }
    if (after.copy == 0) {
      EXPECT_FALSE(*left) << before.name;
      EXPECT_EQ(fs::exists(dir / kResultSpoolFileName), before.spool.has_value()) << before.name;
      continue;
    }
    ASSERT_TRUE(*left) << before.name;
    const auto file = dir / set_aside_file_name(url, after.copy);
    EXPECT_EQ((*left)->file, file) << before.name;
    EXPECT_EQ((*left)->results, after.results) << before.name;
    EXPECT_EQ((*left)->dropped, after.dropped) << before.name;
    EXPECT_EQ((*left)->unreadable.has_value(), after.unreadable) << before.name;
    EXPECT_FALSE(fs::exists(dir / kResultSpoolFileName)) << before.name;
    EXPECT_EQ(testing::read_file(file), *before.spool) << before.name;
  }
}

TEST(LeaveListener, TheSetAsideResultsReadBackWithTheirEvidence) {
  testing::ScratchDir scratch;
  const auto dir = scratch.path();
  const SpooledResults spool{1, {with_evidence("a")}};
  ASSERT_TRUE(save_spool(dir, spool));
  auto left = leave_listener(dir, "http://127.0.0.1:1");
  ASSERT_TRUE(left && *left);
  auto back = decode_spool(testing::read_file((*left)->file));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->dropped, 1u);
  ASSERT_EQ(back->results.size(), 1u);
  EXPECT_EQ(back->results[0].run_id, spool.results[0].run_id);
  ASSERT_EQ(back->results[0].evidence.size(), 2u);
  EXPECT_EQ(back->results[0].evidence[0].data, spool.results[0].evidence[0].data);
}

// A failed step can be taken again: nothing is set aside before the configuration is
// gone, and what was done is not done twice.
TEST(LeaveListener, AFailureCanBeTriedAgain) {
  testing::ScratchDir scratch;
  const auto dir = scratch.path();
  const std::string url = "http://127.0.0.1:1";
  const auto queued = render_spool({0, {with_evidence("a")}});
  testing::write_file(dir / kResultSpoolFileName, queued);
  // A folder at config.json cannot be removed as a file is.
  fs::create_directories(dir / kAppliedFileName / "inner");

  auto failed = leave_listener(dir, url);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, (dir / kAppliedFileName).string() + ": Is a directory (os error 21)");
  EXPECT_EQ(testing::read_file(dir / kResultSpoolFileName), queued);
  EXPECT_FALSE(fs::exists(dir / set_aside_file_name(url)));

  fs::remove_all(dir / kAppliedFileName);
  auto again = leave_listener(dir, url);
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_TRUE(*again);
  EXPECT_EQ((*again)->results, 1u);
  EXPECT_EQ(testing::read_file(dir / set_aside_file_name(url)), queued);

  auto once_more = leave_listener(dir, url);
  ASSERT_TRUE(once_more) << once_more.error().message;
  EXPECT_FALSE(*once_more) << "nothing is left to set aside";
  EXPECT_FALSE(fs::exists(dir / set_aside_file_name(url, 2)));
}

TEST(LeaveListener, AFullRowOfSetAsideFilesIsAFailureThatLosesNothing) {
  testing::ScratchDir scratch;
  const auto dir = scratch.path();
  const std::string url = "http://127.0.0.1:1";
  const auto queued = render_spool({0, {with_evidence("a")}});
  testing::write_file(dir / kResultSpoolFileName, queued);
  for (unsigned copy = 1; copy <= kMostSetAsideCopies; ++copy) testing::write_file(dir / set_aside_file_name(url, copy), "");
  auto failed = leave_listener(dir, url);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, (dir / kResultSpoolFileName).string() +
                                        ": 1000 files of results set aside for that listener are there already");
  EXPECT_EQ(testing::read_file(dir / kResultSpoolFileName), queued);
}

}  // namespace
}  // namespace mvd::runner

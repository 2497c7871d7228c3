/*
 * Tests how the runner stores its state file, applied config and result spool on disk. It checks
 * the exact text and permissions of state.json, round trips through escaping, errors that start
 * with the file's path, missing files or folders read as absent, and symbolic links refused for
 * all three files. It also checks that the applied config is written without its top-level secret
 * values and is removed when given null. Each test works in a fresh ScratchDir.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "base/os_error.h"
#include "runner/result_spool.h"
#include "runner/state.h"
#include "service_files.h"
#include "support/scratch_dir.h"

namespace mvd::runner {
namespace {

using mvd::testing::ScratchDir;
using testing::read_file;
using testing::write_file;

TEST(StateFile, WritesTheExactPrivateText) {
  ScratchDir dir;
  const auto state_dir = dir.path() / "nested" / "state";
  // save_state creates the nested folders itself.
  ASSERT_TRUE(save_state(state_dir, {"https://listener.example:8443", "inst-1", "mvr_abc"}));
  EXPECT_EQ(read_file(state_dir / "state.json"),
            "{\n"
            "  \"server_url\": \"https://listener.example:8443\",\n"
            "  \"instance_id\": \"inst-1\",\n"
            "  \"token\": \"mvr_abc\"\n"
            "}");
  struct stat info {};
  ASSERT_EQ(::stat((state_dir / "state.json").c_str(), &info), 0);
  // Only the owner may read or write the file, and only the owner may enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(state_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(StateFile, EscapesAndReadsBack) {
  ScratchDir dir;
  // Covers a tab, a quote, a backslash, a control byte and a non-ASCII letter.
  const State state{"https://x/é", "id\t1", "to\"ken\\\x01"};
  ASSERT_TRUE(save_state(dir.path(), state));
  EXPECT_NE(read_file(dir.path() / "state.json").find(R"("to\"ken\\\u0001")"), std::string::npos);
  EXPECT_NE(read_file(dir.path() / "state.json").find("https://x/é"), std::string::npos);
  // load_state returns an expected wrapping an optional: the outer level is a failure, the inner
  // level is whether a file was there.
  auto back = load_state(dir.path());
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_TRUE(*back);
  EXPECT_EQ(**back, state);
}

TEST(StateFile, Loading) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    bool ok;
    bool present;
    const char* error_part;
  };
  // A missing file is success with no state. An extra key and the array form are accepted. A
  // missing or duplicate field, trailing text, an empty file and a wrong value type are all
  // errors.
  const Case cases[] = {
      {"missing", std::nullopt, true, false, ""},
      {"extra key", R"({"server_url":"u","instance_id":"i","token":"t","extra":1})", true, true, ""},
      {"array form", R"(["u","i","t"])", true, true, ""},
      {"no token", R"({"server_url":"u","instance_id":"i"})", false, false, "missing field `token`"},
      {"empty", "", false, false, "state.json: "},
      {"trailing text", R"({"server_url":"u","instance_id":"i","token":"t"} x)", false, false, "line 1"},
      {"twice", R"({"server_url":"u","server_url":"u","instance_id":"i","token":"t"})", false, false,
       "duplicate field `server_url`"},
      {"wrong kind", R"({"server_url":1,"instance_id":"i","token":"t"})", false, false, "state.json: "},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    if (c.text) write_file(dir.path() / "state.json", *c.text);
    auto loaded = load_state(dir.path());
    ASSERT_EQ(loaded.has_value(), c.ok) << c.name << (loaded ? "" : loaded.error().message);
    if (c.ok) {
      EXPECT_EQ(loaded->has_value(), c.present) << c.name;
    } else {
      const auto& message = loaded.error().message;
      // rfind at position 0 returning 0 means the message begins with the path and ": ".
      EXPECT_EQ(message.rfind((dir.path() / "state.json").string() + ": ", 0), 0u) << c.name << ": " << message;
      EXPECT_NE(message.find(c.error_part), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST(StateFile, MissingFolderAndUnreadableFile) {
  ScratchDir dir;
  // A folder that does not exist is read as no state, not as an error.
  auto missing = load_state(dir.path() / "nowhere" / "deeper");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // With a folder at the file's name the read fails, and the message carries the OS error text.
  std::filesystem::create_directory(dir.path() / "state.json");  // a folder at the file's name
  auto folder = load_state(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message.find("(os error "), std::string::npos) << folder.error().message;
}


// A state file that is a symbolic link is refused, not read through: each loader reports
// it as unreadable with the path, and the file it points at is left as it was.
TEST(StateFile, LinksAreNotFollowed) {
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> save;
    std::function<std::optional<std::string>(const std::filesystem::path&)> load_error;
  };
  auto error_of = [](const auto& loaded) -> std::optional<std::string> {
    if (loaded) return std::nullopt;
    return loaded.error().message;
  };
  listener::Applied applied;
  applied.artifact = "linked";
  // Each case's name is the file's name, used for the link and in the failure messages.
  const Case cases[] = {
      {kStateFileName, [](const auto& d) { return save_state(d, {"u", "linked-id", "mvr_linked"}).has_value(); },
       [&](const auto& d) { return error_of(load_state(d)); }},
      {kAppliedFileName, [&](const auto& d) { return save_applied(d, &applied).has_value(); },
       [&](const auto& d) { return error_of(load_applied(d)); }},
      {kResultSpoolFileName, [](const auto& d) { return save_spool(d, {7, {}}).has_value(); },
       [&](const auto& d) { return error_of(load_spool(d)); }},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const auto elsewhere = dir.path() / "elsewhere";
    const auto state_dir = dir.path() / "state";
    // Saving into "elsewhere" creates that folder, so the real file exists outside the state
    // folder.
    ASSERT_TRUE(c.save(elsewhere)) << c.name;
    std::filesystem::create_directories(state_dir);
    const auto link = state_dir / c.name;
    std::filesystem::create_symlink(elsewhere / c.name, link);
    const auto before = read_file(elsewhere / c.name);
    const auto error = c.load_error(state_dir);
    ASSERT_TRUE(error) << c.name << " was read through the link";
    EXPECT_EQ(*error, link.string() + ": is a symbolic link, which is not followed") << c.name;
    // Loading through the link must leave the target's bytes unchanged.
    EXPECT_EQ(read_file(elsewhere / c.name), before) << c.name;

    // A dangling link is refused the same way, not taken for a missing file.
    std::filesystem::remove(elsewhere / c.name);
    // After its target is removed, the link must still give the same refusal and not be read as a
    // missing file.
    const auto dangling = c.load_error(state_dir);
    ASSERT_TRUE(dangling) << c.name;
    EXPECT_EQ(*dangling, *error) << c.name;
  }
}
}  // namespace
}  // namespace mvd::runner

namespace mvd::runner {
namespace {

using mvd::testing::ScratchDir;
using testing::read_file;
using testing::write_file;

// Holds a top-level secret value ("hunter2") and a journey secret mapping, so the save can be
// checked for what it keeps and what it drops.
listener::Applied sample_applied() {
  listener::Applied applied;
  applied.artifact = "art-7";
  applied.config.abi = 1;
  applied.config.revision = -12;
  listener::MarovindaleAgentJourney j;
  j.name = "login";
  j.interval = "5m";
  j.timeout = "30s";
  j.browser = base::Json::parse(R"({"startUrl":"https://a/","allowHosts":[],"viewport":null})");
  j.secrets = {{"pw", "db@v2"}};
  j.script = "x";
  j.script_hash = "h";
  applied.config.journeys.push_back(j);
  applied.config.secrets = {{"db", "hunter2"}};
  return applied;
}

TEST(AppliedFile, SavedWithoutSecretValuesAndReadBack) {
  ScratchDir dir;
  const auto applied = sample_applied();
  ASSERT_TRUE(save_applied(dir.path(), &applied));
  const auto text = read_file(dir.path() / "config.json");
  // The top-level secret value is left out of the file, while the journey's secret mapping and the
  // negative revision are written.
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_NE(text.find("\"revision\": -12"), std::string::npos);
  EXPECT_NE(text.find("\"pw\": \"db@v2\""), std::string::npos);
  EXPECT_EQ(applied.config.secrets.size(), 1u) << "the caller's record keeps its secrets";
  auto back = load_applied(dir.path());
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_TRUE(*back);
  EXPECT_EQ((*back)->artifact, "art-7");
  // On reading back, the top-level secrets are empty and the journey mappings match.
  EXPECT_TRUE((*back)->config.secrets.empty());
  EXPECT_EQ((*back)->config.journeys.at(0).secrets, applied.config.journeys[0].secrets);
}

TEST(AppliedFile, DeletingAndLeftovers) {
  ScratchDir dir;
  // A null record with no file present succeeds and creates nothing.
  ASSERT_TRUE(save_applied(dir.path(), nullptr));  // nothing there: success, nothing made
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json"));
  // A leftover config.json.tmp is ignored by load_applied, which still finds no config.
  write_file(dir.path() / "config.json.tmp", "half");
  auto none = load_applied(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "a leftover temporary file is not read";
  const auto applied = sample_applied();
  ASSERT_TRUE(save_applied(dir.path(), &applied));
  // After a real save, no temporary file is left beside config.json.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json.tmp"));
  // A null record removes the saved file.
  ASSERT_TRUE(save_applied(dir.path(), nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json"));
}

TEST(AppliedFile, AFileThatCannotBeRemovedIsAnError) {
  ScratchDir dir;
  // Not a file the runner wrote, but it would stand where the applied config is read.
  std::filesystem::create_directories(dir.path() / "config.json" / "inside");
  auto removed = save_applied(dir.path(), nullptr);
  ASSERT_FALSE(removed);
  // A non-empty folder at config.json cannot be removed, so the save fails with the path and the
  // EISDIR text.
  EXPECT_EQ(removed.error().message, (dir.path() / "config.json").string() + ": " + base::os_error_text(EISDIR));
}

TEST(AppliedFile, BrokenFileIsAnErrorWithThePath) {
  ScratchDir dir;
  // Valid JSON without the config field is still an error, and its message begins with the path.
  write_file(dir.path() / "config.json", R"({"artifact":"a"})");
  auto broken = load_applied(dir.path());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message.rfind((dir.path() / "config.json").string() + ": missing field `config`", 0), 0u)
      << broken.error().message;
}

}  // namespace
}  // namespace mvd::runner

/*
 * Tests merge_run_config, which joins a parsed FileConfig with the RunOverrides taken from options
 * into the RunConfig the runner uses, checking values along the way. The fixture pins ProgramData
 * to /pd so the default state directory is predictable, and merge() parses file text, applies
 * overrides through a callback and returns either the dump of the result or the error message.
 * Option values replace file values and defaults fill the rest: concurrency 2, explore sessions 0
 * and a state directory under ProgramData. The tests also cover the server URL rule, the sources
 * of the enrollment token, comma-list splitting, and the loaders that locate and read the file.
 */
#include "runner/config/run_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "support/scratch_dir.h"

namespace mvd::runner {
namespace {

// Required fields are always printed and optional ones only when set; chromium_args is printed as
// a count.
std::string dump(const RunConfig& c) {
  std::ostringstream out;
  out << "server_url=" << c.server_url << ';';
  if (c.enrollment_token) out << "token=" << *c.enrollment_token << ';';
  out << "state_dir=" << c.state_dir.string() << ';';
  if (c.chromium) out << "chromium=" << c.chromium->string() << ';';
  if (!c.chromium_args.empty()) out << "chromium_args=" << c.chromium_args.size() << ';';
  if (c.no_sandbox) out << "no_sandbox;";
  out << "concurrency=" << c.concurrency << ';';
  if (c.client_cert) out << "client_cert=" << c.client_cert->string() << ';';
  if (c.client_key) out << "client_key=" << c.client_key->string() << ';';
  if (c.ca_cert) out << "ca_cert=" << c.ca_cert->string() << ';';
  out << "explore_sessions=" << c.explore_sessions << ';';
  if (c.desktop_user) out << "desktop_user=" << *c.desktop_user << ';';
  if (!c.desktop_apps.empty()) {
    out << "desktop_apps=[";
    for (size_t i = 0; i < c.desktop_apps.size(); ++i) out << (i ? "|" : "") << c.desktop_apps[i];
    out << "];";
  }
  return out.str();
}

class RunConfigTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir_;
  // Set before each test and restored after it, so default_state_dir resolves under /pd.
  mvd::testing::ScopedEnv program_data_{"ProgramData", "/pd"};

  // set defaults to an empty std::function and is called only when present; text that fails to
  // parse is flagged and yields "bad file".
  std::string merge(std::string_view file_text, const std::function<void(RunOverrides&)>& set = {}) {
    auto file = parse_file_config(file_text);
    EXPECT_TRUE(file) << file_text;
    if (!file) return "bad file";
    RunOverrides o;
    if (set) set(o);
    auto c = merge_run_config(std::move(*file), std::move(o));
    return c ? dump(*c) : c.error().message;
  }
};

constexpr const char* kUrl = "server_url = \"https://l\"\n";
const std::string kBase = "server_url=https://l;state_dir=/pd/marovindale-agent;concurrency=2;explore_sessions=0;";
constexpr std::string_view kNotSet = "server_url is not set (config file, --server-url or MAROVINDALE_SERVER_URL)";
constexpr std::string_view kNotHttp = "server_url must be an http(s) URL";
constexpr std::string_view kNotLoopback =
    "server_url must use https unless its host is this computer (localhost, 127.0.0.0/8 or ::1): tokens must not "
    "cross the network in the clear";
constexpr std::string_view kDesktop =
    "desktop_user is set but desktop_apps lists no app (names from `marovindale-agent desktop apps`, or \"*\")";

TEST_F(RunConfigTest, ServerUrl) {
  auto url = [&](std::string value) { return [value](RunOverrides& o) { o.server_url = value; }; };
  EXPECT_EQ(merge(""), kNotSet);
  // concurrency = 0 would also fail, but the server URL is checked first.
  EXPECT_EQ(merge("concurrency = 0\n"), kNotSet);  // the first failing step wins
  EXPECT_EQ(merge(kUrl), kBase);
  EXPECT_EQ(merge("", url("https://l")), kBase);
  // The option replaces the file's URL, so the ftp value is never checked.
  EXPECT_EQ(merge("server_url = \"ftp://x\"\n", url("https://l")), kBase);  // the file's value is never examined
  EXPECT_EQ(merge("server_url = \"https://l/\"\n"),
            "server_url=https://l/;state_dir=/pd/marovindale-agent;concurrency=2;explore_sessions=0;");
  struct Case {
    std::string url;
    std::string_view error;  // empty: accepted
  };
  const Case cases[] = {
      {"https://listener.example.com:8443/base/", ""},
      {"https://", ""},
      {"HTTPS://l", kNotHttp},
      {"ftp://l", kNotHttp},
      {" https://l", kNotHttp},
      {"", kNotHttp},
      {"http://localhost:8080", ""},
      {"http://LOCALHOST/", ""},
      {"http://127.0.0.1:9000/agent", ""},
      {"http://127.200.3.4", ""},
      {"http://[::1]:8080/", ""},
      {"http://[0:0:0:0:0:0:0:1]", ""},
      {"http://localhost?x", ""},
      {"http://", kNotLoopback},
      {"http://listener.example.com", kNotLoopback},
      {"http://10.0.0.1:8080", kNotLoopback},
      {"http://128.0.0.1", kNotLoopback},
      {"http://localhost.example.com", kNotLoopback},
      {"http://127.0.0.1.example.com", kNotLoopback},
      {"http://127.0.0.1@example.com", kNotLoopback},
      {"http://example.com#@127.0.0.1", kNotLoopback},
      {"http://127.0.0.1\\@example.com", kNotLoopback},
      {"http://127.1", kNotLoopback},
      {"http://%6cocalhost", kNotLoopback},
      {"http://[::2]", kNotLoopback},
      {"http://[::1", kNotLoopback},
      {"http://localhost:80x", kNotLoopback},
  };
  for (const auto& c : cases) {
    // check_server_url alone and the full merge must agree on every row.
    EXPECT_EQ(check_server_url(c.url).has_value(), c.error.empty()) << c.url;
    auto got = merge("", url(c.url));
    if (c.error.empty()) {
      EXPECT_EQ(got.substr(0, got.find(';')), "server_url=" + c.url) << c.url;
    } else {
      EXPECT_EQ(got, c.error) << c.url;
    }
  }
}

TEST_F(RunConfigTest, EnrollmentToken) {
  // The token file has a leading blank line, surrounding spaces and a CRLF ending, which trim down
  // to mve_from_file; the blank file trims to nothing and gives no token.
  auto token_file = dir_.write("token", "\n  mve_from_file \r\n").string();
  auto blank_file = dir_.write("blank", " \n\t\n").string();
  auto file_key = [](const std::string& path) { return "enrollment_token_file = '" + path + "'\n"; };
  const std::string missing = (dir_.path() / "missing").string();

  EXPECT_EQ(merge(kUrl), kBase);
  // The order of sources is the option, then enrollment_token, then enrollment_token_file.
  EXPECT_EQ(merge(std::string(kUrl) + "enrollment_token = \"mve_key\"\n"), "server_url=https://l;token=mve_key;" + kBase.substr(21));
  EXPECT_EQ(merge(std::string(kUrl) + file_key(token_file)), "server_url=https://l;token=mve_from_file;" + kBase.substr(21));
  // The first source present wins; a token file behind it is not read.
  EXPECT_EQ(merge(std::string(kUrl) + file_key(missing), [](RunOverrides& o) { o.enrollment_token = "mve_opt"; }),
            "server_url=https://l;token=mve_opt;" + kBase.substr(21));
  EXPECT_EQ(merge(std::string(kUrl) + "enrollment_token = \"mve_key\"\n" + file_key(missing)),
            "server_url=https://l;token=mve_key;" + kBase.substr(21));
  // With nothing ahead of it and no stored identity, a missing token file fails the merge with the
  // path in front.
  EXPECT_EQ(merge(std::string(kUrl) + file_key(missing)), missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(merge(std::string(kUrl) + file_key(blank_file)), kBase);
  // An empty option is no token, and the file's token is not used either.
  EXPECT_EQ(merge(std::string(kUrl) + "enrollment_token = \"mve_key\"\n", [](RunOverrides& o) { o.enrollment_token = ""; }),
            kBase);
  // An empty enrollment_token in the file also counts as no token.
  EXPECT_EQ(merge(std::string(kUrl) + "enrollment_token = \"\"\n"), kBase);
  // Only the token file is trimmed.
  EXPECT_EQ(merge(std::string(kUrl) + "enrollment_token = \" mve_key \"\n"),
            "server_url=https://l;token= mve_key ;" + kBase.substr(21));
}

// The token is read only to enroll: once state.json holds an identity, a token file that
// is gone is no fault, while one that is there is still read (and must be readable).
TEST_F(RunConfigTest, AStoredIdentityMakesTheTokenFileOptional) {
  const auto state = dir_.path() / "state";
  const std::string missing = (dir_.path() / "missing").string();
  const auto token_file = dir_.write("token", "mve_from_file\n").string();
  const std::string unreadable = (dir_.path() / "token-folder").string();
  // A directory at the token path is present but cannot be read as a file, which fails even once
  // an identity is stored.
  std::filesystem::create_directory(unreadable);
  const std::string dir_key = "state_dir = '" + state.string() + "'\n";
  auto file_key = [](const std::string& path) { return "enrollment_token_file = '" + path + "'\n"; };
  const std::string base = "server_url=https://l;state_dir=" + state.string() + ";concurrency=2;explore_sessions=0;";

  struct Case {
    bool enrolled;
    std::string token_file;
    std::string want;
  };
  const Case cases[] = {
      {false, missing, missing + ": No such file or directory (os error 2)"},
      {true, missing, base},
      {true, token_file, "server_url=https://l;token=mve_from_file;" + base.substr(21)},
      {true, unreadable, unreadable + ": Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // Clearing the state directory each round keeps an identity written in an earlier case from
    // carrying over.
    std::filesystem::remove_all(state);
    // A state.json with a server URL, an instance id and a token is what marks the agent as
    // enrolled here.
    if (c.enrolled) dir_.write("state/state.json", R"({"server_url":"https://l","instance_id":"i","token":"mvr_t"})");
    EXPECT_EQ(merge(std::string(kUrl) + dir_key + file_key(c.token_file)), c.want) << c.enrolled << " " << c.token_file;
  }
}

TEST_F(RunConfigTest, CountsAndExploration) {
  // Wraps a lambda in std::function so every Case initializer has one type; nullptr means no
  // overrides.
  auto opt = [](auto f) { return std::function<void(RunOverrides&)>(f); };
  struct Case {
    std::string file;
    std::function<void(RunOverrides&)> set;
    std::string want;  // the counts, or the error
  };
  // Zero concurrency fails from either source, while a nonzero option replaces the file's zero.
  // explore_sessions counts only when explore is on from the file or an option; otherwise it comes
  // out 0, even when an option says 9. With explore on and no count it is 2, and an explicit 0
  // fails. Concurrency is checked before exploration.
  const Case cases[] = {
      {"", nullptr, "concurrency=2;explore_sessions=0;"},
      {"concurrency = 0\n", nullptr, "concurrency must be at least 1"},
      {"", opt([](RunOverrides& o) { o.concurrency = 0; }), "concurrency must be at least 1"},
      {"concurrency = 0\n", opt([](RunOverrides& o) { o.concurrency = 3; }), "concurrency=3;explore_sessions=0;"},
      {"concurrency = 7\n", nullptr, "concurrency=7;explore_sessions=0;"},
      {"explore_sessions = 0\n", nullptr, "concurrency=2;explore_sessions=0;"},
      {"explore_sessions = 0\n", opt([](RunOverrides& o) { o.explore = true; }), "explore_sessions must be at least 1"},
      {"", opt([](RunOverrides& o) { o.explore = true; }), "concurrency=2;explore_sessions=2;"},
      {"explore = false\n", opt([](RunOverrides& o) { o.explore = true; }), "concurrency=2;explore_sessions=2;"},
      {"explore = true\nexplore_sessions = 5\n", nullptr, "concurrency=2;explore_sessions=5;"},
      {"explore = true\nexplore_sessions = 5\n", opt([](RunOverrides& o) { o.explore_sessions = 1; }),
       "concurrency=2;explore_sessions=1;"},
      {"", opt([](RunOverrides& o) { o.explore_sessions = 9; }), "concurrency=2;explore_sessions=0;"},
      {"concurrency = 0\nexplore = true\nexplore_sessions = 0\n", nullptr, "concurrency must be at least 1"},
  };
  for (const auto& c : cases) {
    std::string got = merge(std::string(kUrl) + c.file, c.set);
    // Keeps only the counts: for "concurrency=2;client_cert=c;explore_sessions=0;" everything
    // between the first ';' and "explore_sessions" is erased. Error texts hold no "concurrency="
    // and are compared whole.
    size_t at = got.find("concurrency=");
    if (at != std::string::npos) {
      got = got.substr(at);
      got.erase(got.find(';') + 1, got.find("explore_sessions") - got.find(';') - 1);
    }
    EXPECT_EQ(got, c.want) << c.file;
  }
}

TEST_F(RunConfigTest, DesktopUserAndApps) {
  // Returns the desktop tail of the dump, "" for a success with no desktop fields, or the error
  // text.
  auto with = [&](std::string file, std::function<void(RunOverrides&)> set = {}) {
    std::string got = merge(std::string(kUrl) + file, set);
    size_t at = got.find("desktop");
    return at == std::string::npos ? (got.starts_with("server_url=") ? std::string() : got) : got.substr(at);
  };
  // A desktop user with no apps is refused.
  EXPECT_EQ(with("desktop_user = \"bob\"\n"), kDesktop);
  EXPECT_EQ(with("desktop_user = \"bob\"\ndesktop_apps = [\"notepad\"]\n"), "desktop_user=bob;desktop_apps=[notepad];");
  EXPECT_EQ(with("desktop_user = \" bob \"\ndesktop_apps = [\" a \"]\n"), "desktop_user= bob ;desktop_apps=[ a ];");
  // A user that is blank or whitespace-only counts as unset, yet a non-blank user keeps its
  // spaces, so the blank test trims but the stored value is untrimmed.
  EXPECT_EQ(with("desktop_user = \"   \"\n"), "");
  EXPECT_EQ(with("desktop_user = \"\"\n"), "");
  EXPECT_EQ(with("desktop_apps = [\"calc\"]\n"), "desktop_apps=[calc];");
  EXPECT_EQ(with("", [](RunOverrides& o) { o.desktop_user = "\xE2\x80\x83"; }), "");  // em space only
  // Apps given by option are split on commas and trimmed, and empty pieces are dropped.
  EXPECT_EQ(with("desktop_user = \"bob\"\n", [](RunOverrides& o) { o.desktop_apps = " notepad ,  calc ,"; }),
            "desktop_user=bob;desktop_apps=[notepad|calc];");
  // The option's list replaces the file's, even when it comes out empty.
  EXPECT_EQ(with("desktop_apps = [\"calc\"]\n", [](RunOverrides& o) { o.desktop_apps = " , ,"; }), "");
  EXPECT_EQ(with("desktop_user = \"bob\"\ndesktop_apps = [\"calc\"]\n", [](RunOverrides& o) { o.desktop_apps = ", "; }),
            kDesktop);
  // The option's user replaces the file's, and the file's apps still apply.
  EXPECT_EQ(with("desktop_user = \"bob\"\ndesktop_apps = [\"calc\"]\n", [](RunOverrides& o) { o.desktop_user = "eve"; }),
            "desktop_user=eve;desktop_apps=[calc];");
}

TEST_F(RunConfigTest, PathsAndFlags) {
  // Every path key and flag in the file reaches the RunConfig unchanged.
  EXPECT_EQ(merge(std::string(kUrl) + "state_dir = \"/s\"\nchromium = \"/c\"\nclient_cert = \"c\"\nclient_key = \"k\"\n"
                                      "ca_cert = \"ca\"\nchromium_args = [\"--a\", \"--b\"]\nno_sandbox = true\n"),
            "server_url=https://l;state_dir=/s;chromium=/c;chromium_args=2;no_sandbox;concurrency=2;client_cert=c;"
            "client_key=k;ca_cert=ca;explore_sessions=0;");
  // Options replace the file's state_dir, chromium and ca_cert, add a client_key the file lacks,
  // and turn no_sandbox on over the file's false.
  EXPECT_EQ(merge(std::string(kUrl) + "state_dir = \"/s\"\nchromium = \"/c\"\nca_cert = \"ca\"\nno_sandbox = false\n",
                  [](RunOverrides& o) {
                    o.state_dir = "/o";
                    o.chromium = "/oc";
                    o.ca_cert = "oca";
                    o.client_key = "ok";
                    o.no_sandbox = true;
                  }),
            "server_url=https://l;state_dir=/o;chromium=/oc;no_sandbox;concurrency=2;client_key=ok;ca_cert=oca;"
            "explore_sessions=0;");
}

TEST_F(RunConfigTest, SplitCommaList) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  // Empty pieces are dropped and each piece is trimmed of Unicode whitespace, including no-break
  // and ideographic spaces, tabs and newlines, while inner spaces are kept.
  const Case cases[] = {
      {"", {}},
      {",, ,", {}},
      {"*", {"*"}},
      {"notepad, calc", {"notepad", "calc"}},
      {"\u00A0a b\t,\nc\u3000", {"a b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_comma_list(c.text), c.want) << c.text;
}

TEST_F(RunConfigTest, DefaultStateDirectory) {
  // The state directory is a fixed folder under ProgramData, or a fixed folder under /var/lib when
  // ProgramData is unset.
  EXPECT_EQ(default_state_dir(), Path("/pd/marovindale-agent"));
  mvd::testing::ScopedEnv unset("ProgramData", std::nullopt);
  EXPECT_EQ(default_state_dir(), Path("/var/lib/marovindale-agent"));
}

TEST_F(RunConfigTest, LoadingForRunAndForTheService) {
  // Overrides the fixture's /pd for this test so the default config path falls inside the scratch
  // directory.
  mvd::testing::ScopedEnv program_data("ProgramData", dir_.path().string());
  RunArgs args;
  // No file at the default path: every key absent.
  EXPECT_EQ(load_run_config(args).error().message, kNotSet);
  args.server_url = "https://opt";
  EXPECT_EQ(load_run_config(args)->state_dir, dir_.path() / "marovindale-agent");
  // The service takes no option values and needs the file.
  auto default_path = dir_.path() / "marovindale-agent" / "agent.toml";
  // load_run_config_file requires the file at the default path.
  EXPECT_EQ(load_run_config_file(std::nullopt).error().message,
            default_path.string() + ": No such file or directory (os error 2)");

  dir_.write("marovindale-agent/agent.toml", "server_url = \"https://file\"\nconcurrency = 4\n");
  // The option's URL beats the file's, while concurrency 4 still comes from the file.
  EXPECT_EQ(load_run_config(args)->server_url, "https://opt");
  EXPECT_EQ(load_run_config(args)->concurrency, 4u);
  EXPECT_EQ(load_run_config_file(std::nullopt)->server_url, "https://file");

  auto other = dir_.write("other.toml", "server_url = \"https://other\"\nbogus = 1\n");
  args.config = other;
  EXPECT_EQ(load_run_config(args).error().message.substr(0, other.string().size() + 28),
            other.string() + ": TOML parse error at line 2");
  // With an explicit file, both loaders report the same error.
  EXPECT_EQ(load_run_config_file(other).error().message, load_run_config(args).error().message);
  // An explicitly named config file that is missing is an error, unlike the default path.
  args.config = dir_.path() / "absent.toml";
  EXPECT_EQ(load_run_config(args).error().message,
            (dir_.path() / "absent.toml").string() + ": No such file or directory (os error 2)");
  // A state directory given by option is never searched for the file.
  args.config.reset();
  // The file is still found under ProgramData and not under the state directory given by option,
  // so concurrency stays 4.
  args.state_dir = dir_.path() / "elsewhere";
  EXPECT_EQ(load_run_config(args)->concurrency, 4u);

  // The service ignores the environment of the run options.
  mvd::testing::ScopedEnv url("MAROVINDALE_SERVER_URL", "https://env");
  auto no_url = dir_.write("no-url.toml", "concurrency = 1\n");
  EXPECT_EQ(load_run_config_file(no_url).error().message, kNotSet);
}

}  // namespace
}  // namespace mvd::runner

/*
 * Tests the agent.toml reader: parse_file_config turns text into a FileConfig in which every key
 * is optional, or into an error whose message is a report with the position, the source line, a
 * caret underline and the reason. dump flattens a config into key=value; pairs in a fixed key
 * order, skipping absent keys, so one string comparison checks every field, and describe cuts a
 * failure down to its header and reason. The tests cover decoding each key, type and range faults,
 * which fault wins, report layout, lookup of a field by name, file errors prefixed with the path,
 * and the default path under ProgramData.
 */
#include "runner/config/file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/scratch_dir.h"

namespace mvd::runner {
namespace {

// The tail every unknown-key error carries: all fifteen accepted keys in the order
// match_file_config_field numbers them, from 1 for server_url to 15 for desktop_apps.
constexpr std::string_view kExpected =
    "expected one of `server_url`, `enrollment_token`, `enrollment_token_file`, `state_dir`, `chromium`, "
    "`chromium_args`, `no_sandbox`, `concurrency`, `client_cert`, `client_key`, `ca_cert`, `explore`, "
    "`explore_sessions`, `desktop_user`, `desktop_apps`";

std::string dump(const FileConfig& c) {
  std::ostringstream out;
  // Prints any present optional with operator<<; bools come out as 1 or 0, which is why the
  // expected strings read no_sandbox=1 and explore=0.
  auto text = [&](const char* key, const auto& v) {
    if (v) out << key << '=' << *v << ';';
  };
  // Paths go through string() so their raw text is what gets compared.
  auto path = [&](const char* key, const std::optional<Path>& v) {
    if (v) out << key << '=' << v->string() << ';';
  };
  // Lists are joined with |, and an empty list prints nothing, so `desktop_apps = []` dumps the
  // same as an absent key.
  auto list = [&](const char* key, const std::vector<std::string>& v) {
    if (v.empty()) return;
    out << key << "=[";
    for (size_t i = 0; i < v.size(); ++i) out << (i ? "|" : "") << v[i];
    out << "];";
  };
  text("server_url", c.server_url);
  text("enrollment_token", c.enrollment_token);
  path("enrollment_token_file", c.enrollment_token_file);
  path("state_dir", c.state_dir);
  path("chromium", c.chromium);
  list("chromium_args", c.chromium_args);
  text("no_sandbox", c.no_sandbox);
  text("concurrency", c.concurrency);
  path("client_cert", c.client_cert);
  path("client_key", c.client_key);
  path("ca_cert", c.ca_cert);
  text("explore", c.explore);
  text("explore_sessions", c.explore_sessions);
  text("desktop_user", c.desktop_user);
  list("desktop_apps", c.desktop_apps);
  return out.str();
}

// The decoded keys, or the first line of the report and its message (last line).
std::string describe(std::string_view text) {
  auto r = parse_file_config(text);
  if (r) return dump(*r);
  const std::string& m = r.error().message;
  // Keeps the header (first line) and the reason (last line) and drops the excerpt and caret
  // lines; a message with no newline would give the whole message on both sides.
  return m.substr(0, m.find('\n')) + " / " + m.substr(m.rfind('\n') + 1);
}

TEST(AgentToml, DecodesEveryKey) {
  const char* full =
      "# written by hand\n"
      "server_url = \"https://listener.test/\"\n"
      "enrollment_token = \"mve_abc\"\n"
      "enrollment_token_file = 'C:\\ProgramData\\marovindale-agent\\enrollment-token'\n"
      "state_dir = \"C:\\\\state\"\n"
      "chromium = \"/usr/bin/chromium\"\n"
      "chromium_args = [\"--lang=de\", \"--mute-audio\"]\n"
      "no_sandbox = true\n"
      "concurrency = 4294967295\n"
      "client_cert = \"c.pem\"\n"
      "client_key = \"k.pem\"\n"
      "ca_cert = \"ca.pem\"\n"
      "explore = false\n"
      "explore_sessions = 0\n"
      "desktop_user = \" bob \"\n"
      "desktop_apps = [\" notepad \", \"*\"]\n";
  EXPECT_EQ(describe(full),
            "server_url=https://listener.test/;enrollment_token=mve_abc;"
            "enrollment_token_file=C:\\ProgramData\\marovindale-agent\\enrollment-token;state_dir=C:\\state;"
            "chromium=/usr/bin/chromium;chromium_args=[--lang=de|--mute-audio];no_sandbox=1;concurrency=4294967295;"
            "client_cert=c.pem;client_key=k.pem;ca_cert=ca.pem;explore=0;explore_sessions=0;desktop_user= bob ;"
            "desktop_apps=[ notepad |*];");
}

TEST(AgentToml, DecodesOrReportsExactly) {
  struct Case {
    std::string_view text;
    std::string want;
  };
  // Empty or comment-only text gives an all-absent config that dumps as "". A type or range fault
  // points at the value's first character: "concurrency = " is 14 characters, so the value is at
  // column 15, and "explore_sessions = " puts it at 20. A duplicate key is reported at its second
  // occurrence, as a value or as a table header. A backslash escape the parser does not know fails
  // in a basic string, but the same text in a literal string is accepted.
  const Case cases[] = {
      {"", ""},
      {"# only a comment\n\n", ""},
      {"\xEF\xBB\xBFserver_url = \"https://a\"\n", "server_url=https://a;"},
      {"desktop_apps = []\n", ""},
      {"concurrency = 0\n", "concurrency=0;"},
      {"explore = false\n", "explore=0;"},
      // TOML 1.1: \xHH escapes and newlines inside inline tables are accepted.
      {"server_url = \"\\x41\"\n", "server_url=A;"},
      {"no_sandbox = { a = 1,\n}\n",
       "TOML parse error at line 1, column 14 / invalid type: map, expected a boolean"},
      {"Server_url = \"https://a\"\n", "TOML parse error at line 1, column 1 / unknown field `Server_url`, " + std::string(kExpected)},
      {"[server]\nurl = 1\n", "TOML parse error at line 1, column 2 / unknown field `server`, " + std::string(kExpected)},
      {"a.b = 1\n", "TOML parse error at line 1, column 1 / unknown field `a`, " + std::string(kExpected)},
      {"concurrency = \"2\"\n", "TOML parse error at line 1, column 15 / invalid type: string \"2\", expected u32"},
      {"concurrency = 1.5\n", "TOML parse error at line 1, column 15 / invalid type: floating point `1.5`, expected u32"},
      {"concurrency = true\n", "TOML parse error at line 1, column 15 / invalid type: boolean `true`, expected u32"},
      {"concurrency = -1\n", "TOML parse error at line 1, column 15 / invalid value: integer `-1`, expected u32"},
      {"concurrency = 4294967296\n",
       "TOML parse error at line 1, column 15 / invalid value: integer `4294967296`, expected u32"},
      {"explore_sessions = -5\n",
       "TOML parse error at line 1, column 20 / invalid value: integer `-5`, expected u32"},
      {"explore = \"yes\"\n", "TOML parse error at line 1, column 11 / invalid type: string \"yes\", expected a boolean"},
      {"no_sandbox = \"true\"\n",
       "TOML parse error at line 1, column 14 / invalid type: string \"true\", expected a boolean"},
      {"chromium_args = \"--x\"\n",
       "TOML parse error at line 1, column 17 / invalid type: string \"--x\", expected a sequence"},
      {"desktop_apps = [\"a\", 1]\n", "TOML parse error at line 1, column 22 / invalid type: integer `1`, expected a string"},
      {"server_url = 5\n", "TOML parse error at line 1, column 14 / invalid type: integer `5`, expected a string"},
      {"state_dir = [\"a\"]\n", "TOML parse error at line 1, column 13 / invalid type: sequence, expected a string"},
      {"desktop_user = 1979-05-27\n",
       "TOML parse error at line 1, column 16 / invalid type: date `1979-05-27`, expected a string"},
      {"state_dir = \"C:\\app\"\n",
       "TOML parse error at line 1, column 17 / Error while parsing string: unknown escape sequence '\\a'"},
      {"state_dir = 'C:\\app'\n", "state_dir=C:\\app;"},
      {"server_url = \"a\"\nserver_url = \"b\"\n",
       "TOML parse error at line 2, column 14 / duplicate key `server_url`"},
      {"server_url = \"a\"\n[server_url]\n", "TOML parse error at line 2, column 1 / duplicate key `server_url`"},
      {"x = \n", "TOML parse error at line 1, column 5 / Error while parsing key-value pair: expected value, saw '\\n'"},
      // Faults are met in the order of the document, not in the table's key order.
      {"zeta = 1\nalpha = 2\n", "TOML parse error at line 1, column 1 / unknown field `zeta`, " + std::string(kExpected)},
      {"server_url = \"https://a\"\nexplore = 1\nconcurrency = -1\n",
       "TOML parse error at line 2, column 11 / invalid type: integer `1`, expected a boolean"},
      {"concurrency = -1\nbogus = 1\n",
       "TOML parse error at line 1, column 15 / invalid value: integer `-1`, expected u32"},
      // Non-ASCII text outside strings: columns count characters.
      {"\xC3\xA9t\xC3\xA9 = 1\n", "TOML parse error at line 1, column 1 / unknown field `\xC3\xA9t\xC3\xA9`, " + std::string(kExpected)},
      {"desktop_apps = [\"\xC3\xA9\xC3\xA9\", 2]\n",
       "TOML parse error at line 1, column 23 / invalid type: integer `2`, expected a string"},
  };
  // The input text is streamed on failure so the failing row can be found.
  for (const auto& c : cases) EXPECT_EQ(describe(c.text), c.want) << c.text;
}

TEST(AgentToml, ReportLayout) {
  EXPECT_EQ(parse_file_config("server_url = \"https://a\"\n\n\n\n\n\n\n\n\nconcurrency = -1\n").error().message,
            "TOML parse error at line 10, column 15\n"
            "   |\n"
            "10 | concurrency = -1\n"
            "   |               ^^\n"
            "invalid value: integer `-1`, expected u32");
  // The multibyte characters in the first-line comment and in the trailing comment do not shift
  // the column, which stays 11, and the five carets cover "oui" with its quotes.
  EXPECT_EQ(parse_file_config("# caf\xC3\xA9\nexplore = \"oui\" # \xC3\xA9t\xC3\xA9\n").error().message,
            "TOML parse error at line 2, column 11\n"
            "  |\n"
            "2 | explore = \"oui\" # \xC3\xA9t\xC3\xA9\n"
            "  |           ^^^^^\n"
            "invalid type: string \"oui\", expected a boolean");
  // A tab before the fault stays a tab under it, so the carets line up in a terminal.
  EXPECT_EQ(parse_file_config("\tconcurrency =\t\"x\"\n").error().message,
            "TOML parse error at line 1, column 16\n"
            "  |\n"
            "1 | \tconcurrency =\t\"x\"\n"
            "  | \t             \t^^^\n"
            "invalid type: string \"x\", expected u32");
  // The carriage return is dropped from the echoed line, and the carets cover the 11 characters of
  // the unknown key.
  EXPECT_EQ(parse_file_config("unknown_key = 1\r\n").error().message,
            "TOML parse error at line 1, column 1\n"
            "  |\n"
            "1 | unknown_key = 1\n"
            "  | ^^^^^^^^^^^\n"
            "unknown field `unknown_key`, " + std::string(kExpected));
}

TEST(AgentToml, MatchesFieldsExactly) {
  // Field numbers start at 1; matching is exact, so a different case or a trailing space finds
  // nothing.
  EXPECT_EQ(*match_file_config_field("server_url"), 1u);
  EXPECT_EQ(*match_file_config_field("chromium_args"), 6u);
  EXPECT_EQ(*match_file_config_field("desktop_apps"), 15u);
  EXPECT_EQ(match_file_config_field("SERVER_URL").error().message, "unknown field `SERVER_URL`, " + std::string(kExpected));
  EXPECT_FALSE(match_file_config_field("server_url "));
}

TEST(AgentToml, ReadsFilesWithThePathInFront) {
  testing::ScratchDir dir;
  auto good = dir.write("agent.toml", "server_url = \"https://a\"\n");
  EXPECT_EQ(*read_file_config(good)->server_url, "https://a");

  auto bad = dir.write("bad.toml", "concurrency = -1\n");
  // Parse reports from a file get the path and ": " in front.
  EXPECT_EQ(read_file_config(bad).error().message,
            bad.string() + ": TOML parse error at line 1, column 15\n  |\n1 | concurrency = -1\n  |               ^^\n"
                           "invalid value: integer `-1`, expected u32");

  auto latin1 = dir.write("latin1.toml", "desktop_user = \"J\xF6rg\"\n");
  // A byte that is not valid UTF-8 fails the whole read before parsing, with no line or column.
  EXPECT_EQ(read_file_config(latin1).error().message, latin1.string() + ": stream did not contain valid UTF-8");

  auto missing = dir.path() / "missing.toml";
  // OS failures show the system message and its error number after the path.
  EXPECT_EQ(read_file_config(missing).error().message,
            missing.string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(read_file_config(dir.path()).error().message, dir.path().string() + ": Is a directory (os error 21)");
  // The path is shown as the caller gave it, relative paths included.
  EXPECT_EQ(read_file_config("no/such/agent.toml").error().message,
            "no/such/agent.toml: No such file or directory (os error 2)");
}

TEST(AgentToml, DefaultPathFollowsProgramData) {
  {
    // ScopedEnv sets ProgramData for this block and puts it back afterwards; the default config is
    // agent.toml in a fixed folder under it.
    mvd::testing::ScopedEnv env("ProgramData", "/srv/data");
    EXPECT_EQ(default_config_path(), Path("/srv/data/marovindale-agent/agent.toml"));
  }
  // With ProgramData unset, the default falls back to a fixed folder under /var/lib.
  mvd::testing::ScopedEnv env("ProgramData", std::nullopt);
  EXPECT_EQ(default_config_path(), Path("/var/lib/marovindale-agent/agent.toml"));
}

}  // namespace
}  // namespace mvd::runner

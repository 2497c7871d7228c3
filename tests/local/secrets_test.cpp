/*
 * Tests the local secret store. parse_secrets_file reads a TOML table whose values must all be
 * strings, and read_secrets_file puts the path before any read or parse error. secret_env_name
 * gives each reference its environment variable. resolve_local_secrets looks each reference up in
 * the file first and the environment second, and process_env reads the real environment.
 */
#include "local/secrets.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace mvd::local {
namespace {

// Renders a parse as name=value; pairs in the map's order, or as "error: " plus the message, so
// each case compares to one string.
std::string describe(std::string_view text) {
  auto values = parse_secrets_file(text);
  if (!values) {
    return "error: " + values.error().message;
  }
  std::string out;
  for (const auto& [name, value] : *values) out += name + "=" + value + ";";
  return out;
}

// Single-quoted, double-quoted and multi-line strings are accepted; the line feed right after the
// opening triple quote is dropped. Keys come out in byte order, so API sorts before db_password.
// Any non-string value is refused with its type and the secret's name. The column points at the
// value, for example column 9 for the 5 in "count = 5".
TEST(LocalSecrets, ParsesNamesAndTexts) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"db_password = \"s3cret\"\nAPI = 'x'\n", "API=x;db_password=s3cret;"},
      {"empty = \"\"", "empty=;"},
      {"multi = \"\"\"\nline\"\"\"", "multi=line;"},
      {"count = 5", "error: TOML parse error at line 1, column 9: invalid type: integer, expected a string for secret count"},
      {"[db]\npassword = \"x\"", "error: TOML parse error at line 1, column 1: invalid type: map, expected a string for secret db"},
      {"list = [\"a\"]", "error: TOML parse error at line 1, column 8: invalid type: sequence, expected a string for secret list"},
      {"flag = true", "error: TOML parse error at line 1, column 8: invalid type: boolean, expected a string for secret flag"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.text), c.want) << c.text;
  // Faults name the place and never quote the file's lines, which hold secret values.
  for (std::string_view text : {"ok = \"fine\"\nname = \"s3cret-value\n", "n = 123456789\n", "pw = \"s3cret\" junk\n"}) {
    auto broken = parse_secrets_file(text);
    ASSERT_FALSE(broken) << text;
    EXPECT_TRUE(broken.error().message.starts_with("TOML parse error at line ")) << broken.error().message;
    // Both a string value and a number are searched for, so neither kind of value leaks into a
    // message.
    for (std::string_view value : {"s3cret", "123456789"})
      EXPECT_EQ(broken.error().message.find(value), std::string::npos) << broken.error().message;
  }
}

// Read errors put the path, as given, before the system's text. Parse errors put it before the
// TOML message, and a good file yields its string values.
TEST(LocalSecrets, FileErrorsStartWithThePathAsGiven) {
  testing::ScratchDir dir;
  auto missing = read_secrets_file(dir.path() / "nope.toml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, (dir.path() / "nope.toml").string() + ": No such file or directory (os error 2)");

  auto bad = dir.write("bad.toml", "x = 1");
  auto parsed = read_secrets_file(bad);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().message.starts_with(bad.string() + ": TOML parse error at line 1")) << parsed.error().message;

  auto good = dir.write("good.toml", "x = \"1\"");
  auto values = read_secrets_file(good);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("x"), "1");
}

// A fixed prefix is added and ASCII letters are uppercased. Digits, underscores and non-ASCII
// characters pass unchanged.
TEST(LocalSecrets, EnvironmentNames) {
  struct Case {
    std::string_view name;
    std::string_view want;
  };
  const Case cases[] = {
      {"db_password", "MAROVINDALE_SECRET_DB_PASSWORD"},
      {"Api2Key", "MAROVINDALE_SECRET_API2KEY"},
      {"ALREADY_UP", "MAROVINDALE_SECRET_ALREADY_UP"},
      {"caf\u00e9", "MAROVINDALE_SECRET_CAF\u00e9"},  // only ASCII letters change
  };
  for (const auto& c : cases) EXPECT_EQ(secret_env_name(c.name), c.want);
}

// A reference is matched exactly, so password finds from-file and ignores the Password key. An
// empty environment value counts as set. Two secrets that share a reference both receive its
// value.
TEST(LocalSecrets, FileWinsOverEnvironmentAndMissingOnesAreAllReported) {
  std::map<std::string, std::string> env_values = {
      {"MAROVINDALE_SECRET_PASSWORD", "from-env"},
      {"MAROVINDALE_SECRET_TOKEN", "env-token"},
      {"MAROVINDALE_SECRET_EMPTY", ""},
  };
  EnvLookup env = [&](const std::string& name) -> std::optional<std::string> {
    auto it = env_values.find(name);
    if (it == env_values.end()) return std::nullopt;
    return it->second;
  };
  SecretFileValues file = {{"password", "from-file"}, {"Password", "other-case"}};

  auto resolved = resolve_local_secrets({{"login", "password"}, {"api", "token"}, {"blank", "empty"}, {"same", "password"}},
                                        file, env);
  ASSERT_TRUE(resolved);
  std::map<std::string, std::string> want = {
      {"api", "env-token"}, {"blank", ""}, {"login", "from-file"}, {"same", "from-file"}};
  EXPECT_EQ(*resolved, want);

  // Without a file the environment decides; the file's key must match exactly.
  auto env_only = resolve_local_secrets({{"login", "password"}}, std::nullopt, env);
  ASSERT_TRUE(env_only);
  EXPECT_EQ(env_only->at("login"), "from-env");

  // Every missing reference is reported, ordered by the journey names a, b, c, not by the
  // references.
  auto missing = resolve_local_secrets({{"c", "zeta"}, {"a", "db_main"}, {"b", "Other"}}, file, env);
  ASSERT_FALSE(missing);
  std::vector<std::string> messages = {
      "secret db_main: not in --secrets and MAROVINDALE_SECRET_DB_MAIN is not set",
      "secret Other: not in --secrets and MAROVINDALE_SECRET_OTHER is not set",
      "secret zeta: not in --secrets and MAROVINDALE_SECRET_ZETA is not set",
  };
  EXPECT_EQ(missing.error(), messages);
}

// A set variable is returned even when empty. One whose bytes are not valid UTF-8 is treated like
// an unset one.
TEST(LocalSecrets, ProcessEnvironmentTakesOnlyUtf8) {
  testing::ScopedEnv set("MVD_LOCAL_TEST_VALUE", "v\u00e9");
  testing::ScopedEnv empty("MVD_LOCAL_TEST_EMPTY", "");
  testing::ScopedEnv bad("MVD_LOCAL_TEST_BAD", std::string("\xff\xfe"));
  testing::ScopedEnv unset("MVD_LOCAL_TEST_UNSET", std::nullopt);
  EXPECT_EQ(process_env("MVD_LOCAL_TEST_VALUE"), "v\u00e9");
  EXPECT_EQ(process_env("MVD_LOCAL_TEST_EMPTY"), "");
  EXPECT_EQ(process_env("MVD_LOCAL_TEST_BAD"), std::nullopt);
  EXPECT_EQ(process_env("MVD_LOCAL_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace mvd::local

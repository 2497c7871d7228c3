/*
 * Tests write_canonical_spec, which turns a spec document given as JSON into TOML in one fixed
 * layout. Top-level keys come first, then [metadata], then [spec] with its plain keys ahead of its
 * sections. Objects are written inline or as sections, arrays of tables depend on the key, and
 * SpecComments are placed by key path. The helpers wrap each spec in the same apiVersion, kind and
 * metadata envelope, so only the spec part changes between tests. The last test checks that two
 * TOML layouts of one object give identical text.
 */
#include <gtest/gtest.h>

#include "spec_model/canonical/document.h"
#include "spec_model/toml/collect_comments.h"

namespace mvd::spec {
namespace {

using base::Json;

// Gives a fixed envelope (name "n", owner "web-team"), which every expected text repeats.
Json document(std::string_view kind, Json spec) {
  return Json{{"apiVersion", "v1"},
              {"kind", kind},
              {"metadata", Json{{"name", "n"}, {"owner", "web-team"}}},
              {"spec", std::move(spec)}};
}

std::string write(std::string_view kind, Json spec, const SpecComments& comments = {}) {
  // The kind string is dereferenced after conversion, so it must be a known kind name.
  return write_canonical_spec(document(kind, std::move(spec)), *spec_kind_from_str(kind), comments);
}

// Keys come out in a per-kind order, not in input order: slow's for, window and expr are written
// as expr, window, for. The region parameter's type is placed before required.
TEST(CanonicalDocument, TemplateSectionsAndHeaderlessParents) {
  const Json spec{
      {"agentKind", "telegraf"},
      {"useTag", "service"},
      {"params", Json{{"region", Json{{"required", true}, {"type", "string"}}}}},
      {"alerts", Json{{"slow", Json{{"for", "10m"}, {"window", "5m"}, {"expr", "up == 0"}}}}},
  };
  EXPECT_EQ(write("Template", spec),
            "apiVersion = \"v1\"\n"
            "kind = \"Template\"\n"
            "\n"
            "[metadata]\n"
            "name = \"n\"\n"
            "owner = \"web-team\"\n"
            "\n"
            "[spec]\n"
            "agentKind = \"telegraf\"\n"
            "useTag = \"service\"\n"
            "\n"
            "[spec.params]\n"
            "region = { type = \"string\", required = true }\n"
            "\n"
            "[spec.alerts.slow]\n"
            "expr = \"up == 0\"\n"
            "window = \"5m\"\n"
            "for = \"10m\"\n");
}

TEST(CanonicalDocument, OnlyTablesUnderParamsAreParameters) {
  // Under params, a value that is not a table stays a plain key, while a table is written inline
  // as a parameter.
  const Json spec{{"params", Json{{"note", "text"}, {"region", Json{{"type", "string"}}}}}};
  EXPECT_TRUE(write("Template", spec).ends_with("[spec.params]\n"
                                                "note = \"text\"\n"
                                                "region = { type = \"string\" }\n"))
      << write("Template", spec);
}

TEST(CanonicalDocument, JourneyWithComments) {
  // The script, which has newlines, is written as a ''' multi-line literal. The secrets table of
  // tables is moved to its own section after the plain keys.
  const Json spec{
      {"interval", "5m"},
      {"timeout", "30s"},
      {"browser", Json{{"startUrl", "https://shop.example"}}},
      {"secrets", Json{{"DB", Json{{"secretRef", "DB_MAIN"}}}}},
      {"script", "app.navigate('/');\napp.assert(true);\n"},
  };
  // The comment on spec.dropped is not written, since the spec has no such key. An after_value
  // comment goes on the same line after two spaces, and the trailing comment comes last after a
  // blank line.
  SpecComments comments;
  comments.before[{"kind"}] = {"# first"};
  comments.after_value[{"spec", "timeout"}] = "# hard limit";
  comments.trailing = {"# the end"};
  comments.before[{"spec", "dropped"}] = {"# gone"};
  EXPECT_EQ(write("Journey", spec, comments),
            "apiVersion = \"v1\"\n"
            "# first\n"
            "kind = \"Journey\"\n"
            "\n"
            "[metadata]\n"
            "name = \"n\"\n"
            "owner = \"web-team\"\n"
            "\n"
            "[spec]\n"
            "interval = \"5m\"\n"
            "timeout = \"30s\"  # hard limit\n"
            "browser = { startUrl = \"https://shop.example\" }\n"
            "script = '''\n"
            "app.navigate('/');\n"
            "app.assert(true);\n"
            "'''\n"
            "\n"
            "[spec.secrets]\n"
            "DB = { secretRef = \"DB_MAIN\" }\n"
            "\n"
            "# the end\n");
}

TEST(CanonicalDocument, SpecOfOnlySectionsHasNoHeader) {
  const Json spec{
      {"stages", Json::array({Json{{"bakeTime", "1h"}, {"name", "canary"}},
                              Json{{"name", "all"}}})},
  };
  SpecComments comments;
  // Array entries are addressed by index as a string. The comment on entry "1" goes above the
  // second [[spec.stages]] header, and a key's comment goes above that key.
  comments.before[{"spec", "stages", "1"}] = {"# second"};
  comments.before[{"spec", "stages", "0", "name"}] = {"# first name"};
  // The spec holds only an array of tables, so no [spec] header is written, and name is placed
  // before bakeTime.
  EXPECT_EQ(write("RolloutPolicy", spec, comments),
            "apiVersion = \"v1\"\n"
            "kind = \"RolloutPolicy\"\n"
            "\n"
            "[metadata]\n"
            "name = \"n\"\n"
            "owner = \"web-team\"\n"
            "\n"
            "[[spec.stages]]\n"
            "# first name\n"
            "name = \"canary\"\n"
            "bakeTime = \"1h\"\n"
            "\n"
            "# second\n"
            "[[spec.stages]]\n"
            "name = \"all\"\n");
}

// Comments above a table keep its header even when all its entries are sections, so that
// reading the text again finds them at the same table.
TEST(CanonicalDocument, CommentsAboveAHeaderlessTableKeepItsHeader) {
  SpecComments comments;
  // A comment on spec alone forces the [spec] header, even though the spec has no plain keys.
  comments.before[{"spec"}] = {"# rollout"};
  const Json stages{{"stages", Json::array({Json{{"name", "all"}}})}};
  EXPECT_TRUE(write("RolloutPolicy", stages, comments)
                  .ends_with("owner = \"web-team\"\n"
                             "\n"
                             "# rollout\n"
                             "[spec]\n"
                             "\n"
                             "[[spec.stages]]\n"
                             "name = \"all\"\n"))
      << write("RolloutPolicy", stages, comments);

  // The same holds one level down: a comment on uses keeps the [spec.uses] header above the
  // [spec.uses.u] section.
  comments.before[{"spec", "uses"}] = {"# about uses"};
  const Json uses{{"uses", Json{{"u", Json{{"template", "tpl"}}}}}};
  EXPECT_TRUE(write("Layer", uses, comments)
                  .ends_with("# rollout\n"
                             "[spec]\n"
                             "\n"
                             "# about uses\n"
                             "[spec.uses]\n"
                             "\n"
                             "[spec.uses.u]\n"
                             "template = \"tpl\"\n"))
      << write("Layer", uses, comments);
}

TEST(CanonicalDocument, EmptySpecEndsWithItsHeader) {
  // An empty spec still ends with its [spec] header.
  EXPECT_EQ(write("ApprovalPolicy", Json::object()),
            "apiVersion = \"v1\"\n"
            "kind = \"ApprovalPolicy\"\n"
            "\n"
            "[metadata]\n"
            "name = \"n\"\n"
            "owner = \"web-team\"\n"
            "\n"
            "[spec]\n");
}

TEST(CanonicalDocument, CompactKeysAndQuotedHeaders) {
  // Under options, the one-key object small is inline while the five-key big gets a section; tags,
  // also one key, still gets a section. The key with a dot is quoted in headers. Neither the
  // instances and inputs.cpu tables nor uses get a header, since they hold only sections and have
  // no comments.
  const Json spec{
      {"agentKind", "telegraf"},
      {"tags", Json{{"env", "prod"}}},
      {"instances",
       Json{{"inputs.cpu", Json{{"options", Json{{"percpu", true},
                                                 {"small", Json{{"a", 1}}},
                                                 {"big", Json{{"a", 1}, {"b", 2}, {"c", 3},
                                                              {"d", 4}, {"e", 5}}}}}}}}},
      {"uses", Json{{"web", Json{{"notes", "n"}, {"template", "http"},
                                 {"with", Json{{"url", "https://x"}}}}}}},
  };
  EXPECT_EQ(write("Layer", spec),
            "apiVersion = \"v1\"\n"
            "kind = \"Layer\"\n"
            "\n"
            "[metadata]\n"
            "name = \"n\"\n"
            "owner = \"web-team\"\n"
            "\n"
            "[spec]\n"
            "agentKind = \"telegraf\"\n"
            "\n"
            "[spec.tags]\n"
            "env = \"prod\"\n"
            "\n"
            "[spec.uses.web]\n"
            "template = \"http\"\n"
            "with = { url = \"https://x\" }\n"
            "notes = \"n\"\n"
            "\n"
            "[spec.instances.\"inputs.cpu\".options]\n"
            "percpu = true\n"
            "small = { a = 1 }\n"
            "\n"
            "[spec.instances.\"inputs.cpu\".options.big]\n"
            "a = 1\n"
            "b = 2\n"
            "c = 3\n"
            "d = 4\n"
            "e = 5\n");
}

TEST(CanonicalDocument, ArraysOfTablesByKey) {
  // Only ports, an array of tables, becomes [[spec.ports]]. The arrays labels and refs and the
  // selector's nested array stay inline on plain keys written above it.
  const Json spec{
      {"selector", Json{{"matchExpressions",
                         Json::array({Json{{"key", "k"}, {"operator", "Exists"}}})}}},
      {"ports", Json::array({Json{{"name", "api"}, {"port", 80}}})},
      {"labels", Json::array({Json{{"a", 1}}})},
      {"refs", Json::array({Json{{"param", "p"}}, Json{{"x", 1}}})},
  };
  EXPECT_EQ(write("Workload", spec),
            "apiVersion = \"v1\"\n"
            "kind = \"Workload\"\n"
            "\n"
            "[metadata]\n"
            "name = \"n\"\n"
            "owner = \"web-team\"\n"
            "\n"
            "[spec]\n"
            "labels = [{ a = 1 }]\n"
            "refs = [{ param = \"p\" }, { x = 1 }]\n"
            "selector = { matchExpressions = [{ key = \"k\", operator = \"Exists\" }] }\n"
            "\n"
            "[[spec.ports]]\n"
            "name = \"api\"\n"
            "port = 80\n");
}

TEST(CanonicalDocument, SameObjectFromDifferentLayoutsGivesSameText) {
  // Keys out of order under explicit headers, against literal strings, inline metadata and dotted
  // keys.
  const std::string a =
      "kind = \"Journey\"\napiVersion = \"v1\"\n[spec]\ntimeout = \"30s\"\ninterval = \"5m\"\n"
      "[metadata]\nowner = \"o\"\nname = \"n\"\n";
  const std::string b =
      "apiVersion = 'v1'\nkind = 'Journey'\nmetadata = { name = 'n', owner = 'o' }\n"
      "spec.interval = '5m'\nspec.timeout = '30s'\n";
  const Json json{{"apiVersion", "v1"},
                  {"kind", "Journey"},
                  {"metadata", Json{{"name", "n"}, {"owner", "o"}}},
                  {"spec", Json{{"interval", "5m"}, {"timeout", "30s"}}}};
  // Neither text has comments, so both calls get the same JSON and empty comments and must produce
  // the same output.
  EXPECT_EQ(write_canonical_spec(json, SpecKind::Journey, collect_spec_comments(a)),
            write_canonical_spec(json, SpecKind::Journey, collect_spec_comments(b)));
}

}  // namespace
}  // namespace mvd::spec

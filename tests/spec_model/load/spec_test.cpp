/*
 * Drives load_spec_file end to end. It checks that the path check, the TOML read and the schema
 * decode each stop the load with their own diagnostics, that per-kind checks run on the decoded
 * records, and how a loaded Journey is written as canonical text. outcome flattens each diagnostic
 * into "code|message|location|line", using "-" for an empty part.
 */
#include <gtest/gtest.h>

#include "spec_model/load/load_spec.h"

namespace mvd::spec {
namespace {

// "ok" for a loaded file, else each diagnostic as "code|message|location|line".
std::vector<std::string> outcome(std::string_view path, std::string_view text) {
  // Besides flattening the result, outcome requires that a loaded spec and every diagnostic carry
  // the path that was passed in.
  auto load = load_spec_file(path, text);
  if (auto* loaded = std::get_if<LoadedSpec>(&load)) {
    EXPECT_EQ(loaded->path, path);
    return {"ok"};
  }
  std::vector<std::string> out;
  for (const auto& d : std::get<std::vector<Diagnostic>>(load)) {
    EXPECT_EQ(d.file, path) << d.message;
    out.push_back(d.code + "|" + d.message + "|" + d.location.value_or("-") + "|" +
                  (d.line ? std::to_string(*d.line) : "-"));
  }
  return out;
}

// Builds only the header fields that schema decoding needs, then opens [spec] for the caller's
// body.
std::string document(std::string_view kind, std::string_view name, std::string_view spec) {
  return "apiVersion = \"v1\"\nkind = \"" + std::string(kind) + "\"\n[metadata]\nname = \"" +
         std::string(name) + "\"\nowner = \"web-team\"\n[spec]\n" + std::string(spec);
}

const std::string kJourneySpec =
    "interval = \"5m\"\ntimeout = \"30s\"\nselector = {}\n"
    "browser = { startUrl = \"https://shop.example\" }\nscript = \"app.step('x')\"\n";

// An invalid path is reported alone even though the text is also broken. A nan is a syntax fault
// with no line, and a missing [metadata] is a schema fault. Once the file decodes, all semantic
// faults are collected. Their order follows message bytes, so "a Journey" comes before "a journey"
// because 'J' sorts before 'j'.
TEST(LoadSpecFile, EachStepStopsTheLoad) {
  struct Case { std::string path; std::string text; std::vector<std::string> want; };
  const Case cases[] = {
      {"journeys/checkout.toml", document("Journey", "checkout", kJourneySpec), {"ok"}},
      {".toml", "= broken", {"spec.invalid_path|invalid spec path \".toml\"|-|-"}},
      {"journeys/a.toml", "a = 1\nb = 2\nc = = 3\n", {}},
      {"journeys/a.toml", "x = nan\n", {"spec.syntax|nan and inf are not allowed|-|-"}},
      {"journeys/a.toml", "apiVersion = \"v1\"\nkind = \"Journey\"\n",
       {"spec.schema|missing [metadata]|-|-"}},
      {"journey/checkout.toml",
       document("Journey", "Checkout", "interval = \"5m\"\ntimeout = \"61s\"\nselector = {}\nscript = \"\"\n"),
       {"spec.wrong_directory|a Journey must live under journeys/|-|-",
        "journey.target|a journey has either browser or desktop|spec|-",
        "spec.invalid_name|invalid Journey name \"Checkout\"|metadata.name|-",
        "journey.timeout|timeout is at most 60s|spec.timeout|-"}},
  };
  for (const auto& c : cases) {
    auto got = outcome(c.path, c.text);
    if (c.want.empty()) {
      ASSERT_EQ(got.size(), 1u) << c.text;
      EXPECT_TRUE(got[0].starts_with("spec.syntax|")) << got[0];
      EXPECT_TRUE(got[0].ends_with("|-|3")) << got[0];
    } else {
      EXPECT_EQ(got, c.want) << c.path;
    }
  }
}

// Every list is in message-byte order; for example, the leading quote of "\"other\"" sorts before
// the letters. In the Layer case, the instance whose ensure is "absent" is not checked, so only
// "inputs.logs" is reported, under its quoted dotted key.
TEST(LoadSpecFile, ChecksReadTheDecodedRecordsOfEveryKind) {
  struct Case { std::string path; std::string kind; std::string name; std::string spec; std::vector<std::string> want; };
  const Case cases[] = {
      {"usage/u.toml", "Usage", "usage",
       "interval = \"59m\"\nport = 80\nselector = {}\n[[spec.products]]\nname = \"other\"\nmatch = []\n",
       {"usage.product_name|\"other\" is the name unmatched apps are reported under|spec.products.0.name|-",
        "usage.product_match|a product needs at least one match pattern|spec.products.0.match|-",
        "usage.interval|interval is at least 1h: the source reports whole hours|spec.interval|-",
        "usage.port|port is above 1023|spec.port|-"}},
      // A present instance is written without its ensure; an absent one is not examined.
      {"layers/l.toml", "Layer", "l",
       "precedence = 1\nselector = {}\nagentKind = \"elastic-agent\"\n"
       "[spec.instances.\"inputs.logs\"]\noptions = { type = 5 }\n"
       "[spec.instances.\"inputs.gone\"]\nensure = \"absent\"\noptions = { type = 5 }\n",
       {"elastic.input_type|options.type must be a string|spec.instances.\"inputs.logs\"|-"}},
      {"routes/r.toml", "Route", "r", "agentKind = \"vector\"\noutput = { plugin = \"outputs.x\" }\n",
       {"spec.invalid_route|a vector route's output is { plugin = \"sinks.<plugin>\", options = { \u2026 } }|spec.output|-"}},
      {"settings/telegraf.toml", "Settings", "telegraf",
       "tap = { maxSeconds = 0 }\ntelemetry = { interval = \"1s\" }\n",
       {"telegraf.tap_seconds|tap.maxSeconds must be 1 to 300|spec.tap.maxSeconds|-",
        "settings.telemetry_interval|telemetry.interval must be whole seconds from 15s to 5m|spec.telemetry.interval|-"}},
      {"workloads/w.toml", "Workload", "edge",
       "connector = \"prod/vector\"\nagentKind = \"vector\"\nversion = \"0.40.1\"\nreplicas = 101\n"
       "[[spec.ports]]\nname = \"api\"\nport = 8686\n[[spec.env]]\nname = \"VECTOR_X\"\nvalue = \"\"\n",
       {"workload.env|env name \"VECTOR_X\": VECTOR_*, MAROVINDALE_* and LD_* are reserved|spec.env|-",
        "workload.port|port 8686 is not available (8686 is the Vector API's)|spec.ports|-",
        "workload.replicas|replicas is at most 100|spec.replicas|-"}},
      {"placements/p.toml", "Placement", "p", "among = {}\ncount = 1\nlabel = {}\ngrace = \"x\"\n",
       {"spec.invalid_duration|invalid grace \"x\"|spec.grace|-",
        "placement.label|label sets exactly one key|spec.label|-"}},
      {"secrets/S.toml", "Secret", "MAIL_RELAY", "grant = { matchLabels = { team = \"ops\" } }\n", {"ok"}},
  };
  for (const auto& c : cases) {
    auto got = outcome(c.path, document(c.kind, c.name, c.spec));
    // A lone schema diagnostic means the fixture's record shape is wrong, not that a check failed.
    // The test reports it as a failure instead of comparing it.
    if (got.size() == 1 && got[0].starts_with("spec.schema")) {
      // A record of another shape than this fixture assumed: show what it said.
      ADD_FAILURE() << c.kind << ": " << got[0];
      continue;
    }
    EXPECT_EQ(got, c.want) << c.kind;
  }
}

// The canonical form puts apiVersion before kind and keeps kind's trailing comment on its line. It
// moves [metadata] before [spec], separates sections with blank lines, and keeps comments inside
// sections and at the end. It adds defaults (allowHosts, evidence), writes a script containing a
// newline as a ''' literal, and keeps secrets as its own section with inline reference values.
TEST(LoadSpecFile, CanonicalTextOfALoadedJourney) {
  const std::string text =
      "kind = \"Journey\"  # the kind\napiVersion = \"v1\"\n"
      "[spec]\n# every five minutes\ninterval = \"5m\"\ntimeout = \"30s\"\nselector = {}\n"
      "browser = { startUrl = \"https://shop.example\" }\nscript = \"a\\nb\"\n"
      "[spec.secrets]\nLOGIN = { secretRef = \"SHOP_LOGIN\" }\n"
      "[metadata]\nname = \"checkout\"\nowner = \"web-team\"\n# end\n";
  auto load = load_spec_file("journeys/checkout.toml", text);
  ASSERT_TRUE(std::holds_alternative<LoadedSpec>(load));
  const auto& loaded = std::get<LoadedSpec>(load);
  EXPECT_EQ(loaded.object.kind, SpecKind::Journey);
  EXPECT_EQ(loaded.canonical,
            "apiVersion = \"v1\"\n"
            "kind = \"Journey\"  # the kind\n"
            "\n"
            "[metadata]\n"
            "name = \"checkout\"\n"
            "owner = \"web-team\"\n"
            "\n"
            "[spec]\n"
            "# every five minutes\n"
            "interval = \"5m\"\n"
            "timeout = \"30s\"\n"
            "selector = {}\n"
            "browser = { allowHosts = [], startUrl = \"https://shop.example\" }\n"
            "evidence = true\n"
            "script = '''\n"
            "a\n"
            "b'''\n"
            "\n"
            "[spec.secrets]\n"
            "LOGIN = { secretRef = \"SHOP_LOGIN\" }\n"
            "\n"
            "# end\n");
  // Loading the canonical text again gives the same object and the same text.
  auto again = load_spec_file("journeys/checkout.toml", loaded.canonical);
  ASSERT_TRUE(std::holds_alternative<LoadedSpec>(again));
  EXPECT_EQ(std::get<LoadedSpec>(again).object, loaded.object);
  EXPECT_EQ(std::get<LoadedSpec>(again).canonical, loaded.canonical);
}

}  // namespace
}  // namespace mvd::spec

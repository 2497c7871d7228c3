// The canonical text of a loaded file loads again into the same object and gives the same
// text: whatever the writer decides about lines, sections and arrays of tables, its output
// is TOML that means the same.

#include <gtest/gtest.h>

#include "spec_model/load/load_spec.h"

namespace mvd::spec {
namespace {

// The path must sit in the directory that the kind requires, so each case pairs a path with its
// kind.
struct RoundTripCase { std::string path; std::string text; };

// Puts a comment directly above [metadata] and writes the labels out of byte order. The test later
// requires that the comment stays attached to [metadata] in the canonical text.
std::string head(std::string_view kind, std::string_view name) {
  return "apiVersion = \"v1\"\nkind = \"" + std::string(kind) + "\"\n# owner and name\n[metadata]\nname = \"" +
         std::string(name) + "\"\nowner = \"web-team\"\ndescription = \"d\"\nlabels = { b = \"2\", a = \"1\" }\n";
}

// One case per kind. Together they use arrays of tables, arrays of tables nested in them, inline
// tables, trailing comments and a multi-line literal, so the writer's choices about sections and
// inline forms are exercised.
const RoundTripCase kCases[] = {
    {"policies/rollout/r.toml",
     head("RolloutPolicy", "r") +
         "[spec]\nappliesTo = { agentKinds = [\"telegraf\"] }\nguardrails = { minInSyncRatio = 0.95 }\n"
         "# first stage\n[[spec.stages]]\nname = \"canary\"  # small\nbakeTime = \"1h\"\nselector = {}\n"
         "[[spec.stages.windows]]\ndays = [\"Mon\"]\nfrom = \"08:00\"\nto = \"17:00\"\ntimeZone = \"UTC\"\n"
         "[[spec.stages]]\nname = \"all\"\nselector = { matchLabels = { env = \"prod\" } }\n"},
    {"policies/approval/a.toml", head("ApprovalPolicy", "a") + "[spec]\nanyHost = { matchLabels = { env = \"prod\" } }\nrequireExternalRef = true\n"},
    {"placements/p.toml",
     head("Placement", "p") +
         "[spec]\namong = { matchLabels = { role = \"db\" } }\ncount = 2\nspread = \"zone\"\n"
         "label = { primary = \"yes\" }\ngrace = \"10m\"\n"},
    {"workloads/w.toml",
     head("Workload", "edge") +
         "[spec]\nconnector = \"prod/vector\"\nagentKind = \"vector\"\nversion = \"0.40.1\"\n"
         "labels = { app = \"edge\" }\nnodeSelector = { \"kubernetes.io/os\" = \"linux\" }\n"
         "[spec.resources]\nrequests = { cpu = \"500m\", memory = \"1Gi\" }\n"
         "[[spec.ports]]\nname = \"api\"\nport = 9000\n[[spec.ports.routes]]\nhost = \"edge.example\"\n"
         "[[spec.env]]\nname = \"A\"\nvalue = \"\"\n"
         "[[spec.env]]\nname = \"B\"\nvalueFrom = { fieldRef = { fieldPath = \"metadata.name\" } }\n"
         "[[spec.volumes]]\nname = \"cache\"\nmountPath = \"/cache\"\nemptyDir = { medium = \"Memory\" }\n"},
    {"settings/telegraf.toml",
     head("Settings", "telegraf") +
         "[spec]\nwatchInterval = \"30s\"\nheartbeat = { interval = \"1m\" }\n"
         "tap = { maxSeconds = 60, redact = [\"password\"] }\n"},
    {"usage/u.toml",
     head("Usage", "usage") +
         "[spec]\nselector = {}\ninterval = \"1h\"\nport = 9182\n"
         "web = { domains = [\"mail.example\"] }\n[[spec.products]]\nname = \"office\"\nmatch = [\"*.exe\"]\n"},
    {"journeys/d.toml",
     head("Journey", "desk") +
         "[spec]\ninterval = \"5m\"\ntimeout = \"30s\"\nselector = {}\ndesktop = { app = \"notepad\" }\n"
         "script = \"\"\"\nline one\n  it's two\n\"\"\"\n"},
    {"attachments/a.toml",
     head("Attachment", "a") +
         "[spec]\npipeline = \"p\"\ninput = \"i\"\nselector = {}\nmeasurements = [\"cpu\", \"mem*\"]\n"},
};

// Each case loads twice: first from its own text, then from the canonical text of the first load.
// The canonical text must be a fixed point, giving an equal object and identical text on the
// second load.
TEST(LoadRoundTrip, CanonicalTextLoadsToTheSameObject) {
  for (const auto& c : kCases) {
    auto first = load_spec_file(c.path, c.text);
    // On failure, only the first diagnostic is printed and the case is skipped, so the remaining
    // kinds still run.
    if (auto* diagnostics = (first ? nullptr : &first.error())) {
      ADD_FAILURE() << c.path << ": " << diagnostics->front().code << " " << diagnostics->front().message;
      continue;
    }
    const auto& loaded = *first;
    auto second = load_spec_file(c.path, loaded.canonical);
    if (auto* diagnostics = (second ? nullptr : &second.error())) {
      ADD_FAILURE() << c.path << " canonical text refused: " << diagnostics->front().message << "\n"
                    << loaded.canonical;
      continue;
    }
    EXPECT_EQ(second->object, loaded.object) << loaded.canonical;
    EXPECT_EQ(second->canonical, loaded.canonical);
    EXPECT_NE(loaded.canonical.find("# owner and name\n[metadata]\n"), std::string::npos) << loaded.canonical;
  }
}

}  // namespace
}  // namespace mvd::spec

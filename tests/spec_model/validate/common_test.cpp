/*
 * Checks the metadata rules shared by every spec kind by building whole documents and comparing
 * the formatted findings. Those rules are name format per kind, owner as a team slug, directory
 * placement and label syntax. Each finding is a "code|message|path" string, with "-" as the path
 * when there is none. The table test keeps only the four common codes, and a second test checks
 * that common findings come before kind-specific ones.
 */
#include <gtest/gtest.h>

#include "spec_model/validate/test_support.h"

namespace mvd::spec {
namespace {

using base::Json;
using testing::describe;
using testing::Findings;

// A Journey spec that passes, so metadata rows on Journey documents add no journey findings of
// their own.
const Json kJourney{{"interval", "5m"},
                    {"timeout", "30s"},
                    {"script", "app.step('x');"},
                    {"browser", Json{{"startUrl", "https://shop.example"}}}};

// Wraps metadata and spec in a v1 document of the given kind and returns validate_spec_document's
// result as strings; spec defaults to an empty object.
Findings common(std::string_view path, std::string_view kind, Json metadata,
                Json spec = Json::object()) {
  Json doc{{"apiVersion", "v1"}, {"kind", kind}, {"metadata", std::move(metadata)},
           {"spec", std::move(spec)}};
  // The dereference assumes every kind string passed here parses to a spec kind.
  return describe(validate_spec_document(path, *spec_kind_from_str(kind), doc));
}

TEST(ValidateCommon, NameOwnerDirectoryLabels) {
  // want lists findings in the order validation emits them; an empty list means the document
  // passes.
  struct Case { std::string path; std::string kind; Json metadata; Findings want; };
  // The empty "tier" value shows that an empty label value is allowed.
  const Json ok_meta{{"name", "checkout"}, {"owner", "web-team"},
                     {"labels", Json{{"app", "shop"}, {"tier", ""}}}};
  // "ops-" is a valid owner, so the ApprovalPolicy row fails only for sitting under approvals/.
  // Directory matching is case-sensitive ("Journeys/" fails) and accepts folders nested under
  // journeys/. Label values fail at 257 bytes but pass at 256, a tab in a value fails, and a space
  // in a key fails.
  const Case cases[] = {
      {"journeys/checkout.toml", "Journey", ok_meta, {}},
      {"layers/x.toml", "Layer", Json{{"name", "Edge"}, {"owner", "ops"}},
       {"spec.invalid_name|invalid Layer name \"Edge\"|metadata.name"}},
      {"secrets/x.toml", "Secret", Json{{"name", "MAIL_RELAY"}, {"owner", "ops"}}, {}},
      {"secrets/x.toml", "Secret", Json{{"name", "mail-relay"}, {"owner", "ops"}},
       {"spec.invalid_name|invalid Secret name \"mail-relay\"|metadata.name"}},
      {"approvals/x.toml", "ApprovalPolicy", Json{{"name", "a"}, {"owner", "ops-"}},
       {"spec.wrong_directory|a ApprovalPolicy must live under policies/approval/|-"}},
      {"journey/checkout.toml", "Journey", Json{{"name", "checkout"}, {"owner", "Platform"}},
       {"spec.invalid_owner|owner \"Platform\" is not a team slug|metadata.owner",
        "spec.wrong_directory|a Journey must live under journeys/|-"}},
      {"Journeys/checkout.toml", "Journey", Json{{"name", "checkout"}, {"owner", "ops"}},
       {"spec.wrong_directory|a Journey must live under journeys/|-"}},
      {"journeys/sub/dir/x.toml", "Journey", Json{{"name", "checkout"}, {"owner", "ops"}}, {}},
      {"attachments/x.toml", "Attachment", Json{{"name", ""}, {"owner", ""}},
       {"spec.invalid_name|invalid Attachment name \"\"|metadata.name",
        "spec.invalid_owner|owner \"\" is not a team slug|metadata.owner"}},
      {"journeys/x.toml", "Journey",
       Json{{"name", "a"}, {"owner", "o"},
            {"labels", Json{{"Bad Key", "v"}, {"ok", std::string(257, 'v')},
                            {"tab", "a\tb"}, {"fine", std::string(256, 'v')}}}},
       {"spec.invalid_label|invalid label \"Bad Key\"|metadata.labels",
        "spec.invalid_label|invalid label \"ok\"|metadata.labels",
        "spec.invalid_label|invalid label \"tab\"|metadata.labels"}},
  };
  for (const auto& c : cases) {
    auto got = common(c.path, c.kind, c.metadata, c.kind == "Journey" ? kJourney : Json::object());
    // Only the common findings matter here; kind checks of empty specs are covered elsewhere.
    std::erase_if(got, [](const std::string& f) {
      return !f.starts_with("spec.invalid_name") && !f.starts_with("spec.invalid_owner") &&
             !f.starts_with("spec.wrong_directory") && !f.starts_with("spec.invalid_label");
    });
    // Streaming the path and metadata names the failing row, since all rows share one test name.
    EXPECT_EQ(got, c.want) << c.path << " " << c.metadata;
  }
}

// Invalid metadata does not stop kind validation: the 61s timeout still yields journey.timeout,
// listed after the three common findings.
TEST(ValidateCommon, CommonFindingsComeFirstAndKindChecksStillRun) {
  // "journey/" is singular, so it triggers wrong_directory; "X" is uppercase and "-x" starts with
  // a hyphen.
  auto got = common("journey/x.toml", "Journey", Json{{"name", "X"}, {"owner", "-x"}},
                    testing::patched(kJourney, Json{{"timeout", "61s"}}));
  EXPECT_EQ(got, (Findings{"spec.invalid_name|invalid Journey name \"X\"|metadata.name",
                           "spec.invalid_owner|owner \"-x\" is not a team slug|metadata.owner",
                           "spec.wrong_directory|a Journey must live under journeys/|-",
                           "journey.timeout|timeout is at most 60s|spec.timeout"}));
}

}  // namespace
}  // namespace mvd::spec

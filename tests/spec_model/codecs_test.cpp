/*
 * Decodes JSON into a small record through the base record codec and encodes it back, to check the
 * codecs for agent kinds and label selectors. codec_outcome folds either the rewritten JSON or the
 * exact error message into one string, so each case compares a single value. Error messages are
 * expected to carry the path of the faulty element.
 */
#include "spec_model/codecs.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace mvd::spec {
namespace {

// kinds defaults to empty when absent and is left out when empty on write; selector is optional.
// Any unknown key refuses the whole record.
struct Holder {
  std::vector<core::AgentKind> kinds;
  std::optional<core::LabelSelector> selector;
  static constexpr auto record() {
    using base::field;
    return base::record("Holder", field("kinds", &Holder::kinds).defaulted().skip_empty(),
                        field("selector", &Holder::selector))
        .deny_unknown_keys();
  }
};

// A parse failure is marked separately so that a broken fixture is not mistaken for a codec error.
std::string codec_outcome(std::string_view json) {
  auto value = base::parse_json_text(json);
  if (!value) return "bad test input: " + value.error().message;
  auto holder = base::from_json<Holder>(*value);
  if (!holder) return holder.error().message;
  return base::write_json_text(base::to_json(*holder));
}

// An agent kind reads from a string, or from a single-key map whose value is null; names are
// case-sensitive. A null selector drops the field entirely, and matchLabels keys are written back
// in byte order.
TEST(SpecCodecs, ReadAgentKindsAndSelectors) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({"kinds":["vector","telegraf"]})", R"({"kinds":["vector","telegraf"]})"},
      {R"({"kinds":[{"logstash":null}]})", R"({"kinds":["logstash"]})"},
      {R"({"kinds":["vector","Vector"]})",
       "kinds[1]: unknown variant `Vector`, expected one of `telegraf`, `elastic-agent`, "
       "`marovindale-agent`, `vector`, `logstash`"},
      {R"({"kinds":[{"vector":1}]})", "kinds[0].vector: invalid type: integer `1`, expected unit"},
      {R"({"kinds":[3]})", "kinds[0]: invalid type: integer `3`, expected string or map"},
      {R"({"kinds":[{}]})", "kinds[0]: invalid value: map, expected map with a single key"},
      {R"({"selector":null})", "{}"},
      {R"({"selector":{}})", R"({"selector":{}})"},
      {R"({"selector":{"matchLabels":{"b":"1","a":"2"}}})",
       R"({"selector":{"matchLabels":{"a":"2","b":"1"}}})"},
      {R"({"selector":{"matchLabels":5}})", "selector: matchLabels must be a table"},
      {R"({"selector":[]})", "selector: selector must be a table"},
  };
  for (const auto& c : cases) EXPECT_EQ(codec_outcome(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace mvd::spec

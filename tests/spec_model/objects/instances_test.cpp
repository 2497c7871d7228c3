/*
 * Tests parse_instances and instances_to_json, the reader and writer for a table of instances
 * keyed by one quoted dotted name. Each instance may hold ensure, options, merge, raw and notes.
 * read_back parses a JSON value and either dumps the written table or returns "error: " and the
 * first message. Together the cases pin both the normalised output and the exact wording of each
 * fault.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/instances.h"

namespace mvd::spec {
namespace {

using base::Json;

// The input is passed by pointer because parse_instances also accepts nullptr for an absent value.
std::string read_back(const Json& value) {
  auto table = parse_instances(&value);
  return table ? instances_to_json(*table).dump() : "error: " + table.error().message;
}

// A present ensure is left out on write, while an absent one is kept. Keys and options are written
// sorted. Merge keys are rewritten from their parsed paths, so a."b" becomes a.b and a."b.c" stays
// quoted. The merge directive is checked before the path, which is why "a..b" with replace reports
// the directive. Only the first bad instance, i.b, is named.
TEST(Instances, ReadsAndReportsExactly) {
  struct Case {
    const char* input;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({})", "{}"},
      {R"({"inputs.cpu": {}})", R"({"inputs.cpu":{}})"},
      {R"({"inputs.cpu": {"ensure": "present"}})", R"({"inputs.cpu":{}})"},
      {R"({"inputs.cpu": {"ensure": "absent", "raw": "r", "notes": "n"}})",
       R"({"inputs.cpu":{"ensure":"absent","notes":"n","raw":"r"}})"},
      {R"({"i.a": {"options": {"percpu": true, "n": [1, {"b": 2}]}}})",
       R"({"i.a":{"options":{"n":[1,{"b":2}],"percpu":true}}})"},
      {R"({"i.a": {"merge": {"tags": "append", "a.\"b.c\"": "append", "a.\"b\"": "append"}}})",
       R"({"i.a":{"merge":{"a.\"b.c\"":"append","a.b":"append","tags":"append"}}})"},
      {R"([])", "error: instances must be a table"},
      {R"({"i.a": 5})", R"(error: instances."i.a": expected a table)"},
      {R"({"i.a": {"forEach": {"param": "p"}}})", R"(error: instances."i.a": unknown field "forEach")"},
      {R"({"i.a": {"ensure": "gone"}})", R"(error: instances."i.a".ensure must be "present" or "absent")"},
      {R"({"i.a": {"ensure": true}})", R"(error: instances."i.a".ensure must be "present" or "absent")"},
      {R"({"i.a": {"options": []}})", R"(error: instances."i.a".options must be a table)"},
      {R"({"i.a": {"merge": []}})", R"(error: instances."i.a".merge must be a table)"},
      {R"({"i.a": {"merge": {"a..b": "replace"}}})",
       R"(error: instances."i.a".merge."a..b": the only directive is append)"},
      {R"({"i.a": {"merge": {"a..b": "append"}}})",
       R"(error: instances."i.a".merge: empty segment in "a..b")"},
      {R"({"i.a": {"raw": 5}})", R"(error: instances."i.a".raw must be a string)"},
      {R"({"i.a": {"notes": []}})", R"(error: instances."i.a".notes must be a string)"},
      {R"({"i.a": {"raw": "ok"}, "i.b": {"raw": 1}})", R"(error: instances."i.b".raw must be a string)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(Json::parse(c.input)), c.want) << c.input;
}

// nullptr stands for a missing instances key and gives an empty table rather than an error.
TEST(Instances, AbsentValueIsAnEmptyTable) {
  auto table = parse_instances(nullptr);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->empty());
}

// When the first unknown entry holds a table, the message suggests writing the nested names as one
// quoted key. The expected path for each nested shape is spelled out per case. A non-table first
// entry, or a key that already contains a dot, gets the plain message.
TEST(Instances, SuggestsOneQuotedKeyForNestedTables) {
  struct Case {
    const char* input;
    std::string_view want;
  };
  const Case cases[] = {
      // [spec.instances.inputs.cpu] with options.percpu
      {R"({"inputs": {"cpu": {"options": {"percpu": true}}}})",
       R"(error: instances."inputs": unknown field "cpu"; instance keys are one quoted key: [spec.instances."inputs.cpu"])"},
      // [spec.instances.inputs.procstat.web] holding exe
      {R"({"inputs": {"procstat": {"web": {"exe": "x"}}}})",
       R"(error: instances."inputs": unknown field "procstat"; instance keys are one quoted key: [spec.instances."inputs.procstat.web"])"},
      // [spec.instances.inputs.procstat.web.options]
      {R"({"inputs": {"procstat": {"web": {"options": {}}}}})",
       R"(error: instances."inputs": unknown field "procstat"; instance keys are one quoted key: [spec.instances."inputs.procstat.web"])"},
      // [spec.instances.inputs.procstat.options]
      {R"({"inputs": {"procstat": {"options": {}}}})",
       R"(error: instances."inputs": unknown field "procstat"; instance keys are one quoted key: [spec.instances."inputs.procstat"])"},
      {R"({"inputs": {"procstat": {}}})",
       R"(error: instances."inputs": unknown field "procstat"; instance keys are one quoted key: [spec.instances."inputs.procstat"])"},
      // the first entry holds no table: no hint
      {R"({"inputs": {"cpu": 5}})", R"(error: instances."inputs": unknown field "cpu")"},
      // a dotted key never gets a hint
      {R"({"inputs.cpu": {"x": {"y": 1}}})", R"(error: instances."inputs.cpu": unknown field "x")"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(Json::parse(c.input)), c.want) << c.input;
}

// "a.b" and "\"a\".b" both parse to the path [a, b], so the set keeps two entries. [a] sorts
// before [a, b] because a prefix orders first.
TEST(Instances, MergePathsAreASetOrderedByPath) {
  auto value = Json::parse(R"({"i": {"merge": {"a.b": "append", "\"a\".b": "append", "a": "append"}}})");
  auto table = parse_instances(&value);
  ASSERT_TRUE(table) << table.error().message;
  const auto& merge = table->at("i").merge;
  ASSERT_EQ(merge.size(), 2u);
  EXPECT_EQ(*merge.begin(), (KeyPath{"a"}));
  EXPECT_EQ(*merge.rbegin(), (KeyPath{"a", "b"}));
}

}  // namespace
}  // namespace mvd::spec

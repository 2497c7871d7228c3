/*
 * Tests how accessibility node lists become compact snapshot trees, and how a reply filter trims a
 * browser reply while it is parsed. Node lists are built from JSON text, passed to
 * build_snapshot_tree, and the tree's dump is compared with an expected string whose keys appear
 * in alphabetical order. Separate tests cover the reply filter, the depth limit on cycles, the
 * node budget, and the element description built by describe_page_element. The nodes_of helper
 * turns a JSON array into the vector that build_snapshot_tree takes.
 */
#include "journey/page/snapshot.h"

#include <gtest/gtest.h>

#include "browser/cdp/protocol/accessibility.h"

namespace mvd::journey {
namespace {

using base::Json;

// Copies each element of the parsed top-level array into a vector, so "[]" yields an empty list.
std::vector<Json> nodes_of(std::string_view text) {
  std::vector<Json> nodes;
  for (auto& node : Json::parse(text)) nodes.push_back(node);
  return nodes;
}

// Checks that the filter drops only what the tree builder ignores: the trees built from the
// filtered and unfiltered node lists must be equal.
TEST(SnapshotTree, TheReplyFilterKeepsWhatTheTreeNeeds) {
  // A reply as the browser sends it: names with their sources, texts with inline boxes.
  const std::string reply = R"({"id":7,"result":{"nodes":[
    {"nodeId":"1","role":{"type":"role","value":"RootWebArea"},"name":{"type":"computedString","value":"Page",
      "sources":[{"type":"relatedElement","attribute":"aria-labelledby"},{"type":"contents","value":{"type":"computedString","value":"Page"}}]},
      "childIds":["2","5"]},
    {"nodeId":"2","parentId":"1","role":{"type":"role","value":"button"},"name":{"type":"computedString","value":"Go",
      "sources":[{"type":"contents","value":{"type":"computedString","value":"Go"}}]},"childIds":["3"],
      "properties":[{"name":"focusable","value":{"type":"booleanOrUndefined","value":true}}]},
    {"nodeId":"3","parentId":"2","role":{"type":"internalRole","value":"StaticText"},"name":{"type":"computedString","value":"Go"},"childIds":["4"]},
    {"nodeId":"4","parentId":"3","role":{"type":"internalRole","value":"InlineTextBox"},"name":{"type":"computedString","value":"Go"}},
    {"nodeId":"5","parentId":"1","role":{"type":"role","value":"paragraph"},"childIds":["6"]},
    {"nodeId":"6","parentId":"5","role":{"type":"internalRole","value":"StaticText"},"name":{"type":"computedString","value":"Some  text"},"childIds":["7"]},
    {"nodeId":"7","parentId":"6","role":{"type":"internalRole","value":"InlineTextBox"},"name":{"type":"computedString","value":"Some text"}}
  ]}})";
  const auto whole = Json::parse(reply);
  // The same reply is parsed twice, once whole and once through snapshot_reply_filter, so the two
  // results can be compared.
  const auto filtered = Json::parse(reply, snapshot_reply_filter);
  std::vector<Json> whole_nodes(whole["result"]["nodes"].begin(), whole["result"]["nodes"].end());
  std::vector<Json> kept_nodes(filtered["result"]["nodes"].begin(), filtered["result"]["nodes"].end());
  // Seven nodes minus the two InlineTextBox nodes, 4 and 7, leaves five.
  EXPECT_EQ(kept_nodes.size(), 5u);
  EXPECT_EQ(filtered.dump().find("sources"), std::string::npos);
  EXPECT_EQ(filtered.dump().find("InlineTextBox"), std::string::npos);
  EXPECT_EQ(filtered["id"], 7);
  EXPECT_EQ(build_snapshot_tree(kept_nodes), build_snapshot_tree(whole_nodes));
  // The StaticText "Go" under the button is gone because it only repeats the button's name. The
  // paragraph's StaticText becomes role "text", and its double space collapses to "Some text".
  EXPECT_EQ(build_snapshot_tree(kept_nodes).dump(),
            R"({"children":[{"name":"Go","role":"button"},{"children":[{"name":"Some text","role":"text"}],"role":"paragraph"}],"name":"Page","role":"RootWebArea"})");

  // An inline text box that stands as the root stays: the tree's root is then that box.
  const auto lone = Json::parse(R"({"nodes":[{"nodeId":"1","role":{"value":"InlineTextBox"},"name":{"value":"x"}}]})",
                                snapshot_reply_filter);
  // The builder still leaves this box out of the tree, as the "inline text box root" case below
  // shows.
  EXPECT_EQ(lone["nodes"].size(), 1u);
}

// Each case is a node list and the exact dump it must produce. The case name is printed when a
// case fails.
TEST(SnapshotTree, Shapes) {
  struct Case {
    std::string_view name;
    std::string_view nodes;
    std::string_view want;
  };
  // An empty list yields a bare RootWebArea with no "children" key, while a root that is ignored
  // or dropped yields an empty children array. An unnamed generic is replaced by its children,
  // names are trimmed and their white space collapsed, values are kept as given, and the numeric
  // value 50 becomes the string "50". Child ids that are missing or not strings are skipped, and a
  // repeated id is converted once for each time it appears.
  const Case cases[] = {
      {"empty list", "[]", R"({"role":"RootWebArea"})"},
      {"ignored root without kept descendants", R"([{"nodeId":"1","ignored":true,"role":{"value":"generic"}}])",
       R"({"children":[],"role":"RootWebArea"})"},
      {"inline text box root", R"([{"nodeId":"1","role":{"value":"InlineTextBox"},"name":{"value":"x"}}])",
       R"({"children":[],"role":"RootWebArea"})"},
      {"ignored root with three kept children",
       R"([{"nodeId":"1","ignored":true,"childIds":["2","3","4"]},
           {"nodeId":"2","parentId":"1","role":{"value":"button"},"name":{"value":"A"}},
           {"nodeId":"3","parentId":"1","role":{"value":"button"},"name":{"value":"B"}},
           {"nodeId":"4","parentId":"1","role":{"value":"link"},"name":{"value":"C"}}])",
       R"({"children":[{"name":"A","role":"button"},{"name":"B","role":"button"},{"name":"C","role":"link"}],"role":"RootWebArea"})"},
      {"root is the first node without parentId",
       R"([{"nodeId":"2","parentId":"1","role":{"value":"button"},"name":{"value":"A"}},
           {"nodeId":"1","role":{"value":"RootWebArea"},"name":{"value":"Page"},"childIds":["2"]}])",
       R"({"children":[{"name":"A","role":"button"}],"name":"Page","role":"RootWebArea"})"},
      {"generic without name collapses, with name stays",
       R"([{"nodeId":"1","role":{"value":"main"},"childIds":["2","3"]},
           {"nodeId":"2","role":{"value":"generic"},"childIds":["4"]},
           {"nodeId":"3","role":{"value":"generic"},"name":{"value":"Box"}},
           {"nodeId":"4","role":{"value":"button"},"name":{"value":"Go"}}])",
       R"({"children":[{"name":"Go","role":"button"},{"name":"Box","role":"generic"}],"role":"main"})"},
      {"white space names and values",
       R"([{"nodeId":"1","role":{"value":"textbox"},"name":{"value":"\n  First \n\n name  "},"value":{"value":"  a  b "},"childIds":["2"]},
           {"nodeId":"2","role":{"value":"StaticText"},"name":{"value":"   "}}])",
       R"({"name":"First name","role":"textbox","value":"  a  b "})"},
      {"button holding only its own name as text",
       R"([{"nodeId":"1","role":{"value":"button"},"name":{"value":"OK"},"childIds":["2"]},
           {"nodeId":"2","role":{"value":"StaticText"},"name":{"value":"OK"},"childIds":["3"]},
           {"nodeId":"3","role":{"value":"InlineTextBox"},"name":{"value":"OK"}}])",
       R"({"name":"OK","role":"button"})"},
      {"numeric value and properties",
       R"([{"nodeId":"1","role":{"value":"slider"},"value":{"value":50},"properties":[
            {"name":"checked","value":{"value":"false"}},
            {"name":"pressed","value":{"value":"mixed"}},
            {"name":"expanded","value":{"value":false}},
            {"name":"focused","value":{"value":false}},
            {"name":"disabled","value":{"value":true}},
            {"name":"level","value":{"value":"2"}},
            {"name":"url","value":{"value":"https://a/"}},
            {"name":"busy","value":{"value":true}}]}])",
       R"({"disabled":true,"expanded":false,"pressed":"mixed","role":"slider","value":"50"})"},
      {"link url, level and checked true",
       R"([{"nodeId":"1","role":{"value":"list"},"childIds":["2","3","4"]},
           {"nodeId":"2","role":{"value":"link"},"name":{"value":"Home"},"properties":[{"name":"url","value":{"value":"https://a/"}}]},
           {"nodeId":"3","role":{"value":"link"},"name":{"value":"Empty"},"properties":[{"name":"url","value":{"value":""}}]},
           {"nodeId":"4","role":{"value":"heading"},"properties":[{"name":"level","value":{"value":2}},{"name":"checked","value":{"value":true}}]}])",
       R"({"children":[{"name":"Home","role":"link","url":"https://a/"},{"name":"Empty","role":"link"},{"checked":"true","level":2,"role":"heading"}],"role":"list"})"},
      {"missing child ids are skipped, repeated ones converted twice",
       R"([{"nodeId":"1","role":{"value":"list"},"childIds":["9",7,"2","2"]},
           {"nodeId":"2","role":{"value":"listitem"},"name":{"value":"x"}}])",
       R"({"children":[{"name":"x","role":"listitem"},{"name":"x","role":"listitem"}],"role":"list"})"},
  };
  // A node list is rebuilt for every case, so the cases cannot affect one another.
  for (const auto& c : cases) EXPECT_EQ(build_snapshot_tree(nodes_of(c.nodes)).dump(), c.want) << c.name;
}

// Node 1 lists itself as its own child, so the builder recurses into the same node until the depth
// limit stops it.
TEST(SnapshotTree, ACycleEndsAtTheDepthLimit) {
  auto nodes = nodes_of(R"([{"nodeId":"1","role":{"value":"group"},"name":{"value":"g"},"childIds":["1"]}])");
  auto tree = build_snapshot_tree(nodes);
  std::size_t depth = 0;
  // Follows the first child while a node has "children", counting one per level. The last node
  // written has no children key.
  for (const Json* node = &tree; node->contains("children"); node = &(*node)["children"][0]) ++depth;
  EXPECT_EQ(depth, kSnapshotMaxDepth);
}

// Shows that writing stops once the budget is spent. The root and the first list are still
// written, because they are ancestors of nodes that were written.
TEST(SnapshotTree, BudgetKeepsAncestorsOfWrittenNodes) {
  // A root with two lists; the first list alone uses up the budget.
  std::vector<Json> nodes;
  Json root = {{"nodeId", "r"}, {"role", {{"value", "main"}}}, {"childIds", {"a", "b"}}};
  nodes.push_back(root);
  Json list_a = {{"nodeId", "a"}, {"role", {{"value", "list"}}}, {"childIds", Json::array()}};
  // Six thousand items must exceed kSnapshotNodeBudget, or the second list would be reached and
  // the checks below would fail.
  for (int i = 0; i < 6000; ++i) {
    const std::string id = "a" + std::to_string(i);
    list_a["childIds"].push_back(id);
    nodes.push_back({{"nodeId", id}, {"role", {{"value", "listitem"}}}, {"name", {{"value", "i"}}}});
  }
  nodes.push_back(list_a);
  nodes.push_back({{"nodeId", "b"}, {"role", {{"value", "list"}}}, {"childIds", {"b0"}}});
  nodes.push_back({{"nodeId", "b0"}, {"role", {{"value", "listitem"}}}, {"name", {{"value", "late"}}}});
  // Only the root has no parentId among these objects once parents are marked.
  for (auto& node : nodes)
    if (node["nodeId"] != "r") node["parentId"] = "x";
  auto tree = build_snapshot_tree(nodes);
  ASSERT_EQ(tree["role"], "main");
  ASSERT_EQ(tree["children"].size(), 1u);  // the second list was never entered
  EXPECT_EQ(tree["children"][0]["role"], "list");
  // Exactly kSnapshotNodeBudget items remain under the list, even though the root and the list
  // itself were also written.
  EXPECT_EQ(tree["children"][0]["children"].size(), kSnapshotNodeBudget);
}

// The description merges the described fields with the first tree node's role and name, adds the
// selector as {"css": ...}, and adds the visible flag.
TEST(ElementDescription, Fields) {
  auto selector = Selector::from_json(Json("#go"));
  ASSERT_TRUE(selector);
  auto described = Json::parse(R"({"tag":"button","text":"Go"})");
  // Converts the JSON into an accessibility Tree so that its nodes can be passed as the element's
  // nodes.
  auto tree = browser::cdp::read_loosely<browser::cdp::accessibility::Tree>(
      Json::parse(R"({"nodes":[{"role":{"value":"button"},"name":{"value":" Go  now "}}]})"));
  // Unlike in the snapshot tree, the name " Go  now " is kept with its spaces.
  EXPECT_EQ(describe_page_element(described, tree.nodes, *selector, true).dump(),
            R"({"name":" Go  now ","role":"button","selector":{"css":"#go"},"tag":"button","text":"Go","visible":true})");
  // With no described fields and no nodes, name, role and tag become null, while text becomes an
  // empty string.
  EXPECT_EQ(describe_page_element(Json::object(), {}, *selector, false).dump(),
            R"({"name":null,"role":null,"selector":{"css":"#go"},"tag":null,"text":"","visible":false})");
}

}  // namespace
}  // namespace mvd::journey

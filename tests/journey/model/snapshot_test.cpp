/*
 * Checks the text form of an accessibility tree: one indented line per element with role, quoted
 * name and flags, quoting that cuts long texts by characters, and the cut that ends an overlong
 * tree with a count of the elements left out.
 */
#include "journey/model/snapshot.h"

#include <gtest/gtest.h>

namespace mvd::journey {
namespace {

using base::Json;

// The RootWebArea root is not printed itself; its children become the top-level lines.
Json page(Json children) { return Json{{"role", "RootWebArea"}, {"children", std::move(children)}}; }

TEST(SnapshotText, RendersOneLinePerElement) {
  struct Case { Json root; const char* want; };
  // Two unnamed buttons each say "(2 matches)"; repeated text and generic nodes, and one name
  // under two roles, are not marked. Flags print only in accepted forms: checked "true" but not
  // boolean true, expanded false as collapsed, level=1 but not 2.5 or -1, an empty value but not
  // an empty name. A null or non-object node, or one without a role, prints as "?".
  const Case cases[] = {
      {page(Json::array({{{"role", "heading"}, {"name", "Welcome"}, {"level", 1}},
                         {{"role", "button"}},
                         {{"role", "button"}},
                         {{"role", "checkbox"}, {"name", "Remember me"}, {"checked", "true"}}})),
       "- heading \"Welcome\" level=1\n- button (2 matches)\n- button (2 matches)\n- checkbox \"Remember me\" checked\n"},
      {Json{{"role", "RootWebArea"}}, "(empty page)\n"},
      {Json{{"role", "application"}, {"children", Json::array()}}, "(empty page)\n"},
      {Json{{"role", "main"}, {"children", Json::array({{{"role", "link"}, {"name", "Home"}}})}},
       "- main\n  - link \"Home\"\n"},
      {page(Json::array({{{"role", "link"}, {"name", "Home"}}, {{"role", "button"}, {"name", "Home"}}})),
       "- link \"Home\"\n- button \"Home\"\n"},
      {page(Json::array({{{"role", "text"}, {"name", "a"}}, {{"role", "text"}, {"name", "a"}},
                         {{"role", "generic"}}, {{"role", "generic"}}})),
       "- text \"a\"\n- text \"a\"\n- generic\n- generic\n"},
      {page(Json::array({{{"role", "textbox"}, {"name", ""}, {"value", ""}, {"checked", "mixed"}, {"pressed", "true"},
                          {"expanded", false}, {"disabled", false}, {"focused", true}, {"required", true},
                          {"level", 2.5}, {"url", "u\"\n"}, {"automationId", "id"}}})),
       "- textbox value=\"\" checked=mixed pressed collapsed focused required url=\"u\\\"\\n\" automationId=\"id\"\n"},
      {page(Json::array({{{"role", "x"}, {"checked", true}, {"level", -1}, {"expanded", true}, {"selected", true}, {"invalid", true}}})),
       "- x expanded selected invalid\n"},
      {Json(nullptr), "- ?\n"},
      {page(Json::array({42, {{"name", "n"}}})), "- ?\n- ? \"n\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_snapshot(c.root), c.want) << c.root.dump();
}

TEST(SnapshotText, QuotesCutLongTextsAtCharacters) {
  const std::string exact(160, 'a');
  EXPECT_EQ(quote_snapshot_text(exact), "\"" + exact + "\"");
  // One character over 160 keeps the first 160 and appends an ellipsis.
  EXPECT_EQ(quote_snapshot_text(exact + "b"), "\"" + exact + "\u2026\"");
  std::string wide;
  for (int i = 0; i < 161; ++i) wide += "\u00e9";
  // Each é is two bytes in UTF-8, so 161 of them are 322 bytes and the 160 characters kept are the
  // first 320 bytes.
  EXPECT_EQ(quote_snapshot_text(wide), "\"" + wide.substr(0, 320) + "\u2026\"");
  // Control characters become JSON-style escapes.
  EXPECT_EQ(quote_snapshot_text("\x01\t"), "\"\\u0001\\t\"");
}

TEST(SnapshotText, LongTreesAreCutAndCounted) {
  Json children = Json::array();
  // 400 items with one child each make 800 elements below the root; each item line is about 170
  // bytes.
  const std::string name(150, 'n');
  for (int i = 0; i < 400; ++i) children.push_back(Json{{"role", "listitem"}, {"name", name + std::to_string(i)},
                                                         {"children", Json::array({{{"role", "generic"}}})}});
  const auto text = render_snapshot(page(children));
  const auto cut = text.rfind("\u2026 snapshot cut: ");
  ASSERT_NE(cut, std::string::npos);
  const auto body = text.substr(0, cut);
  EXPECT_GT(body.size(), kSnapshotTextLimit);
  // The body passes the limit, but by less than 400 bytes, which leaves room for one finished line
  // of this size.
  EXPECT_LT(body.size(), kSnapshotTextLimit + 400);
  EXPECT_EQ(body.back(), '\n');
  std::size_t lines = 0;
  for (char ch : body) lines += ch == '\n';
  // Each body line is one element, so the footer counts 800 minus the printed lines.
  EXPECT_EQ(text.substr(cut), "\u2026 snapshot cut: " + std::to_string(800 - lines) + " more elements\n");
}

}  // namespace
}  // namespace mvd::journey

/*
 * collect_spec_comments reads a TOML text and reports three groups of comments. Lines above a key
 * or header are keyed by its path, with array-of-tables elements keyed by index. A comment after a
 * value is keyed by that value's path. Leftover lines at the end are trailing. Comments after
 * headers or inside values are not reported. Unreadable or too deeply nested text gives an empty
 * result. comment_lines is the trimming step: it keeps only comment lines and drops blank ones.
 */
#include <gtest/gtest.h>

#include "spec_model/toml/collect_comments.h"

namespace mvd::spec {
namespace {

using Lines = std::vector<std::string>;

TEST(SpecComments, CommentLinesAreTrimmedAndBlankLinesDropped) {
  struct Case { std::string_view layout; Lines want; };
  // A line whose first non-blank character is not # adds nothing. The third case shows both
  // leading and trailing spaces being removed.
  const Case cases[] = {
      {"", {}},
      {"\n\n", {}},
      {"  # indented  \n", {"# indented"}},
      {"# a\n\n# b\r\n", {"# a", "# b"}},
      {"# last line without feed", {"# last line without feed"}},
      {"\xE2\x80\x83# em space\xC2\xA0\n", {"# em space"}},
      {"x # not a comment line\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(comment_lines(c.layout), c.want) << c.layout;
}

TEST(SpecComments, CollectsByPath) {
  // Blank lines between comments do not split a block, so # first and # second both go to
  // interval. A comment after [metadata] lands on its first key. dotted.key splits into two path
  // parts. The comments after days, with nothing below them, are trailing.
  const std::string text =
      "# top\n"
      "apiVersion = \"v1\"\n"
      "kind = \"RolloutPolicy\"  # the kind\n"
      "\n"
      "# meta one\n"
      "[metadata]  # dropped header comment\n"
      "  # indented\n"
      "name = \"n\"\n"
      "\n"
      "[spec]\n"
      "# first\n"
      "\n"
      "# second\n"
      "interval = \"5m\"\n"
      "timeout = \"30s\"  # hard limit\n"
      "list = [\n"
      "  1, # inside the array\n"
      "]  # after the array\n"
      "inline = { a = 1 } # after inline\n"
      "\"quoted key\" = 1 # q\n"
      "dotted.key = 2 # d\n"
      "\n"
      "# stage zero\n"
      "[[spec.stages]]\n"
      "name = \"a\"\n"
      "# stage one\n"
      "[[spec.stages]]\n"
      "# one name\n"
      "name = \"b\"\n"
      "[[spec.stages.windows]]\n"
      "# window zero of stage one\n"
      "days = 1\n"
      "# trailing one\n"
      "\n"
      "   # trailing two\n"
      "\n";
  const auto comments = collect_spec_comments(text);
  const std::map<CommentPath, Lines> want_before{
      {{"apiVersion"}, {"# top"}},
      {{"metadata"}, {"# meta one"}},
      {{"metadata", "name"}, {"# indented"}},
      {{"spec", "interval"}, {"# first", "# second"}},
      {{"spec", "stages", "0"}, {"# stage zero"}},
      {{"spec", "stages", "1"}, {"# stage one"}},
      {{"spec", "stages", "1", "name"}, {"# one name"}},
      {{"spec", "stages", "1", "windows", "0", "days"}, {"# window zero of stage one"}},
  };
  const std::map<CommentPath, std::string> want_after{
      {{"kind"}, "# the kind"},
      {{"spec", "timeout"}, "# hard limit"},
      {{"spec", "list"}, "# after the array"},
      {{"spec", "inline"}, "# after inline"},
      {{"spec", "quoted key"}, "# q"},
      {{"spec", "dotted", "key"}, "# d"},
  };
  EXPECT_EQ(comments.before, want_before);
  EXPECT_EQ(comments.after_value, want_after);
  EXPECT_EQ(comments.trailing, (Lines{"# trailing one", "# trailing two"}));
}

TEST(SpecComments, EmptyForTextWithoutCommentsOrUnreadable) {
  EXPECT_TRUE(collect_spec_comments("a = 1\n[b]\nc = 'x'\n").empty());
  // One unreadable line discards all comments, including the valid # c above it.
  EXPECT_TRUE(collect_spec_comments("# c\na = = 1\n").empty());
  EXPECT_TRUE(collect_spec_comments("").empty());
}

TEST(SpecComments, EscapedKeysAndMultiLineStrings) {
  // Escapes in a basic key are decoded into the path, while a literal key keeps its backslash. Up
  // to two extra quotes before a multi-line closer are content, so the comment after them is still
  // found.
  const std::string text =
      "\"a\\u00e9\\tb\" = 1 # escaped\n"
      "'lit\\eral' = 2 # literal\n"
      "s = \"\"\"\n# not a comment\n\"\"\"\"\" # after ml\n"
      "t = '''\n# not either\n''''' # after literal ml\n"
      "d = 1979-05-27 07:32:00Z # date time\n"
      "it = {\n  x = 1, # inside\n  y = 2,\n} # after table\n";
  const auto comments = collect_spec_comments(text);
  const std::map<CommentPath, std::string> want_after{
      {{"a\xC3\xA9\tb"}, "# escaped"},       {{"lit\\eral"}, "# literal"},
      {{"s"}, "# after ml"},                 {{"t"}, "# after literal ml"},
      {{"d"}, "# date time"},                {{"it"}, "# after table"},
  };
  EXPECT_EQ(comments.after_value, want_after);
  EXPECT_TRUE(comments.before.empty());
}

}  // namespace
}  // namespace mvd::spec

namespace mvd::spec {
namespace {

TEST(SpecComments, DeepNestingIsRefusedNotOverflowed) {
  // 200000 open brackets give an empty result rather than exhausting the stack, while 100 levels
  // read normally.
  const std::string deep = "a = " + std::string(200000, '[') + "\n# c\n";
  EXPECT_TRUE(collect_spec_comments(deep).empty());
  const std::string fine = "a = " + std::string(100, '[') + std::string(100, ']') + "  # ok\n";
  EXPECT_EQ(collect_spec_comments(fine).after_value.at({"a"}), "# ok");
}

}  // namespace
}  // namespace mvd::spec

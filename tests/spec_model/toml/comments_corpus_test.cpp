// Generated documents with comments at known places: whatever the value parser accepts,
// the layout reader must read too, and must find every comment where it was written.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "base/toml.h"

#include "spec_model/canonical/document.h"
#include "spec_model/canonical/toml_value.h"
#include "spec_model/load/read_toml.h"
#include "spec_model/toml/collect_comments.h"
#include "spec_model/toml/layout.h"

namespace mvd::spec {
namespace {

// Spec mode puts the generated tables under [spec] of a whole document, draws table keys
// among those the canonical writer treats specially, and writes no date-times (spec files
// refuse them).
class DocumentGenerator {
 public:
  // The seed fixes the random sequence, so each run of a test sees the same documents in the same
  // order.
  explicit DocumentGenerator(std::uint32_t seed, bool spec_mode = false)
      : random_(seed), spec_mode_(spec_mode) {}

  // Both are public so a test can read them after generate(): text is the last document, and want
  // holds the comments the reader must report, keyed the way collect_spec_comments keys them.
  std::string text;
  SpecComments want;

  // counter_ is never reset, so fresh keys stay distinct within a document and across documents.
  // Top-level key/values come first because TOML gives any key after a header to that header's
  // table. Then come tables, then array-of-tables elements, then a trailing comment block.
  void generate() {
    text.clear();
    want = {};
    used_.clear();
    CommentPath root;
    CommentPath path;
    // [spec] is written whenever spec gets key/values, since without it they would land in
    // [metadata]. With no key/values it is written half the time; otherwise spec is defined only
    // through the [spec.x] headers that follow.
    if (spec_mode_) {
      text += "apiVersion = \"v1\"\nkind = \"Settings\"\n[metadata]\nname = \"n\"\n";
      root = {"spec"};
      path = root;
      const int count = pick(0, 4);
      if (count > 0 || chance(2)) header(root, root, false);
      key_values(path, count);
    } else {
      key_values(path, pick(0, 4));
    }
    const int tables = pick(0, 3);
    for (int t = 0; t < tables; ++t) {
      // Resetting to root makes each table a sibling under root. The optional second push makes a
      // nested header such as [spec.t.u], which always gets one to three keys.
      path = root;
      path.push_back(table_key());
      header(path, path, false);
      key_values(path, pick(0, 3));
      if (chance(3)) {
        path.push_back(table_key());
        header(path, path, false);
        key_values(path, pick(1, 3));
      }
    }
    const int arrays = pick(0, 2);
    for (int a = 0; a < arrays; ++a) {
      const auto key = table_key();
      const int elements = pick(1, 3);
      for (int i = 0; i < elements; ++i) {
        // The header path has no index, as [[a.b]] syntax requires. The comment path adds the
        // element's index, e.g. spec,k,1 for the second element. A sub-table header [spec.k.u]
        // belongs to the element just opened, so its comment path is spec,k,1,u.
        CommentPath header_path = root;
        header_path.push_back(key);
        CommentPath comment_path = header_path;
        comment_path.push_back(std::to_string(i));
        header(header_path, comment_path, true);
        key_values(comment_path, pick(0, 3));
        if (chance(3)) {
          header_path.push_back(table_key());
          comment_path.push_back(header_path.back());
          header(header_path, comment_path, false);
          key_values(comment_path, pick(1, 2));
        }
      }
    }
    // These lines follow every key and header, so they are expected as trailing, not before any
    // path; the block may also be empty.
    if (chance(2)) {
      auto lines = comment_block();
      want.trailing = lines;
    }
    if (chance(2)) text += blank_lines();
  }

 private:
  // Both bounds are inclusive, so chance(n) is true one time in n.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int one_in) { return pick(1, one_in) == 1; }

  std::string fresh_key() {
    static const char* const kBases[] = {"a", "key", "with space", "dot.ted", "caf\xC3\xA9",
                                         "tab\there", "q\"uote", "", "_x-", "9"};
    // The counter suffix makes every key unique, so no key is ever defined twice. Even the empty
    // base yields a key such as "7".
    std::string key = kBases[pick(0, 9)];
    key += std::to_string(counter_++);
    return key;
  }

  // A key the canonical writer places by name, each at most once per document, or else a
  // fresh key.
  std::string table_key() {
    // A special key is used at most once per document, through used_; a repeat falls back to a
    // fresh key. Outside spec mode only fresh keys are drawn.
    if (!spec_mode_ || chance(2)) return fresh_key();
    static const char* const kSpecial[] = {"uses",   "alerts",  "params",    "stages", "with",
                                           "tags",   "output",  "options",   "labels", "browser",
                                           "desktop", "secrets", "resources", "web"};
    std::string key = kSpecial[pick(0, 13)];
    if (!used_.insert(key).second) return fresh_key();
    return key;
  }

  std::string key_form(const std::string& key) {
    // Bare form is offered only when every character is in the bare set. The literal form is
    // offered only without a single quote, tab or double quote. Otherwise, or when neither coin
    // chooses, write_quoted_string writes an escaped basic string.
    const bool bare = key.find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
                      std::string::npos;
    const bool literal_ok = key.find_first_of("'\t\"") == std::string::npos;
    if (bare && chance(2)) return key;
    if (literal_ok && chance(2)) return "'" + key + "'";
    return write_quoted_string(key);
  }

  std::string blank_lines() {
    std::string out;
    // Zero to two lines, some holding only spaces, a tab and CRLF, so that whitespace-only lines
    // must be skipped as blank.
    for (int i = pick(0, 2); i > 0; --i) out += chance(2) ? "\n" : "  \t\r\n";
    return out;
  }

  // Comment lines, possibly indented and between blank lines; appended to the text.
  std::vector<std::string> comment_block() {
    std::vector<std::string> lines;
    // Half the time the block is empty. Each recorded line is the comment without its indentation,
    // trailing whitespace or line ending, which is the form the reader is expected to return. A
    // second # and quotes inside it stay part of the comment.
    const int count = chance(2) ? 0 : pick(1, 3);
    for (int i = 0; i < count; ++i) {
      text += blank_lines();
      std::string comment = "#";
      if (chance(2)) comment += " note " + std::to_string(counter_++);
      if (chance(4)) comment += " # more 'quoted' \"text\" = [x]";
      text += std::string(static_cast<std::size_t>(pick(0, 3)), chance(2) ? ' ' : '\t');
      text += comment;
      text += chance(3) ? "  \t" : "";
      text += chance(4) ? "\r\n" : "\n";
      lines.push_back(comment);
    }
    text += blank_lines();
    return lines;
  }

  void add_before(const CommentPath& path, const std::vector<std::string>& lines) {
    // Empty blocks add no entry, since got.before is compared whole and must not hold empty lists.
    if (lines.empty()) return;
    auto& before = want.before[path];
    before.insert(before.end(), lines.begin(), lines.end());
  }

  void header(const CommentPath& header_path, const CommentPath& comment_path, bool element) {
    // Comments above a header are keyed by the comment path, so an array element's comments carry
    // its index.
    add_before(comment_path, comment_block());
    text += element ? "[[" : "[";
    for (std::size_t i = 0; i < header_path.size(); ++i) {
      // Whitespace around dots is legal in a header, and both spellings must give the same path.
      if (i) text += chance(2) ? "." : " . ";
      text += key_form(header_path[i]);
    }
    text += element ? "]]" : "]";
    // A comment after a header goes into text but not into want, so the reader must not report it.
    if (chance(3)) text += "  # header comment, not kept";
    text += "\n";
  }

  std::string value() {
    // Every kind hides a # that is not a comment line, or comments inside an array or inline
    // table. None go into want, so the reader must skip them all. Case 10 swaps the date-time for
    // a secretRef table in spec mode.
    switch (pick(0, 11)) {
      case 0: return std::to_string(pick(-1000, 1000));
      case 1: return "1.5e3";
      case 2: return chance(2) ? "true" : "false";
      case 3: return "\"text # not a comment \\\" \\u00e9 \\e \\x41\"";
      case 4: return "'literal # still text'";
      case 5: return "\"\"\"\n# inside a string\nline \\\n  joined\"\"\"";
      case 6: return "'''\n# inside a literal\n'' ''''";
      case 7: return "[\n  1, # inside\n  # between\n  2,\n]";
      case 8: return "{ a = 1, \"b c\" = [1, 2], d = { e = 'f' } }";
      case 9: return "{\n  a = 1, # inside a table\n  b = 2,\n}";
      case 10: return spec_mode_ ? "{ secretRef = \"s\" }" : "1979-05-27 07:32:00Z";
      default: return "[[1, 2], ['a', \"b\"], [], [{ x = 1 }]]";
    }
  }

  void key_values(CommentPath& path, int count) {
    for (int i = 0; i < count; ++i) {
      const auto key = fresh_key();
      // The key stays on the path only for its own line, so comments above it and after its value
      // are keyed path+key; the pop restores the table's path.
      path.push_back(key);
      add_before(path, comment_block());
      text += std::string(static_cast<std::size_t>(pick(0, 2)), ' ');
      text += key_form(key);
      text += chance(2) ? " = " : "=";
      text += value();
      if (chance(2)) {
        std::string comment = "# after " + std::to_string(counter_++);
        // The space after the comment is trailing whitespace that the expected string leaves out.
        text += std::string(static_cast<std::size_t>(pick(0, 3)), ' ') + comment + " ";
        want.after_value[path] = comment;
      }
      text += chance(4) ? "\r\n" : "\n";
      path.pop_back();
    }
  }

  std::mt19937 random_;
  bool spec_mode_ = false;
  std::set<std::string> used_;
  int counter_ = 0;
};

bool value_parser_accepts(const std::string& text) {
  // Text with non-ASCII reported outside strings counts as refused before toml::parse is tried.
  if (find_non_ascii_outside_strings(text)) return false;
  return static_cast<bool>(toml::parse(text));
}

TEST(SpecCommentsCorpus, EveryGeneratedCommentIsFoundAtItsPath) {
  DocumentGenerator generator(20261214);
  // Each document must first parse as TOML, so a generator slip shows up as its own failure. Then
  // all three comment groups must match exactly.
  for (int n = 0; n < 1500; ++n) {
    generator.generate();
    ASSERT_TRUE(value_parser_accepts(generator.text)) << generator.text;
    const auto got = collect_spec_comments(generator.text);
    ASSERT_EQ(got.before, generator.want.before) << generator.text;
    ASSERT_EQ(got.after_value, generator.want.after_value) << generator.text;
    ASSERT_EQ(got.trailing, generator.want.trailing) << generator.text;
  }
}

// Mutated documents: when the value parser still accepts one, the layout reader must read
// it as well, or its comments would be lost without a word.
TEST(SpecCommentsCorpus, LayoutReaderReadsWhatTheValueParserAccepts) {
  DocumentGenerator generator(7);
  std::mt19937 random(99);
  const std::string alphabet = " \t\n#=[]{}.,'\"\\0aZ_-+:e\xC3\xA9\xE2\x80\x83";
  int accepted = 0;
  for (int n = 0; n < 3000; ++n) {
    generator.generate();
    std::string text = generator.text;
    // The index range below needs a non-empty text; edits also stop if erasing empties it.
    if (text.empty()) continue;
    const int edits = std::uniform_int_distribution<int>(1, 3)(random);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const auto at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
      const char c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
      switch (std::uniform_int_distribution<int>(0, 2)(random)) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    // Mutants the value parser refuses are skipped. An accepted one may be refused by the layout
    // reader only with an error marked beyond_toml_1_1.
    if (!value_parser_accepts(text)) continue;
    ++accepted;
    auto layout = read_toml_layout(text);
    const auto* error = std::get_if<LayoutError>(&layout);
    ASSERT_TRUE(error == nullptr || error->beyond_toml_1_1)
        << error->message << " at " << error->offset << " in:\n" << text;
  }
  // Requiring more than 300 accepted mutants keeps the test from passing on almost nothing.
  EXPECT_GT(accepted, 300);
}

// The canonical text is a fixed point: written again from itself (its object and its
// comments read back), it comes out the same, for every kind's key order.
TEST(SpecCommentsCorpus, CanonicalTextOfCanonicalTextIsTheSame) {
  DocumentGenerator generator(20261215, true);
  int written = 0;
  for (int n = 0; n < 1500; ++n) {
    generator.generate();
    auto read = read_spec_document(generator.text);
    if (std::holds_alternative<ReadError>(read)) continue;
    const auto& source = std::get<SpecDocument>(read);
    // Cycling n through kAllSpecKinds writes each kind's key order in turn.
    const SpecKind kind = kAllSpecKinds[static_cast<std::size_t>(n) % kAllSpecKinds.size()];
    const auto first = write_canonical_spec(source.value, kind, comments_of_layout(source.layout));

    auto reread = read_spec_document(first);
    if (auto* error = std::get_if<ReadError>(&reread)) {
      FAIL() << "canonical text refused: " << error->message << "\n" << first;
    }
    const auto& again = std::get<SpecDocument>(reread);
    // The canonical text must be readable and carry the same value; only then is writing it again
    // expected to reproduce it byte for byte.
    ASSERT_EQ(again.value, source.value) << first;
    const auto second = write_canonical_spec(again.value, kind, comments_of_layout(again.layout));
    ASSERT_EQ(second, first) << "source:\n" << generator.text;
    ++written;
  }
  // More than 1000 of the 1500 documents must be read and written, so skipped ones cannot hollow
  // out the test.
  EXPECT_GT(written, 1000);
}

// The cases that showed the fault: a comment above a table whose entries are all sections.
TEST(SpecCommentsCorpus, CommentsAboveHeaderlessTablesStayPut) {
  const std::string head = "apiVersion = \"v1\"\nkind = \"Layer\"\n[metadata]\nname = \"n\"\n";
  for (const std::string& text : {
           // Each case puts a comment above a table whose only content is sub-tables or
           // array-of-tables elements. The value, the rewritten text and the before-comments must
           // all survive the canonical rewrite.
           head + "[spec]\n# about uses\n[spec.uses]\nu = { template = \"tpl\" }\n",
           head + "# about spec\n[spec]\n[spec.status]\nevery = \"1m\"\n",
           head + "# about spec\n[spec]\n[[spec.stages]]\nname = \"a\"\n",
       }) {
    auto read = read_spec_document(text);
    ASSERT_TRUE(std::holds_alternative<SpecDocument>(read)) << text;
    const auto& source = std::get<SpecDocument>(read);
    const auto first = write_canonical_spec(source.value, SpecKind::Layer, comments_of_layout(source.layout));
    const auto again = std::get<SpecDocument>(read_spec_document(first));
    EXPECT_EQ(again.value, source.value);
    EXPECT_EQ(write_canonical_spec(again.value, SpecKind::Layer, comments_of_layout(again.layout)), first);
    EXPECT_EQ(comments_of_layout(again.layout).before, comments_of_layout(source.layout).before) << first;
  }
}

}  // namespace
}  // namespace mvd::spec

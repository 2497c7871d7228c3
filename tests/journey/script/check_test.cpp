/*
 * Checks the journey script linter and its tokenizer with tables of scripts and their expected
 * output. check_script returns a list of problems, each prefixed with its line, and joined
 * flattens that list into one string so a case can state its whole expectation, including an empty
 * string for a clean script. A compile error ends the check early, and a NUL byte is rejected
 * before any line is counted. The tokenizer cases render each token as a kind letter, its text and
 * its line, or else the first error. script_step_names is checked for taking only literal step
 * names.
 */
#include "journey/script/check.h"

#include <gtest/gtest.h>

#include "journey/verbs/verbs.h"

namespace mvd::journey {
namespace {

// Joins problems with " | ", adding the separator only once out already holds text, so {"a", "b"}
// gives "a | b" and an empty list gives "".
std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += (out.empty() ? "" : " | ") + p;
  return out;
}

constexpr const char* kNotDefined =
    " is not defined: journey scripts use the journey API, app.* (app.click({ role: \"button\", name: \"\u2026\" }); see "
    "/catalog/journey/api.d.ts)";

TEST(CheckScript, ReportsEachForbiddenUseOnItsLine) {
  struct Case { std::string script; std::string want; };
  // Per the table, a forbidden name is reported once per line even when repeated, and again on
  // each further line. Property accesses and object keys with forbidden names pass. A local
  // declaration clears a name only when it comes before the use.
  const Case cases[] = {
      {"", ""},
      {"async function f() {}", "line 1: async is not supported; the journey API is synchronous"},
      {"n = i++ / 2\n", "line 1: unterminated regular expression"},
      {"fetch(u); fetch(u);", "line 1: fetch is not available in journey scripts"},
      {"fetch(u);\nfetch(u);",
       "line 1: fetch is not available in journey scripts | line 2: fetch is not available in journey scripts"},
      {"window.fetch(u); x?.setTimeout", ""},
      {"({ fetch: 1 }); f({ a: 1, fetch: 2 })", ""},
      {"typeof fetch", "line 1: fetch is not available in journey scripts"},
      {"let os = 1", "line 1: os is not available in journey scripts"},
      {"page.click(x)", std::string("line 1: page") + kNotDefined},
      {"const page = app.find('#p'); page.click(x)", ""},
      {"page.click(x); const page = 1;", std::string("line 1: page") + kNotDefined},
      {"let page; page = 2", ""},
      {"cy('a')", std::string("line 1: cy") + kNotDefined},
      {"app.foo()", "line 1: app.foo is not part of the journey API"},
      {"app?.foo()", "line 1: app.foo is not part of the journey API"},
      {"app['click']()", "line 1: dynamic access to app is not allowed"},
      {"app.assert(true)", ""},
      {"app.assert('a' + x)", ""},
      {"app.assert(`a${x}`)", ""},
      {"app.assert('x')",
       "line 1: app.assert with a literal condition never fails; assert on a value, e.g. "
       "app.assert(app.find({ text: \"monatlich\" }), \"price missing\")"},
      {"app.assert(1, 'm'); app.assert({ a: 1 })",
       "line 1: app.assert with a literal condition never fails; assert on a value, e.g. "
       "app.assert(app.find({ text: \"monatlich\" }), \"price missing\")"},
      {"console.log(1)", ""},
      {"console.error(1)", "line 1: console.error is not available; use console.log or print"},
      {"console?.x; console[k]", ""},
      {"import('y'); export_ = 1", "line 1: modules are not available in journey scripts"},
      {"({ await: 1 })", "line 1: await is not supported; the journey API is synchronous"},
      {"const s = `a\nb\n${1}\n`;\n/* one\ntwo */ fetch()", "line 6: fetch is not available in journey scripts"},
      {"const t = `a${ {b: 1}.b }c`; eval('1')", "line 1: eval is not available in journey scripts"},
      {"fetcher(); Fetch()", ""},
  };
  // The script is streamed after a failed comparison so the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(joined(check_script(c.script)), c.want) << c.script;
}

TEST(CheckScript, CompileErrorsStopTheCheck) {
  auto problems = check_script("const x = 1 +;\nfetch()");
  ASSERT_EQ(problems.size(), 1u);
  // rfind at position 0 tests for a prefix, since the text after it comes from the engine.
  EXPECT_EQ(problems[0].rfind("line 1: syntax error: SyntaxError: ", 0), 0u) << problems[0];

  problems = check_script("x(\n\nawait a\nb\nawait c");
  ASSERT_EQ(problems.size(), 2u) << joined(problems);
  EXPECT_EQ(problems[1],
            "line 3: the journey API is synchronous: no async or await (app.click(sel), not await page.click(sel); see "
            "/catalog/journey/api.d.ts)");

  // The length argument keeps the embedded NUL, where the C-string constructor would stop at it;
  // this problem carries no line prefix.
  problems = check_script(std::string("a\0b", 3));
  EXPECT_EQ(joined(problems), "syntax error: script contains a NUL byte");
}

TEST(Tokenizer, ReadsStringsRegexesAndTemplates) {
  struct Case { std::string script; std::string want; };  // kinds and texts, or the error
  // Renders each token as its kind letter, its text, "@" and its line, or the first error as
  // "error", its line and its message.
  auto show = [](const std::string& script) {
    auto r = tokenize_script(script);
    if (!r) return "error " + std::to_string(r.error().line) + " " + r.error().message;
    std::string out;
    for (const auto& t : *r) {
      // Indexed by the token kind's integer value, so this order must follow the kind enumeration.
      static const char* kinds[] = {"I", "P", "S", "O"};
      out += std::string(kinds[static_cast<int>(t.kind)]) + t.text + "@" + std::to_string(t.line) + " ";
    }
    return out;
  };
  const Case cases[] = {
      {"a = b / c / d", "Ia@1 P=@1 Ib@1 P/@1 Ic@1 P/@1 Id@1 "},
      {"x = /a[/]b/g.test(s)", "Ix@1 P=@1 O@1 P.@1 Itest@1 P(@1 Is@1 P)@1 "},
      {"return /x/", "Ireturn@1 O@1 "},
      {"'a\\nb\\'c\\\\\\u0041'", "Sa\nb'c\\u0041@1 "},
      {"'ab\\\ncd' x", "Sabcd@1 Ix@2 "},
      {"'ab\ncd'", "error 1 unterminated string"},
      {"\n'a\\\nb\nc'", "error 3 unterminated string"},
      {"'open", "Sopen@1 "},
      {"`a${b}c`", "O@1 Ib@1 O@1 "},
      {"`a\n${\n{b: 1}.b}\nc", "error 3 unterminated template literal"},
      {"a?.b a?.5:c", "Ia@1 P?.@1 Ib@1 Ia@1 P?@1 O@1 P:@1 Ic@1 "},
      {"1e+5 0x1F 3px .5", "O@1 P+@1 O@1 O@1 O@1 O@1 "},
      {"é_1 $x ·", "Ié_1@1 I$x@1 P·@1 "},
      {"/* a\nb */ // c\nd", "Id@3 "},
      {"x = /a\nb/", "error 1 unterminated regular expression"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.script), c.want) << c.script;
}

TEST(Tokenizer, FindsLiteralStepNames) {
  // Only quoted literals passed straight to app.step count; a variable, the optional call
  // app?.step and a template literal are skipped.
  EXPECT_EQ(script_step_names("app.step('Log in'); app.step(name); app.step(\"Pay\"); app?.step('x'); app.step(`t`)"),
            (std::vector<std::string>{"Log in", "Pay"}));
  // A tokenizer error anywhere, here an unclosed template, yields no names at all, not even the
  // ones before it.
  EXPECT_TRUE(script_step_names("app.step('a'); `open").empty());
}

}  // namespace
}  // namespace mvd::journey

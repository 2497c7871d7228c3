// The PromQL lexer, one table of inputs and the tokens (or the error) they give.

#include <gtest/gtest.h>

#include <string>

#include "spec_model/promql/lex.h"

namespace mvd::spec::promql {
namespace {

// Each token as its kind's spelling and, for literals and names, its text or value:
// `identifier:foo number:1 ( )`; an error ends the list as `error@offset:message`.
std::string tokens(std::string_view input) {
  Lexer lexer(input);
  std::string out;
  // The 100-token cap makes the loop end even if the lexer never yields eof or error; such output
  // then lacks a trailing "eof".
  for (int i = 0; i < 100; ++i) {
    const auto token = lexer.next();
    // Puts a space before every token except the first, including before the closing "eof" or
    // error.
    if (!out.empty()) out += ' ';
    // An error ends the list at once: offset is the byte position where the failing token starts,
    // and value carries the message. For example, "a =~ b" yields "identifier:a error@2:...".
    if (token.kind == Tok::error) return out + "error@" + std::to_string(token.offset) + ":" + token.value;
    if (token.kind == Tok::eof) return out + "eof";
    out += std::string(token_spelling(token.kind));
    switch (token.kind) {
      // Strings show their decoded value, with escapes resolved and quotes removed, so the source
      // "a\"b" appears as a"b.
      case Tok::string: out += ":" + token.value; break;
      case Tok::number:
      case Tok::duration:
      case Tok::identifier:
      // Numbers, durations and names show their raw source text, so "0x1F" stays 0x1F here instead
      // of becoming 31.
      case Tok::metric_identifier: out += ":" + std::string(token.text); break;
      // Keywords and operators show only their kind's spelling, which is why "sum BY Without"
      // prints in lower case.
      default: break;
    }
  }
  return out;
}

// One lexer case: the input and the exact string tokens() must produce for it.
struct Case {
  std::string_view input;
  std::string_view want;
};

// Kind spellings such as "metric identifier" contain spaces themselves, so expected strings must
// be read with that in mind. Words such as "Infoo" stay identifiers; only the exact inf and NaN
// words become numbers.
constexpr Case kCases[] = {
    {"", "eof"},
    {"  \t\r\n", "eof"},
    {"foo", "identifier:foo eof"},
    {"foo:bar :x", "metric identifier:foo:bar metric identifier::x eof"},
    {"sum BY Without", "sum by without eof"},
    {"inf NaN Infoo", "number:inf number:NaN identifier:Infoo eof"},
    {"1 .5 5. 1e3 0x1F 09", "number:1 number:.5 number:5. number:1e3 number:0x1F number:09 eof"},
    {"5m 1h30m 5ms", "duration:5m duration:1h30m duration:5ms eof"},
    {"1_000", "error@0:bad number or duration syntax \"1_\""},
    {"5m3", "error@0:bad number or duration syntax \"5m3\""},
    {"+ - * / % ^ == != < <= > >= @ ,", "+ - * / % ^ == != < <= > >= @ , eof"},
    {"and or unless atan2", "and or unless atan2 eof"},
    {"a = b", "identifier:a = identifier:b eof"},
    {"a =~ b", "identifier:a error@2:unexpected character after \"=\": \"~\""},
    {"a ! b", "identifier:a error@2:unexpected character after \"!\": \" \""},
    {"foo # comment\n+ 1", "identifier:foo + number:1 eof"},
    // Inside braces every word is a label name and the matchers have their own operators.
    {"{on=\"a\", by!~'b', x=~`c`, y!=\"\"}",
     "{ identifier:on = string:a , identifier:by !~ string:b , identifier:x =~ string:c , identifier:y != string: } eof"},
    {"{a=\"b\"", "{ identifier:a = string:b error@6:unexpected end of input inside braces"},
    {"{a:b}", "{ identifier:a error@2:unexpected character inside braces: \":\""},
    {"{{", "{ error@1:unexpected left brace \"{\" inside braces"},
    {"{a!b}", "{ identifier:a error@2:unexpected character after \"!\" inside braces: \"b\""},
    // Within brackets: durations and one colon, words included.
    {"x[5m]", "identifier:x [ duration:5m ] eof"},
    {"x[ 5m : 1m ]", "identifier:x [ duration:5m : duration:1m ] eof"},
    {"x[5m a]", "identifier:x [ duration:5m : ] eof"},
    {"x[5m:1m:1m]", "identifier:x [ duration:5m : duration:1m error@7:unexpected colon \":\""},
    {"x[5]", "identifier:x [ error@2:missing unit character in duration"},
    {"x[]", "identifier:x [ error@2:missing unit character in duration"},
    {"x[5x]", "identifier:x [ error@2:bad duration syntax \"5x\""},
    {"x[5m", "identifier:x [ duration:5m error@4:unclosed left bracket"},
    {"x[5m[", "identifier:x [ duration:5m error@4:unexpected left bracket \"[\""},
    {"x]", "identifier:x error@1:unexpected right bracket \"]\""},
    {"(x", "( identifier:x error@2:unclosed left parenthesis"},
    {"x)", "identifier:x error@1:unexpected right parenthesis \")\""},
    // Strings and their escapes.
    {R"("a\"b" 'a\'b' `a\b`)", R"(string:a"b string:a'b string:a\b eof)"},
    {R"("\a\b\f\n\r\t\v\\")", "string:\a\b\f\n\r\t\v\\ eof"},
    {R"("\x41\101\u00e9\U0001F600")", "string:AAé😀 eof"},
    {R"("a\'b")", R"(error@0:unknown escape sequence "'")"},
    {R"("\q")", R"(error@0:unknown escape sequence "q")"},
    {R"("\x4")", R"(error@0:illegal character "\"" in escape sequence)"},
    {R"("\ud800")", "error@0:escape sequence is an invalid Unicode code point"},
    {R"("\400")", "error@0:escape sequence is an invalid Unicode code point"},
    {"\"\\", "error@0:escape sequence not terminated"},
    {"\"a\nb\"", "error@0:unterminated quoted string"},
    {"'a", "error@0:unterminated quoted string"},
    {"`a\r\nb`", "string:a\nb eof"},
    {"`a", "error@0:unterminated raw string"},
    {"é", "error@0:unexpected character \"é\""},
    {"$x", "error@0:unexpected character \"$\""},
    {"a\fb", "identifier:a error@1:unexpected character \"\\u{c}\""},
};

TEST(PromqlLexer, TokensAndErrors) {
  // The input is streamed after a failure so the failing row can be found in the table.
  for (const auto& c : kCases) EXPECT_EQ(tokens(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace mvd::spec::promql

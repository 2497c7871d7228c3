/*
 * Checks that toml_quote produces the expected TOML string kind for each text, that the TOML
 * library reads every result back as the original text, and that quote_desktop_apps splits, trims
 * and quotes a comma list.
 */
#include "host/toml_quote.h"

#include <gtest/gtest.h>

#include "base/toml.h"

namespace mvd::host {
namespace {

struct Case {
  std::string_view text;
  std::string_view want;
};

// Basic strings are the default; literal strings are used when backslashes or double quotes would
// need escaping; the triple forms carry newlines, and a leading newline is doubled because the
// first one after the opening quotes is dropped; control characters force escaped basic strings.
constexpr Case kCases[] = {
    {"https://x", R"("https://x")"},
    {"", R"("")"},
    {"C:\\ProgramData\\marovindale-agent\\enrollment-token", R"('C:\ProgramData\marovindale-agent\enrollment-token')"},
    {"say \"hi\"", R"('say "hi"')"},
    {"tab\there", "\"tab\there\""},
    {"it's \"q\"", "\"\"\"it's \"q\"\"\"\""},
    {"two\nlines", "\"\"\"two\nlines\"\"\""},
    {"\nlead", "\"\"\"\n\nlead\"\"\""},
    {"back\\slash's", "'''back\\slash's'''"},
    {"a\\b\nc", "'''a\\b\nc'''"},
    {"both\\ ''' and \"\"\" \n", R"("both\\ ''' and \"\"\" \n")"},
    {"bell\x07", R"("bell\u0007")"},
    {"del\x7f'", R"("del\u007F'")"},
    {"cr\r\n", R"("cr\r\n")"},
};

TEST(TomlQuote, PicksThePlainestStringKind) {
  for (const auto& c : kCases) EXPECT_EQ(toml_quote(c.text), c.want) << c.text;
}

// Whatever the form, a TOML reader gives back the text itself.
TEST(TomlQuote, ReadsBackAsTheSameText) {
  for (const auto& c : kCases) {
    auto table = toml::parse("v = " + toml_quote(c.text));
    EXPECT_EQ(table["v"].value<std::string>(), std::string(c.text)) << c.text;
  }
}

TEST(QuoteDesktopApps, SplitsTrimsDropsEmptyItemsAndQuotes) {
  EXPECT_EQ(quote_desktop_apps(" notepad, ,calc "), (std::vector<std::string>{"\"notepad\"", "\"calc\""}));
  EXPECT_EQ(quote_desktop_apps("*"), (std::vector<std::string>{"\"*\""}));
  EXPECT_EQ(quote_desktop_apps(" , ,"), (std::vector<std::string>{}));
  // A backslash in an item makes it a literal string, as toml_quote does.
  EXPECT_EQ(quote_desktop_apps("C:\\Tools\\app.exe"), (std::vector<std::string>{"'C:\\Tools\\app.exe'"}));
}

}  // namespace
}  // namespace mvd::host

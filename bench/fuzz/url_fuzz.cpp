// The URL parser, alone and against a base: a parsed URL's text parses to the same text,
// and a host never holds a code point that no host may hold.

#include <algorithm>

#include "base/url.h"
#include "property.h"

namespace {

void check(const mvd::base::Result<mvd::base::Url>& url) {
  using namespace mvd;
  if (!url) return;
  const auto href = url->href();
  if (url->host && url->is_special()) {
    fuzz::require(std::none_of(url->host->begin(), url->host->end(),
                               [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == '%' || c == '/' ||
                                                   c == '?' || c == '#' || c == '@' || c == '\\' ||
                                                   static_cast<unsigned char>(c) >= 0x7F; }),
                  "a special URL's host is printable ASCII without delimiters", href);
  }
  auto again = base::parse_url(href);
  fuzz::require(again.has_value(), "a URL's text parses", href);
  fuzz::require(again->href() == href, "a URL's text parses to the same text", href + "\n" + again->href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  static const auto base = base::parse_url("https://user:pw@app.corp:8443/shop/cart?x=1#top");
  static const auto file_base = base::parse_url("file:///C:/dir/file");
  const auto text = fuzz::as_text(data, size);
  check(base::parse_url(text));
  check(base::parse_url(text, &*base));
  check(base::parse_url(text, &*file_base));
  return 0;
}

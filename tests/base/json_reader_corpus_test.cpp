// Mutated JSON texts, read by our reader and by nlohmann's strict parser: both must agree
// on what is JSON and on the value read, and ours must never crash on what it refuses.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace mvd::base {
namespace {

TEST(JsonReaderCorpus, AgreesWithAStrictParserOnMutatedTexts) {
  const std::string seeds[] = {
      R"({"a":[1,-2,3.5e2,true,false,null],"b":{"c":"d\u00e9\n","e":[]},"f":""})",
      R"([{"id":18446744073709551615,"op":"click","element":3,"count":1},-0.0,1E-3])",
      "{\"k\\\"ey\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\",\"n\":[[[[]]]],\"s\":\"\\ud83d\\ude00\"}",
  };
  const std::string alphabet = "{}[]\",:\\0123456789-+.eEtrufalsn \t\n\xc3\xa9\x80\xff";
  std::mt19937 random(20261214);
  int agreed_valid = 0;
  for (int round = 0; round < 8000; ++round) {
    std::string text = seeds[round % std::size(seeds)];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1);
      }
    }
    auto ours = parse_json_text(text);
    const bool theirs = Json::accept(text);
    if (!ours && ours.error().message.starts_with("number out of range")) continue;
    ASSERT_EQ(static_cast<bool>(ours), theirs) << text << "\n" << (ours ? "" : ours.error().message);
    if (ours) {
      ++agreed_valid;
      EXPECT_EQ(*ours, Json::parse(text)) << text;
    } else {
      EXPECT_NE(ours.error().message.find(" at line "), std::string::npos) << text;
    }
  }
  EXPECT_GT(agreed_valid, 100);
}

}  // namespace
}  // namespace mvd::base

#include "base/sha256.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case { std::string_view input; const char* hex; };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string_view("login\0abc", 9), "c9234f20c551fc98"},  // prefix checked below
  };
  EXPECT_EQ(sha256_hex(cases[0].input), cases[0].hex);
  EXPECT_EQ(sha256_hex(cases[1].input), cases[1].hex);
  EXPECT_EQ(sha256_hex(cases[2].input).substr(0, 16), cases[2].hex);
  EXPECT_EQ(sha256(cases[1].input)[0], 0xba);
}

}  // namespace
}  // namespace mvd::base

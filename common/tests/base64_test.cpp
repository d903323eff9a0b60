#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"

namespace b64 = oculet::base64;

namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(B64, EncodesRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {"a", "YQ=="},
      {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(b64::encode(plain), coded) << plain;
    auto back = b64::decode(coded);
    ASSERT_TRUE(back) << coded;
    EXPECT_EQ(as_text(*back), plain);
  }
}

TEST(B64, EncodesEveryByteValueAndRoundTrips) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string coded = b64::encode(all);
  EXPECT_EQ(coded.size(), 344u);
  EXPECT_EQ(coded.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(coded.substr(coded.size() - 8), "/P3+/w==");
  auto back = b64::decode(coded);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
}

TEST(B64, DecodingIsLenient) {
  const std::pair<std::string, std::string> cases[] = {
      {"YWJj", "abc"},
      {"YWJj==", "abc"},
      {"YW\nJj", "abc"},
      {" Y\tW\r\nJ j ", "abc"},
      {"YWJj=garbage", "abc"},
      {"YWJj=-_!", "abc"},
      {"YWI", "ab"},
      {"Y", ""},
      {"", ""},
      {"=", ""},
  };
  for (const auto& [coded, plain] : cases) {
    auto bytes = b64::decode(coded);
    ASSERT_TRUE(bytes) << coded;
    EXPECT_EQ(as_text(*bytes), plain) << coded;
  }
}

TEST(B64, RefusesCharactersOutsideTheAlphabet) {
  for (const std::string& coded : std::vector<std::string>{"YW-j", "YW_j", "YWJj\v", "YW.j",
                                                           std::string("YW\0j", 4), "\xC3\xA9"})
    EXPECT_FALSE(b64::decode(coded)) << coded;
}

// The texts the encoder gives, and only those, are canonical: they can be passed on unchanged.
TEST(B64, CanonicalTextsAreExactlyTheEncodersOwn) {
  for (std::size_t n = 0; n < 8; ++n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(0xF0 + i);
    EXPECT_EQ(b64::canonical_size(b64::encode(bytes)), n) << n;
  }
  for (const char* text : {"Zm9v YmFy", "Zm9vYmE", "Zm9vYmF=", "Zm9vYh==", "Zm9=Zm9v",
                           "====", "Zm9vYmFy\n", "Zm9vYm*y", "Zg=\n"}) {
    EXPECT_FALSE(b64::canonical_size(text)) << text;
  }
  EXPECT_EQ(b64::canonical_size("Zg=="), 1u);
  EXPECT_EQ(b64::canonical_size("Zm8="), 2u);
}

}  // namespace

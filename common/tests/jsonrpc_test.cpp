#include "common/jsonrpc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace json = oculet::json;
namespace jsonrpc = oculet::jsonrpc;

// A skim agrees with the full reader on what it finds, and gives up (none) where it cannot tell.
TEST(JsonRpcSkim, FindsTheIdAndMethodWithoutReadingValues) {
  struct Case {
    const char* name;
    std::string text;
    bool skims;
    bool method;
    std::optional<std::string> id;
  } cases[] = {
      {"reply", R"({"id":7,"jsonrpc":"2.0","result":{"a":[1,{"id":2}]}})", true, false, "7"},
      {"request", R"({"id":"x","method":"ping"})", true, true, R"("x")"},
      {"notification", R"({"jsonrpc":"2.0","method":"m","params":{}})", true, true, std::nullopt},
      {"white space", " {\n\t\"result\" : [ ] ,\r\"id\" :  -1.5e3 } \n", true, false, "-1.5e3"},
      {"escaped quotes in a value", R"({"data":"a\"b\\","id":null})", true, false, "null"},
      {"id in a nested string", R"({"x":"\"id\":3","id":{"k":"}"}})", true, false, R"({"k":"}"})"},
      {"last id counts", R"({"id":1,"id":2})", true, false, "2"},
      {"empty object", "{}", true, false, std::nullopt},
      {"array", R"([{"id":1}])", false, false, std::nullopt},
      {"escaped member name", R"({"\u0069d":1})", false, false, std::nullopt},
      {"unterminated string", R"({"id":"abc})", false, false, std::nullopt},
      {"unbalanced", R"({"id":[1,2})", false, false, std::nullopt},
      {"trailing bytes", R"({"id":1}x)", false, false, std::nullopt},
      {"missing value", R"({"id":})", false, false, std::nullopt},
      {"empty", "", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto skim = jsonrpc::skim(c.text);
    ASSERT_EQ(skim.has_value(), c.skims) << c.name;
    if (!skim) continue;
    EXPECT_EQ(skim->has_method, c.method) << c.name;
    EXPECT_EQ(skim->id.has_value(), c.id.has_value()) << c.name;
    if (skim->id && c.id) {
      EXPECT_EQ(*skim->id, *c.id) << c.name;
    }
    // What the full reader finds in the same text.
    auto full = json::parse(c.text);
    ASSERT_TRUE(full) << c.name;
    EXPECT_EQ(full->contains("method"), c.method) << c.name;
    if (c.id) {
      EXPECT_EQ((*full)["id"], *json::parse(*c.id)) << c.name;
    }
  }
}

// An integer id too long for 64 bits is read as a float that keeps 17 of its digits: answers
// write back the digits it came with. Every other id is written from its value.
TEST(JsonRpcExactIds, IntegersTooLongForANumberKeepTheirText) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> exact;
  } cases[] = {
      {"30 digits",
       R"({"id":123456789012345678901234567890,"method":"ping"})",
       {"123456789012345678901234567890"}},
      {"negative", R"({"id":-98765432109876543210,"method":"ping"})", {"-98765432109876543210"}},
      {"fits 64 bits", R"({"id":18446744073709551615,"method":"ping"})", {""}},
      {"a float as written", R"({"id":1.5e300,"method":"ping"})", {""}},
      {"a whole float", R"({"id":12345678901234567890123.0,"method":"ping"})", {""}},
      {"text", R"({"id":"123456789012345678901234567890"})", {""}},
      {"batch",
       R"([{"id":1},{"id":123456789012345678901234567890},3,{"id":2e40}])",
       {"", "123456789012345678901234567890", "", ""}},
      {"member name escaped", R"({"\u0069d":123456789012345678901234567890})", {""}},
  };
  for (const auto& c : cases) {
    auto message = json::parse(c.text);
    ASSERT_TRUE(message) << c.name;
    EXPECT_EQ(jsonrpc::exact_ids(c.text, *message), c.exact) << c.name;
  }

  auto message = json::parse(cases[0].text);
  EXPECT_EQ(
      jsonrpc::dump_with_id(jsonrpc::result((*message)["id"], json::Object{}), cases[0].exact[0]),
      R"({"id":123456789012345678901234567890,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(
      jsonrpc::dump_with_id(jsonrpc::error(1.5, -1, "no"), "-12345678901234567890123"),
      R"({"error":{"code":-1,"message":"no"},"id":-12345678901234567890123,"jsonrpc":"2.0"})");
  // Only an integer's text takes the value's place.
  EXPECT_EQ(jsonrpc::dump_with_id(jsonrpc::result(7, nullptr), R"("x"}, "y)"),
            R"({"id":7,"jsonrpc":"2.0","result":null})");
}

}  // namespace

#include "common/jsonrpc.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace

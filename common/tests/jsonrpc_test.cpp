/*
 * Checks three ways to the id of a JSON-RPC message: the skim of a whole text, the full parse that
 * feeds an answer, and the read from a message cut short. Each test walks a table of texts and
 * names the failing row in its output. What the skim finds is also held against json::parse on the
 * same text, so the two readers cannot drift apart unnoticed.
 */
#include "common/jsonrpc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace json = oculet::json;
namespace jsonrpc = oculet::jsonrpc;

// A skim agrees with the full reader on what it finds, and gives up (none) where it cannot tell.
TEST(JsonRpcSkim, FindsTheIdAndMethodWithoutReadingValues) {
  struct Case {
    // `id` is the raw JSON text, so a string id keeps its quotes and no id is nullopt. Where
    // `skims` is false the last two columns are not looked at.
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
    // EXPECT_EQ above lets the test run on after a mismatch, so both sides are checked before
    // either is dereferenced.
    if (skim->id && c.id) {
      EXPECT_EQ(*skim->id, *c.id) << c.name;
    }
    // What the full reader finds in the same text.
    auto full = json::parse(c.text);
    // Whatever skims must also parse in full; a skim that accepts broken JSON stops here.
    ASSERT_TRUE(full) << c.name;
    EXPECT_EQ(full->contains("method"), c.method) << c.name;
    if (c.id) {
      // Both sides are compared as parsed values, because the skim gives text. With two ids, 1
      // then 2, both readers must settle on 2.
      EXPECT_EQ((*full)["id"], *json::parse(*c.id)) << c.name;
    }
  }
}

// An id comes back as it came, whatever its digits: the answer writes the id it read.
TEST(JsonRpcIds, AnswersCarryTheIdAsItCame) {
  struct Case {
    const char* name;
    std::string text;
    // The exact characters expected in the answer. 18446744073709551615 is the largest unsigned
    // 64-bit value and the row after it is one more, so an id squeezed into an integer would show
    // there.
    std::string id;
  } cases[] = {
      {"30 digits", R"({"id":123456789012345678901234567890,"method":"ping"})",
       "123456789012345678901234567890"},
      {"negative", R"({"id":-98765432109876543210,"method":"ping"})", "-98765432109876543210"},
      {"fits 64 bits", R"({"id":18446744073709551615,"method":"ping"})", "18446744073709551615"},
      {"2^64", R"({"id":18446744073709551616,"method":"ping"})", "18446744073709551616"},
      {"a float as written", R"({"id":1.5e300,"method":"ping"})", "1.5e300"},
      {"text", R"({"id":"123456789012345678901234567890"})", R"("123456789012345678901234567890")"},
  };
  for (const auto& c : cases) {
    auto message = json::parse(c.text);
    ASSERT_TRUE(message) << c.name;
    // Doubled braces are literal ones to fmt. The id goes in as is, so the text row brings its own
    // quotes.
    EXPECT_EQ(json::dump(jsonrpc::result((*message)["id"], json::Object{})),
              fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":{{}}}})", c.id))
        << c.name;
  }
}

// The id of a message cut off after its start: read when it is whole before the cut.
TEST(JsonRpcIds, TheIdAtTheStartOfACutMessage) {
  // A number at the very end may have lost digits, so `"id":12` gives none, while the comma in
  // `"id":7,` proves 7 whole. Members before the id may nest, but an array at the top or an
  // escaped member name ahead of the id gives none.
  const struct {
    const char* start;
    std::optional<std::string_view> id;
  } rows[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"x":"yyyy)", "7"},
      {R"( { "id" : "a,b" , "params":[1,2)", R"("a,b")"},
      {R"({"id":123456789012345678901234567890,"p)", "123456789012345678901234567890"},
      {R"({"params":{"a":[1,{"b":"}"}]},"id":-3,"x":")", "-3"},
      // Cut inside the id, or before it: none.
      {R"({"id":12)", std::nullopt},
      {R"({"params":{"text":"xxxx)", std::nullopt},
      {R"({"params":"xx","id")", std::nullopt},
      {R"([{"id":1,"method":"ping"},{"id":2,)", std::nullopt},
      {R"({"\u0069d":4,"id":5,)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(jsonrpc::leading_id(row.start), row.id) << row.start;
}

}  // namespace

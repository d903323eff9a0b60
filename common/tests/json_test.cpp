#include "common/json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <optional>
#include <string>

namespace json = oculet::json;

namespace {

std::string fault(std::string_view text) {
  auto r = json::parse(text);
  if (r) return "ok: " + json::dump(*r);
  return r.error().to_string();
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRead, FaultTextsAndPositions) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a list at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1\n\n  2", "trailing characters at line 3 column 3"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fault(c.text), c.expected) << "input: " << c.text;
  }
}

TEST(JsonRead, DepthLimit) {
  EXPECT_TRUE(json::parse(nested(127)));
  auto r = json::parse(nested(128));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  EXPECT_TRUE(json::parse(objects + "1" + std::string(127, '}')));
  EXPECT_FALSE(json::parse("[" + objects + "1" + std::string(127, '}') + "]"));
  // Deep input never overflows the stack.
  EXPECT_FALSE(json::parse(std::string(1'000'000, '[')));
}

TEST(JsonRead, NumbersKeepTheirKind) {
  auto v = *json::parse(
      "[2, 2.0, -3, 18446744073709551615, 9223372036854775807, "
      "-9223372036854775809, 1e2, 1E-2, -0.0, 18446744073709551616, 1e-400]");
  EXPECT_EQ(v.at(0).kind(), json::Kind::integer);
  EXPECT_EQ(v.at(1).kind(), json::Kind::floating);
  EXPECT_EQ(v.at(2).as_int(), -3);
  EXPECT_EQ(v.at(3).kind(), json::Kind::unsigned_integer);
  EXPECT_EQ(v.at(3).as_uint(), 18446744073709551615ull);
  EXPECT_FALSE(v.at(3).as_int());
  EXPECT_EQ(v.at(4).as_int(), INT64_MAX);
  EXPECT_EQ(v.at(5).kind(), json::Kind::big_integer);
  EXPECT_EQ(v.at(6).as_number(), 100.0);
  EXPECT_EQ(v.at(7).as_number(), 0.01);
  EXPECT_EQ(json::dump(v),
            "[2,2.0,-3,18446744073709551615,9223372036854775807,"
            "-9223372036854775809,100.0,0.01,-0.0,18446744073709551616,0.0]");
}

// A number read and written back means what it meant: integers keep every digit, however many;
// floats come back in their shortest form; what no double holds is refused, not rounded.
TEST(JsonRead, NumbersKeepTheirDigits) {
  const struct {
    std::string text;
    std::string_view written;  // empty: refused
    json::Kind kind;
    std::optional<double> nearest;
  } rows[] = {
      {"9007199254740993", "9007199254740993", json::Kind::integer, 9007199254740992.0},
      {"18446744073709551616", "18446744073709551616", json::Kind::big_integer, 0x1p64},
      {"-9223372036854775809", "-9223372036854775809", json::Kind::big_integer, -0x1p63},
      {"123456789012345678901234567890", "123456789012345678901234567890", json::Kind::big_integer,
       1.2345678901234568e29},
      {"-123456789012345678901234567890", "-123456789012345678901234567890",
       json::Kind::big_integer, -1.2345678901234568e29},
      {"0.1", "0.1", json::Kind::floating, 0.1},
      {"-0.0", "-0.0", json::Kind::floating, -0.0},
      {"1e400", "", json::Kind::null, std::nullopt},
      {"1" + std::string(400, '0'), "", json::Kind::null, std::nullopt},
  };
  for (const auto& row : rows) {
    auto v = json::parse(row.text);
    if (row.written.empty()) {
      ASSERT_FALSE(v) << row.text;
      EXPECT_EQ(v.error().to_string(), "number out of range at line 1 column 1");
      continue;
    }
    ASSERT_TRUE(v) << row.text;
    EXPECT_EQ(v->kind(), row.kind) << row.text;
    EXPECT_EQ(json::dump(*v), row.written);
    EXPECT_EQ(json::pretty(json::Object{{"n", *v}}),
              fmt::format("{{\n  \"n\": {}\n}}", row.written));
    EXPECT_EQ(v->as_number(), row.nearest) << row.text;
    EXPECT_TRUE(std::signbit(*v->as_number()) == row.text.starts_with('-')) << row.text;
  }
  // Two integers that one double holds stay two values; neither reads as a 64-bit integer.
  auto a = *json::parse("123456789012345678901234567890");
  auto b = *json::parse("123456789012345678901234567891");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, *json::parse("123456789012345678901234567890"));
  EXPECT_TRUE(a.is_integer());
  EXPECT_FALSE(a.as_int());
  EXPECT_FALSE(a.as_uint());
}

TEST(JsonRead, StringsAndEscapes) {
  auto v = *json::parse(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00", "é€😀"])");
  EXPECT_EQ(*v.at(0).as_string(), "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ(*v.at(1).as_string(), "é€😀");
  EXPECT_EQ(*v.at(2).as_string(), "é€😀");
  EXPECT_EQ(json::dump(v.at(0)), R"("a\"b\\c/d\b\f\n\r\t")");
}

// Long strings are read and written eight bytes a step: a byte to escape or check is found
// wherever it falls in a step, in both directions.
TEST(JsonRead, StringsEscapedAtAnyOffset) {
  struct Row {
    const char* name;
    std::string raw, written;
  };
  const Row rows[] = {
      {"quote", "\"", "\\\""},
      {"backslash", "\\", "\\\\"},
      {"line feed", "\n", "\\n"},
      {"control", "\x01", "\\u0001"},
      {"e acute", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const Row& row : rows) {
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string plain(20, 'a');
      const std::string raw = plain.substr(0, at) + row.raw + plain.substr(at);
      const std::string written =
          "\"" + plain.substr(0, at) + row.written + plain.substr(at) + "\"";
      std::string out;
      json::dump_string(out, raw);
      EXPECT_EQ(out, written) << row.name << " at " << at;
      const auto back = json::parse(written);
      ASSERT_TRUE(back && back->as_string()) << row.name << " at " << at;
      EXPECT_EQ(*back->as_string(), raw) << row.name << " at " << at;
    }
  }
  // A raw control character or a broken sequence is refused wherever it falls.
  for (std::size_t at = 0; at <= 17; ++at) {
    const std::string plain(20, 'a');
    EXPECT_FALSE(json::parse("\"" + plain.substr(0, at) + "\x01" + plain.substr(at) + "\""));
    EXPECT_FALSE(json::parse("\"" + plain.substr(0, at) + "\xFF" + plain.substr(at) + "\""));
  }
}

TEST(JsonRead, RepeatedKeyKeepsLast) {
  EXPECT_EQ(json::dump(*json::parse(R"({"a":1,"a":2})")), R"({"a":2})");
}

TEST(JsonRead, UniqueKeysRefusesARepeatAtAnyDepth) {
  EXPECT_EQ(json::parse_unique_keys(R"({"a":1,"a":2})").error().to_string(),
            "duplicate key at line 1 column 8");
  EXPECT_EQ(json::parse_unique_keys("{\"x\": [{\"b\": 1,\n \"b\": 1}]}").error().to_string(),
            "duplicate key at line 2 column 2");
  // Names equal only after unescaping are the same name; other faults keep their own text.
  EXPECT_FALSE(json::parse_unique_keys(R"({"a":1,"\u0061":2})"));
  EXPECT_EQ(json::parse_unique_keys("{").error().message, "EOF while parsing an object");
  EXPECT_EQ(json::dump(*json::parse_unique_keys(R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})")),
            R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})");
}

TEST(JsonPointer, Lookups) {
  auto doc = *json::parse(R"({"a":{"b/c":[10,{"~d":true}]},"":5,"e":null})");
  struct Case {
    std::string ptr;
    std::optional<std::string> found;
  } cases[] = {
      {"", json::dump(doc)},
      {"/", "5"},
      {"/a/b~1c/0", "10"},
      {"/a/b~1c/1/~0d", "true"},
      {"/e", "null"},
      {"/a/b~1c/2", std::nullopt},
      {"/a/b~1c/01", std::nullopt},
      {"/a/b~1c/-", std::nullopt},
      {"/a/b~1c/+1", std::nullopt},
      {"/a/b~2c", std::nullopt},
      {"/a/b~", std::nullopt},
      {"a", std::nullopt},
      {"/e/x", std::nullopt},
      {"/missing", std::nullopt},
  };
  for (const auto& c : cases) {
    const json::Value* v = json::pointer(doc, c.ptr);
    EXPECT_EQ(v ? std::optional(json::dump(*v)) : std::nullopt, c.found) << c.ptr;
  }
}

TEST(JsonWrite, Pretty) {
  EXPECT_EQ(json::pretty(json::Value::object()), "{}");
  EXPECT_EQ(json::pretty(json::Value::array()), "[]");
  EXPECT_EQ(json::pretty(json::Value("x\"")), R"("x\"")");
  auto doc = *json::parse(R"({"b":[1,2.5,[],{}],"a":{"z":{"y":null}},"é":"\u0001"})");
  EXPECT_EQ(json::pretty(doc), R"({
  "a": {
    "z": {
      "y": null
    }
  },
  "b": [
    1,
    2.5,
    [],
    {}
  ],
  "é": "\u0001"
})");
  EXPECT_EQ(*json::parse(json::pretty(doc)), doc);
}

// Emitted part by part, a document reads as dump and pretty write the same value.
TEST(JsonEmit, MatchesTheWritersOfTheSameValue) {
  const char* docs[] = {
      "null",
      "[]",
      "{}",
      R"("x\"\n\u0001é")",
      "-0.0",
      "123456789012345678901234567890",
      R"([1,18446744073709551615,2.5,1e20,[],{},[[[]]],{"a":{}}])",
      R"({"B":1,"a":[true,false,null],"a_":{"z":{"y":null}},"ab":"é"})",
  };
  for (const char* doc : docs) {
    const json::Value v = *json::parse(doc);
    for (const bool pretty : {false, true}) {
      std::string text = "<";
      {
        json::Emitter out(text, pretty);
        out.value(v);
      }
      EXPECT_EQ(text, "<" + (pretty ? json::pretty(v) : json::dump(v))) << doc;
    }
  }
}

TEST(JsonEmit, PartsNestAsValuesDo) {
  const auto emit = [](bool pretty) {
    std::string text;
    json::Emitter out(text, pretty);
    out.begin_object();
    out.key("a").begin_array();
    out.number(1);
    out.number(2.0f);
    out.number(std::uint64_t{1} << 63);
    out.begin_object();
    out.end_object();
    out.end_array();
    out.key("b").boolean(false);
    out.key("c").begin_object();
    out.key("d").string("e");
    out.key("f").value(json::Object{{"g", nullptr}});
    out.end_object();
    out.end_object();
    return text;
  };
  const json::Value same = *json::parse(
      R"({"a":[1,2.0,9223372036854775808,{}],"b":false,"c":{"d":"e","f":{"g":null}}})");
  EXPECT_EQ(emit(false), json::dump(same));
  EXPECT_EQ(emit(true), json::pretty(same));
}

TEST(JsonWrite, CompactSortedByBytes) {
  json::Value v;
  v["b"] = 1;
  v["a"] = json::Array{true, false, nullptr};
  v["B"] = "x";
  v["é"] = 2.0;
  v["aa"] = json::Object{{"z", -0.0}, {"y", json::Value::object()}};
  EXPECT_EQ(json::dump(v),
            R"({"B":"x","a":[true,false,null],"aa":{"y":{},"z":-0.0},"b":1,"é":2.0})");
}

TEST(JsonWrite, StringEscapes) {
  using namespace std::literals;
  EXPECT_EQ(json::dump("\x01\x1f\x7f \"\\ é\n"sv), "\"\\u0001\\u001f\x7f \\\"\\\\ é\\n\"");
  EXPECT_EQ(json::dump(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(JsonWrite, FloatText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e20, "1e20"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {0.3, "0.3"},
      {100.0, "100.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::float_text(c.value), c.text) << c.text;
  EXPECT_EQ(json::dump(json::Value(std::nan(""))), "null");
  EXPECT_EQ(json::dump(json::Value(1.0 / 0.0)), "null");
}

TEST(JsonWrite, RoundTrip) {
  const char* texts[] = {
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"hi","type":"text"}]}})",
      R"([0.5,-1,18446744073709551615,"\u0000",{}])",
  };
  for (auto text : texts) EXPECT_EQ(json::dump(*json::parse(text)), text);
}

TEST(JsonValue, AccessAndEquality) {
  const auto v = *json::parse(R"({"a":{"b":[1,"x"]},"n":5})");
  EXPECT_EQ(v["a"]["b"].at(1).string_or(""), "x");
  EXPECT_TRUE(v["missing"]["deeper"].is_null());
  EXPECT_TRUE(v["a"]["b"].at(9).is_null());
  EXPECT_EQ(v["n"], json::Value(5u));
  EXPECT_NE(v["n"], json::Value(5.0));
  EXPECT_EQ(v.size(), 2u);
  EXPECT_FALSE(json::Value(1.5).as_int());
}

// Writing into a value of the wrong kind, as a message from outside may hold, never throws.
TEST(JsonValue, WritesIntoAnyKind) {
  for (std::string text : {"5", "\"x\"", "[1]", "true", "null", "{\"a\":1}"}) {
    json::Value v = *json::parse(text);
    v["b"] = 2;
    EXPECT_EQ(v["b"], json::Value(2)) << text;
    json::Value list = *json::parse(text);
    list.push_back(3);
    EXPECT_EQ(list.at(list.size() - 1), json::Value(3)) << text;
  }
}

}  // namespace

/*
 * Pins down how a tree node is read from JSON, written back, and rendered as an indented outline.
 * Most tests are tables of wire text and expected text: read() parses a row and builds a Node,
 * then written(), outline() or one of the text functions turns it into the text to compare. The
 * reading tables also exercise writing, because written() compares the direct writer with dumping
 * the node's value. Nodes built in code get their own tests, since they can hold an empty name,
 * which reading turns into no name. Expected JSON lists its keys in sorted order, whatever order
 * the input had.
 */
#include "tree.h"
#include "support/names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace oculet_mcp::tree {
namespace {

// Bad JSON in a test is recorded as a failure and replaced by null, so the test runs on instead of
// dereferencing an empty result.
json::Value parse_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

Node read(std::string_view wire) {
  auto node = Node::from_value(parse_json(wire));
  EXPECT_TRUE(node.has_value()) << wire << ": " << (node ? "" : node.error());
  return node ? *node : Node("unread");
}

// The node's JSON text, checking that the direct writer agrees with writing its value.
std::string written(const Node& n) {
  // write_json appends to the text it is given, so it starts from an empty one. Both ways of
  // writing must give the same bytes; a difference is reported here, and the caller still gets the
  // text made from the value.
  std::string direct;
  n.write_json(direct);
  std::string via_value = json::dump(n.to_value());
  EXPECT_EQ(direct, via_value);
  return via_value;
}

// Repeats whole pieces, so "é" taken 81 times is 81 characters but 162 bytes. A count of zero or
// less gives an empty text.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(TreeRead, FieldsOfAFullNode) {
  // The member "unknown" is skipped without an error, while the unfamiliar "extra" inside a11y is
  // kept, because that object is stored whole. Its keys come back sorted, "extra" before "label".
  Node n = read(R"({"id":"b12","role":"button","name":"OK","value":"v","states":{"enabled":true},
    "covered":true,"frame":{"x":1,"y":2.5,"w":3,"h":4},"a11y":{"label":"OK","extra":[1]},
    "children":[{"id":"c1"},{"id":"c2","role":"cell"}],"unknown":123})");
  EXPECT_EQ(n.id, "b12");
  EXPECT_EQ(n.role, "button");
  EXPECT_EQ(n.name, "OK");
  EXPECT_EQ(n.value, json::Value("v"));
  EXPECT_EQ(json::dump(n.states), R"({"enabled":true})");
  EXPECT_TRUE(n.covered);
  EXPECT_EQ(n.frame, (Frame{1, 2.5, 3, 4}));
  // Stops the test here if a11y is absent, as the next line dereferences it. The check on the
  // number of children guards the indexing below in the same way.
  ASSERT_TRUE(n.a11y.has_value());
  EXPECT_EQ(json::dump(*n.a11y), R"({"extra":[1],"label":"OK"})");
  ASSERT_EQ(n.children.size(), 2u);
  EXPECT_EQ(n.children[0].id, "c1");
  EXPECT_EQ(n.children[1].role, "cell");
}

// One wire text and the form it takes after a round trip through Node.
struct ReadCase {
  const char* wire;
  const char* expected;  // the node written back as JSON
};

class TreeReadTable : public testing::TestWithParam<ReadCase> {};

// Each row tests reading and writing together, and through written() both writers.
TEST_P(TreeReadTable, ReadsAsWritten) {
  EXPECT_EQ(written(read(GetParam().wire)), GetParam().expected);
}

// Every expected text has a frame, an id and a role, even when the input gave only an id; the
// other members appear only when there is something to write. Frame numbers are rounded on
// writing, so a height of 1.25 comes back as 1.3. The huge x, 18446744073709551615, is held as a
// double and written as 1.8446744073709552e19 instead of being clipped or wrapped.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TreeReadTable,
    testing::Values(
        // A number id is read as its JSON text.
        ReadCase{R"({"id":7})", R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"7","role":"other"})"},
        ReadCase{R"({"id":2.5})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"2.5","role":"other"})"},
        ReadCase{R"({"id":-3})", R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"-3","role":"other"})"},
        ReadCase{R"({"id":""})", R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"","role":"other"})"},
        // Role: missing or not a text is "other"; an empty text stays empty.
        ReadCase{R"({"id":"a","role":""})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":""})"},
        ReadCase{R"({"id":"a","role":5})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","role":null})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        // An empty name, or one that is not a text, is no name.
        ReadCase{R"({"id":"a","name":""})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","name":3})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","name":" "})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","name":" ","role":"other"})"},
        // Null is no value; false, 0, "" and empty containers are values.
        ReadCase{R"({"id":"a","value":null})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","value":false})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other","value":false})"},
        ReadCase{R"({"id":"a","value":""})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other","value":""})"},
        ReadCase{
            R"({"id":"a","value":{"z":[],"b":1.0}})",
            R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other","value":{"b":1.0,"z":[]}})"},
        // States: copied unfiltered; not an object gives none; an empty one is not written.
        ReadCase{
            R"({"id":"a","states":{"selected":false,"level":2,"x":null}})",
            R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other","states":{"level":2,"selected":false,"x":null}})"},
        ReadCase{R"({"id":"a","states":["selected"]})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","states":{}})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        // Covered only as a JSON boolean; false is never written.
        ReadCase{R"({"id":"a","covered":"yes"})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","covered":1})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","covered":false})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","covered":true})",
                 R"({"covered":true,"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        // Frame: missing or non-numeric members are 0; a non-object frame is all 0.
        ReadCase{R"({"id":"a","frame":{"x":"5","y":null,"w":7,"h":1.25}})",
                 R"({"frame":{"h":1.3,"w":7,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","frame":[1,2,3,4]})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{
            R"({"id":"a","frame":{"x":18446744073709551615}})",
            R"({"frame":{"h":0,"w":0,"x":1.8446744073709552e19,"y":0},"id":"a","role":"other"})"},
        // a11y: an object is kept whole, anything else is none.
        ReadCase{
            R"({"id":"a","a11y":{"zz":{"q":1},"element":true}})",
            R"({"a11y":{"element":true,"zz":{"q":1}},"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","a11y":{}})",
                 R"({"a11y":{},"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","a11y":true})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        // Children: not an array is none; an empty array is not written.
        ReadCase{R"({"id":"a","children":{"id":"b"}})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"},
        ReadCase{R"({"id":"a","children":[]})",
                 R"({"frame":{"h":0,"w":0,"x":0,"y":0},"id":"a","role":"other"})"}),
    oculet_test::named([](const ReadCase& c) { return std::string(c.wire); }));

// A wire text that is valid JSON but no valid tree, and the exact error it must give.
struct FailCase {
  const char* wire;
  const char* error;
};

class TreeReadFailures : public testing::TestWithParam<FailCase> {};

// One bad node anywhere rejects the whole tree; no partial tree is returned. The ASSERT is needed
// because error() may only be read when there is no value.
TEST_P(TreeReadFailures, FailTheWholeTree) {
  auto node = Node::from_value(parse_json(GetParam().wire));
  ASSERT_FALSE(node.has_value()) << GetParam().wire;
  EXPECT_EQ(node.error(), GetParam().error);
}

// The kind is checked before the id, so [] is "not an object" and {} is "without an id". Nodes are
// read depth first: under r, the child a is finished before its sibling [] is looked at, so the
// nameless-id grandchild {"name":"x"} decides the error. In the last row null comes first, and the
// button without an id is never reported.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TreeReadFailures,
    testing::Values(FailCase{"[]", "tree node is not an object"},
                    FailCase{"null", "tree node is not an object"},
                    FailCase{R"("a")", "tree node is not an object"},
                    FailCase{"{}", "tree node without an id"},
                    FailCase{R"({"id":true})", "tree node without an id"},
                    FailCase{R"({"id":null})", "tree node without an id"},
                    FailCase{R"({"id":["a"]})", "tree node without an id"},
                    FailCase{R"({"id":{}})", "tree node without an id"},
                    FailCase{R"({"id":"r","children":[{"id":"a"},3]})",
                             "tree node is not an object"},
                    // The first failing member decides, however deep.
                    FailCase{R"({"id":"r","children":[{"id":"a","children":[{"name":"x"}]},[]]})",
                             "tree node without an id"},
                    FailCase{R"({"id":"r","children":[null,{"role":"button"}]})",
                             "tree node is not an object"}),
    oculet_test::named([](const FailCase& c) { return std::string(c.wire); }));

// ---------------------------------------------------------------------------------------------
// Writing

struct FrameCase {
  // Held as doubles, so a row can include values that JSON has no number for, such as infinity.
  Frame frame;
  const char* expected;
};

class FrameWriting : public testing::TestWithParam<FrameCase> {};

// Checks the frame's own value first and then the same frame inside a node, where written() also
// runs the direct writer. The two must round alike.
TEST_P(FrameWriting, OneDecimalWholeValuesAsIntegers) {
  EXPECT_EQ(json::dump(GetParam().frame.to_value()), GetParam().expected);
  Node n("f");
  n.frame = GetParam().frame;
  EXPECT_EQ(written(n),
            std::string(R"({"frame":)") + GetParam().expected + R"(,"id":"f","role":"other"})");
}

// These can't come from JSON text, so only frames built in code reach the case where a number is
// written as null.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Halves are rounded away from zero: 2.25 gives 2.3, -2.25 gives -2.3 and -0.05 gives -0.1. A
// result of zero loses its sign, so -0.01 is 0. Whole values are integers up to 999999999999999;
// from 1e15 on they are written as floating numbers with ".0". Rounding to one decimal by scaling
// would turn 1.7e308 into infinity, as ten times that exceeds the range of a double, so such a
// value must bypass the scaling.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameWriting,
    testing::Values(
        FrameCase{{10.04, -0.04, 99.95, 20}, R"({"h":20,"w":100,"x":10,"y":0})"},
        FrameCase{{0, 0, 0, 0}, R"({"h":0,"w":0,"x":0,"y":0})"},
        FrameCase{{-0.0, -0.01, -0.05, 0.05}, R"({"h":0.1,"w":-0.1,"x":0,"y":0})"},
        FrameCase{{2.25, -2.25, 3.5, 12.0}, R"({"h":12,"w":3.5,"x":2.3,"y":-2.3})"},
        FrameCase{{1.04999, 1.95, -7.96, 1e-9}, R"({"h":0,"w":-8,"x":1,"y":2})"},
        FrameCase{
            {999999999999999, 1e15, -1e15, 123456.78},
            R"({"h":123456.8,"w":-1000000000000000.0,"x":999999999999999,"y":1000000000000000.0})"},
        // Fifteen digits and fewer, with a fraction, up to the largest that take the short way.
        FrameCase{{99999999999999.9, -12345678901234.5, 0.7, -0.06},
                  R"({"h":-0.1,"w":0.7,"x":99999999999999.9,"y":-12345678901234.5})"},
        FrameCase{{nan, inf, -inf, 1}, R"({"h":1,"w":null,"x":null,"y":null})"},
        // Too large to scale by ten, still finite: written as it is, not as null.
        FrameCase{{1.7e308, -1.7e308, 0, 0}, R"({"h":0,"w":0,"x":1.7e308,"y":-1.7e308})"}),
    oculet_test::named([](const FrameCase& c) { return std::string(c.expected); }));

// Looks at the kind and not only the text, since code that reads the value may treat integers and
// floating numbers differently. 99.95 becomes a whole number only by rounding, to 100, and must be
// an integer too.
TEST(TreeWrite, WholeFrameValuesAreJsonIntegers) {
  json::Value v = Frame{10.04, -0.04, 99.95, 20}.to_value();
  for (const char* key : {"x", "y", "w", "h"}) {
    EXPECT_EQ(v[key].kind(), json::Kind::integer) << key;
  }
  // 0.25 still has a fraction after rounding, so it stays a floating number.
  EXPECT_EQ((Frame{0.25, 0, 0, 0}.to_value()["x"].kind()), json::Kind::floating);
}

// Builds nodes through the fields, without the reader. What the reader would have dropped, such as
// an empty name, is then written as it stands.
TEST(TreeWrite, BuiltNodes) {
  Node n("x");
  n.role = "button";
  n.name = "";  // as the headless conversion may build it
  n.frame = {0.5, 1, 2, 3};
  EXPECT_EQ(written(n),
            R"({"frame":{"h":3,"w":2,"x":0.5,"y":1},"id":"x","name":"","role":"button"})");

  Node root("w1");
  root.role = "window";
  // Stores a copy of n, so the child is fixed at this point and later changes to n would not reach
  // the tree.
  root.children.push_back(n);
  root.children.push_back(Node("_g"));
  // Index 1 is the "_g" node added just above. Filling it in place avoids building the
  // grandchild's parent first.
  root.children[1].children.push_back(Node("deep"));
  EXPECT_EQ(
      written(root),
      R"({"children":[{"frame":{"h":3,"w":2,"x":0.5,"y":1},"id":"x","name":"","role":"button"},)"
      R"({"children":[{"frame":{"h":0,"w":0,"x":0,"y":0},"id":"deep","role":"other"}],)"
      R"("frame":{"h":0,"w":0,"x":0,"y":0},"id":"_g","role":"other"}],)"
      R"("frame":{"h":0,"w":0,"x":0,"y":0},"id":"w1","role":"window"})");
}

// Only the outline folds and shortens. In JSON the nameless group "_g" keeps its place between
// window and text, and the 200-character name and a11y text come through whole, so a reader can
// find there what the outline leaves out.
TEST(TreeWrite, JsonKeepsWhatTheOutlineFoldsAndShortens) {
  std::string long_name = repeat("n", 200);
  std::string wire =
      R"({"id":"w","role":"window","children":[{"id":"_g","role":"group","children":[)"
      R"({"id":"t","role":"text","name":")" +
      long_name + R"(","a11y":{"text":")" + long_name + R"(","x":1}}]}]})";
  EXPECT_EQ(written(read(wire)),
            R"({"children":[{"children":[{"a11y":{"text":")" + long_name +
                R"(","x":1},"frame":{"h":0,"w":0,"x":0,"y":0},"id":"t","name":")" + long_name +
                R"(","role":"text"}],"frame":{"h":0,"w":0,"x":0,"y":0},"id":"_g","role":"group"}],)"
                R"("frame":{"h":0,"w":0,"x":0,"y":0},"id":"w","role":"window"})");
}

// The frame uses values with at most one decimal, because writing rounds: a 2.25 would come back
// as 2.3 and the trees would differ. The null nested inside the value must survive, unlike a null
// given as the value itself, which means no value.
TEST(TreeWrite, ReadingWhatWasWrittenGivesTheSameTree) {
  Node n = read(R"({"id":"r","role":"window","name":"Main","frame":{"x":1.5,"y":2,"w":300,"h":200},
    "children":[{"id":"a","role":"button","value":[1,{"b":null}],"states":{"focused":true,"n":1},
    "covered":true,"a11y":{"traits":["button"]},"children":[{"id":"b"}]}]})");
  auto again = Node::from_value(n.to_value());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, n);
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(TreeText, ValueText) {
  // An expected nullopt stands for a node without a value, which must stay distinct from an empty
  // text.
  struct Case {
    const char* wire;
    std::optional<std::string> expected;
  };
  // Texts are returned bare, without quotes or escapes. Other kinds become compact JSON with
  // sorted keys, so {"b":"x","a":[]} is given as {"a":[],"b":"x"}. A wire null counts as no value,
  // while false and "" are values.
  for (const Case& c : {
           Case{R"({"id":"a"})", std::nullopt},
           Case{R"({"id":"a","value":null})", std::nullopt},
           Case{R"({"id":"a","value":"Ada \"L\""})", "Ada \"L\""},
           Case{R"({"id":"a","value":""})", ""},
           Case{R"({"id":"a","value":true})", "true"},
           Case{R"({"id":"a","value":0.5})", "0.5"},
           Case{R"({"id":"a","value":3})", "3"},
           Case{R"({"id":"a","value":[1,2]})", "[1,2]"},
           Case{R"({"id":"a","value":{"b":"x","a":[]}})", R"({"a":[],"b":"x"})"},
       }) {
    EXPECT_EQ(read(c.wire).value_text(), c.expected) << c.wire;
  }
}

// The description is role, quoted name and id. A value is left out, and without a name the quotes
// go too, so a row with the value "x" is just "row #r1".
TEST(TreeText, Describe) {
  EXPECT_EQ(read(R"({"id":"b12","role":"button","name":"OK"})").describe(), R"(button "OK" #b12)");
  EXPECT_EQ(read(R"({"id":"r1","role":"row","value":"x"})").describe(), "row #r1");
  EXPECT_EQ(read(R"({"id":7})").describe(), "other #7");
  // One character more than the 80 at which the outline cuts a name. describe() must keep it
  // whole, though it escapes the name in the same way.
  std::string long_name = repeat("é", 81);
  EXPECT_EQ(read(R"({"id":"t","role":"text","name":")" + long_name + R"("})").describe(),
            "text \"" + long_name + "\" #t");
  EXPECT_EQ(read(R"({"id":"t","role":"text","name":"a\n\"b\"\\"})").describe(),
            R"(text "a\n\"b\"\\" #t)");
}

TEST(TreeText, Quote) {
  // Views instead of C strings, so that a case can hold a zero byte.
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // The last row passes its lengths by hand, 3 for the text and 5 with the two quotes, because a
  // plain literal would end at the zero byte. The bytes of "é" and of the ellipsis must pass
  // through unchanged, or the result would no longer be valid UTF-8.
  for (const Case& c : {
           Case{"", R"("")"},
           Case{"Save", R"("Save")"},
           Case{"a\\b", R"("a\\b")"},
           Case{"say \"hi\"", R"("say \"hi\"")"},
           Case{"one\ntwo", R"("one\ntwo")"},
           Case{"a\tb", R"("a\tb")"},
           // Only four escapes: other control characters and non-ASCII stay as they are.
           Case{"a\rb\x01\x7f", "\"a\rb\x01\x7f\""},
           Case{"caf\xc3\xa9 \xe2\x80\xa6", "\"caf\xc3\xa9 \xe2\x80\xa6\""},
           Case{std::string_view("a\0b", 3), std::string_view("\"a\0b\"", 5)},
       }) {
    EXPECT_EQ(quote(c.text), c.expected);
  }
}

// The limit is the number of characters kept, and the ellipsis comes on top: "abcd" with 3 becomes
// "abc…", four characters long, and with 0 only "…" is left. "a😀b" takes six bytes but is three
// characters, so it fits a limit of 3. Counting bytes would cut inside a character.
TEST(TreeText, ShortenCountsCharactersNotBytes) {
  struct Case {
    std::string text;
    // Counts characters, not bytes, and excludes the ellipsis.
    std::size_t n;
    std::string expected;
  };
  for (const Case& c : {
           Case{"", 3, ""},
           Case{"abc", 3, "abc"},
           Case{"abcd", 3, "abc…"},
           Case{"abcd", 0, "…"},
           Case{"ééé", 3, "ééé"},
           Case{"éééé", 3, "ééé…"},
           Case{"a😀b😀", 3, "a😀b…"},
           Case{"a😀b", 3, "a😀b"},
           Case{repeat("x", 80), 80, repeat("x", 80)},
           Case{repeat("x", 81), 80, repeat("x", 80) + "…"},
       }) {
    EXPECT_EQ(shorten(c.text, c.n), c.expected) << c.text;
  }
}

// ---------------------------------------------------------------------------------------------
// Outline

struct OutlineCase {
  // Says what the case shows; it serves as the test's name and as the printed parameter.
  const char* what;
  // A std::string, unlike in the tables above, because many rows are put together from repeated
  // pieces.
  std::string wire;
  std::string expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of OutlineCase. Without it a failure would print the parameter in a generic form instead of its
// description.
void PrintTo(const OutlineCase& c, std::ostream* os) { *os << c.what; }

class Outline : public testing::TestWithParam<OutlineCase> {};

// Shared by all the tables below: the wire text is read as a root node and rendered from depth 0.
TEST_P(Outline, Renders) { EXPECT_EQ(outline(read(GetParam().wire)), GetParam().expected); }

// A root with one child, so a case can put the node under test at depth 1.
std::string under_root(std::string_view child) {
  // The child is pasted in as JSON text without any check, so it must be a complete object. The
  // root matters because a root is never folded.
  return R"({"id":"w","role":"window","children":[)" + std::string(child) + "]}";
}

// A node folds when it is not the root, its id starts with an underscore, its role is exactly
// "group" or "other", and it has no name, value, states or a11y "unreachable" member. States count
// even if none is displayed, so {"selected":false} keeps the node visible; "unreachable" counts
// even when false. Being covered doesn't count. The children of a folded node take over its depth:
// with _g inside _o, the button a is printed directly under the window, indented by two spaces.
INSTANTIATE_TEST_SUITE_P(
    Folding, Outline,
    testing::Values(
        OutlineCase{"small window",
                    R"({"id":"w1","role":"window","name":"Settings","children":[
                      {"id":"b12","role":"button","name":"OK","states":{"enabled":true}},
                      {"id":"r3","role":"row","name":"Name","value":"Ada","states":{"selected":true}},
                      {"id":"c9","role":"cell","value":0.5,"covered":true}]})",
                    "window \"Settings\" #w1\n"
                    "  button \"OK\" #b12 [enabled]\n"
                    "  row \"Name\" = \"Ada\" #r3 [selected]\n"
                    "  cell = 0.5 #c9 (covered)\n"},
        OutlineCase{"nameless group with an underscore id folds, its children move up",
                    under_root(R"({"id":"_g4","role":"group","children":[
                      {"id":"a","role":"button","children":[{"id":"t","role":"text"}]},
                      {"id":"b","role":"button"}]})"),
                    "window #w\n  button #a\n    text #t\n  button #b\n"},
        OutlineCase{"the same group at the root is shown",
                    R"({"id":"_g4","role":"group","children":[{"id":"a","role":"button"}]})",
                    "group #_g4\n  button #a\n"},
        OutlineCase{"role other folds too, and folds nest",
                    under_root(R"({"id":"_o","children":[{"id":"_g","role":"group",
                      "children":[{"id":"a","role":"button"}]}]})"),
                    "window #w\n  button #a\n"},
        OutlineCase{"a folded node without children leaves nothing",
                    under_root(R"({"id":"_g","role":"group"})"), "window #w\n"},
        OutlineCase{"no underscore: shown", under_root(R"({"id":"g4","role":"group"})"),
                    "window #w\n  group #g4\n"},
        OutlineCase{"empty id: shown", under_root(R"({"id":"","role":"group"})"),
                    "window #w\n  group #\n"},
        OutlineCase{"only selected false: shown without a label",
                    under_root(R"({"id":"_g4","role":"group","states":{"selected":false}})"),
                    "window #w\n  group #_g4\n"},
        OutlineCase{"another role: shown", under_root(R"({"id":"_b","role":"button"})"),
                    "window #w\n  button #_b\n"},
        OutlineCase{"role Group is not group: shown", under_root(R"({"id":"_b","role":"Group"})"),
                    "window #w\n  Group #_b\n"},
        OutlineCase{"a name: shown", under_root(R"({"id":"_g","role":"group","name":"G"})"),
                    "window #w\n  group \"G\" #_g\n"},
        OutlineCase{"an empty wire name is no name: folds",
                    under_root(R"({"id":"_g","role":"group","name":""})"), "window #w\n"},
        OutlineCase{"a value: shown", under_root(R"({"id":"_g","role":"group","value":false})"),
                    "window #w\n  group = false #_g\n"},
        OutlineCase{"covered alone does not stop folding",
                    under_root(R"({"id":"_g","role":"group","covered":true})"), "window #w\n"},
        OutlineCase{"a11y without unreachable folds",
                    under_root(R"({"id":"_g","role":"group","a11y":{"element":false}})"),
                    "window #w\n"},
        OutlineCase{"a11y with unreachable (even false) is shown",
                    under_root(R"({"id":"_g","role":"group","a11y":{"unreachable":false}})"),
                    "window #w\n  group #_g\n"},
        OutlineCase{"a11y with unreachable true is shown with its fact",
                    under_root(R"({"id":"_g","role":"group","a11y":{"unreachable":true}})"),
                    "window #w\n  group #_g a11y[unreachable: takes touches but assistive tech "
                    "can't reach it]\n"}),
    oculet_test::named([](const OutlineCase& c) { return std::string(c.what); }));

// A line is made of role, name, value, id, states, covered and a11y, in that order. Shortening
// comes before escaping: 79 letters, a double quote and a line feed are 81 characters, so the
// first 80 are kept and the quote is then written as \", giving 81 characters before the ellipsis.
// Only text values are cut to 80; other values are printed as whole JSON. An empty role still gets
// its separating space, hence three spaces before "#e" at depth 1.
INSTANTIATE_TEST_SUITE_P(
    Pieces, Outline,
    testing::Values(
        OutlineCase{"81-character name is shortened inside the quotes",
                    R"({"id":"t","role":"text","name":")" + repeat("a", 81) + R"("})",
                    "text \"" + repeat("a", 80) + "…\" #t\n"},
        OutlineCase{"80-character name is whole",
                    R"({"id":"t","role":"text","name":")" + repeat("é", 80) + R"("})",
                    "text \"" + repeat("é", 80) + "\" #t\n"},
        OutlineCase{"escapes after shortening",
                    R"({"id":"t","role":"text","name":")" + repeat("a", 79) + R"(\"\n"})",
                    "text \"" + repeat("a", 79) + "\\\"…\" #t\n"},
        OutlineCase{"name with a line feed and a double quote",
                    R"({"id":"t","role":"text","name":"say\n\"hi\"\t\\"})",
                    "text \"say\\n\\\"hi\\\"\\t\\\\\" #t\n"},
        OutlineCase{"value text shortened to 80",
                    R"({"id":"f","role":"textfield","value":")" + repeat("v", 81) + R"("})",
                    "textfield = \"" + repeat("v", 80) + "…\" #f\n"},
        OutlineCase{"empty text value", R"({"id":"f","role":"textfield","value":""})",
                    "textfield = \"\" #f\n"},
        OutlineCase{"false is a value", R"({"id":"s","role":"switch","value":false})",
                    "switch = false #s\n"},
        OutlineCase{
            "other values as compact JSON, not shortened",
            R"({"id":"l","role":"list","value":{"b":[1, 2.0],"a":")" + repeat("z", 90) + R"("}})",
            "list = {\"a\":\"" + repeat("z", 90) + "\",\"b\":[1,2.0]} #l\n"},
        OutlineCase{"role missing is other, empty role is empty",
                    R"({"id":"r","children":[{"id":"e","role":""}]})", "other #r\n   #e\n"},
        OutlineCase{"every piece in order",
                    R"({"id":"x","role":"cell","name":"N","value":1,"covered":true,
                      "states":{"selected":true},"a11y":{"hint":"H"}})",
                    "cell \"N\" = 1 #x [selected] (covered) a11y[hint=\"H\"]\n"},
        OutlineCase{"depth indents two spaces per level",
                    R"({"id":"a","children":[{"id":"b","children":[{"id":"c","children":[
                      {"id":"d"}]}]},{"id":"e"}]})",
                    "other #a\n  other #b\n    other #c\n      other #d\n  other #e\n"}),
    oculet_test::named([](const OutlineCase& c) { return std::string(c.what); }));

// A true state is shown by its name and a false one is dropped, except that "enabled": false is
// shown as "disabled". Anything that isn't a boolean becomes key=value in compact JSON, null
// included, so 1.50 is printed as f=1.5. When nothing is left the brackets go as well. Keys are
// sorted by byte, which puts the capital B before a.
INSTANTIATE_TEST_SUITE_P(
    States, Outline,
    testing::Values(
        OutlineCase{
            "disabled, other values, sorted",
            R"({"id":"x","role":"row","states":{"selected":true,"level":2,"enabled":false}})",
            "row #x [disabled, level=2, selected]\n"},
        OutlineCase{"enabled true", R"({"id":"x","role":"button","states":{"enabled":true}})",
                    "button #x [enabled]\n"},
        OutlineCase{"false states give nothing; none left means no list",
                    R"({"id":"x","role":"button","states":{"focused":false,"selected":false}})",
                    "button #x\n"},
        OutlineCase{"non-boolean values as compact JSON",
                    R"({"id":"x","role":"slider","states":{"mode":"a\"b","n":null,"l":[1],
                      "f":1.50}})",
                    "slider #x [f=1.5, l=[1], mode=\"a\\\"b\", n=null]\n"},
        OutlineCase{"byte order of keys",
                    R"({"id":"x","role":"row","states":{"b":true,"B":true,"a":true}})",
                    "row #x [B, a, b]\n"}),
    oculet_test::named([](const OutlineCase& c) { return std::string(c.what); }));

// One node with accessibility facts, and the line it gets.
OutlineCase facts(const char* what, std::string node, const std::string& a11y,
                  const std::string& line) {
  // The members of the node are passed without braces, so the comma that separates them from
  // "a11y" is added only if there are any; otherwise the JSON would be invalid.
  if (!node.empty()) node += ',';
  // The id is always "x", which is why each expected line contains "#x". The final line feed is
  // added here, so rows leave it out.
  return {what, R"({"id":"x",)" + node + R"("a11y":)" + a11y + "}", line + "\n"};
}

// Of unreachable, hidden and element false only the first that applies is shown. "no label" needs
// element true, no usable label, no name, and a role other than a container such as row or
// scrollview. A label equal to the name is omitted, as is a text equal to the name or label.
// Labels, hints and texts are cut to 60 characters. Font sizes get at most one decimal (13.25 is
// 13.3pt) and contrast always two (4.5219 is 4.52:1). An empty traits array shows nothing, but [1]
// gives "traits=", since the array isn't empty and its number is skipped.
INSTANTIATE_TEST_SUITE_P(
    A11y, Outline,
    testing::Values(
        facts("element without label on a nameless button", R"("role":"button")",
              R"({"element":true})", "button #x a11y[no label]"),
        facts("element without label on a nameless row: no list", R"("role":"row")",
              R"({"element":true})", "row #x"),
        facts("each container role needs no label", R"("role":"scrollview")", R"({"element":true})",
              "scrollview #x"),
        facts("a named button needs no label", R"("role":"button","name":"OK")",
              R"({"element":true})", "button \"OK\" #x"),
        facts("an empty label is no label", R"("role":"image")", R"({"element":true,"label":""})",
              "image #x a11y[no label]"),
        facts("a non-text label is no label", R"("role":"image")", R"({"element":true,"label":3})",
              "image #x a11y[no label]"),
        facts("no label only when element is true", R"("role":"image")", R"({"label":""})",
              "image #x"),
        facts("empty object: no list", R"("role":"button")", R"({})", "button #x"),
        facts("unknown keys are not read", R"("role":"button")", R"({"focusable":true})",
              "button #x"),
        facts("unreachable wins over hidden and element false", R"("role":"button")",
              R"({"unreachable":true,"hiddenFromAccessibility":true,"element":false})",
              "button #x a11y[unreachable: takes touches but assistive tech can't reach it]"),
        facts("hidden wins over element false", R"("role":"button")",
              R"({"unreachable":false,"hiddenFromAccessibility":true,"element":false})",
              "button #x a11y[hidden from assistive tech]"),
        facts("element false", R"("role":"button")", R"({"element":false})",
              "button #x a11y[not an accessibility element]"),
        facts("label equal to the name is not shown", R"("role":"button","name":"Save")",
              R"({"label":"Save"})", "button \"Save\" #x"),
        facts("label different from the name", R"("role":"button","name":"Save")",
              R"({"label":"Save file"})", "button \"Save\" #x a11y[label=\"Save file\"]"),
        facts("label shortened to 60 and quoted", R"("role":"button")",
              R"({"label":")" + repeat("l", 60) + R"(\"x"})",
              "button #x a11y[label=\"" + repeat("l", 60) + "…\"]"),
        facts("hint", R"("role":"button")", R"({"hint":"Opens the \"file\"","element":true})",
              "button #x a11y[no label; hint=\"Opens the \\\"file\\\"\"]"),
        facts("hint shortened to 60", R"("role":"button")",
              R"({"hint":")" + repeat("h", 61) + R"("})",
              "button #x a11y[hint=\"" + repeat("h", 60) + "…\"]"),
        facts("empty hint", R"("role":"button")", R"({"hint":""})", "button #x"),
        facts("text equal to the name is not shown", R"("role":"text","name":"Hello")",
              R"({"text":"Hello"})", "text \"Hello\" #x"),
        facts("text equal to an unwritten label is not shown", R"("role":"text","name":"Hi")",
              R"({"label":"Hi","text":"Hi"})", "text \"Hi\" #x"),
        facts("text equal to the label is not shown", R"("role":"text")",
              R"({"label":"L","text":"L"})", "text #x a11y[label=\"L\"]"),
        facts("text of its own, shortened to 60", R"("role":"text","name":"N")",
              R"({"label":"L","text":")" + repeat("t", 61) + R"("})",
              "text \"N\" #x a11y[label=\"L\"; text=\"" + repeat("t", 60) + "…\"]"),
        facts("traits skip non-texts", R"("role":"button")", R"({"traits":["button","header",3]})",
              "button #x a11y[traits=button,header]"),
        facts("empty traits", R"("role":"button")", R"({"traits":[]})", "button #x"),
        facts("traits that are not an array", R"("role":"button")", R"({"traits":"button"})",
              "button #x"),
        facts("traits holding no texts", R"("role":"button")", R"({"traits":[1]})",
              "button #x a11y[traits=]"),
        facts("font size alone", R"("role":"text")", R"({"font":{"size":17}})",
              "text #x a11y[font=17pt]"),
        facts("font size rounded, fixed", R"("role":"text")",
              R"({"font":{"size":13.25,"dynamicType":false}})", "text #x a11y[font=13.3pt fixed]"),
        facts("font size with a half, dynamic", R"("role":"text")",
              R"({"font":{"size":17.5,"dynamicType":true}})", "text #x a11y[font=17.5pt dynamic]"),
        facts("whole float font size", R"("role":"text")",
              R"({"font":{"size":12.0,"dynamicType":"yes"}})", "text #x a11y[font=12pt]"),
        facts("font without a numeric size", R"("role":"text")",
              R"({"font":{"size":"17","dynamicType":true}})", "text #x"),
        facts("contrast", R"("role":"text")", R"({"contrast":{"ratio":4.5219,"fg":"A","bg":"B"}})",
              "text #x a11y[contrast=4.52:1 A on B]"),
        facts("contrast with missing colours", R"("role":"text")",
              R"({"contrast":{"ratio":3,"fg":1}})", "text #x a11y[contrast=3.00:1 ? on ?]"),
        facts("contrast without a ratio", R"("role":"text")", R"({"contrast":{"fg":"A","bg":"B"}})",
              "text #x"),
        facts("every fact in order", R"("role":"button")",
              R"({"contrast":{"ratio":21,"fg":"#000000","bg":"#ffffff"},"font":{"size":11},
                "traits":["button"],"text":"T","hint":"H","label":"L","element":false})",
              "button #x a11y[not an accessibility element; label=\"L\"; hint=\"H\"; text=\"T\"; "
              "traits=button; font=11pt; contrast=21.00:1 #000000 on #ffffff]")),
    oculet_test::named([](const OutlineCase& c) { return std::string(c.what); }));

// Covers what the wire can't express: the reader drops an empty name, while code can set one. Such
// a name counts as present, so it is printed as empty quotes.
TEST(TreeOutline, BuiltNodeWithEmptyNameShowsEmptyQuotes) {
  Node n("x");
  n.role = "button";
  n.name = "";
  EXPECT_EQ(outline(n), "button \"\" #x\n");
  // An empty built name is still a name: the group is not folded.
  Node root("w");
  // Apart from its name this node has all that folding needs: an underscore id, the role group and
  // a place below the root.
  Node group("_g");
  group.role = "group";
  group.name = "";
  root.children.push_back(group);
  EXPECT_EQ(outline(root), "other #w\n  group \"\" #_g\n");
}

TEST(TreeOutline, OutlineNodeAppendsAtTheGivenDepth) {
  // The group "_g" sits between row and cell so that both calls below meet a folding node, first
  // as a child and then as the starting node.
  Node n = read(R"({"id":"a","role":"row","children":[{"id":"_g","role":"group",
    "children":[{"id":"b","role":"cell"}]}]})");
  std::string out = "before\n";
  // Adds to what the text already holds. Depth 2 puts the row at four spaces; the folded group
  // uses no level of its own, so the cell follows at six.
  outline_node(n, 2, out);
  EXPECT_EQ(out, "before\n    row #a\n      cell #b\n");
  // At depth 1 and beyond, the node itself can fold.
  out.clear();
  // Starting at the group itself with depth 1, the group vanishes and its cell is printed at depth
  // 1, two spaces in. At depth 0 the same node would be treated as a root and shown.
  outline_node(n.children[0], 1, out);
  EXPECT_EQ(out, "  cell #b\n");
}

}  // namespace
}  // namespace oculet_mcp::tree

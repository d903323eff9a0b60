/*
 * Checks the selector language in three stages: text is parsed into terms and an optional nth,
 * terms are tested against a single node, and a whole tree is resolved to one node or an error.
 * Parsing, matching and lowercasing are driven by tables, where a struct holds a case and one
 * parameterized test runs it. Resolving uses a fixture whose helpers turn a result into something
 * comparable. Trees are written as JSON and read through the tree's own reader. Error texts are
 * compared in full, so a changed wording shows up here.
 */
#include "selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "support/names.h"

namespace oculet_mcp::selector {
namespace {

namespace json = oculet::json;
using Kind = Term::Kind;

// Reads a node from JSON text. A bad input is recorded with EXPECT, which does not stop the test,
// so each failure returns a placeholder node instead of dereferencing an empty result. ASSERT
// can't be used here because the function returns a value.
tree::Node read_tree(std::string_view wire) {
  auto value = json::parse(wire);
  EXPECT_TRUE(value.has_value()) << wire;
  if (!value) return tree::Node("unread");
  auto node = tree::Node::from_value(*value);
  EXPECT_TRUE(node.has_value()) << wire;
  return node ? *node : tree::Node("unread");
}

// Parses text that the test expects to be valid. On failure it records the parser's error and goes
// on with a selector that has no terms, so the caller's own comparison may fail as well.
Selector parsed(std::string_view text) {
  auto s = Selector::parse(text);
  EXPECT_TRUE(s.has_value()) << text << ": " << (s ? "" : s.error());
  return s ? *s : Selector{};
}

// ---------------------------------------------------------------------------------------------
// Parsing

struct ParseCase {
  std::string text;
  // In reading order. An nth: is not a term: "nth:3 #a" gives one term.
  std::vector<Term> terms;
  // Empty when the text has no nth:, which differs from any number given.
  std::optional<std::uint64_t> nth;
};

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ReadsTerms) {
  const ParseCase& c = GetParam();
  Selector s = parsed(c.text);
  EXPECT_EQ(s.terms, c.terms) << c.text;
  EXPECT_EQ(s.nth, c.nth) << c.text;
}

// Only the first marker is taken off, so "##x" looks for the id "#x" and "role:nth:2" is a role,
// not a count. Role letters fold in ASCII only: "ÄB" becomes "Äb". In quotes, \n and \t are
// control characters, and a backslash before another character gives that character, so \x is x. A
// number may have a plus sign or leading zeros, up to the largest 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Selector, ParseTable,
    testing::Values(
        ParseCase{"#row", {{Kind::id, "row"}}, {}}, ParseCase{"##x", {{Kind::id, "#x"}}, {}},
        ParseCase{"#role:x", {{Kind::id, "role:x"}}, {}},
        ParseCase{"role:Button", {{Kind::role, "button"}}, {}},
        ParseCase{"role:ÄB", {{Kind::role, "Äb"}}, {}},
        ParseCase{"role:nth:2", {{Kind::role, "nth:2"}}, {}},
        ParseCase{R"("Save")", {{Kind::name, "Save"}}, {}},
        ParseCase{R"("")", {{Kind::name, ""}}, {}},
        ParseCase{R"(~"sav")", {{Kind::text, "sav"}}, {}},
        ParseCase{R"(~"")", {{Kind::text, ""}}, {}},
        ParseCase{R"("a b\"c\\d\n\t\x")", {{Kind::name, "a b\"c\\d\n\tx"}}, {}},
        ParseCase{"\"\\é\"", {{Kind::name, "é"}}, {}},
        ParseCase{"\"~#role:\"", {{Kind::name, "~#role:"}}, {}},
        ParseCase{R"(role:button "Save" nth:2)", {{Kind::role, "button"}, {Kind::name, "Save"}}, 2},
        ParseCase{"nth:+3 #a", {{Kind::id, "a"}}, 3}, ParseCase{"nth:007 #a", {{Kind::id, "a"}}, 7},
        ParseCase{"#a nth:18446744073709551615", {{Kind::id, "a"}}, UINT64_MAX},
        // Any Unicode white space separates terms, also right after a closing quote.
        ParseCase{"\u3000#a\t\"b\"\u00a0~\"c\"\n role:x\u2029",
                  {{Kind::id, "a"}, {Kind::name, "b"}, {Kind::text, "c"}, {Kind::role, "x"}},
                  {}},
        // A non-breaking space is white space, so it ends a word but not a quoted text.
        ParseCase{"\"a\u00a0b\"", {{Kind::name, "a\u00a0b"}}, {}}),
    oculet_test::named([](const ParseCase& c) { return c.text; }));

struct ErrorCase {
  std::string text;
  // The fault alone; the test adds the prefix, the quoted selector and the syntax hint around it.
  std::string message;
};

class ParseErrorTable : public testing::TestWithParam<ErrorCase> {};

// Builds the full text from its parts: "nth:0" gives the prefix, the quoted selector, a colon, the
// message, a full stop and the hint. ASSERT is needed because error() may not be read from a
// result that holds a value.
TEST_P(ParseErrorTable, FailsWithMessageAndHint) {
  const ErrorCase& c = GetParam();
  auto s = Selector::parse(c.text);
  ASSERT_FALSE(s.has_value()) << c.text;
  EXPECT_EQ(s.error(), "bad selector " + tree::quote(c.text) + ": " + c.message + ". " +
                           std::string(syntax_hint));
}

// Shared by empty text, white space alone and a lone nth:. The last is well formed but refused,
// since it would select by position among all nodes.
const std::string kNoTerms = "no terms (nth: alone matches everything)";

// The nth message repeats the text after the colon as written, so "nth:" ends in "got " with
// nothing behind it and "+0" keeps its sign. 18446744073709551616 is one past the largest 64-bit
// value and must be refused, not wrapped to 0. A quote in the middle of a word is reported before
// other faults of that word: ~x" complains about the quote, while ~sav complains about the missing
// quoted string.
INSTANTIATE_TEST_SUITE_P(
    Selector, ParseErrorTable,
    testing::Values(
        ErrorCase{"", kNoTerms}, ErrorCase{" \t\n\u3000", kNoTerms}, ErrorCase{"nth:2", kNoTerms},
        ErrorCase{" nth:2 ", kNoTerms}, ErrorCase{"#", "empty #id"},
        ErrorCase{"role:button #", "empty #id"}, ErrorCase{"role:", "empty role:"},
        ErrorCase{"role", "unknown term \"role\"; to match by text write \"role\" or ~\"role\""},
        ErrorCase{"Save", "unknown term \"Save\"; to match by text write \"Save\" or ~\"Save\""},
        // The first form escapes what can't be printed; the other two are plain quotes.
        ErrorCase{"a\\b\x7f",
                  "unknown term \"a\\\\b\\u{7f}\"; to match by text write "
                  "\"a\\\\b\x7f\" or ~\"a\\\\b\x7f\""},
        ErrorCase{"nth:0", "nth must be a number from 1, got 0"},
        ErrorCase{"nth:", "nth must be a number from 1, got "},
        ErrorCase{"nth:-1", "nth must be a number from 1, got -1"},
        ErrorCase{"nth:1.5", "nth must be a number from 1, got 1.5"},
        ErrorCase{"nth:+", "nth must be a number from 1, got +"},
        ErrorCase{"nth:-", "nth must be a number from 1, got -"},
        ErrorCase{"nth:++1", "nth must be a number from 1, got ++1"},
        ErrorCase{"nth:+0", "nth must be a number from 1, got +0"},
        ErrorCase{"nth:1x", "nth must be a number from 1, got 1x"},
        ErrorCase{"nth:１", "nth must be a number from 1, got １"},
        ErrorCase{"nth:18446744073709551616",
                  "nth must be a number from 1, got "
                  "18446744073709551616"},
        ErrorCase{"#a nth:1 nth:2", "nth: given twice"},
        // A bad second nth: is a number error, not "given twice".
        ErrorCase{"#a nth:1 nth:x", "nth must be a number from 1, got x"},
        ErrorCase{"~", "~ must be followed by a quoted string, like ~\"sav\""},
        ErrorCase{"~sav", "~ must be followed by a quoted string, like ~\"sav\""},
        ErrorCase{"~ \"sav\"", "~ must be followed by a quoted string, like ~\"sav\""},
        ErrorCase{"a\"b\"", "a quote must start a term"},
        ErrorCase{"#a\"", "a quote must start a term"},
        ErrorCase{"~x\"", "a quote must start a term"},
        ErrorCase{"\"Save\"x", "put a space after a closing quote"},
        ErrorCase{"~\"Save\"\"x\"", "put a space after a closing quote"},
        ErrorCase{"\"Save", "unterminated quote"}, ErrorCase{"\"", "unterminated quote"},
        ErrorCase{"~\"", "unterminated quote"}, ErrorCase{"\"a\\\"", "unterminated quote"},
        ErrorCase{"\"a\\", "dangling backslash"},
        // The first fault in reading order decides.
        ErrorCase{"foo \"x", "unknown term \"foo\"; to match by text write \"foo\" or ~\"foo\""},
        ErrorCase{"\"x #", "unterminated quote"}),
    oculet_test::named([](const ErrorCase& c) { return c.text; }));

// Spells out the syntax hint, while the other tests take it from syntax_hint and would follow any
// change to it. An edit to the hint therefore has to be repeated here.
TEST(SelectorParse, WholeErrorTextByteForByte) {
  auto s = Selector::parse("nth:0");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(),
            "bad selector \"nth:0\": nth must be a number from 1, got 0. Selector terms: #id, "
            "role:button, \"Exact name\", ~\"contains\", nth:2. Example: role:button \"Save\"");
}

TEST(SelectorParse, BadSelectorQuotesWithTheTreeQuoting) {
  EXPECT_EQ(bad_selector("a\"\n\x01", "m"),
            "bad selector \"a\\\"\\n\x01\": m. " + std::string(syntax_hint));
}

// Compares the whole results, so the terms and the nth must both agree.
TEST(SelectorParse, FreeParseIsTheSame) {
  EXPECT_EQ(parse("#a nth:2"), Selector::parse("#a nth:2"));
}

// ---------------------------------------------------------------------------------------------
// Matching

struct MatchCase {
  std::string selector;
  std::string node;  // wire form
  bool matches;
};

// Instantiated once for each kind of term and once for terms in combination; the suite prefix
// tells the groups apart.
class MatchTable : public testing::TestWithParam<MatchCase> {};

// Looks at one node by itself; picking among several nodes is tested under resolving.
TEST_P(MatchTable, Decides) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(matches(parsed(c.selector), read_tree(c.node)), c.matches)
      << c.selector << " on " << c.node;
}

// "#row" accepts the id itself, the id with @ and digits, or the last part of a path. The two
// allowances don't combine, so "list/row@2" fails. An id that starts with # is not split at its
// slashes and has to be written whole, as "##list/row". A numeric id compares by its digits.
INSTANTIATE_TEST_SUITE_P(Id, MatchTable,
                         testing::Values(MatchCase{"#row", R"({"id":"row"})", true},
                                         MatchCase{"#row", R"({"id":"row@2"})", true},
                                         MatchCase{"#row", R"({"id":"row@123"})", true},
                                         MatchCase{"#row", R"({"id":"list/row"})", true},
                                         MatchCase{"#row", R"({"id":"a/b/row"})", true},
                                         MatchCase{"#row", R"({"id":"row@"})", false},
                                         MatchCase{"#row", R"({"id":"row@x"})", false},
                                         MatchCase{"#row", R"({"id":"row@2x"})", false},
                                         MatchCase{"#row", R"({"id":"#list/row"})", false},
                                         MatchCase{"#row", R"({"id":"arow"})", false},
                                         MatchCase{"#row", R"({"id":"Row"})", false},
                                         MatchCase{"#row", R"({"id":"list/row@2"})", false},
                                         MatchCase{"#7", R"({"id":7})", true},
                                         MatchCase{"##list/row", R"({"id":"#list/row"})", true}),
                         oculet_test::named([](const MatchCase& c) { return c.selector; }));

// Case is ignored on both sides: the parser lowers the selector's role, and a node that says
// "BUTTON" still matches. A node without a role counts as "other".
INSTANTIATE_TEST_SUITE_P(
    Role, MatchTable,
    testing::Values(MatchCase{"role:Button", R"({"id":"a","role":"button"})", true},
                    MatchCase{"role:Button", R"({"id":"a","role":"BUTTON"})", true},
                    MatchCase{"role:button", R"({"id":"a","role":"buttons"})", false},
                    MatchCase{"role:other", R"({"id":"a"})", true},
                    // Only ASCII letters fold.
                    MatchCase{"role:Ä", R"({"id":"a","role":"ä"})", false},
                    MatchCase{"role:Ä", R"({"id":"a","role":"Ä"})", true}),
    oculet_test::named([](const MatchCase& c) { return c.selector; }));

// The whole name must be equal, case included, and the value is not consulted. The selector ""
// parses without error, yet it does not match a node whose name is empty.
INSTANTIATE_TEST_SUITE_P(
    Name, MatchTable,
    testing::Values(MatchCase{R"("Save")", R"({"id":"a","name":"Save"})", true},
                    MatchCase{R"("Save")", R"({"id":"a","name":"save"})", false},
                    MatchCase{R"("Save")", R"({"id":"a","name":"Save as"})", false},
                    MatchCase{R"("Save")", R"({"id":"a","value":"Save"})", false},
                    // An empty name from an app is no name.
                    MatchCase{R"("")", R"({"id":"a","name":""})", false}),
    oculet_test::named([](const MatchCase& c) { return c.selector; }));

// Searches the name and the value, ignoring case. A value that isn't a string is searched as JSON
// text, so true holds "tru" and [1,2] holds "[1,2". An empty needle matches a node that has a name
// or a value, even 0, but not one that has neither.
INSTANTIATE_TEST_SUITE_P(
    Text, MatchTable,
    testing::Values(MatchCase{R"(~"save")", R"({"id":"a","name":"Save"})", true},
                    MatchCase{R"(~"save")", R"({"id":"a","name":"save"})", true},
                    MatchCase{R"(~"save")", R"({"id":"a","role":"textfield","value":"Unsaved"})",
                              true},
                    MatchCase{R"(~"SAVE")", R"({"id":"a","name":"Other","value":"unsaved"})", true},
                    MatchCase{R"(~"save")", R"({"id":"a","name":"Other"})", false},
                    MatchCase{R"(~"save")", R"({"id":"a"})", false},
                    MatchCase{R"(~"tru")", R"({"id":"a","value":true})", true},
                    MatchCase{R"(~"[1,2")", R"({"id":"a","value":[1,2]})", true},
                    MatchCase{R"(~"")", R"({"id":"a","value":0})", true},
                    MatchCase{R"(~"")", R"({"id":"a","name":"x"})", true},
                    MatchCase{R"(~"")", R"({"id":"a"})", false},
                    MatchCase{R"(~"ärger")", R"({"id":"a","name":"ÄRGER"})", true},
                    // The needle lowers with a final sigma, so a medial one does not hold it.
                    MatchCase{R"(~"ΟΔΟΣ")", "{\"id\":\"a\",\"name\":\"οδοσ\"}", false},
                    MatchCase{R"(~"ΟΔΟΣ")", "{\"id\":\"a\",\"name\":\"οδος\"}", true},
                    MatchCase{R"(~"ΟΔΟΣ")", R"({"id":"a","name":"στην ΟΔΟΣ"})", true},
                    MatchCase{R"(~"i̇")", R"({"id":"a","name":"İstanbul"})", true}),
    oculet_test::named([](const MatchCase& c) { return c.selector; }));

// Every term has to hold: with the role changed to "row", the matching id and name don't help. nth
// is ignored at this level, so "#s nth:5" still matches a lone node.
INSTANTIATE_TEST_SUITE_P(
    AllTerms, MatchTable,
    testing::Values(
        MatchCase{R"(role:button "Save" #s)", R"({"id":"s","role":"Button","name":"Save"})", true},
        MatchCase{R"(role:button "Save" #s)", R"({"id":"s","role":"row","name":"Save"})", false},
        MatchCase{R"(#s nth:5)", R"({"id":"s"})", true}),
    oculet_test::named([](const MatchCase& c) { return c.selector; }));

struct LowerCase {
  std::string in;
  std::string out;
};

class LowercaseTable : public testing::TestWithParam<LowerCase> {};

TEST_P(LowercaseTable, LowersFully) { EXPECT_EQ(lowercase(GetParam().in), GetParam().out); }

// The length may change, as "İ" becomes i and a combining dot. A sigma takes the final form only
// with a letter before it and none after, and apostrophes are looked through: in "Α'Σ'" it is
// final, in "ΑΣ'Α" it is not. A lone "Σ" has no letter before it and stays medial.
INSTANTIATE_TEST_SUITE_P(
    Selector, LowercaseTable,
    testing::Values(LowerCase{"Save AS", "save as"}, LowerCase{"ÀÉÎÕÜ Ÿ", "àéîõü ÿ"},
                    LowerCase{"ĀĂĄ", "āăą"}, LowerCase{"ǅ", "ǆ"}, LowerCase{"ΑΒΓ", "αβγ"},
                    LowerCase{"ДОМ", "дом"}, LowerCase{"Ꭰ", "ꭰ"}, LowerCase{"𐐀", "𐐨"},
                    LowerCase{"ＡＢ", "ａｂ"}, LowerCase{"KÅ", "kå"},  // Kelvin and Ångström
                    LowerCase{"İ", "i\u0307"},
                    // A capital sigma that ends a word lowers to the final form.
                    LowerCase{"ΟΔΟΣ", "οδος"}, LowerCase{"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
                    LowerCase{"Σ", "σ"}, LowerCase{"ΣΑ", "σα"}, LowerCase{"ΑΣΑ", "ασα"},
                    LowerCase{"Α'Σ'", "α'ς'"}, LowerCase{"ΑΣ'Α", "ασ'α"},
                    LowerCase{"日本 123 ß", "日本 123 ß"}),
    oculet_test::named([](const LowerCase& c) { return c.in; }));

// Bytes that aren't valid UTF-8 are kept, and the letters around them are still lowered. 0xc3
// opens a two-byte character that never ends. The literals are split because "\xffB" would read B
// as another hex digit.
TEST(SelectorLowercase, KeepsStrayBytes) {
  EXPECT_EQ(lowercase("A\xff"
                      "B\xc3"),
            "a\xff"
            "b\xc3");
}

// ---------------------------------------------------------------------------------------------
// Resolving

struct ResolveTest : testing::Test {
  // Gives the id of the node found, or the error text with a prefix, so that a failed comparison
  // shows the reason. The id is copied before returning, which lets callers pass a temporary tree.
  std::string resolved(const tree::Node& root, std::string_view selector_text) {
    auto r = resolve(root, parsed(selector_text), selector_text);
    if (!r) return "error: " + r.error().text;
    return (*r)->id;
  }
  // For selectors that must not resolve. If one does, the failure is recorded and an empty error
  // returned, so error() is not read from a result that holds a node. The selector text is passed
  // on as typed because messages quote it.
  ResolveError failure(const tree::Node& root, std::string_view selector_text) {
    auto r = resolve(root, parsed(selector_text), selector_text);
    EXPECT_FALSE(r.has_value()) << selector_text;
    return r ? ResolveError{} : r.error();
  }
};

// The label l matches "Save" too, but it lies inside the matching button b and is dropped, so the
// answer is b and not an error about two matches. "role:label" reaches l because b doesn't match
// that.
TEST_F(ResolveTest, OutermostMatchOnly) {
  tree::Node root = read_tree(R"({"id":"w","role":"window","children":[
    {"id":"b","role":"button","name":"Save","children":[{"id":"l","role":"label","name":"Save"}]}
  ]})");
  EXPECT_EQ(resolved(root, R"(~"save")"), "b");
  EXPECT_EQ(resolved(root, R"("Save")"), "b");
  EXPECT_EQ(resolved(root, "role:label"), "l");
  // The root itself can match, and then holds everything.
  EXPECT_EQ(resolved(root, R"(~"")"), "b");
  // The window has neither name nor value, so the empty needle above passes over it; by id it is
  // found.
  EXPECT_EQ(resolved(root, "#w"), "w");
}

// Compares addresses: the result points into the caller's tree and is not a copy, so the tree must
// outlive it.
TEST_F(ResolveTest, ReturnsTheNodeInsideTheTree) {
  tree::Node root = read_tree(R"({"id":"w","children":[{"id":"a"},{"id":"b"}]})");
  auto r = resolve(root, parsed("#b"), "#b");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, &root.children[1]);
}

// The selector is quoted as typed, outer spaces included, and escaped once more: its \" becomes
// \\\" in the message.
TEST_F(ResolveTest, NoMatch) {
  tree::Node root = read_tree(R"({"id":"w"})");
  ResolveError e = failure(root, R"( role:button "Sa\"ve" )");
  EXPECT_EQ(e.kind, ResolveError::Kind::no_match);
  EXPECT_EQ(e.text,
            "no element matches \" role:button \\\"Sa\\\\\\\"ve\\\" \". Run inspect to see what "
            "is on screen; ids and names must match exactly (use ~\"text\" for a partial match).");
}

// A window with a sheet over three rows: r1 and r3 are covered, r2 is not.
const char* kRows = R"({"id":"w","role":"window","children":[
  {"id":"g","role":"group","children":[
    {"id":"r1","role":"row","name":"Item","covered":true,"frame":{"x":0,"y":0,"w":100,"h":20}},
    {"id":"r2","role":"row","name":"Item","frame":{"x":0,"y":20,"w":100,"h":20}}]},
  {"id":"r3","role":"row","name":"Item","covered":true,"frame":{"x":0,"y":40,"w":100,"h":20}}
]})";

// Three rows match, but with the two covered ones set aside a single one is left, so no nth is
// needed.
TEST_F(ResolveTest, CoveredMatchesAreSetAsideWhenAnUncoveredOneRemains) {
  EXPECT_EQ(resolved(read_tree(kRows), "role:row"), "r2");
}

// nth counts before covered matches are set aside, so nth:1 gives the covered r1. The walk goes
// into a group before its next sibling, which puts r3 last. Where nth stands in the selector makes
// no difference.
TEST_F(ResolveTest, NthCountsCoveredMatchesInWalkOrder) {
  tree::Node root = read_tree(kRows);
  EXPECT_EQ(resolved(root, "role:row nth:1"), "r1");
  EXPECT_EQ(resolved(root, "role:row nth:2"), "r2");
  EXPECT_EQ(resolved(root, "nth:3 role:row"), "r3");
  ResolveError e = failure(root, "role:row nth:4");
  EXPECT_EQ(e.kind, ResolveError::Kind::too_few);
  EXPECT_EQ(e.text, "\"role:row nth:4\" asks for match 4, but only 3 match.");
  // The largest index the parser accepts must also end as too few matches, without overflowing on
  // the way.
  EXPECT_EQ(failure(root, "role:row nth:18446744073709551615").text,
            "\"role:row nth:18446744073709551615\" asks for match 18446744073709551615, but only "
            "3 match.");
}

// The same two buttons give different answers: without nth the covered b is set aside and a is
// left, while nth:2 reaches b.
TEST_F(ResolveTest, NthTakesTheCoveredOneWhenItComesSecond) {
  tree::Node root = read_tree(R"({"id":"w","children":[
    {"id":"a","role":"button"},{"id":"b","role":"button","covered":true}]})");
  EXPECT_EQ(resolved(root, "role:button nth:2"), "b");
  EXPECT_EQ(resolved(root, "role:button"), "a");
}

// With no uncovered match to prefer, the covered ones are all kept, and two of them are an error.
// Each line is marked, and a node without a name is listed without the quoted part.
TEST_F(ResolveTest, AllCoveredStayAndAreMarked) {
  tree::Node root = read_tree(R"({"id":"w","children":[
    {"id":"a","role":"button","name":"OK","covered":true,"frame":{"x":1,"y":2,"w":3,"h":4}},
    {"id":"b","role":"button","covered":true,"frame":{"x":5,"y":6,"w":7,"h":8}}]})");
  ResolveError e = failure(root, "role:button");
  EXPECT_EQ(e.kind, ResolveError::Kind::several);
  EXPECT_EQ(e.text,
            "\"role:button\" matches 2 elements:\n"
            "  button \"OK\" #a at (1, 2, 3x4) (covered)\n"
            "  button #b at (5, 6, 7x8) (covered)\n"
            "Add nth:N (e.g. role:button nth:1) or target one by #id.");
  // A single covered match is simply the answer.
  EXPECT_EQ(resolved(root, "#b"), "b");
}

// Halves round away from zero: 0.5 gives 1, -0.5 gives -1 and 20.5 gives 21. -0.4 must print as 0,
// not -0, and 1e20 is written in full although it doesn't fit a 64-bit integer. d is not counted
// because it lies inside the matching c. The first line quotes the selector as typed, but the nth
// example uses it trimmed.
TEST_F(ResolveTest, SeveralUncoveredListTheirFramesRounded) {
  tree::Node root = read_tree(R"({"id":"w","children":[
    {"id":"a","role":"row","frame":{"x":0.5,"y":-0.5,"w":99.49,"h":20.5}},
    {"id":"b","role":"row","name":"Two\nLines","frame":{"x":-0.4,"y":1e20,"w":2.5,"h":-2.5}},
    {"id":"c","role":"row","frame":{"x":1234567.5,"y":3,"w":0,"h":0},
     "children":[{"id":"d","role":"row"}]}]})");
  ResolveError e = failure(root, "\t role:row \n");
  EXPECT_EQ(e.kind, ResolveError::Kind::several);
  EXPECT_EQ(e.text,
            "\"\\t role:row \\n\" matches 3 elements:\n"
            "  row #a at (1, -1, 99x21)\n"
            "  row \"Two\\nLines\" #b at (0, 100000000000000000000, 3x-3)\n"
            "  row #c at (1234568, 3, 0x0)\n"
            "Add nth:N (e.g. role:row nth:1) or target one by #id.");
}

TEST_F(ResolveTest, ListsAtMostTenAndCountsTheRest) {
  std::string wire = R"({"id":"w","children":[)";
  // Builds cells i1 to i12, each with its own number as x, so that the listing shows both which
  // cells were kept and their order.
  for (int i = 1; i <= 12; ++i) {
    if (i > 1) wire += ",";
    wire += R"({"id":"i)" + std::to_string(i) + R"(","role":"cell","frame":{"x":)" +
            std::to_string(i) + R"(,"y":0,"w":10,"h":10}})";
  }
  wire += "]}";
  ResolveError e = failure(read_tree(wire), "role:cell");
  std::string expected = "\"role:cell\" matches 12 elements:\n";
  // Only the first ten are listed, in tree order, though the heading still counts all twelve.
  for (int i = 1; i <= 10; ++i) {
    expected += "  cell #i" + std::to_string(i) + " at (" + std::to_string(i) + ", 0, 10x10)\n";
  }
  expected += "  … and 2 more\nAdd nth:N (e.g. role:cell nth:1) or target one by #id.";
  EXPECT_EQ(e.text, expected);

  // Exactly ten: no "more" line.
  tree::Node ten = read_tree(wire);
  // Drops i11 and i12 from a fresh copy of the same tree.
  ten.children.erase(ten.children.begin() + 10, ten.children.end());
  // Searching for "more" is enough, as the word occurs nowhere else in this message.
  EXPECT_EQ(failure(ten, "role:cell").text.find("more"), std::string::npos);
}

}  // namespace
}  // namespace oculet_mcp::selector

/*
 * Pins the exact output of the text helpers, largely through tables of input and expected text.
 * The UTF-8 tests cover quoting, repair, validation and trimming, with malformed input beside
 * well-formed. The stepwise ASCII scan is checked against a plain byte-by-byte model, and the
 * number, exit status, signal and errno texts against literal strings.
 */
#include "common/text.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

namespace text = oculet::text;

namespace {

// Strings, not char pointers, so that a row can hold a NUL byte when it is built with an explicit
// length.
struct Case {
  std::string in;
  std::string out;
};

TEST(Quoted, Table) {
  const Case cases[] = {
      {"", R"("")"},
      {"HELP", R"("HELP")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1b", R"("\u{1}\u{1b}")"},
      {"a\x7f", R"("a\u{7f}")"},
      {"caf\u00e9 \U0001F600", "\"caf\u00e9 \U0001F600\""},
      {"e\u0301", R"("e\u{301}")"},   // combining mark
      {"a\u00a0b", R"("a\u{a0}b")"},  // no-break space
      {"\u200b\u2028\u2029", R"("\u{200b}\u{2028}\u{2029}")"},
      {"\u0085", R"("\u{85}")"},         // C1 control
      {"\ue000", R"("\u{e000}")"},       // private use
      {"\uffff", R"("\u{ffff}")"},       // noncharacter
      {"\U000E0001", R"("\u{e0001}")"},  // format character, outside the BMP
      {"\xff", "\"\uFFFD\""},            // not UTF-8
      {"a\xe2\x82", "\"a\uFFFD\""},      // cut short
      {"\uFFFD", "\"\uFFFD\""},
      {"/v2/apps", R"("/v2/apps")"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::quoted(c.in), c.out) << c.in;
}

TEST(Quoted, AppendsToWhatIsThere) {
  std::string out = "unknown command ";
  // The text already in `out` stays as it is, neither quoted nor escaped.
  text::append_quoted(out, "-v");
  EXPECT_EQ(out, R"(unknown command "-v")");
}

TEST(Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\uFFFD";
  // Bytes that begin a valid sequence share one replacement: E2 82 lacks just its third byte, so
  // it gives one. After ED the byte A0 is not allowed, so ED A0 80 has no valid beginning and each
  // of its three bytes gives its own.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\u00e9", "caf\u00e9"},
      {"\xff", r},
      {"a\xe2\x82"
       "b",
       "a" + r + "b"},  // one truncated sequence, one replacement
      {"\xf0\x9f\x98", r},
      {"\xc0\xaf", r + r},                  // overlong: no valid prefix
      {"\xed\xa0\x80", r + r + r},          // surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},
      {"\uFFFD", r},
      {"\U0010FFFF", "\U0010FFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::lossy(c.in), c.out) << c.in;
}

// Around the eight-byte steps over ASCII: a bad or a multibyte sequence at every offset.
TEST(ValidUtf8, EveryOffsetOfAnAsciiRun) {
  // Up to 17 bytes make two full steps and one byte over, so the inserted sequence falls inside a
  // step, across two steps and in the tail.
  for (std::size_t n = 0; n <= 17; ++n) {
    const std::string ascii(n, 'a');
    EXPECT_TRUE(text::valid_utf8(ascii)) << n;
    for (std::size_t at = 0; at <= n; ++at) {
      // A lone C3 is wrong in two ways over the loop: followed by a letter, or cut off by the end
      // of the text.
      for (const char* bad : {"\x80", "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80"}) {
        std::string s = ascii;
        s.insert(at, bad);
        EXPECT_FALSE(text::valid_utf8(s)) << n << " " << at;
      }
      for (const char* good : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
        std::string s = ascii;
        s.insert(at, good);
        EXPECT_TRUE(text::valid_utf8(s)) << n << " " << at;
      }
    }
  }
}

// `low` belongs to the range, `high` does not.
struct ByteRange {
  unsigned char low, high;
};

// What ascii_steps_within gives, a byte at a time, from both the start and a later place.
void expect_steps(const std::string& s, ByteRange r) {
  const auto inside = [&](char c) {
    // Where char is signed, 0x80 and above would compare as negative numbers without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u >= r.low && u < r.high;
  };
  // Starting at 3 shows that steps count from the given place and not from multiples of eight:
  // twelve good bytes from 3 end at 11, as another step would need 19.
  for (const std::size_t from : {std::size_t{0}, std::size_t{3}}) {
    if (from > s.size()) continue;
    std::size_t want = from;
    while (want + 8 <= s.size() && std::all_of(s.begin() + want, s.begin() + want + 8, inside))
      want += 8;
    EXPECT_EQ(text::ascii_steps_within(s, from, r.low, r.high), want)
        << int(r.low) << ".." << int(r.high) << " in " << testing::PrintToString(s) << " from "
        << from;
  }
}

TEST(AsciiSteps, EndAtTheFirstStepWithAByteOutsideTheRange) {
  // The filler 'a' (0x61) lies in all three ranges, so the probe byte alone can end the scan
  // early.
  for (const ByteRange r : {ByteRange{0, 0x80}, ByteRange{0x20, 0x7F}, ByteRange{0x0E, 0x80}}) {
    // Every byte next to either end of the range, at every place of texts of up to three steps.
    std::vector<unsigned char> probes{0x00, 0x7F, 0x80, 0xFF};
    // Computed as int, so that low - 1 for a low of 0 is -1 and gets dropped below instead of
    // wrapping to 0xFF. For 0x20 to 0x7F this adds 0x1F, 0x20, 0x7E and 0x7F.
    for (const int edge : {r.low - 1, int{r.low}, r.high - 1, int{r.high}})
      if (edge >= 0 && edge <= 0xFF) probes.push_back(static_cast<unsigned char>(edge));
    for (std::size_t n = 0; n <= 24; ++n) {
      expect_steps(std::string(n, 'a'), r);
      for (std::size_t at = 0; at < n; ++at) {
        for (const unsigned char probe : probes) {
          std::string s(n, 'a');
          s[at] = static_cast<char>(probe);
          expect_steps(s, r);
        }
      }
    }
  }
}

TEST(AsciiLower, OnlyTheAsciiCapitals) {
  EXPECT_EQ(text::ascii_lower(""), "");
  // @ and [ sit right beside A and Z, ` and { beside a and z, so a bound that is off by one shows
  // here.
  EXPECT_EQ(text::ascii_lower("@AZ[`az{ 09"), "@az[`az{ 09");
  // Other bytes stay, UTF-8 capitals and invalid bytes alike.
  EXPECT_EQ(text::ascii_lower("\xc3\x89T\xc3\xa9\xff"), "\xc3\x89t\xc3\xa9\xff");
  // The explicit length carries the text past its NUL byte.
  EXPECT_EQ(text::ascii_lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
}

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  // White space can be several bytes long, three for U+3000 and two for U+0085, so both ends must
  // be trimmed by whole characters and not by bytes.
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b \n", "a b"},
      {"\u3000x\u00a0", "x"},
      {"\u2028x y\u0085", "x y"},
      {"\u200bx", "\u200bx"},  // zero-width space is not white space
      {"x\xff", "x\xff"},      // an invalid end is left alone
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
}

TEST(FloatText, ShortestRoundTrip) {
  EXPECT_EQ(text::float_text(2.0), "2.0");
  // Negative zero equals zero in a comparison, yet its sign has to survive.
  EXPECT_EQ(text::float_text(-0.0), "-0.0");
  EXPECT_EQ(text::float_text(0.1), "0.1");
  EXPECT_EQ(text::float_text(1.5), "1.5");
}

TEST(NumberText, ShortestDigitsWithoutAWholeFraction) {
  // 1e15 is still written out while 1e23 gets an exponent. 1e308 * 10 overflows to infinity.
  struct {
    double value;
    const char* text;
  } cases[] = {{1e23, "1e23"},     {1e308, "1e308"},    {0.1, "0.1"},
               {12.75, "12.75"},   {-50, "-50"},        {100, "100"},
               {-0.0, "-0"},       {1.5e-7, "1.5e-7"},  {1e15, "1000000000000000"},
               {5e-324, "5e-324"}, {1e308 * 10, "inf"}, {std::nan(""), "nan"}};
  for (const auto& c : cases) EXPECT_EQ(text::number_text(c.value), c.text) << c.text;
}

TEST(DecimalText, PlainShortestDecimals) {
  struct {
    double value;
    const char* text;
  } cases[] = {{12, "12"},
               {40.5, "40.5"},
               {-0.0, "-0"},
               {1e16, "10000000000000000"},
               {1.5e-7, "0.00000015"},
               {0.1, "0.1"},
               {123456789.125, "123456789.125"},
               {-1e308 * 10, "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(text::decimal_text(c.value), c.text) << c.text;
  // The smallest positive double in full: "0.", 323 zeros and a 5 make 326 characters.
  EXPECT_EQ(text::decimal_text(5e-324).size(), 326u);
}

TEST(ExitStatus, Table) {
  // W_EXITCODE packs an exit code and a signal into a wait status as waitpid would give it.
  // Real-time signals have no name, so the text ends at the number, and that is built at run time
  // because SIGRTMIN need not be a constant.
  struct {
    int status;
    std::string text;
  } cases[] = {
      {W_EXITCODE(0, 0), "exit status: 0"},
      {W_EXITCODE(3, 0), "exit status: 3"},
      {W_EXITCODE(255, 0), "exit status: 255"},
      {W_EXITCODE(0, SIGKILL), "signal: 9 (SIGKILL)"},
      {W_EXITCODE(0, SIGTERM), "signal: 15 (SIGTERM)"},
      {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, "signal: 11 (SIGSEGV) (core dumped)"},
      {W_EXITCODE(0, SIGRTMIN + 2), "signal: " + std::to_string(SIGRTMIN + 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(text::exit_status(c.status), c.text);
}

TEST(SignalName, KnownAndUnknown) {
  EXPECT_EQ(text::signal_name(SIGHUP), "SIGHUP");
  EXPECT_EQ(text::signal_name(SIGPIPE), "SIGPIPE");
  EXPECT_EQ(text::signal_name(SIGSYS), "SIGSYS");
  // Zero and numbers past the known signals give an empty view, which callers can test for.
  EXPECT_EQ(text::signal_name(0), "");
  EXPECT_EQ(text::signal_name(200), "");
}

TEST(OsError, SystemDescription) {
  EXPECT_EQ(text::os_error(ENOENT), "No such file or directory");
  EXPECT_EQ(text::os_error(ECONNREFUSED), "Connection refused");
}

}  // namespace

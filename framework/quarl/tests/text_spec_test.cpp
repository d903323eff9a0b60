/*
 * Checks how shown text is derived from its source: case mapping, slices and copies, concealment
 * and the zeroing of secrets, the text input builders, and the edit model's marks, caret and
 * display. The tests work on values directly and draw no window. The casing tests compare byte for
 * byte with the output of a Python script, and the map they check pairs source positions with
 * shown ones. Wipes are seen through a global hook that fills a shared list, so its test installs
 * the hook first and removes it at the end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "quarl_base/secret.h"
#include "quarl_test/oracle.h"
#include "text/casing.h"

namespace {

namespace el = quarl::el;

quarl::text::span::Span span_over(std::uint32_t start, std::uint32_t end) {
  quarl::text::span::Span s;
  s.start = start;
  s.end = end;
  return s;
}
quarl::text::span::TextHighlight highlight(std::uint32_t start, std::uint32_t end) {
  quarl::text::span::TextHighlight h;
  h.start = start;
  h.end = end;
  return h;
}
using el::El;
using el::text_spec::TextSpec;
using quarl::edit::TextEdit;
using quarl::edit::model::Mark;
using quarl::edit::model::MarkRange;

// Each word is sent to Python as one line, so none may hold a line feed. The Greek words differ in
// where the capital sigma stands: at a word's end, even before a full stop, it lowers to the final
// form, inside "aΣb" to the ordinary one.
const std::vector<std::string> kWords = {
    "straße",          "ŉ",        "ǰ", "ﬁle", "İstanbul", "ΟΔΟΣ", "ΣΑΣ ΟΔΟΣ.",
    "plain ASCII 123", "漢字かな", "",  "aΣb",
};

// Cased by python3's str.upper()/str.lower(): each shown text must be equal, and each step of the
// map the UTF-8 length of that character cased alone.
TEST(Casing, MatchesPython) {
  std::string input;
  for (const std::string& w : kWords) input += w + "\n";
  // Python prints two lines for each word, upper then lower, in the order the loops below read
  // them: the hex of the whole word, then the byte length of each character cased by itself.
  // Cutting the last piece of the split keeps empty words.
  const std::string out = quarl_test::python(R"(
import sys
for line in sys.stdin.read().split('\n')[:-1]:
    for f in (str.upper, str.lower):
        print(f(line).encode().hex(), *[len(f(c).encode()) for c in line])
)",
                                             input);
  std::istringstream lines(out);
  for (const std::string& w : kWords) {
    for (bool lower : {false, true}) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream fields(line);
      std::string hex;
      fields >> hex;
      std::string expected;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        expected.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      if (w.empty()) expected.clear();
      const auto source = quarl::text::casing::Source::make(lower, w);
      EXPECT_EQ(source.text.view(), expected) << w << (lower ? " lower" : " upper");
      EXPECT_EQ(source.source.view(), w);
      ASSERT_FALSE(source.map.empty());
      // The last entry pairs the two full lengths; "straße" in upper case ends with 7 and 7, since
      // the sharp s has two bytes and so has SS.
      EXPECT_EQ(source.map.back(), std::pair(static_cast<std::uint32_t>(w.size()),
                                             static_cast<std::uint32_t>(expected.size())));
      std::size_t step = 0;
      // The map has one entry before each character and one at the end, so six characters give
      // seven entries. Lengths of characters cased alone also hold in context, because both small
      // sigmas take two bytes.
      for (int len; fields >> len; ++step) {
        ASSERT_LT(step + 1, source.map.size()) << w;
        EXPECT_EQ(source.map[step + 1].second - source.map[step].second,
                  static_cast<std::uint32_t>(len))
            << w << " character " << step;
      }
      EXPECT_EQ(step + 1, source.map.size()) << w;
    }
  }
}

// Seeded random strings of special-cased letters, sigmas at word ends and plain letters, against
// Python; the map's displayed column steps by each character's own cased length.
TEST(Casing, RandomStringsMatchPython) {
  const char* const pieces[] = {"a",
                                "Z",
                                " ",
                                "\xC3\x9F" /* sharp s */,
                                "\xEF\xAC\x81" /* fi */,
                                "\xC4\xB0" /* dotted I */,
                                "\xCE\xA3" /* capital sigma */,
                                "\xCF\x83",
                                "\xCF\x82",
                                "\xC5\x89" /* n apostrophe */,
                                "\xC7\xB0" /* j caron */,
                                "\xE1\xBE\xB3" /* alpha ypo */,
                                "\xEF\xAC\x83" /* ffi */,
                                "\xCE\x91",
                                "\xD0\x96",
                                "1",
                                "."};
  std::mt19937 rng(25);
  std::vector<std::string> words;
  for (int n = 0; n < 200; ++n) {
    std::string w;
    const int len = static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) w += pieces[rng() % std::size(pieces)];
    words.push_back(w);
  }
  std::string input;
  for (const std::string& w : words) input += w + "\n";
  const std::string out = quarl_test::python(R"(
import sys
for line in sys.stdin.read().split('\n')[:-1]:
    for f in (str.upper, str.lower):
        print(f(line).encode().hex() or '-', *[len(f(c).encode()) for c in line])
)",
                                             input);
  std::istringstream lines(out);
  for (const std::string& w : words) {
    for (bool lower : {false, true}) {
      std::string line, hex;
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream fields(line);
      fields >> hex;
      std::string expected;
      // Here an empty result is printed as a dash, so the first field is present even for an empty
      // string and a length cannot be mistaken for hex.
      for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
        expected.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      const auto source = quarl::text::casing::Source::make(lower, w);
      EXPECT_EQ(source.text.view(), expected) << w << (lower ? " lower" : " upper");
      std::vector<std::uint32_t> steps;
      for (int len; fields >> len;) steps.push_back(static_cast<std::uint32_t>(len));
      ASSERT_EQ(source.map.size(), steps.size() + 1) << w;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_LT(source.map[i].first, source.map[i + 1].first) << w;
        EXPECT_EQ(source.map[i + 1].second - source.map[i].second, steps[i])
            << w << " character " << i;
      }
      EXPECT_EQ(source.map.back(), std::pair(static_cast<std::uint32_t>(w.size()),
                                             static_cast<std::uint32_t>(expected.size())));
    }
  }
  const auto empty = quarl::text::casing::Source::make(true, "");
  EXPECT_TRUE(empty.text.view().empty());
  EXPECT_EQ(empty.map, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}}));
}

TEST(TextSpec, UpperCaseKeepsRangesOnTheSharpS) {
  // The fifth of seven letters is the sharp s, source bytes 4 to 6.
  El e = el::text(
      "abcd\xC3\x9F"
      "fg");
  TextSpec& spec = e.text_mut()->make_mut();
  spec.spans.push_back(span_over(4, 6));
  spec.case_ = 0;
  spec.shape_cache.validity = 5;
  spec.apply_case();
  EXPECT_EQ(spec.content.view(), "ABCDSSFG");
  EXPECT_EQ(spec.source_text(),
            "abcd\xC3\x9F"
            "fg");
  // The range keeps its numbers because the sharp s and its SS both take two bytes, 4 to 6; the
  // slice of the same range still reads the source letter.
  EXPECT_EQ(spec.spans[0].start, 4u);
  EXPECT_EQ(spec.spans[0].end, 6u);
  EXPECT_EQ(spec.source_slice(4, 6), "\xC3\x9F");
  EXPECT_EQ(spec.shape_cache.validity, 0u);
}

TEST(TextSpec, SlicesAndCopies) {
  TextSpec plain("a\xC3\xA9z");  // a, e-acute (2 bytes), z
  struct Case {
    std::uint32_t start, end;
    std::optional<std::string_view> slice;
  };
  // The accented letter lies at 1..3. A bound at 2 splits it, 3..1 is reversed and 0..5 runs past
  // the end at 4, so these give no slice, while 4..4 is valid and empty.
  const Case cases[] = {
      {0, 4, "a\xC3\xA9z"}, {1, 3, "\xC3\xA9"},   {0, 2, std::nullopt}, {2, 4, std::nullopt},
      {3, 1, std::nullopt}, {0, 5, std::nullopt}, {4, 4, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plain.source_slice(c.start, c.end), c.slice) << c.start << ".." << c.end;

  TextSpec skip("one two three");
  // Bytes 3 to 8 are " two " with both spaces and are left out of copies: 2..10 gives "e" and
  // "th", and 5..6, lying inside, gives an empty text rather than none.
  skip.ranges_a = {{3, 8}};
  struct Copy {
    std::uint32_t start, end;
    std::optional<std::string> copy;
  };
  const Copy copies[] = {
      {0, 13, "onethree"}, {0, 3, "one"}, {4, 13, "three"}, {2, 10, "eth"}, {5, 6, ""},
  };
  for (const Copy& c : copies)
    EXPECT_EQ(skip.copy_slice(c.start, c.end), c.copy) << c.start << ".." << c.end;
  TextSpec cut("a\xC3\xA9z");
  EXPECT_EQ(cut.copy_slice(0, 2), std::nullopt);
  skip.concealed = true;
  EXPECT_EQ(skip.copy_slice(0, 3), std::nullopt);

  TextSpec secret("Secret");
  secret.concealed = true;
  secret.case_ = 0;
  secret.shape_cache.validity = 1;
  // On a concealed text apply_case changes no letter. It drops the request and makes no source
  // copy, so no second buffer holds the secret, and it still resets the shaping cache.
  secret.apply_case();
  EXPECT_EQ(secret.content.view(), "Secret");
  EXPECT_FALSE(secret.case_);
  EXPECT_FALSE(secret.source);
  EXPECT_EQ(secret.shape_cache.validity, 0u);
}

// Each bullet takes three UTF-8 bytes, so the whole is 36 bytes long and its character boundaries
// are the multiples of 3.
const std::string kBullets12 = [] {
  std::string s;
  for (int i = 0; i < 12; ++i) s += "\xE2\x80\xA2";
  return s;
}();

TEST(TextSpec, ConcealShowsTwelveBulletsAndClampsHighlights) {
  for (std::size_t n : {6u, 200u}) {
    TextSpec spec(std::string(n, 'x'));
    spec.concealed = true;
    spec.revealed = true;
    spec.wrap = true;
    spec.spans.push_back(span_over(0, 2));
    spec.highlights.push_back(highlight(100, 150));  // past the bullets
    spec.highlights.push_back(highlight(1, 5));      // inside the first two bullets
    spec.highlights.push_back(highlight(4, 5));      // inside one bullet: left empty
    spec.conceal();
    EXPECT_EQ(spec.content.view(), kBullets12);
    EXPECT_FALSE(spec.revealed);
    EXPECT_FALSE(spec.wrap);
    EXPECT_TRUE(spec.spans.empty());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
    for (const auto& h : spec.highlights) kept.emplace_back(h.start, h.end);
    // Bounds fall back to the start of the bullet they are in, so 1..5 becomes 0..3. The other two
    // are gone: 4..5 shrinks to the empty 3..3, and 100..150 lies past all 36 bytes.
    if (n == 6) {
      EXPECT_EQ(kept, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}}));
    }
  }
  TextSpec empty("");
  empty.concealed = true;
  empty.conceal();
  EXPECT_TRUE(empty.content.empty());
  TextSpec open("shown");
  open.conceal();  // not concealed: nothing happens
  EXPECT_EQ(open.content.view(), "shown");
}

struct Wiped {
  std::vector<std::string> released;  // what each wiped buffer held just before (zeros now)
};

std::vector<std::pair<const void*, std::size_t>> wipes;
// Runs at the moment of the wipe, while the memory can still be read, and checks that each byte is
// already zero; afterwards just the address and size are kept.
void record(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0);
  wipes.emplace_back(data, size);
}
// True if one recorded wipe covers the whole range; the recorded block may be larger than the
// text, so equality would be too strict. The addresses are compared and not read, as the buffers
// may be freed by now.
bool wiped(const void* data, std::size_t size) {
  for (auto [p, n] : wipes) {
    if (p <= data && static_cast<const char*>(data) + size <= static_cast<const char*>(p) + n)
      return true;
  }
  return false;
}

TEST(TextSpec, SecretsAreZeroedWhenReplacedConcealedOrDropped) {
  quarl::set_wipe_observer(record);
  const std::string secret(64, 's');
  {
    TextSpec spec(secret);
    spec.concealed = true;
    const void* before = spec.content.data();
    spec.replace_content(std::string(80, 't'));
    EXPECT_TRUE(wiped(before, secret.size()));

    // Cleared between steps, so that a new buffer at an address wiped earlier cannot pass on the
    // old entry.
    wipes.clear();
    before = spec.content.data();
    spec.conceal();
    EXPECT_TRUE(wiped(before, 80));

    wipes.clear();
    TextSpec cased(secret);
    // Casing comes before concealed is set, as apply_case on a concealed text makes no source
    // copy. The text then has two buffers, shown and source, and both must be zeroed.
    cased.case_ = 0;
    cased.apply_case();
    cased.concealed = true;
    const void* shown = cased.content.data();
    const void* source = cased.source->source.data();
    cased.conceal();
    EXPECT_TRUE(wiped(shown, secret.size()));
    EXPECT_TRUE(wiped(source, secret.size()));
  }
  wipes.clear();
  const void* dropped = nullptr;
  {
    TextSpec spec(secret);
    dropped = spec.content.data();
  }
  EXPECT_TRUE(wiped(dropped, secret.size()));
  quarl::set_wipe_observer(nullptr);
}

TextEdit secure_model(std::string_view text) {
  TextEdit e(text);
  e.secure = true;
  return e;
}

TEST(TextInput, Cases) {
  const El input = el::text_input(secure_model("hunter2"), quarl::tok::Font{});
  EXPECT_EQ(input.role(), "textbox");
  EXPECT_TRUE(input.get_a11y().secret);
  const TextSpec& spec = **input.text();
  EXPECT_TRUE(spec.concealed);
  EXPECT_TRUE(spec.wrap);
  EXPECT_EQ(spec.content.view(), kBullets12);  // a multi-line secure model hides its length
  ASSERT_NE(input.input(), nullptr);
  EXPECT_EQ(input.input()->edit.line_mode, quarl::edit::model::LineMode::Multi);

  El single = el::text_input(secure_model("hunter2"), quarl::tok::Font{}).single_line();
  // A single-line secure input shows a bullet for each character, 7 of 3 bytes, unlike the fixed
  // twelve above.
  EXPECT_EQ((*single.text())->content.view().size(), 7u * 3);
  EXPECT_FALSE((*single.text())->wrap);

  // Builders for other kinds of element change nothing.
  El a = el::text_input(TextEdit("abc"), quarl::tok::Font{});
  const El before = a.clone();
  a = std::move(a).elide(0).truncate().truncate_middle();
  EXPECT_TRUE(a.style() == before.style());
  EXPECT_EQ((*a.text())->elide, false);
  El t = el::text("plain");
  t = std::move(t).single_line().placeholder("hint", quarl::color::Color{1, 0, 0, 1});
  EXPECT_EQ(t.input(), nullptr);
  EXPECT_FALSE((*t.text())->secure_flag);
  El cut = el::text("long").truncate_middle();
  EXPECT_TRUE((*cut.text())->elide);
  EXPECT_EQ((*cut.text())->elide_mode, 1);
  EXPECT_EQ(cut.style().flex_shrink(), 1.0f);

  // @bob takes bytes 4 to 8, and the pill gets the same range. A secure model yields no pills, as
  // it shows bullets, which that range would not fit.
  TextEdit pilled("say @bob now");
  pilled.marks.push_back({Mark{Mark::Kind::Pill, "bob"}, 4, 8});
  const El chip = el::text_input(pilled, quarl::tok::Font{});
  ASSERT_EQ((*chip.text())->pills.size(), 1u);
  EXPECT_EQ((*chip.text())->pills[0].start, 4u);
  EXPECT_EQ((*chip.text())->pills[0].end, 8u);
  EXPECT_EQ((*chip.text())->pills[0].icon, nullptr);
  pilled.secure = true;
  EXPECT_TRUE((*el::text_input(pilled, quarl::tok::Font{}).text())->pills.empty());

  const El empty = el::text("");
  EXPECT_TRUE((*empty.text())->content.empty());
  EXPECT_EQ(empty.role(), "text");
}

TEST(TextInput, RichDisplayDataFollowsTheModel) {
  TextEdit rich("bold link");
  rich.marks.push_back({Mark{Mark::Kind::Bold, ""}, 0, 4});
  rich.marks.push_back({Mark{Mark::Kind::Link, "https://example.org"}, 5, 9});
  // Overlaps the bold mark on 0..2, so the first span must carry both the weight and the
  // underline.
  rich.marks.push_back({Mark{Mark::Kind::Underline, ""}, 0, 2});
  El e = el::text_input(rich, quarl::tok::Font{}).color(quarl::color::Color{0, 1, 0, 1});
  const TextSpec& spec = **e.text();
  ASSERT_EQ(spec.links.size(), 1u);
  EXPECT_EQ(spec.links[0].href, "https://example.org");
  ASSERT_FALSE(spec.spans.empty());
  EXPECT_EQ(spec.spans[0].start, 0u);
  EXPECT_EQ(spec.spans[0].weight, 650.0f);
  // A zero underline takes the text colour.
  EXPECT_EQ(spec.spans[0].underline, (quarl::color::Color{0, 1, 0, 1}));
  EXPECT_EQ(spec.display_bytes.size(), 2u);
}

TEST(TextEdit, Invariants) {
  TextEdit empty;
  empty.sync_invariants();
  EXPECT_EQ(empty.blocks.size(), 1u);
  EXPECT_TRUE(empty.marks.empty());

  TextEdit e("abcdef");
  e.marks = {{Mark{Mark::Kind::Bold, ""}, 0, 3},
             {Mark{Mark::Kind::Bold, ""}, 3, 6},
             {Mark{Mark::Kind::Link, "A"}, 0, 3},
             {Mark{Mark::Kind::Link, "B"}, 3, 6}};
  e.sync_invariants();
  // The two bold marks touch and become one over 0..6. The links touch as well but have different
  // targets, so they stay apart: three marks from four.
  EXPECT_EQ(e.marks.size(), 3u);

  TextEdit links("0123456789");
  // The later link wins where the two overlap: B takes 3..5 out of A and leaves A in two parts.
  links.marks = {{Mark{Mark::Kind::Link, "A"}, 0, 10}, {Mark{Mark::Kind::Link, "B"}, 3, 5}};
  links.normalize_marks();
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> got;
  for (const MarkRange& r : links.marks) got.emplace_back(r.mark.text, r.start, r.end);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>{
                     {"A", 0, 3}, {"B", 3, 5}, {"A", 5, 10}}));

  TextEdit code("ab\ncd\nef");
  // One block for each line. The code line is bytes 3 to 6 with its line feed, and bold may not
  // lie on it, so the mark over 0..8 is split into 0..3 and 6..8.
  code.blocks = {{}, {quarl::edit::model::Block::kCode, 0}, {}};
  code.marks = {{Mark{Mark::Kind::Bold, ""}, 0, 8}};
  code.sync_invariants();
  ASSERT_EQ(code.marks.size(), 2u);
  EXPECT_EQ(std::pair(code.marks[0].start, code.marks[0].end), std::pair(0u, 3u));
  EXPECT_EQ(std::pair(code.marks[1].start, code.marks[1].end), std::pair(6u, 8u));

  TextEdit caret("0123456789");
  caret.marks = {{Mark{Mark::Kind::Pill, "p"}, 2, 7}};
  // The caret may not rest inside a pill and goes to the nearer edge of 2..7: from 4 it is 2 bytes
  // to the start and 3 to the end, from 5 the reverse.
  for (auto [at, to] : {std::pair(4u, 2u), std::pair(5u, 7u)}) {
    caret.anchor = caret.caret = at;
    caret.sync_invariants();
    EXPECT_EQ(caret.caret, to);
    EXPECT_EQ(caret.anchor, to);
  }

  TextEdit shown("abc");
  shown.anchor = 1;
  shown.caret = 2;
  // The composition is shown in place of the selected b, which gives a, xy, c. Source 0..3 then
  // maps to 0..1 and 3..4, leaving out both the hidden b and the composed text at 1..3.
  shown.preedit = quarl::edit::Composition{quarl::SecretString("xy"), std::nullopt};
  const auto d = shown.display();
  EXPECT_EQ(d.text, "axyc");
  EXPECT_EQ(d.composition, quarl::edit::Range(1, 3));
  EXPECT_EQ(shown.map_range_to_display(0, 3), (std::vector<quarl::edit::Range>{{0, 1}, {3, 4}}));

  TextEdit five(
      "abc\xC3\xA9"
      "d");
  five.secure = true;
  five.line_mode = quarl::edit::model::LineMode::Single;
  // Five characters in six bytes: bullets are counted by character, 5 times 3 bytes.
  EXPECT_EQ(five.display().text.size(), 15u);
}

}  // namespace

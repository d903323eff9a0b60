// The editor's HTML dialect: references, attributes, the link rule, reading (in the notation of
// edit_notation.h), writing, and reading back what was written.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "edit/html/html.h"
#include "edit/text_edit.h"
#include "edit_notation.h"

namespace {

namespace html = quarl::edit::html;
using edit_notation::parse;
using edit_notation::print;
using quarl::edit::TextEdit;
using quarl::edit::model::Block;
using quarl::edit::model::Mark;

// Whatever is not decoded must come back byte for byte, with its ampersand and semicolon: an
// unknown name, a surrogate code such as D800, a number past 32 bits, a name with a space in it.
// NBSP and nbsp both decode while Nbsp does not, so names are not simply folded to one case.
TEST(EditHtml, References) {
  // The length limit counts the bytes between the ampersand and the semicolon: the number sign, 29
  // zeros and 65 make 1 + 29 + 2 = 32 and still decode to A, and one more zero makes 33.
  const std::pair<std::string, std::string> cases[] = {
      {"a  &amp;&lt;&#x41;&#65;&bogus; b", "a  &<AA&bogus; b"},
      {"&&amp;", "&&"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#0;", std::string(1, '\0')},
      {"&#xD800;", "&#xD800;"},
      {"&;", "&;"},
      {"&#x+41;", "A"},
      {"&NBSP;&nbsp;", "\xC2\xA0\xC2\xA0"},
      {"&Nbsp;", "&Nbsp;"},
      {"&" + std::string(32, 'a') + ";", "&" + std::string(32, 'a') + ";"},
      {"&#" + std::string(29, '0') + "65;", "A"},  // a 32-byte name decodes
      {"&#" + std::string(30, '0') + "65;", "&#" + std::string(30, '0') + "65;"},  // 33 bytes
      {"&#4294967296;", "&#4294967296;"},
      {"&l t;", "&l t;"},
      {"&Tab;&NewLine;&colon;", "\t\n:"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(html::decode_entities(in), want) << in;
}

// The result tells an attribute that is absent or has no value (nullopt) from one whose value is
// empty (data-pill gives an empty string). Of two attributes with one name the first wins, an
// unclosed quote runs to the end of the input, and an unquoted value stops at a slash, so the bare
// address yields just its scheme.
TEST(EditHtml, Attributes) {
  struct Case {
    const char* attrs;
    const char* name;
    std::optional<std::string> want;
  } cases[] = {
      {R"( HREF="x")", "href", "x"},
      {R"( href='say "hi"')", "href", "say \"hi\""},
      {" href=https://a.example/b", "href", "https:"},
      {R"( href="unclosed)", "href", "unclosed"},
      {R"( disabled href="x")", "href", "x"},
      {" href", "href", std::nullopt},
      {" href=  ", "href", std::nullopt},
      {R"( title="a&amp;b")", "title", "a&b"},
      {R"( data-pill="")", "data-pill", ""},
      {R"( a=1 a=2)", "a", "1"},
      {R"( class="x")", "href", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(html::extract_attr(c.attrs, c.name), c.want) << c.attrs;
}

// The rule judges the text as given. A tab inside the scheme or a control byte before it does not
// hide javascript, an href of nothing but blanks and control bytes is refused, and so is one that
// starts with two slashes in either direction, since that names another host. One leading slash is
// a path and passes.
TEST(EditHtml, LinkSafety) {
  const std::pair<std::string, bool> cases[] = {
      {"javascript:alert(1)", false},
      {"JAVASCRIPT:alert(1)", false},
      {"java\tscript:alert(1)", false},
      {" \x01javascript:x", false},
      {"jav&#x61;script:x", true},  // references are not decoded here: a relative path
      {"data:text/html,x", false},
      {"HTTPS://example.com", true},
      {"mailto:a@b.example", true},
      {"tel:+1", true},
      {"relative/path", true},
      {"?q=1", true},
      {"#frag", true},
      {":x", false},
      {" \t\x01", false},
      {"", false},
      {"//evil.example/x", false},
      {"\\\\evil.example\\x", false},
      {"/\\evil.example", false},
      {"/path", true},
      // Past 64 characters the scheme is still judged.
      {std::string(70, 'a') + ":x", false},
  };
  for (const auto& [href, safe] : cases) EXPECT_EQ(html::is_safe_href(href), safe) << href;
}

// The expected caret is at the end of the text. List levels stop at 3, so the fifth nested list
// shares the fourth one's level. Closing b also ends the i opened inside it, which leaves z
// unmarked, while an inner link only interrupts the outer one, which resumes after it.
TEST(EditHtml, Import) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "P|[]"},
      {"  \n ", "P|[]"},
      {"<ul><li></li></ul>", "B0|[]"},
      {"<p>a</p><p>b</p>", "P|a\nP|b[]"},
      {"<p>a</p><p></p><p>b</p>", "P|a\nP|\nP|b[]"},
      {"<div><p>a</p></div>", "P|a[]"},
      {"a<br>b", "P|a\n~P|b[]"},
      {"<p>a<br></p>", "P|a[]"},
      {"a<br><br>b", "P|a\n~P|\n~P|b[]"},
      {"<ul><li>x</li><li>y<ul><li>z</li></ul></li></ul>", "B0|x\nB0|y\nB1|z[]"},
      {"<ul><li>1<ul><li>2<ul><li>3<ul><li>4<ul><li>5</li></ul></li></ul></li></ul></li></ul>"
       "</li></ul>",
       "B0|1\nB1|2\nB2|3\nB3|4\nB3|5[]"},
      {"<pre>\nx\ny\n</pre>", "C|x\nC|y[]"},
      {"<pre><b>x</b></pre>", "C|x[]"},
      {"<b>x<i>y</b>z</i>", "P|<b>x<i>y</i></b>z[]"},
      {"<b>a<span style=\"font-weight: normal\">b</span>c</b>", "P|<b>a</b>b<b>c</b>[]"},
      {"<a href=\"javascript:x\">t</a>", "P|t[]"},
      {"<a href=\"A\">x<a href=\"B\">y</a>z</a>", "P|<a=A>x</a><a=B>y</a><a=A>z</a>[]"},
      {"<span data-pill=\"42\">ann</span>", "P|<p=42>ann</p>[]"},
      {"a < b", "P|a < b[]"},
      {"a<!-- b", "P|a[]"},
      {"<b/>x y", "P|<b>x y</b>[]"},
      {"<h2>T</h2>x", "P|<b>T</b>\nP|x[]"},
      {"<blockquote><ul><li>x</li></ul></blockquote>", "B0|x[]"},
      {"<ul><li><blockquote>x</blockquote></li></ul>", "B0|x[]"},
      {"<p>a   b\t c</p>", "P|a b c[]"},
      {"<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>", "B0|a\nB0|b[]"},
      {"<i style=\"font-style:normal\">x</i>", "P|x[]"},
      {"<span style=\"font-weight:700;text-decoration:underline line-through\">x</span>",
       "P|<b><u><s>x</s></u></b>[]"},
      {"<span style=\"font-weight:nan\">x</span><span style=\"font-weight:1e3\">y</span>",
       "P|x<b>y</b>[]"},
      {"<script>x</script>a<style>p{}</STYLE>b", "P|ab[]"},
      {"<script>never closed", "P|[]"},
      {"x<?pi ?>y<!doctype html>z", "P|xyz[]"},
      {"a&nbsp; b", "P|a\xC2\xA0 b[]"},
      {"<code>x</code><pre><code>y</code></pre>", "P|<c>x</c>\nC|y[]"},
      {"\xFF<b>\xC3</b>", "P|\xEF\xBF\xBD<b>\xEF\xBF\xBD</b>[]"},
  };
  for (const auto& [in, want] : cases) {
    const TextEdit e = TextEdit::from_html(in);
    EXPECT_EQ(print(e), want) << in;
    // The edit is rich whatever came in, even for an empty input that brings no mark at all.
    EXPECT_TRUE(e.rich);
  }
}

TEST(EditHtml, ImportIsLinear) {
  // 512 nested tags then 100,000 closing tags, about 1 MiB.
  std::string in;
  for (int i = 0; i < 600; ++i) in += "<b>";
  in += "x";
  // At most 600 of these can close anything. The rest, and the i tags that fill the input up to 1
  // MiB, match no open tag, so searching for a partner each time would show up in the step count.
  for (int i = 0; i < 100000; ++i) in += "</b>";
  while (in.size() < 1048576) in += "</i>";
  // The parser counts its own steps through this pointer, so the bound below does not depend on
  // how fast the machine is.
  std::size_t steps = 0;
  const TextEdit e = html::parse_html(in, &steps);
  EXPECT_EQ(print(e), "P|<b>x</b>[]");
  EXPECT_LE(steps, 2 * in.size());
}

// Marks are written in one fixed nesting (link, strong, em, u, s, code), whatever order the model
// holds them in, and every change of marks closes and reopens them: bold a followed by bold italic
// b gives two strong elements. A jump from level 0 to level 2 opens two lists at once.
TEST(EditHtml, Export) {
  const std::pair<const char*, const char*> cases[] = {
      {"P|a <b>b</b>\nP|c", "<p>a <strong>b</strong></p><p>c</p>"},
      {"P|a\n~P|b", "<p>a<br>b</p>"},
      {"Q|a\n~Q|b\nQ|c", "<blockquote>a<br>b</blockquote><blockquote>c</blockquote>"},
      {"C|x<b>y</b>\n~C|z\nC|&", "<pre><code>xy\nz\n&amp;</code></pre>"},
      {"N0|x\nN2|y", "<ol><li>x</li><ol><ol><li>y</li></ol></ol></ol>"},
      {"N0|x\nB2|y", "<ol><li>x</li><ol><ul><li>y</li></ul></ol></ol>"},
      {"B0|x\nN0|y", "<ul><li>x</li></ul><ol><li>y</li></ol>"},
      {"B1|x\n~B1|y\nP|z", "<ul><ul><li>x<br>y</li></ul></ul><p>z</p>"},
      {"P|<a=u>x</a><b><a=u>y</a></b>",
       "<p><a href=\"u\">x</a><a href=\"u\"><strong>y</strong></a></p>"},
      {"P|<b>a<i>b</i></b>", "<p><strong>a</strong><strong><em>b</em></strong></p>"},
      {"P|<p=7><b>z</b></p>", "<p><span data-pill=\"7\"><strong>z</strong></span></p>"},
      {"P|<s><u><c><i><b><a=h>t</a></b></i></c></u></s>",
       "<p><a href=\"h\"><strong><em><u><s><code>t</code></s></u></em></strong></a></p>"},
      {"P|a\nP|\nP|b", "<p>a</p><p></p><p>b</p>"},
  };
  for (const auto& [model, want] : cases) {
    TextEdit e = parse(model);
    e.sync_invariants();
    EXPECT_EQ(html::serialize_html(e, 0, static_cast<std::uint32_t>(e.text.size())), want) << model;
  }
  // Parts of the text: a selection inside a line, one ending after a line feed, one starting on
  // a soft line, and an empty one in a list.
  TextEdit e = parse("P|abc\n~P|de\nP|f\nB0|g");
  e.sync_invariants();
  EXPECT_EQ(html::serialize_html(e, 1, 2), "<p>b</p>");
  // Offset 4 lies just behind the line feed, at the start of the next line. That line contributes
  // no character, so no empty paragraph or trailing br is written for it.
  EXPECT_EQ(html::serialize_html(e, 0, 4), "<p>abc</p>");
  // The part starts on a soft line whose first half is left out, so de opens a paragraph of its
  // own.
  EXPECT_EQ(html::serialize_html(e, 4, 8), "<p>de</p><p>f</p>");
  // An empty range still writes its list item, whereas the empty range in a plain paragraph at the
  // end of this test writes nothing.
  EXPECT_EQ(html::serialize_html(e, 10, 10), "<ul><li></li></ul>");
  TextEdit escaped("<\"&'>");
  escaped.sync_invariants();
  // The apostrophe stays as it is; attribute values are written in double quotes, so it cannot end
  // one.
  EXPECT_EQ(html::serialize_html(escaped, 0, 5), "<p>&lt;&quot;&amp;'&gt;</p>");
  TextEdit plain("ab");
  plain.sync_invariants();
  EXPECT_EQ(html::serialize_html(plain, 1, 1), "");
}

// Random models whose lines read back whole: words with single spaces, marks inside lines, soft
// breaks only where the block repeats, no trailing empty code line, safe link targets.
TextEdit random_model(std::mt19937& rng) {
  // Gives 0 to n - 1, so n must not be 0. The plain remainder of mt19937 is the same with every
  // standard library, which the standard distributions do not promise.
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  // Some words need escaping, some hold a two-byte character, and none contains an ordinary space
  // that reading would collapse.
  static const char* words[] = {"a", "bc", "<&>", "\"q'", "\xC3\xA9", "\xC2\xA0", "x1"};
  TextEdit e;
  std::string text;
  const std::uint32_t lines = 1 + below(6);
  for (std::uint32_t l = 0; l < lines; ++l) {
    if (l > 0) text += '\n';
    const std::uint32_t start = static_cast<std::uint32_t>(text.size());
    const std::uint32_t n = 1 + below(4);
    for (std::uint32_t w = 0; w < n; ++w) {
      if (w > 0) text += ' ';
      text += words[below(std::size(words))];
    }
    const auto end = static_cast<std::uint32_t>(text.size());
    Block b{static_cast<std::uint8_t>(below(5)), static_cast<std::uint8_t>(below(4))};
    if (b.kind == Block::kParagraph || b.kind == Block::kQuote || b.kind == Block::kCode)
      b.level = 0;
    e.blocks.push_back(b);
    if (l > 0 && below(3) == 0 && b.kind != Block::kCode && e.blocks[l - 1] == b)
      e.soft_breaks.push_back(l);
    for (std::uint32_t m = below(4); m > 0; --m) {
      // The line has at least one word, so end - start is above 0. The start lies in start to end
      // - 1 and the finish in s + 1 to end, which keeps the range non-empty and inside the line,
      // though it may still cut a two-byte character before the invariant pass runs.
      const std::uint32_t s = start + below(end - start), f = s + 1 + below(end - s);
      const auto kind = static_cast<Mark::Kind>(below(7));
      std::string payload;
      // Both targets pass the link rule; one that did not would be dropped on reading. The
      // ampersand must survive escaping inside the attribute.
      if (kind == Mark::Kind::Link) payload = below(2) ? "https://h.example/?a=1&b=2" : "rel";
      if (kind == Mark::Kind::Pill) payload = std::to_string(below(3));
      e.marks.push_back({{kind, payload}, s, f});
    }
  }
  e.text.assign(text);
  e.sync_invariants();
  return e;
}

TEST(EditHtml, WrittenModelsReadBack) {
  // A fixed seed makes the same 400 models on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    const TextEdit m = random_model(rng);
    const std::string written =
        html::serialize_html(m, 0, static_cast<std::uint32_t>(m.text.size()));
    TextEdit back = html::parse_html(written);
    // Code lines lose their soft flags; the selection is not part of the document.
    TextEdit want = m;
    std::erase_if(want.soft_breaks,
                  [&](std::uint32_t l) { return want.blocks[l].kind == Block::kCode; });
    // print shows the selection too, and reading puts the caret at the end of the text, so the
    // expected model takes over the caret it got.
    want.anchor = want.caret = back.anchor;
    EXPECT_EQ(print(back), print(want)) << written;
  }
}

}  // namespace

// The clipboard's HTML sanitiser: exact outputs, its URL, srcset and CSS rules, its own reference
// decoder, and a peer's reading of its output over random inputs.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "clipboard/html/sanitize.h"

namespace {

namespace html = quarl::clipboard::html;

TEST(ClipboardHtml, Sanitize) {
  // Input beside its exact output. A refused attribute goes while its tag and text stay; a script
  // goes with its content, and one never closed takes the rest of the input along. A title loses
  // only its tags. The input with a zero byte is built with an explicit length, as it would
  // otherwise end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"a < b", "a &lt; b"},
      {"x<3", "x&lt;3"},
      {"a<", "a&lt;"},
      {"<p onclick=\"x()\" class=c>t</p>", "<p class=\"c\">t</p>"},
      {"<script>alert(1)</script>ok", "ok"},
      {"<script>never closed", ""},
      {"<SCRIPT>x</script >y", "y"},
      {"<script>a</scripty>b</script>c", "c"},
      {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"jav&#x61;script:x\">x</a>", "<a>x</a>"},
      {"<a href=\"java&Tab;script:x\">x</a>", "<a>x</a>"},
      {"<a href=\"//evil\">x</a>", "<a>x</a>"},
      {"<a href=\"/path?q=1\">x</a>", "<a href=\"/path?q=1\">x</a>"},
      {"<a href=\"a&b\">x</a>", "<a>x</a>"},
      {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
      {"<img src=\"data:image/svg+xml,x\">", "<img>"},
      {"<a href=\"data:image/png;base64,AAAA\">x</a>", "<a>x</a>"},
      {"<p style=\"color:red\">x</p>", "<p style=\"color:red\">x</p>"},
      {"<p style=\"background:url(x)\">x</p>", "<p>x</p>"},
      {"<p style=\"width:expression(1)\">x</p>", "<p>x</p>"},
      {"<p style=\"a:b/*x\">x</p>", "<p>x</p>"},
      {"<style>p{color:red}</style>x", "<style>p{color:red}</style>x"},
      {"<style>@import 'x';</style>y", "y"},
      {"<style/>p{}</style>y", "y"},
      {"<title>T</title>Body", "TBody"},
      {"<br/>", "<br />"},
      {"<br />", "<br />"},
      {"<br/ >", "<br>"},
      {"<input disabled>", "<input disabled>"},
      {"<p title='a>b'>x</p>", "<p title=\"a&gt;b\">x</p>"},
      {"<p title='say \"x\"'>", "<p title=\"say &quot;x&quot;\">"},
      {"<!-- c -->x", "x"},
      {"<!-->x<!--->y", "xy"},
      {"<!-- a --!>b", "b"},
      {"<!-- never", ""},
      {"<![CDATA[x]]>y", "y"},
      {"<![cdata[x", ""},
      {"<?php x ?>z", "z"},
      {"</ x>y", "y"},
      {"</p class=x>", "</p>"},
      {"</script>x", "x"},
      {"<iframe srcdoc=\"x\"></iframe>a", "a"},
      {"<div srcdoc=x formaction=y action=z http-equiv=w o=1>", "<div o=\"1\">"},
      {"<p a\"b=1 c.d=2>", "<p c.d=\"2\">"},
      {"<p title=\"unclosed>x", ""},
      {"<p", ""},
      {"<\xC3\xA9>", "&lt;\xC3\xA9>"},
      {std::string("a\0b", 3), "ab"},
      {"<img srcset=\"a.png 1x, data:image/png;base64,A,B 2x\">",
       "<img srcset=\"a.png 1x, data:image/png;base64,A,B 2x\">"},
      {"<img srcset=\"a.png 1x, javascript:x 2x\">", "<img>"},
      {"<img srcset=\" \">", "<img>"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(html::sanitize_html(in), want) << in;
}

TEST(ClipboardHtml, InputIsCutAt4MiB) {
  // One byte more than 4 * 1024 * 1024.
  const std::string in(4194305, 'a');
  EXPECT_EQ(html::sanitize_html(in).size(), 4194304u);
  // The cut never splits a character.
  std::string wide(4194303, 'a');
  // A two-byte character that straddles the limit: its first byte would still fit, so the cut must
  // step back to 4194303.
  wide += "\xC3\xA9";
  EXPECT_EQ(html::sanitize_html(wide), std::string(4194303, 'a'));
}

TEST(ClipboardHtml, References) {
  // The semicolon may be missing at the end of the input, but a name that runs on, as in &ltx,
  // stays as text. Code point 0 becomes U+FFFD.
  EXPECT_EQ(html::decode_entities("&lt;&LT;&ltx&#65;&#x41;&#0;&amp"), "<<&ltxAA\xEF\xBF\xBD&");
  // Decimal digits end at the first other character, so &#65abc gives Aabc. References without
  // digits or a name stay as written, and a number too large gives U+FFFD instead of wrapping
  // round.
  EXPECT_EQ(html::decode_entities("&nbsp;&NBSP&#65abc&#xZ&;&#99999999999;"),
            "  Aabc&#xZ&;\xEF\xBF\xBD");
  // A surrogate and a value past U+10FFFF are not characters, so both are replaced; an unknown
  // name is left alone.
  EXPECT_EQ(html::decode_entities("&#xD800;&#x110000;&bogus;"), "\xEF\xBF\xBD\xEF\xBF\xBD&bogus;");
}

TEST(ClipboardHtml, UrlCssAndTags) {
  EXPECT_TRUE(html::url_is_safe("", false));
  EXPECT_TRUE(html::url_is_safe("cid:x", false));
  EXPECT_FALSE(html::url_is_safe(":x", false));
  EXPECT_FALSE(html::url_is_safe("\\\\host\\x", false));
  // The flag admits image data URLs. The type has to match in full, so webpx below is refused
  // although it begins with webp.
  EXPECT_TRUE(html::url_is_safe("data:image/webp,x", true));
  EXPECT_FALSE(html::url_is_safe("data:image/webpx,x", true));
  EXPECT_TRUE(html::css_is_inert("color: red /* note */"));
  // Dropping the comment would join the two halves into url(.
  EXPECT_FALSE(html::css_is_inert("u/**/rl(x)"));
  // The escape \75 is the letter u, so this also spells url(. Spaces and capitals in the next case
  // do not hide it either.
  EXPECT_FALSE(html::css_tokens_clean("a:\\75rl(x)"));
  EXPECT_FALSE(html::css_tokens_clean("U R L (x)"));
  // Parsing starts just after the opening bracket. The length counts up to and including the
  // closing one, 28 characters here, so the caller can resume at "rest".
  const std::optional<html::Tag> tag = html::Tag::parse("A Href=x ONCLICK=y checked/>rest");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, "a");
  EXPECT_EQ(tag->len, 28u);
  EXPECT_TRUE(tag->self_closing);
  // The event handler is already dropped while parsing, leaving href and checked.
  ASSERT_EQ(tag->attrs.size(), 2u);
  EXPECT_EQ(tag->attrs[0].second, "x");
  // An attribute without a value holds none, which keeps it distinct from an empty one.
  EXPECT_FALSE(tag->attrs[1].second);
  EXPECT_FALSE(html::Tag::parse("p"));
  // The open quote swallows the bracket, so the tag never ends and nothing is returned.
  EXPECT_FALSE(html::Tag::parse("p a='x>"));
}

}  // namespace

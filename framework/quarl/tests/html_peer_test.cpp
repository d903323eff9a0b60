// An independent HTML5 parser reads what the editor writes (lists, paragraphs, code, links as
// intended) and what the clipboard sanitiser lets through (nothing dangerous left).
#include <gtest/gtest.h>

#include <gumbo.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "clipboard/html/sanitize.h"
#include "edit/html/html.h"
#include "edit/text_edit.h"
#include "edit_notation.h"

namespace {

using quarl::edit::TextEdit;
using quarl::edit::model::Block;

// Owns the parser's output tree and frees it when it goes out of scope. Copying is deleted because
// two owners would free the same tree twice. Nodes can point into the source text, so the string
// passed in must outlive this object; callers keep it in a named variable.
struct Parsed {
  GumboOutput* out;
  explicit Parsed(const std::string& html)
      : out(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size())) {}
  ~Parsed() { gumbo_destroy_output(&kGumboDefaultOptions, out); }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
};

// Visits elements in document order, parents before children. `lists` counts the ul and ol
// elements around an element without counting the element itself: an li inside two nested lists is
// visited with 2, the inner list with 1.
template <class F>
void walk(const GumboNode* n, int lists, F&& visit) {
  // Text, whitespace and comments end the descent here, so the visitor sees elements only.
  if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) return;
  const GumboElement& e = n->v.element;
  visit(e, lists);
  const bool list = e.tag == GUMBO_TAG_UL || e.tag == GUMBO_TAG_OL;
  for (unsigned i = 0; i < e.children.length; ++i)
    walk(static_cast<const GumboNode*>(e.children.data[i]), lists + (list ? 1 : 0), visit);
}

// A missing attribute and an empty one both come back as "".
std::string attr(const GumboElement& e, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
  return a ? a->value : "";
}

TEST(HtmlPeer, WrittenHtmlReadsAsIntended) {
  // The digit after B or N is a nesting level counted from zero, so an item at level k should be
  // read inside k + 1 lists. The second item jumps from level 0 to level 2 to check that a skipped
  // level is still written as real nesting.
  TextEdit e = edit_notation::parse(
      "P|a <a=https://x.example/>b</a>\n~P|c\nB0|d\nB2|e\nN1|f\nQ|g\nC|h\nC|i\nP|<a=rel>j</a>");
  e.sync_invariants();
  // The range covers the whole text, given as byte offsets.
  const std::string written =
      quarl::edit::html::serialize_html(e, 0, static_cast<std::uint32_t>(e.text.size()));
  Parsed p(written);
  std::vector<int> item_depths;
  std::vector<std::string> hrefs;
  int paragraphs = 0, pres = 0, codes_in_pre = 0, brs = 0, quotes = 0;
  walk(p.out->root, 0, [&](const GumboElement& el, int lists) {
    if (el.tag == GUMBO_TAG_LI) item_depths.push_back(lists);
    if (el.tag == GUMBO_TAG_A) hrefs.push_back(attr(el, "href"));
    if (el.tag == GUMBO_TAG_P) ++paragraphs;
    if (el.tag == GUMBO_TAG_BR) ++brs;
    if (el.tag == GUMBO_TAG_BLOCKQUOTE) ++quotes;
    if (el.tag == GUMBO_TAG_PRE) {
      ++pres;
      for (unsigned i = 0; i < el.children.length; ++i) {
        // Looks at direct children only, so a code element wrapped in something else inside the
        // pre would not count.
        const auto* c = static_cast<const GumboNode*>(el.children.data[i]);
        if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_CODE) ++codes_in_pre;
      }
    }
  });
  // Levels 0, 2 and 1 become 1, 3 and 2 enclosing lists.
  EXPECT_EQ(item_depths, (std::vector<int>{1, 3, 2})) << written;
  EXPECT_EQ(hrefs, (std::vector<std::string>{"https://x.example/", "rel"})) << written;
  // The first two lines share one paragraph, joined by the single br counted below; the last line
  // is the other paragraph. The quote therefore has no p of its own.
  EXPECT_EQ(paragraphs, 2) << written;
  EXPECT_EQ(brs, 1) << written;
  EXPECT_EQ(quotes, 1) << written;
  // The two adjacent code lines must merge into one pre holding one code element.
  EXPECT_EQ(pres, 1) << written;
  EXPECT_EQ(codes_in_pre, 1) << written;
}

// The text of the document's body as the peer reads it.
void peer_text(const GumboNode* n, std::string& out) {
  // Adds nothing between blocks, so the result can be compared with the editor's text only when
  // the HTML holds a single block, as each case below does.
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE) out += n->v.text.text;
  if (n->type != GUMBO_NODE_ELEMENT) return;
  for (unsigned i = 0; i < n->v.element.children.length; ++i)
    peer_text(static_cast<const GumboNode*>(n->v.element.children.data[i]), out);
}

TEST(HtmlPeer, QuotedAttributeValuesMayHoldTheTagsEnd) {
  // A parser that ended a tag at the first ">" would read the first case's text as ` b">Hello`
  // instead of "Hello". The last case also puts the other kind of quote inside the value and
  // closes a b that was never opened.
  const char* cases[] = {
      "<p title=\"a > b\">Hello</p>",
      "<p title='a>b' class=x>Hello <b data-x = \"1>2\">there</b></p>",
      "<p>Hello <a title=\">\" href=\"https://ok.test/x\">ok</a></p>",
      "<p>a<span title=\"'>'\">b</span>c</p>",
  };
  for (const char* html : cases) {
    Parsed p(html);
    std::string want;
    peer_text(p.out->root, want);
    const TextEdit e = quarl::edit::html::parse_html(html);
    EXPECT_EQ(e.text, want) << html;
  }
  // Equal text alone would not show that the link survived the ">" in the attribute before its
  // href, so this case is compared with its formatting too.
  EXPECT_EQ(edit_notation::print(quarl::edit::html::parse_html(cases[2])),
            "P|Hello <a=https://ok.test/x>ok</a>[]");
}

// A URL attribute that no browser would take to script or another host.
bool scheme_ok(std::string v, bool images) {
  // Drops control characters and spaces and lowers the case before judging, because browsers
  // ignore tabs and line breaks inside a URL: "Java\tScript:" is compared as "javascript:".
  std::string s;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) continue;
    s += static_cast<char>(std::tolower(u));
  }
  // U+0080..U+009F and other Unicode spaces are two or three bytes in UTF-8.
  const std::size_t colon = s.find(':');
  // A colon marks a scheme only if no "/", "?" or "#" comes before it. "a/b:c" is a relative path;
  // in "tel:1" none of the three is found, npos is greater than the colon's index, and "tel" is
  // taken as the scheme.
  if (colon != std::string::npos && s.find_first_of("/?#") > colon) {
    const std::string scheme = s.substr(0, colon);
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" ||
        scheme == "cid")
      return true;
    // Outside the short list above, the one scheme accepted is data, and then just for image types
    // in an attribute that loads an image.
    return images && scheme == "data" && s.starts_with("data:image/");
  }
  // Without a scheme, two leading slashes name another host, and browsers read a backslash as a
  // slash, so all four pairings are refused. A single slash, a relative path and an empty value
  // pass.
  return !(s.size() >= 2 && (s[0] == '/' || s[0] == '\\') && (s[1] == '/' || s[1] == '\\'));
}

TEST(HtmlPeer, SanitizedHtmlHoldsNothingDangerous) {
  // Fragments to be joined at random, so that tags, quotes, comments and schemes come out broken,
  // nested or cut short in ways a handwritten list would not cover.
  static const char* pieces[] = {"<",
                                 ">",
                                 "</",
                                 "/",
                                 " ",
                                 "=",
                                 "\"",
                                 "'",
                                 "x",
                                 "&",
                                 "&#x6a;",
                                 "&Tab;",
                                 "&colon;",
                                 "\t",
                                 "script",
                                 "SCRIPT",
                                 "svg",
                                 "math",
                                 "iframe",
                                 "style",
                                 "object",
                                 "template",
                                 "noscript",
                                 "a href",
                                 "img src",
                                 "srcset",
                                 "srcdoc",
                                 "onclick",
                                 "OnLoad",
                                 "formaction",
                                 "action",
                                 "http-equiv",
                                 "style=",
                                 "url(",
                                 "expression(",
                                 "@import",
                                 "\\",
                                 "javascript:",
                                 "data:image/png;base64,AA",
                                 "data:text/html,",
                                 "//evil",
                                 "!--",
                                 "-->",
                                 "<![CDATA[",
                                 "]]>",
                                 "?",
                                 "p",
                                 "div",
                                 "title",
                                 "textarea",
                                 "\xC2\x85",
                                 "\xE2\x80\xA8",
                                 "/*",
                                 "*/",
                                 ",",
                                 ":"};
  // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
  std::mt19937 rng(11);
  const std::vector<std::string_view> dropped = {
      "svg",     "math",     "script",   "iframe",   "object",   "applet",      "portal",
      "noembed", "noscript", "noframes", "template", "frameset", "fencedframe", "xmp",
      "base",    "link",     "meta",     "form",     "embed",    "frame",       "param",
      "title",   "listing",  "textarea", "plaintext"};
  // Attributes whose value is checked as a URL. "src" is handled apart below because it alone may
  // hold an image as data.
  const std::vector<std::string_view> url_attrs = {
      "href",    "poster",  "cite",       "data",      "ping",     "icon",
      "lowsrc",  "dynsrc",  "longdesc",   "codebase",  "manifest", "profile",
      "classid", "archive", "xlink:href", "background"};
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    // Joins 0 to 39 pieces, so empty input occurs as well.
    for (std::uint32_t n = rng() % 40; n > 0; --n) in += pieces[rng() % std::size(pieces)];
    const std::string out = quarl::clipboard::html::sanitize_html(in);
    // The output is judged by the tree a parser builds from it, not by searching its text, so
    // harmless words such as "script" in plain text do not fail the test.
    Parsed p(out);
    walk(p.out->root, 0, [&](const GumboElement& el, int) {
      const std::string tag = el.tag == GUMBO_TAG_UNKNOWN
                                  ? std::string(el.original_tag.data, el.original_tag.length)
                                  : gumbo_normalized_tagname(el.tag);
      if (el.tag != GUMBO_TAG_UNKNOWN) {
        EXPECT_EQ(std::count(dropped.begin(), dropped.end(), tag), 0) << in << " -> " << out;
      }
      for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        // The parser has already lowered the case of attribute names, so "OnLoad" arrives as
        // "onload" and plain comparisons are enough.
        const std::string name = a->name;
        EXPECT_FALSE(name.starts_with("on") && name.size() >= 2) << in << " -> " << out;
        for (const char* bad : {"srcdoc", "formaction", "action", "http-equiv"})
          EXPECT_NE(name, bad) << in << " -> " << out;
        if (std::count(url_attrs.begin(), url_attrs.end(), name) || name == "src") {
          // The value comes with its character references decoded: "&#x6a;" is already "j" here,
          // as it would be in a browser.
          EXPECT_TRUE(scheme_ok(a->value, name == "src")) << in << " -> " << out;
        }
        if (name == "style") {
          std::string v;
          // Removes spaces and control characters and lowers the case, so "URL (" is still found
          // as "url(".
          for (char c : std::string(a->value)) {
            if (static_cast<unsigned char>(c) > 0x20) v += static_cast<char>(std::tolower(c));
          }
          // A backslash is refused outright because CSS escapes could spell the other three in a
          // form this search would not match.
          for (const char* bad : {"url(", "expression(", "@import", "\\"})
            EXPECT_EQ(v.find(bad), std::string::npos) << in << " -> " << out;
        }
      }
    });
  }
}

}  // namespace

// Any bytes through the clipboard's sanitiser: never a crash, and an HTML5 parser finds none of
// the dropped elements, no event handler or dangerous attribute, and no script scheme in its
// output.
#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "clipboard/html/sanitize.h"

namespace {

// Spaces, control bytes and DEL are dropped anywhere in the value, not just at the front, because
// browsers ignore tabs and newlines inside a scheme: "Java\tScript:x" is compared as
// "javascript:x". The prefix must be given in lower case.
bool lower_starts(std::string_view s, std::string_view prefix) {
  std::string low;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u != 0x7F) low += static_cast<char>(u >= 'A' && u <= 'Z' ? u + 32 : u);
  }
  return low.starts_with(prefix);
}

void check(const GumboNode* n) {
  if (n->type != GUMBO_NODE_ELEMENT) return;
  const GumboElement& e = n->v.element;
  // Matches the parser's tag enum, so the spelling or case of a tag in the output makes no
  // difference.
  switch (e.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_META:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_EMBED:
      __builtin_trap();
    default:
      break;
  }
  for (unsigned i = 0; i < e.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
    const std::string_view name = a->name;
    if ((name.size() >= 2 && name.starts_with("on")) || name == "srcdoc" || name == "formaction" ||
        name == "action" || name == "http-equiv")
      __builtin_trap();
    // The parser has already decoded character references in the value, so a scheme written as
    // "&#106;avascript:" is caught too.
    if ((name == "href" || name == "src") &&
        (lower_starts(a->value, "javascript:") || lower_starts(a->value, "vbscript:")))
      __builtin_trap();
  }
  for (unsigned i = 0; i < e.children.length; ++i)
    check(static_cast<const GumboNode*>(e.children.data[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string out = quarl::clipboard::html::sanitize_html(
      std::string_view(reinterpret_cast<const char*>(data), size));
  // The tree points into the text of `out`, so `out` has to stay alive and unchanged until the
  // tree is destroyed.
  GumboOutput* tree = gumbo_parse_with_options(&kGumboDefaultOptions, out.data(), out.size());
  check(tree->root);
  gumbo_destroy_output(&kGumboDefaultOptions, tree);
  return 0;
}

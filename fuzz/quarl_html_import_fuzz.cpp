// Any bytes read as the editor's HTML give a model whose invariants hold; writing it and reading
// that back never crashes either.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "edit/html/html.h"
#include "edit/text_edit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  std::size_t steps = 0;
  const quarl::edit::TextEdit e = quarl::edit::html::parse_html(html, &steps);
  // Linear work: a few steps per input byte (an invalid byte reads as three bytes).
  if (steps > 8 * size + 16) __builtin_trap();
  const std::string_view t = e.text.view();
  if (e.blocks.size() != quarl::edit::count_newlines(t) + 1 || e.anchor != t.size())
    __builtin_trap();
  for (const auto& r : e.marks) {
    if (r.start >= r.end || r.end > t.size()) __builtin_trap();
  }
  const std::string written =
      quarl::edit::html::serialize_html(e, 0, static_cast<std::uint32_t>(t.size()));
  (void)quarl::edit::html::parse_html(written);
  return 0;
}

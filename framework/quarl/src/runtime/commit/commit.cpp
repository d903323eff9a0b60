/*
 * Lets a scroller's sole child outgrow the visible width: a stretching width follows the content
 * instead, and zero shrink stops the row from squeezing it. Other widths, such as 300 points,
 * stay.
 */
#include "runtime/commit/commit.h"

namespace quarl::runtime::commit {

using quarl_layout::style::Align;
using quarl_layout::style::Dim;

void unwrapped_width(quarl_layout::style::CompactStyle& style, bool set_align_self) {
  const Dim width = style.width();
  if (width.is_auto() || (width.is_percent() && width.value == 1.0f)) {
    style.set_width(Dim::max_content());
    if (style.min_width().is_auto()) style.set_min_width(Dim::percent(1.0f));
  }
  style.set_flex_shrink(0.0f);
  if (set_align_self && style.align_self().keyword == Align::kAuto)
    style.set_align_self(Align{0, 3});
}

}  // namespace quarl::runtime::commit

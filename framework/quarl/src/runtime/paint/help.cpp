/*
 * Decides whether a node's help applies, supplies the default light or dark look, and finds which
 * parts of a rectangle others leave uncovered. For the last, unoccluded runs each cover over the
 * pieces left by the one before, through subtract. No state is kept between calls.
 */
#include "runtime/state/help.h"

#include <algorithm>

#include "el/el.h"
#include "runtime/state/types.h"

namespace quarl::runtime::help {

bool counts(const types::Node& node) {
  if ((node.cold->help_mode & el::kHelpOverflowOnly) == 0) return true;
  // Shown elided or clamped, the laid text is the cut one: it is cut all the same.
  if (node.elision) return true;
  if (!node.text_layout) return false;
  const float content = std::max(node.rect.w - node.padding.left - node.padding.right, 0.0f);
  // The layout's width is in scaled units, so the content width is scaled to match: 100 at scale 2
  // overflows above 200.5.
  return node.text_layout->width() > content * node.text_layout->scale() + 0.5f;
}

Look default_look(bool dark) {
  Look look;
  look.fill = dark ? color::Color{0.17f, 0.17f, 0.17f, 1} : color::Color{0.98f, 0.98f, 0.98f, 1};
  const float grey = dark ? 0.93f : 0.11f;
  look.text = {grey, grey, grey, 1};
  look.border = dark ? color::Color{1, 1, 1, 0.14f} : color::Color{0, 0, 0, 0.16f};
  look.body.size = 12;
  look.body.weight = 400;
  look.body.line_height = 16;
  look.chip.size = 11;
  look.chip.weight = 500;
  look.chip.line_height = 11;
  look.chip_fill = {grey, grey, grey, 0.08f};
  look.chip_text = {grey, grey, grey, 0.7f};
  return look;
}

std::vector<Rect> subtract(const Rect& a, const Rect& b) {
  if (!(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)) return {a};
  const float m0 = std::max(a.top, b.top), m1 = std::min(a.bottom, b.bottom);
  std::vector<Rect> out;
  // The top and bottom bands take the full width and the side pieces only the height between, so
  // no two overlap. Cutting 4..6 out of 0..10 on both axes gives four pieces; a `b` that covers
  // `a` gives none.
  for (const Rect& r : {Rect{a.left, a.top, a.right, m0}, Rect{a.left, m1, a.right, a.bottom},
                        Rect{a.left, m0, std::max(a.left, b.left), m1},
                        Rect{std::min(a.right, b.right), m0, a.right, m1}}) {
    if (r.left < r.right && r.top < r.bottom) out.push_back(r);
  }
  return out;
}

std::vector<Rect> unoccluded(const Rect& r, std::span<const Rect> covers) {
  std::vector<Rect> pieces{r}, next;
  for (const Rect& cover : covers) {
    next.clear();
    for (const Rect& p : pieces) {
      for (const Rect& part : subtract(p, cover)) next.push_back(part);
    }
    pieces.swap(next);
  }
  return pieces;
}

}  // namespace quarl::runtime::help

// Resolving styles against a containing block, shared by the algorithms.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "quarl_layout/engine/records.h"
#include "quarl_layout/style.h"

namespace quarl_layout::engine {

using style::CompactStyle;
using style::Dim;

// Finite when the exponent bits are not all set: integer work, no float compare.
inline bool is_finite(float v) {
  return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) != 0x7F800000u;
}

// Lengths a style gives are held to this magnitude, so that sums of them stay finite.
inline constexpr float kMaxLength = 1e30f;
inline float capped(float v) { return std::clamp(v, -kMaxLength, kMaxLength); }

// Non-finite lengths read as absent: nothing a style holds may poison the arithmetic.
inline Opt finite(Opt v) { return v && is_finite(*v) ? Opt(capped(*v)) : std::nullopt; }

// Lengths are kept in whole 1/64 px units where they are derived, as the web's reference engine
// keeps them, so that its results are met exactly rather than nearly: a percentage, a ratio's
// transfer is cut to the unit (the fraction dropped, toward zero), a share of free space rounded to
// it.
inline constexpr float kUnit = 64.0f;
inline float unit_floor(float v) {
  // A hair's allowance: a product the browser finds exact may fall just short in this float form.
  const double scaled = static_cast<double>(v) * kUnit;
  return static_cast<float>(std::trunc(scaled + (scaled < 0 ? -1e-3 : 1e-3)) / kUnit);
}
inline float percent_of(float basis, float fraction) { return unit_floor(basis * fraction); }
// A side from the other through an aspect ratio (width / height).
inline float width_from_ratio(float height, float ratio) {
  return unit_floor(static_cast<float>(static_cast<double>(height) * ratio));
}
inline float height_from_ratio(float width, float ratio) {
  return unit_floor(static_cast<float>(static_cast<double>(width) / ratio));
}

inline Opt resolve(Dim d, Opt basis) {
  if (d.kind == Dim::Kind::Percent) return basis ? finite(percent_of(*basis, d.value)) : Opt();
  return finite(d.resolve(basis));
}
inline float resolve_or_zero(Dim d, Opt basis) { return resolve(d, basis).value_or(0.0f); }

inline Edges<float> resolve_edges(const Edges<Dim>& e, Opt basis) {
  return {resolve_or_zero(e.left, basis), resolve_or_zero(e.right, basis),
          resolve_or_zero(e.top, basis), resolve_or_zero(e.bottom, basis)};
}
// Paddings and borders are never negative. Resolved without optionals: every pass resolves them.
inline float resolve_box_edge(Dim d, Opt basis) {
  const float v = d.kind == Dim::Kind::Points             ? d.value
                  : d.kind == Dim::Kind::Percent && basis ? percent_of(*basis, d.value)
                                                          : 0.0f;
  return is_finite(v) ? std::clamp(v, 0.0f, kMaxLength) : 0.0f;
}
inline Edges<float> resolve_box_edges(const Edges<Dim>& e, Opt basis) {
  return {resolve_box_edge(e.left, basis), resolve_box_edge(e.right, basis),
          resolve_box_edge(e.top, basis), resolve_box_edge(e.bottom, basis)};
}
inline Edges<float> add(const Edges<float>& a, const Edges<float>& b) {
  return {a.left + b.left, a.right + b.right, a.top + b.top, a.bottom + b.bottom};
}
inline Size<float> sums(const Edges<float>& e) { return {e.left + e.right, e.top + e.bottom}; }

// A maximum first, then a minimum: the minimum wins.
inline float clamp(float v, Opt min, Opt max) {
  if (max && v > *max) v = *max;
  if (min && v < *min) v = *min;
  return v;
}
inline Opt clamp(Opt v, Opt min, Opt max) { return v ? Opt(clamp(*v, min, max)) : std::nullopt; }

// An intrinsic keyword, as a size or a limit.
inline bool is_keyword(Dim d) {
  return d.kind == Dim::Kind::MaxContent || d.kind == Dim::Kind::MinContent;
}
inline bool keyword_height_limited(const CompactStyle& cs) {
  return is_keyword(cs.min_height()) || is_keyword(cs.max_height());
}

inline float finite_or(float v, float fallback) { return is_finite(v) ? v : fallback; }

template <class T>
T& main_of(Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
const T& main_of(const Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
T& cross_of(Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T>
const T& cross_of(const Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T>
Size<T> from_axes(T main, T cross, bool row) {
  return row ? Size<T>{main, cross} : Size<T>{cross, main};
}

// A node's box: its padding and border, and its preferred, minimum and maximum border-box sizes.
struct Box {
  Edges<float> pb{0, 0, 0, 0};
  Size<float> pb_sum{0, 0};
  Size<Opt> size{};
  Size<Opt> min{};
  Size<Opt> max{};
  Opt aspect_ratio;
};

// Definite sizes in border-box terms; `parent` is the containing block's content size. Inlined,
// so that the box is written in its final place: a copy of it stalls on its partly written words.
inline constexpr unsigned kAllSizesAuto = 0x0AAAu;  // the auto kind in each size's two bits
[[gnu::always_inline]] inline Box resolve_box(const CompactStyle& st, Size<Opt> parent) {
  Box b;
  if (!st.has_cold()) {
    // The inline form: raw values and kind bits; no borders, aspect ratio or box sizing.
    const unsigned kinds = st.kinds();
    // Most boxes have no padding at all: four zero words (points or percent, zero either way).
    std::uint64_t pad_bits[2];
    std::memcpy(pad_bits, &st.raw_values()[CompactStyle::kPadLeft], sizeof pad_bits);
    if ((pad_bits[0] | pad_bits[1]) != 0) {
      auto pad = [&](int i) {
        const float v = st.raw_value(CompactStyle::Slot(CompactStyle::kPadLeft + i));
        const float r =
            (kinds >> (12 + i)) & 1u ? (parent.width ? percent_of(*parent.width, v) : 0.0f) : v;
        return is_finite(r) ? capped(std::max(r, 0.0f)) : 0.0f;
      };
      b.pb = {pad(0), pad(1), pad(2), pad(3)};
      b.pb_sum = sums(b.pb);
    }
    // Most boxes leave every size auto.
    if ((kinds & 0x0FFFu) == kAllSizesAuto) return b;
    auto size = [&](int i, Opt basis) -> Opt {
      const float v = st.raw_value(CompactStyle::Slot(i));
      const unsigned kind = (kinds >> (2 * i)) & 3u;
      float r;
      if (kind == CompactStyle::kPoints)
        r = v;
      else if (kind == CompactStyle::kPercent && basis)
        r = percent_of(*basis, v);
      else
        return std::nullopt;
      if (!is_finite(r)) return std::nullopt;
      return capped(std::max(r, 0.0f));
    };
    b.size = {size(CompactStyle::kWidth, parent.width), size(CompactStyle::kHeight, parent.height)};
    b.min = {size(CompactStyle::kMinWidth, parent.width),
             size(CompactStyle::kMinHeight, parent.height)};
    b.max = {size(CompactStyle::kMaxWidth, parent.width),
             size(CompactStyle::kMaxHeight, parent.height)};
    return b;
  }
  if (auto r = st.aspect_ratio(); r && std::isfinite(*r) && *r > 0) b.aspect_ratio = r;
  b.pb = add(resolve_box_edges(st.padding(), parent.width),
             resolve_box_edges(st.border(), parent.width));
  b.pb_sum = sums(b.pb);
  const bool content_box = st.box_sizing() == style::BoxSizing::ContentBox;
  auto size = [&](Dim d, Opt basis, float pb) -> Opt {
    Opt v = resolve(d, basis);
    if (!v) return std::nullopt;
    return std::max(*v + (content_box ? pb : 0.0f), 0.0f);
  };
  b.size = {size(st.width(), parent.width, b.pb_sum.width),
            size(st.height(), parent.height, b.pb_sum.height)};
  b.min = {size(st.min_width(), parent.width, b.pb_sum.width),
           size(st.min_height(), parent.height, b.pb_sum.height)};
  b.max = {size(st.max_width(), parent.width, b.pb_sum.width),
           size(st.max_height(), parent.height, b.pb_sum.height)};
  if (b.aspect_ratio) {
    // An auto width takes the height's limits through the ratio.
    const float r = *b.aspect_ratio;
    // The height's own floor, its padding and border, passes through too.
    // A width that does not resolve behaves as auto.
    if (!b.size.width && !b.size.height) {
      const Opt own_max = b.max.width;
      if (b.max.height) {
        const float most = width_from_ratio(std::max(*b.max.height, b.pb_sum.height), r);
        b.max.width = own_max ? std::min(*own_max, most) : most;
      }
      // A transferred minimum is capped by the box's own maximum, not by a transferred one: the
      // minimum wins there, as it does on the other side.
      float least = width_from_ratio(std::max(b.min.height.value_or(0.0f), b.pb_sum.height), r);
      if (own_max) least = std::min(least, *own_max);
      b.min.width = std::max(b.min.width.value_or(0.0f), least);
    }
  }
  return b;
}

// The box's own maximum width, without the one its ratio carries over from the height's (an
// intrinsic keyword's is the box's, once resolved).
inline Opt own_max_width(const CompactStyle& st, const Box& box, Opt basis) {
  if (is_keyword(st.max_width())) return box.max.width;
  Opt v = resolve(st.max_width(), basis);
  if (v && st.box_sizing() == style::BoxSizing::ContentBox) *v += box.pb_sum.width;
  return v;
}

// Whether the box has no size, limit or ratio of its own: the sizing mode then changes nothing.
inline bool sizing_free(const CompactStyle& st) {
  if (!st.has_cold()) return (st.kinds() & 0x0FFFu) == kAllSizesAuto;
  return !st.aspect_ratio() && st.width().is_auto() && st.height().is_auto() &&
         st.min_width().is_auto() && st.min_height().is_auto() && st.max_width().is_auto() &&
         st.max_height().is_auto();
}

// Whether the box's resolution reads the containing block's width: percentages of widths,
// paddings, borders or margins.
inline bool resolves_against_width(const CompactStyle& st) {
  if (st.has_cold()) return true;
  const unsigned kinds = st.kinds();
  auto percent = [&](int slot) { return ((kinds >> (2 * slot)) & 3u) == CompactStyle::kPercent; };
  return percent(CompactStyle::kWidth) || percent(CompactStyle::kMinWidth) ||
         percent(CompactStyle::kMaxWidth) || (kinds & 0xF000u) != 0;
}

// Whether the box's resolution reads the containing block's height: percentages of heights.
inline bool resolves_against_height(const CompactStyle& st) {
  if (st.has_cold()) {
    auto percent = [](Dim d) { return d.kind == Dim::Kind::Percent; };
    return percent(st.height()) || percent(st.min_height()) || percent(st.max_height());
  }
  const unsigned kinds = st.kinds();
  auto percent = [&](int slot) { return ((kinds >> (2 * slot)) & 3u) == CompactStyle::kPercent; };
  return percent(CompactStyle::kHeight) || percent(CompactStyle::kMinHeight) ||
         percent(CompactStyle::kMaxHeight);
}

// The other side from the aspect ratio when only one side is known.
inline Size<Opt> apply_aspect_ratio(Size<Opt> s, Opt ratio) {
  if (!ratio) return s;
  if (s.width && !s.height)
    s.height = height_from_ratio(*s.width, *ratio);
  else if (s.height && !s.width)
    s.width = width_from_ratio(*s.height, *ratio);
  return s;
}

inline Size<Opt> clamp(Size<Opt> s, const Size<Opt>& min, const Size<Opt>& max) {
  return {clamp(s.width, min.width, max.width), clamp(s.height, min.height, max.height)};
}

// A box is never smaller than its padding and border.
inline Size<float> at_least(Size<float> s, Size<float> floor) {
  return {std::max(finite_or(s.width, 0.0f), floor.width),
          std::max(finite_or(s.height, 0.0f), floor.height)};
}

// Relative positioning: left wins over right, top over bottom.
inline Size<float> relative_offset(const CompactStyle& st, Size<Opt> parent) {
  if (st.position() != style::Position::Relative) return {0.0f, 0.0f};
  const Edges<Dim> inset = st.inset();
  float dx = 0.0f, dy = 0.0f;
  if (Opt l = resolve(inset.left, parent.width))
    dx = *l;
  else if (Opt r = resolve(inset.right, parent.width))
    dx = -*r;
  if (Opt t = resolve(inset.top, parent.height))
    dy = *t;
  else if (Opt b = resolve(inset.bottom, parent.height))
    dy = -*b;
  return {dx, dy};
}

// An intrinsic size keyword on a side the parent did not fix: size under that constraint.
inline Size<AvailableSpace> keyword_space(const CompactStyle& st, const LayoutInput& in,
                                          Size<AvailableSpace> available) {
  if (in.sizing_mode != SizingMode::InherentSize) return available;
  // Inline styles hold only the max-content keyword (kind 3); most have none.
  if (!st.has_cold() && ((st.kinds() & 0x3u) != 0x3u) && ((st.kinds() & 0xCu) != 0xCu))
    return available;
  auto axis = [](Dim d, Opt known, AvailableSpace a) {
    if (known) return a;
    if (d.kind == Dim::Kind::MaxContent) return AvailableSpace::max_content();
    if (d.kind == Dim::Kind::MinContent) return AvailableSpace::min_content();
    return a;
  };
  return {axis(st.width(), in.known.width, available.width),
          axis(st.height(), in.known.height, available.height)};
}

// A node's sizes for one request: the parent's known sizes, else (inherent sizing) its own styles,
// clamped by its minimum and maximum.
inline bool is_scroll_container(const CompactStyle& st) {
  auto scrolls = [](style::Overflow o) {
    return o == style::Overflow::Hidden || o == style::Overflow::Scroll;
  };
  return scrolls(st.overflow_x()) || scrolls(st.overflow_y());
}

// A height that does not depend on the containing block: auto, or an intrinsic keyword.
inline bool height_behaves_auto(const CompactStyle& st) {
  const Dim::Kind k = st.height().kind;
  return k == Dim::Kind::Auto || k == Dim::Kind::MinContent || k == Dim::Kind::MaxContent;
}

// Whether a height the ratio gives is only a floor that taller content grows: the box's automatic
// minimum, which a content-size request measures too.
inline bool ratio_floor_applies(const CompactStyle& st, const LayoutInput& in) {
  // A content-size request for the min-content height (an automatic minimum's) leaves a set
  // length out, and a percentage that resolves; one that does not still counts as set.
  const Dim::Kind height = st.height().kind;
  const bool min_content_height =
      in.sizing_mode == SizingMode::ContentSize &&
      in.available.height.kind == AvailableSpace::Kind::MinContent &&
      (height == Dim::Kind::Points || (height == Dim::Kind::Percent && in.parent.height));
  // An intrinsic keyword height is the content's, but no floor of the content-sized main size
  // of a column's item: that is the ratio's alone.
  const bool auto_height =
      in.sizing_mode == SizingMode::ContentSize ? st.height().is_auto() : height_behaves_auto(st);
  return (min_content_height || auto_height) && st.min_height().is_auto() &&
         !is_scroll_container(st);
}

struct Sizing {
  Box box;
  // The height came from the aspect ratio and is only a floor: taller content grows the box.
  bool ratio_height_floor = false;
  Size<Opt> size{};
  Size<Opt> min{};
  Size<Opt> max{};
  // The room the node's own box gets, its margins already taken out by the parent (intrinsic
  // size keywords applied).
  Size<AvailableSpace> available{};
  bool fixed() const { return size.width && size.height && !ratio_height_floor; }
  LayoutOutput fixed_output() const {
    return LayoutOutput::of_size(at_least({*size.width, *size.height}, box.pb_sum));
  }
};
[[gnu::always_inline]] inline Sizing node_sizing(const CompactStyle& st, const LayoutInput& in) {
  Sizing s{.box = resolve_box(st, in.parent)};  // built in place: the box is large
  s.size = in.known;
  if (!st.has_cold() && (st.kinds() & 0x0FFFu) == kAllSizesAuto) {
    // No sizes, limits, aspect ratio, keywords or margins to apply.
    s.available = in.available;
    return s;
  }
  if (in.sizing_mode == SizingMode::InherentSize) {
    s.size = {in.known.width ? in.known.width : s.box.size.width,
              in.known.height ? in.known.height : s.box.size.height};
    s.min = s.box.min;
    s.max = s.box.max;
  }
  if (s.box.aspect_ratio) {
    s.size = clamp(s.size, s.min, s.max);  // the side the ratio reads is clamped first
    // and is no smaller than its padding and border.
    if (s.size.width) s.size.width = std::max(*s.size.width, s.box.pb_sum.width);
    if (s.size.height) s.size.height = std::max(*s.size.height, s.box.pb_sum.height);
    // The automatic minimum of a ratio-derived height is the content's (a flex item's own
    // content-based minimum is its container's to find).
    // A percentage height that does not resolve takes the ratio's height as it is.
    s.ratio_height_floor = s.size.width && !s.size.height && ratio_floor_applies(st, in);
    s.size = apply_aspect_ratio(s.size, s.box.aspect_ratio);
    if (in.sizing_mode == SizingMode::ContentSize && !s.size.width && !s.size.height &&
        !s.box.size.height) {
      // The content's width is no less than what the height's floor gives through the ratio.
      s.min.width = width_from_ratio(std::max(s.box.min.height.value_or(0.0f), s.box.pb_sum.height),
                                     *s.box.aspect_ratio);
    }
  }
  s.size = clamp(s.size, s.min, s.max);
  // A width the parent gave holds, when no narrower than the padding and border: the parent
  // applied the limits itself (a flex item's main size may go below a minimum its ratio carries
  // over).
  if (in.known.width && *in.known.width >= s.box.pb_sum.width) s.size.width = in.known.width;
  // So does a height the parent limited by intrinsic keywords, which the box cannot resolve.
  if (in.known.height && keyword_height_limited(st)) s.size.height = in.known.height;
  s.available = keyword_space(st, in, in.available);
  return s;
}

// A height that is not definite is no base for percentages, unless the box has a ratio: the
// height its ratio gives from its inner width then is.
inline Opt ratio_basis(const Sizing& sizing, Opt inner_width) {
  const Box& b = sizing.box;
  if (!b.aspect_ratio || !inner_width || b.size.height) return std::nullopt;
  const float height = clamp(height_from_ratio(*inner_width + b.pb_sum.width, *b.aspect_ratio),
                             sizing.min.height, sizing.max.height);
  return std::max(height - b.pb_sum.height, 0.0f);
}

// A set height that an intrinsic height limit moved is still the base of the children's
// percentages, as the reference engine applies those limits only after laying them out.
inline Opt percent_height_basis(const CompactStyle& st, const Sizing& sizing, Opt inner_height,
                                const LayoutInput& in) {
  const Box& b = sizing.box;
  if (!inner_height && b.size.height && in.sizing_mode == SizingMode::ContentSize &&
      !in.known.width) {
    // A content-sized request for the width leaves the height to the parent; the style's is
    // still the base. (Asked for its height, the box is a column's item, sized by its content.)
    return std::max(clamp(*b.size.height, b.min.height, b.max.height) - b.pb_sum.height, 0.0f);
  }
  if (!inner_height || !b.size.height || !keyword_height_limited(st)) return inner_height;
  return std::max(clamp(*b.size.height, b.min.height, b.max.height) - b.pb_sum.height, 0.0f);
}

inline bool is_in_flow(const CompactStyle& st) { return st.is_displayed() && !st.is_absolute(); }

}  // namespace quarl_layout::engine

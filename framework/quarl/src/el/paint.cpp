// The paint builders of El.
#include <algorithm>
#include <bit>
#include <cmath>

#include "el/el.h"

namespace quarl::el {
namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0; }

}  // namespace

// Non-finite positions are dropped and the rest clamped to 0..1, so 1.5, NaN, 0.2 becomes 0.2, 1.
// With no stop left the result is nullopt; a single one is doubled into a flat colour from 0 to 1.
std::optional<RadialGradient> normalize_gradient_stops(std::array<std::uint32_t, 5> shape,
                                                       std::span<const GradientStop> stops) {
  std::vector<GradientStop> kept;
  kept.reserve(stops.size());
  for (const GradientStop& s : stops) {
    if (!std::isfinite(s.position)) continue;
    kept.push_back({std::clamp(s.position, 0.0f, 1.0f), s.color});
  }
  if (kept.empty()) return std::nullopt;
  if (kept.size() == 1) {
    const color::Color c = kept[0].color;
    kept = {{0.0f, c}, {1.0f, c}};
  } else {
    // Stable, so that stops sharing a position keep the order given, which decides the colours on
    // either side of a hard edge.
    std::stable_sort(kept.begin(), kept.end(), [](const GradientStop& a, const GradientStop& b) {
      return a.position < b.position;
    });
    // Cut after sorting, so the stops lost are those with the highest positions.
    if (kept.size() > 8) kept.resize(8);
  }
  return RadialGradient{std::move(kept), shape};
}

El&& El::border(color::Color c, float width) && {
  b_->paint_.border_color = c;
  b_->paint_.border_width = width;
  // Extra and per-side borders set earlier are dropped so that they do not linger beside the new
  // one. Without a visual part there is nothing to drop, and none is created for it.
  if (b_->paint_.visual.is_some()) {
    visual::VisualCold& v = b_->paint_.visual.make_mut();
    v.border_extra.reset();
    v.border_sides.reset();
  }
  return std::move(*this);
}

El&& El::border_dash(float dash, float gap) && {
  // Both lengths have to be positive and finite; otherwise an earlier dash is removed.
  if (positive_finite(dash) && positive_finite(gap)) {
    b_->paint_.visual.make_mut().dash = std::pair(dash, gap);
  } else if (b_->paint_.visual.is_some()) {
    b_->paint_.visual.make_mut().dash.reset();
  }
  return std::move(*this);
}

El&& El::box_shadow(Shadow shadow) && {
  b_->paint_.visual.make_mut().shadows.push_back(shadow);
  return std::move(*this);
}

El&& El::clip_rounded(float radius) && {
  visual::VisualCold& v = b_->paint_.visual.make_mut();
  v.clip = radius > 0 ? radius : 0.0f;  // NaN compares false
  v.clip_extra.reset();
  return std::move(*this);
}

El&& El::outline(color::Color c, float width, float offset) && {
  b_->paint_.visual.make_mut().outline = Outline{c, width, offset};
  return std::move(*this);
}

El&& El::shape(shape::Shape s) && {
  // A shape without operations takes away the earlier one.
  if (!s.ops.empty()) {
    auto shared = make_rc<shape::Shape>(std::move(s));
    b_->paint_.visual.make_mut().shape = std::move(shared);
  } else if (b_->paint_.visual.is_some()) {
    b_->paint_.visual.make_mut().shape.reset();
  }
  return std::move(*this);
}

El&& El::gradient(color::Color first, color::Color second) && {
  b_->paint_.visual.make_mut().gradient.emplace(std::pair(first, second));
  return std::move(*this);
}

void El::set_linear_gradient(float angle, std::span<const GradientStop> stops) {
  // The angle travels as its bit pattern in the second word of the shape. A non-finite angle, or
  // stops that are all unusable, fall through and remove the earlier angled gradient.
  if (std::isfinite(angle)) {
    if (auto g =
            normalize_gradient_stops({1, std::bit_cast<std::uint32_t>(angle), 0, 0, 0}, stops)) {
      b_->paint_.visual.make_mut().angled_gradient.emplace(std::move(*g));
      return;
    }
  }
  if (b_->paint_.visual.is_some()) b_->paint_.visual.make_mut().angled_gradient.reset();
}

El&& El::icon_rotation(float angle) && {
  if (!std::isfinite(angle)) angle = 0;
  // Zero needs no visual part of its own, but where one exists it is written to replace an earlier
  // angle.
  if (angle != 0 || b_->paint_.visual.is_some()) b_->paint_.visual.make_mut().icon_rotation = angle;
  return std::move(*this);
}

El&& El::press_scale(float scale) && {
  // A scale of 1 changes nothing, so it clears the setting just as zero, negative or non-finite
  // values do.
  if (positive_finite(scale) && scale != 1.0f) {
    b_->handlers_.make_mut().press_scale = scale;
  } else if (b_->handlers_.is_some()) {
    b_->handlers_.make_mut().press_scale.reset();
  }
  return std::move(*this);
}

El&& El::hover(color::Color c) && {
  b_->paint_.hover_color = c;
  // A fully transparent colour means strength 0, which is written only where a visual part could
  // still hold an earlier 1.
  if (c.a > 0 || b_->paint_.visual.is_some())
    b_->paint_.visual.make_mut().hover_strength = c.a > 0 ? 1.0f : 0.0f;
  return std::move(*this);
}

El&& El::press(color::Color c) && {
  b_->paint_.press_color = c;
  if (c.a > 0 || b_->paint_.visual.is_some())
    b_->paint_.visual.make_mut().press_strength = c.a > 0 ? 1.0f : 0.0f;
  return std::move(*this);
}

El&& El::cursor(quarl::cursor::Cursor c) && {
  b_->handlers_.make_mut().cursor = std::move(c);
  return std::move(*this);
}

}  // namespace quarl::el

/*
 * Moves text visually from one element to another. Capturing turns each request into a flight that
 * holds the source's glyphs, extent, visible area and start time, so it must run while the source
 * is still in the node list with its paint record. Drawing then looks up the landing node afresh
 * each frame, places the old and the new glyphs in one moving rectangle with separate alphas, and
 * drops finished flights. Rectangles are in points while glyphs and paint clips are in pixels,
 * with the layout scale converting between them.
 */
#include "runtime/motion/text_flights.h"

#include <algorithm>
#include <cmath>

#include "flight/select.h"
#include "flight/text_flight.h"
#include "render/instance.h"
#include "runtime/motion/flights.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace quarl::runtime::text_flights {

namespace {

std::optional<std::string_view> key_of(const types::Node& n) {
  return n.key ? std::optional<std::string_view>(*n.key) : std::nullopt;
}

render::Edges scaled(const render::Edges& e, float s) {
  return {e.left * s, e.top * s, e.right * s, e.bottom * s};
}

using quarl_motion::value::Rect;
using quarl_motion::value::Vec2;

}  // namespace

std::pair<Rect, Vec2> text_extent(const LayoutState& layout, std::uint32_t i, Vec2 origin) {
  const auto& laid = layout.nodes.at(i).text_layout;
  // A scale of zero or less is taken as 1, which keeps the divisions defined. A layout 300 pixels
  // wide at scale 2 is 150 points wide.
  const float s = layout.scale > 0 ? layout.scale : 1;
  if (!laid) return {{origin.x, origin.y, 0, 0}, origin};
  return {{origin.x, origin.y, laid->width() / s, laid->height() / s}, origin};
}

void capture_flights(MotionState& motion, const LayoutState& layout, const PaintState& paint) {
  const std::vector<types::Node>& nodes = layout.nodes;
  const auto& text = layout.text;
  const auto& viewport = layout.viewport;
  const float s = layout.scale > 0 ? layout.scale : 1;
  // When several nodes match by path or key, the first in list order is taken.
  auto first_selected = [&](std::string_view key) -> std::optional<std::uint32_t> {
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      if (flight::selects(key, nodes[i].path, key_of(nodes[i]))) return i;
    }
    return std::nullopt;
  };
  auto drawn_origin = [&](std::uint32_t i) -> std::optional<Vec2> {
    const PaintRecord* p = paint.paint_record(nodes[i].id);
    if (!p || !p->text_origin) return std::nullopt;
    return *p->text_origin;
  };

  for (const FlightRequest& request : motion.flight_requests) {
    const auto i = first_selected(request.from);
    // A request skipped here is not tried again, as the whole list is cleared after the loop.
    if (!i || !nodes[*i].text_layout || nodes[*i].text_layout->lines().empty() || !text) continue;
    const auto origin_at = drawn_origin(*i);
    if (!origin_at) continue;
    const auto [extent, origin] = text_extent(layout, *i, *origin_at);
    // The record cannot be null here, because drawn_origin has already found it for the same node.
    const render::Edges clip = paint.paint_record(nodes[*i].id)->clip;
    // The visible area is the overlap of text, clip and viewport. Text from 10 to 210 points with
    // a right clip of 300 pixels at scale 2 ends at 150.
    const render::Edges visible{std::max({extent.x, clip.left / s, 0.0f}),
                                std::max({extent.y, clip.top / s, 0.0f}),
                                std::min({extent.x + extent.w, clip.right / s, viewport[0]}),
                                std::min({extent.y + extent.h, clip.bottom / s, viewport[1]})};
    // The negated comparisons also reject NaN sizes.
    if (!(extent.w > 0) || !(visible.right > visible.left) || !(visible.bottom > visible.top))
      continue;

    std::vector<text::atlas::GlyphQuad> quads;
    text->glyphs_for_layout(*nodes[*i].text_layout, {origin.x * s, origin.y * s}, false, quads);
    std::vector<render::Instance> records;
    const render::Vec4 colour = render::blend::premul(paint.text_color, false, 1);
    for (const auto& q : quads) {
      // Only rows are filtered here; glyphs beyond the left or right edge are kept and carry the
      // visible edges as their clip.
      if (q.y < visible.bottom * s && q.y + q.h > visible.top * s) {
        records.push_back(render::blend::glyph(q, colour, scaled(visible, s), {}));
      }
    }
    motion.text_flights.emplace_back(request.from, request.to, extent, visible, std::move(records),
                                     s, motion.motion_clock);
  }
  motion.flight_requests.clear();
  for (const FlightRequest& request : motion.launch_sources) {
    const auto i = first_selected(request.from);
    if (!i || !nodes[*i].text_layout) continue;
    // A launch needs only a text layout: without a drawn origin it starts from the node's
    // rectangle, where a flight would be skipped.
    const Vec2 at = drawn_origin(*i).value_or(Vec2{nodes[*i].rect.x, nodes[*i].rect.y});
    motion.launches.requests.push_back({request.to, text_extent(layout, *i, at).second});
  }
  motion.launch_sources.clear();
}

void draw_text_flights(MotionState& motion, const LayoutState& layout, PaintState& paint) {
  const std::vector<types::Node>& nodes = layout.nodes;
  const auto& text = layout.text;
  const auto& viewport = layout.viewport;
  std::vector<flight::TextFlight>& text_flights = motion.text_flights;
  const bool reduced_motion = motion.reduced_motion;
  const float s = layout.scale > 0 ? layout.scale : 1;
  const double when = motion.motion_clock;
  auto landing_node = [&](const flight::TextFlight& f) -> std::optional<std::uint32_t> {
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      // An exiting node with a matching path or key is passed over, so the flight heads for one
      // that stays.
      if (f.lands(nodes[i].path, key_of(nodes[i])) && motion.present(nodes[i].id)) return i;
    }
    return std::nullopt;
  };
  // Flights with nowhere to land go first; the loop below relies on this when it dereferences
  // landing_node without a check.
  std::erase_if(text_flights, [&](const flight::TextFlight& f) { return !landing_node(f); });

  std::vector<std::size_t> done;
  // Finished flights are only noted by index, since erasing inside the loop would shift the ones
  // still to come.
  for (std::size_t k = 0; k < text_flights.size(); ++k) {
    flight::TextFlight& f = text_flights[k];
    const std::uint32_t j = *landing_node(f);
    const types::Node& node = nodes[j];
    if (!node.text_layout || !text) {
      done.push_back(k);
      continue;
    }
    const PaintRecord* record = paint.paint_record(node.id);
    const Vec2 at =
        record && record->text_origin ? *record->text_origin : Vec2{node.rect.x, node.rect.y};
    const auto [landing, origin] = text_extent(layout, j, at);
    // A flight that finishes now is still drawn once more in this frame.
    if (f.measure(landing, reduced_motion, when).first) done.push_back(k);

    Rect& cur = f.current();
    // The tolerance is 1/64 pixel, or 1/128 point at scale 2. It gives a nearly settled size the
    // exact landing size before rounding.
    if (std::abs(cur.w - landing.w) < 1 / (64 * s)) cur.w = landing.w;
    if (std::abs(cur.h - landing.h) < 1 / (64 * s)) cur.h = landing.h;
    // Both edges are rounded, not the width, so each falls on a whole pixel. At scale 2, x 10.3
    // and width 5.3 give edges 10.5 and 15.5, hence width 5. The result is written back into the
    // flight through the reference.
    const float x0 = std::round(cur.x * s) / s, y0 = std::round(cur.y * s) / s;
    const float x1 = std::round((cur.x + cur.w) * s) / s, y1 = std::round((cur.y + cur.h) * s) / s;
    cur = {x0, y0, x1 - x0, y1 - y0};

    const float p = f.progress(reduced_motion, when).first;
    const auto [out, in] = f.alphas(landing, reduced_motion, when);
    const Rect& from = f.from();
    const render::Edges& fc = f.from_clip();
    std::optional<render::blend::Fade> fade;
    // Under reduced motion the landing node's own clip applies, held within the viewport, or the
    // whole viewport if it has no record.
    if (reduced_motion) {
      const render::Edges clip =
          record ? record->clip : render::Edges{0, 0, viewport[0] * s, viewport[1] * s};
      f.current_clip() = {std::clamp(clip.left / s, 0.0f, viewport[0]),
                          std::clamp(clip.top / s, 0.0f, viewport[1]),
                          std::clamp(clip.right / s, 0.0f, viewport[0]),
                          std::clamp(clip.bottom / s, 0.0f, viewport[1])};
      if (node.parent) {
        if (const PaintRecord* parent = paint.paint_record(nodes[*node.parent].id);
            parent && parent->fade) {
          // The parent's fade is kept in pixels and is brought to points to match the clip and
          // rectangles used here.
          fade = render::blend::Fade{scaled(parent->fade->widths, 1 / s),
                                     scaled(parent->fade->origin, 1 / s)};
        }
      }
    } else {
      // The width ratio scales the source clip on both axes: from 100 to 150 points it is 1.5, so
      // an edge 20 points inside the source sits 30 inside the current rectangle. The floor of
      // 0.01 avoids division by zero.
      const float k2 = cur.w / std::max(from.w, 0.01f);
      const render::Edges moved{cur.x + (fc.left - from.x) * k2, cur.y + (fc.top - from.y) * k2,
                                cur.x + (fc.right - from.x) * k2,
                                cur.y + (fc.bottom - from.y) * k2};
      // The clip opens from the moved source clip at p = 0 to the full viewport at p = 1; a left
      // edge at 40 is at 30 when p is 0.25.
      f.current_clip() = {moved.left * (1 - p), moved.top * (1 - p),
                          moved.right + (viewport[0] - moved.right) * p,
                          moved.bottom + (viewport[1] - moved.bottom) * p};
    }

    if (out > 0) {
      for (const render::Instance& g : f.glyphs()) {
        // Under reduced motion the old glyphs keep their source rectangle and clip, so only their
        // alpha changes.
        paint.instances.push_back(
            reduced_motion
                ? flight::transformed(g, from, from, fc, std::nullopt, s, out)
                : flight::transformed(g, from, cur, f.current_clip(), std::nullopt, s, out));
      }
    }
    std::vector<text::atlas::GlyphQuad> quads;
    // The new glyphs are laid out at their landing place each frame and then mapped from there
    // onto the current rectangle, so they follow a landing node that moves.
    text->glyphs_for_layout(*node.text_layout, {origin.x * s, origin.y * s}, false, quads);
    const render::Vec4 colour = render::blend::premul(paint.text_color, false, 1);
    for (const auto& q : quads) {
      const render::Instance g = render::blend::glyph(q, colour, scaled(f.current_clip(), s), {});
      paint.instances.push_back(
          flight::transformed(g, landing, cur, f.current_clip(), fade, s, in));
    }
  }
  // Erasing from the back keeps the smaller indices valid: with 1 and 3 done, 3 goes first and 1
  // still names the same flight.
  for (auto k = done.rbegin(); k != done.rend(); ++k) {
    text_flights.erase(text_flights.begin() + static_cast<std::ptrdiff_t>(*k));
  }
}

}  // namespace quarl::runtime::text_flights

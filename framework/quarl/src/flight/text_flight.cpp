/*
 * Moves a rectangle from a departing text's place to its landing and derives the strength of both
 * sets of glyphs from the same progress. The constructor starts a spring from 0 to 1 at `now`;
 * measure() samples it to place the current rectangle, and alphas() samples it again through
 * progress(). With reduced motion a linear ramp of kCrossfade seconds replaces the spring and the
 * rectangle sits at the landing from the start. transformed() uses none of that state: it maps one
 * captured glyph between two rectangles.
 */
#include "flight/text_flight.h"

#include <algorithm>
#include <cmath>

#include "flight/select.h"
#include "quarl_motion/spring.h"

namespace quarl::flight {

namespace {

constexpr float kTolerance = 1.0f / 1024;

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

render::Edges scaled(const render::Edges& e, float s) {
  return {e.left * s, e.top * s, e.right * s, e.bottom * s};
}

}  // namespace

TextFlight::TextFlight(std::string from_key, std::string to_key, Rect from, render::Edges from_clip,
                       std::vector<render::Instance> glyphs, float scale, double now)
    : from_key_(std::move(from_key)),
      to_key_(std::move(to_key)),
      glyphs_(std::move(glyphs)),
      progress_(0.0f, kTolerance, 10 * kTolerance),
      from_(from),
      from_clip_(from_clip),
      landing_(from),
      start_(now),
      current_(from),
      current_clip_(from_clip),
      scale_(scale) {
  progress_.animate_to(1.0f, quarl_motion::spring::Spring(0.32f, 0), now);
}

bool TextFlight::lands(std::string_view path, std::optional<std::string_view> key) const {
  return selects(to_key_, path, key);
}

bool TextFlight::departs(std::string_view path, std::optional<std::string_view> key) const {
  return selects(from_key_, path, key);
}

std::pair<bool, double> TextFlight::measure(const Rect& landing, bool reduced, double now) {
  landing_ = landing;
  if (reduced) {
    current_ = landing;
    // The threshold also accepts a float just under 1, so rounding in the division cannot keep the
    // flight alive at its own settle time.
    return {clamp01((now - start_) / kCrossfade) >= 0.99999997f, start_ + kCrossfade};
  }
  // Clamping keeps the rectangle between its two ends even if the spring's value strays outside
  // 0..1.
  const float p = clamp01(progress_.sample(now));
  current_ = {from_.x + p * (landing.x - from_.x), from_.y + p * (landing.y - from_.y),
              from_.w + p * (landing.w - from_.w), from_.h + p * (landing.h - from_.h)};
  const auto& layer = progress_.layer();
  if (layer.resting()) return {true, now};
  return {now >= layer.end_time(), layer.end_time()};
}

std::pair<float, float> TextFlight::progress(bool reduced, double now) const {
  if (reduced) {
    const float c = clamp01((now - start_) / kCrossfade);
    return {c, c};
  }
  const float p = std::max(progress_.sample(now), 0.0f);
  return {std::min(p, 1.0f), p};
}

std::pair<float, float> TextFlight::alphas(const Rect& landing, bool reduced, double now) {
  const float p = progress(reduced, now).first;
  float out, in;
  if (reduced) {
    out = 1 - p;
    in = p;
  } else if (std::abs(landing.h - from_.h) > 2) {
    // At p = 0.2 this gives 0.2 out and 0.33 in; the old glyphs are gone at 0.25 and the new ones
    // full at 0.4.
    out = std::clamp(1 - 4 * p, 0.0f, 1.0f);
    in = std::clamp((p - 0.1f) / 0.3f, 0.0f, 1.0f);
  } else {
    // Nearly equal heights overlap more: p = 0.2 gives 0.5 out and 0.4 in.
    out = std::clamp(1 - p / 0.4f, 0.0f, 1.0f);
    in = std::clamp(2 * p, 0.0f, 1.0f);
  }
  departure_alpha_ = out;
  arrival_alpha_ = in;
  return {out, in};
}

render::Instance transformed(const render::Instance& record, const Rect& from, const Rect& to,
                             const render::Edges& clip,
                             const std::optional<render::blend::Fade>& fade, float scale,
                             float alpha) {
  const float s = scale;
  // Width alone sets the factor, so glyphs keep their proportions; the floor avoids dividing by
  // zero for an empty rectangle.
  const float k = to.w / std::max(from.w, 0.01f);
  render::Instance out = record;
  // Pixels become points, scale about the rectangle's corner, then return to pixels. With s = 2, k
  // = 1.5, from.x = 10 and to.x = 100, a glyph at pixel 40 is 10 points in, lands at 115 points
  // and so at pixel 230.
  out.rect.x = s * (k * (record.rect.x / s - from.x) + to.x);
  out.rect.y = s * (k * (record.rect.y / s - from.y) + to.y);
  // The glyph keeps sampling its whole atlas cell at its new size.
  out.uv.z = record.rect.z;
  out.uv.w = record.rect.w;
  out.rect.z = k * record.rect.z;
  out.rect.w = k * record.rect.w;
  out.fill = {record.fill.x * alpha, record.fill.y * alpha, record.fill.z * alpha,
              record.fill.w * alpha};
  const render::Edges c = scaled(clip, s);
  out.clip = {c.left, c.top, c.right, c.bottom};
  out.fade = fade ? render::pack_fade(scaled(fade->widths, s), scaled(fade->origin, s), c)
                  : std::array<std::uint32_t, 4>{};
  return out;
}

}  // namespace quarl::flight

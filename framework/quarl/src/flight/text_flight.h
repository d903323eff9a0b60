// A text flight: the captured glyphs of a departing text and the landing text drawn in one
// rectangle that moves from where the departing text was to where the landing text is laid,
// the departing glyphs fading out and the landing glyphs in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarl_motion/animated.h"
#include "quarl_motion/value.h"
#include "render/blend.h"
#include "render/instance.h"

namespace quarl::flight {

using quarl_motion::value::Rect;

class TextFlight {
 public:
  // Reduced motion crossfades in place over this long.
  static constexpr double kCrossfade = 0.15;

  TextFlight(std::string from_key, std::string to_key, Rect from, render::Edges from_clip,
             std::vector<render::Instance> glyphs, float scale, double now);

  bool lands(std::string_view path, std::optional<std::string_view> key) const;
  bool departs(std::string_view path, std::optional<std::string_view> key) const;
  // Stores the landing rectangle and moves the current one: (done, settle time).
  std::pair<bool, double> measure(const Rect& landing, bool reduced, double now);
  // (progress clamped to 0..1, progress floored at 0 but not clamped above).
  std::pair<float, float> progress(bool reduced, double now) const;
  // (departure alpha, arrival alpha); also remembered.
  std::pair<float, float> alphas(const Rect& landing, bool reduced, double now);

  const std::string& from_key() const { return from_key_; }
  const std::string& to_key() const { return to_key_; }
  const std::vector<render::Instance>& glyphs() const { return glyphs_; }
  const Rect& from() const { return from_; }
  const render::Edges& from_clip() const { return from_clip_; }
  const Rect& landing() const { return landing_; }
  const Rect& current() const { return current_; }
  Rect& current() { return current_; }
  const render::Edges& current_clip() const { return current_clip_; }
  render::Edges& current_clip() { return current_clip_; }
  double start() const { return start_; }
  float scale() const { return scale_; }
  float departure_alpha() const { return departure_alpha_; }
  float arrival_alpha() const { return arrival_alpha_; }

 private:
  std::string from_key_;
  std::string to_key_;
  std::vector<render::Instance> glyphs_;
  quarl_motion::animated::Animated<float> progress_;
  Rect from_;
  render::Edges from_clip_;
  Rect landing_;
  double start_;
  Rect current_;
  render::Edges current_clip_;
  float scale_;
  float departure_alpha_ = 1;
  float arrival_alpha_ = 0;
};

// `record` moved from rectangle `from` into `to` (window points) at pixel scale `scale`, its
// colour times `alpha`, with the clip and fade given in points.
render::Instance transformed(const render::Instance& record, const Rect& from, const Rect& to,
                             const render::Edges& clip,
                             const std::optional<render::blend::Fade>& fade, float scale,
                             float alpha);

}  // namespace quarl::flight

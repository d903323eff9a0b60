// What the element rules share: the run's input frames and parents, the looping tracks they
// leave out, and the measures of a snap every rule reads the same way.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motion_gate/check/recording.h"
#include "motion_gate/check/rules.h"

namespace quarl::motion_gate::check {

// A track's finding before the ancestor de-duplication.
using Candidate = std::pair<std::size_t, Finding>;

struct Context {
  const Recording& recording;
  std::vector<std::size_t> inputs;  // input frames, ascending
  std::vector<bool> is_parent;      // per track: some track's parent
  std::set<std::size_t> looping;

  static Context of(const Recording& recording);
  bool loops(std::size_t track) const { return looping.contains(track); }
  // An input at a frame in a..=b.
  bool input_in(std::size_t a, std::size_t b) const;
  std::size_t inputs_in(std::size_t a, std::size_t b) const;
};

// The visible rectangle clipped to the viewport, negative extents taken as 0.
Rect visible_box(const Recording& recording, const Snap& s);
float visible_area(const Recording& recording, const Snap& s);
// `visible` width times height, each clamped at 0.
float visible_size(const Snap& s);
// The area two (x, y, width, height) rectangles share.
float overlap(const Rect& a, const Rect& b);
bool has(const Snap& s, std::uint8_t flag);
bool descends(std::string_view name, std::string_view ancestor);
// The track or one of its ancestors has a snap at `frame` with `flag`.
bool self_or_ancestor(const Recording& recording, std::size_t track, std::size_t frame,
                      std::uint8_t flag);
// A quoted text on one line: quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);
Finding finding(const Recording& recording, std::size_t track, std::string_view rule,
                std::size_t frame, std::string detail);

}  // namespace quarl::motion_gate::check

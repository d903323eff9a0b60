// The scroll state the runtime keeps per scroll container, keyed by its node id.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "el/scroll.h"
#include "growth/track.h"

namespace quarl::runtime::scroll_bottom {

// The part of a stuck container's content growth not yet shown at its bottom; its lag is added
// to the drawn vertical offset.
struct Slack {
  float duration = 0.3f;  // spring
  float bounce = 0;
  float lag = 0;
  growth::GrowTrack track;  // height: the slack still to show
  std::uint8_t phase = 0;   // 0 none, 1 waiting to move, 2 moving
  double start = 0;         // when it (re)appeared
  float step_time = 0;      // time not yet consumed by whole steps
  bool moving = false;
  bool changed = false;  // changed in the last step
  float gap = 0;         // laid bottom of the content below its presented bottom

  // At rest with that spring: every motion field zero.
  static Slack landed(float duration, float bounce);
  float amount() const { return track.height; }
};

}  // namespace quarl::runtime::scroll_bottom

namespace quarl::runtime::types {

struct ScrollSpring {
  float duration = 0.32f;
  float bounce = 0;
};

struct ScrollState {
  double offset_x = 0;
  double offset_y = 0;
  double max_x = 0;
  double max_y = 0;
  float velocity_x = 0;
  float velocity_y = 0;
  std::optional<float> glide_x;  // a running glide's velocity
  std::optional<float> glide_y;
  std::optional<double> glide_target_x;
  std::optional<double> glide_target_y;  // none: the bottom
  std::optional<ScrollSpring> glide_spring;
  bool follow_end = false;  // the vertical glide follows a shrinking end
  bool stuck = false;
  bool wheel_moved = false;  // input marked it moving; consumed by the scroll step
  bool moving = false;
  bool moved = false;
  bool interrupted = false;
  bool list_active = false;  // of the last step
  double overhang = 0;       // of the last step
  float growth = 0;          // accumulated growth
  float growth_peak = 0;
  scroll_bottom::Slack slack;
  std::optional<double> held_max;
  // The build drew it within half a point of the end its content's lag gives: the stuck offset
  // follows the content's last child.
  bool bottom_follow = false;
  // The scroll-edge states last reported: at the end, and farther from it than the threshold.
  std::optional<bool> at_end;
  std::optional<bool> beyond;
  // Motion steps the scroller still counts as settling; each step takes one off.
  std::uint8_t settle = 0;
  // The user scrolled it; consumed by the next position record.
  bool user_scroll = false;
  // The last position record its watchers heard, and those watchers.
  std::optional<el::scroll::Position> sent;
  std::vector<el::scroll::Watcher> sent_to;

  // Input or a step moves it, a glide carries it, or it heads for a target.
  bool in_motion() const {
    return moving || wheel_moved || glide_x || glide_y || glide_target_x || glide_target_y;
  }

  // Out of line: the members' code is generated once, not in every file that copies one.
  ScrollState();
  ScrollState(const ScrollState&);
  ScrollState(ScrollState&&) noexcept;
  ScrollState& operator=(const ScrollState&);
  ScrollState& operator=(ScrollState&&) noexcept;
  ~ScrollState();
};

}  // namespace quarl::runtime::types

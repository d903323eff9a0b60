// The playground's two columns beside its stage: the sidebar on the left and the side column on
// the right, in points.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace quarl::playground::widths {

inline constexpr float kSidebarMin = 150, kSidebarMax = 520, kSidebarDefault = 200;
inline constexpr float kSideMin = 180, kSideMax = 560, kSideDefault = 264;
// The stage keeps at least this much, and each column edge takes one point.
inline constexpr float kStageMin = 200, kEdges = 2;

// The widths shown in a window `total` points wide, the side column first. The stored widths stay
// as they are: a wider window brings them back.
std::pair<float, float> clamp_pair(float sidebar, float side, float total);

// Where an application keeps the two widths (sidebar, side column); either may be absent.
struct Widths {
  std::function<std::pair<float, float>()> load;  // run once
  std::shared_ptr<const std::function<void(float, float)>> save;

  // The application's preference file, opened afresh on every call; a default width is stored
  // as no key at all.
  static Widths prefs(std::string app_id);
};

}  // namespace quarl::playground::widths

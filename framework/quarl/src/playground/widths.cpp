#include "playground/widths.h"

#include <algorithm>

namespace quarl::playground::widths {

std::pair<float, float> clamp_pair(float sidebar, float side, float total) {
  // Each maximum is itself kept at or above its minimum, so a narrow window never inverts a range.
  const float side_max = std::clamp(total - kSidebarMin - kStageMin - kEdges, kSideMin, kSideMax);
  side = std::clamp(side, kSideMin, side_max);
  const float sidebar_max = std::clamp(total - side - kStageMin - kEdges, kSidebarMin, kSidebarMax);
  return {std::clamp(sidebar, kSidebarMin, sidebar_max), side};
}

}  // namespace quarl::playground::widths

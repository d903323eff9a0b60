#include "playground_base/widths.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "prefs/prefs.h"

namespace quarl::playground::widths {
namespace {

constexpr std::string_view kSidebarKey = "playground_sidebar_w", kSideKey = "playground_side_w";

// Writes fail quietly: the shown width stays, and the next save tries again.
void store(prefs::Prefs& prefs, std::string_view key, float value, float fallback) {
  if (std::abs(value - fallback) < 0.5f) {
    (void)prefs.remove(key);
  } else {
    (void)prefs.set(key, value);
  }
}

}  // namespace

std::pair<float, float> clamp_pair(float sidebar, float side, float total) {
  // Each maximum is itself kept at or above its minimum, so a narrow window never inverts a range.
  const float side_max = std::clamp(total - kSidebarMin - kStageMin - kEdges, kSideMin, kSideMax);
  side = std::clamp(side, kSideMin, side_max);
  const float sidebar_max = std::clamp(total - side - kStageMin - kEdges, kSidebarMin, kSidebarMax);
  return {std::clamp(sidebar, kSidebarMin, sidebar_max), side};
}

Widths Widths::prefs(std::string app_id) {
  Widths out;
  out.load = [app_id] {
    const prefs::Prefs stored = prefs::Prefs::open(app_id);
    return std::pair{stored.get<float>(kSidebarKey).value_or(kSidebarDefault),
                     stored.get<float>(kSideKey).value_or(kSideDefault)};
  };
  out.save = std::make_shared<const std::function<void(float, float)>>(
      [app_id = std::move(app_id)](float sidebar, float side) {
        prefs::Prefs stored = prefs::Prefs::open(app_id);
        store(stored, kSidebarKey, sidebar, kSidebarDefault);
        store(stored, kSideKey, side, kSideDefault);
      });
  return out;
}

}  // namespace quarl::playground::widths

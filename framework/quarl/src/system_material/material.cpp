/*
 * Holds the decisions behind the materials that need no views: reading the mode, combining the
 * reasons for transaction presenting, limiting a radius and matching requests to slots. Only
 * PresentFlag::apply reaches the platform, and only when its combined value changes.
 */
#include "system_material/material.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/macos/geometry.h"

namespace quarl::system_material {

Mode mode_from(std::optional<std::string_view> value) {
  if (!value) return Mode::Default;
  std::string_view v = *value;
  constexpr std::string_view space = " \t\n\v\f\r";
  const std::size_t first = v.find_first_not_of(space);
  v = first == std::string_view::npos ? std::string_view{} : v.substr(first);
  // For a blank value the search finds nothing, and npos + 1 wraps to 0, leaving an empty view and
  // the default mode. " off\n" means Off, "OFF" does not.
  v = v.substr(0, v.find_last_not_of(space) + 1);
  if (v == "legacy") return Mode::Legacy;
  if (v == "unsynced") return Mode::Unsynced;
  if (v == "0" || v == "off") return Mode::Off;
  return Mode::Default;
}

Mode mode() {
  const char* v = std::getenv("QUARL_SYSTEM_MATERIAL");
  return mode_from(v ? std::optional<std::string_view>(v) : std::nullopt);
}

void PresentFlag::apply(gpu::Layer* layer) {
  const bool wanted = host || materials || live;
  if (wanted == applied) return;
  platform::macos::present_with_transaction(layer, wanted);
  applied = wanted;
}

float clamp_radius(quarl::Corners radii, float width, float height) {
  float r = 0;
  for (const float v : {radii.r0, radii.r1, radii.r2, radii.r3})
    r = std::max(r, v);  // a NaN radius loses to 0
  float shorter = INFINITY;
  if (!std::isnan(width)) shorter = std::min(shorter, width);
  if (!std::isnan(height)) shorter = std::min(shorter, height);
  // Radii 4, 12, 0, 0 on 40 by 16 give min(12, 8) = 8. A negative side gives 0.
  return std::max(std::min(r, shorter * 0.5f), 0.0f);
}

std::vector<std::optional<std::size_t>> assign(
    const std::vector<std::pair<bool, std::optional<std::uint64_t>>>& slots,
    const std::vector<std::pair<bool, std::uint64_t>>& requests) {
  std::vector<std::optional<std::size_t>> out(requests.size());
  std::vector<bool> taken(slots.size(), false);
  const auto pick = [&](std::size_t i, bool same_key) {
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (taken[s] || slots[s].first != requests[i].first) continue;
      if (same_key && slots[s].second != requests[i].second) continue;
      taken[s] = true;
      out[i] = s;
      return;
    }
  };
  // Exact keys are settled for all requests first, so a newcomer cannot take another's view. With
  // slots keyed 1 and 2 and requests 3 and 2 of one kind, request 2 keeps its slot and 3 gets the
  // first.
  for (std::size_t i = 0; i < requests.size(); ++i) pick(i, true);
  for (std::size_t i = 0; i < requests.size(); ++i)
    if (!out[i]) pick(i, false);
  return out;
}

}  // namespace quarl::system_material

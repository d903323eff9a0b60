// The system's own translucent materials behind elements that ask for them: the mode chosen by
// QUARL_SYSTEM_MATERIAL, the requests the paint step makes per frame, the presenting flags a
// window's materials share with its pacing, and the pure rules (radius, view matching).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/layer.h"
#include "quarl_base/geometry.h"
#include "system_material/kind.h"

namespace quarl::system_material {

enum class Mode : std::uint8_t { Default = 0, Legacy = 1, Unsynced = 2, Off = 3 };

// The variable's value, trimmed of white space at both ends and compared exactly.
Mode mode_from(std::optional<std::string_view> value);
// Read from the environment.
Mode mode();

// One element's material for one frame, in device pixels.
struct Request {
  std::array<float, 2> origin{};
  std::array<float, 2> size{};
  std::uint64_t key = 0;
  float radius = 0;  // already through clamp_radius
  float opacity = 1;
  Kind material = Kind::Glass;
  bool continuous = false;
  friend bool operator==(const Request&, const Request&) = default;
};
inline constexpr std::size_t kMaxRequests = 4;

// Shared by a window's materials and its pacing: the layer presents inside transactions while
// any of them wants it.
struct PresentFlag {
  bool host = false;
  bool materials = false;
  bool live = false;
  bool applied = false;  // what the layer was last told

  // Tells the layer only when the wanted value changed.
  void apply(gpu::Layer* layer);
};

// One radius for all corners: the largest, at most half the shorter side (a side that is not a
// number is ignored), at least 0.
float clamp_radius(quarl::Corners radii, float width, float height);

// For each request (legacy flag, key), a slot (legacy flag, key or none): first the same kind and
// key, then the first free slot of the same kind.
std::vector<std::optional<std::size_t>> assign(
    const std::vector<std::pair<bool, std::optional<std::uint64_t>>>& slots,
    const std::vector<std::pair<bool, std::uint64_t>>& requests);

}  // namespace quarl::system_material

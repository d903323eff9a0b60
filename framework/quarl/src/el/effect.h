// A paint effect slot of the cold paint record, read by the paint step.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace quarl::el::effect {

struct EffectSlot {
  float amount = 0;
  std::uint8_t kind = 0;
  std::array<std::uint8_t, 16> data{};
  // The float exactly (NaN never equals), the kind, and the data bit for bit.
  friend bool operator==(const EffectSlot&, const EffectSlot&) = default;
};

}  // namespace quarl::el::effect

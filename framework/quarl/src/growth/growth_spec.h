// How a growing list moves its rows' heights (a feed whose rows open as they arrive). The list
// element declares it; the growth step reads it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace quarl::growth {

// Whose reserve cap a growing row keeps: the list's, its own, or no kind of its own.
enum class RowGrowth : std::uint8_t { ListReserve = 0, OwnReserve = 1, None = 2 };

struct GrowthSpec {
  float spring_duration = 0.3f;  // seconds
  float spring_bounce = 0.0f;
  float reserve_cap = 0.0f;              // points of extra room kept while a row still grows
  float reserve_min = 0.0f;              // points
  float reserve_decay = 0.0f;            // points per second
  float closing_speed = 1.0f;            // factor on the speed of short closings
  float duration_scale = 1.0f;           // factor on every step spring's duration
  float min_duration = 0.0f;             // seconds; lower bound of a row's spring duration
  std::uint8_t adaptive_close = 0;       // closing springs lengthen with the distance
  RowGrowth row_kind = RowGrowth::None;  // the rows' growth kind
  std::string name;                      // names the list in traces

  friend bool operator==(const GrowthSpec&, const GrowthSpec&) = default;
};

// How one row of a growing list moves when it declares its own kind.
struct RowKind {
  RowGrowth kind = RowGrowth::None;
  float reserve_cap = 0;  // used instead of the list's unless the kind is `ListReserve`
  float spring_duration = 0.3f;
  float spring_bounce = 0.0f;
  float floor = std::numeric_limits<float>::infinity();  // height not dropped below while closing
  friend bool operator==(const RowKind&, const RowKind&) = default;
};

}  // namespace quarl::growth

namespace quarl::el {
using GrowthSpec = quarl::growth::GrowthSpec;
}  // namespace quarl::el

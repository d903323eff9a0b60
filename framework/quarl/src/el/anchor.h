// Placement of an element next to an earlier element with a given own key.
#pragma once

#include <cstdint>
#include <string>

namespace quarl::el::anchor {

enum class Side : std::uint8_t { Above, Below, Left, Right };
enum class Align : std::uint8_t { Start, Center, End };

struct Anchor {
  std::string key;        // the anchor element's own key, not its key path
  float gap = 0;          // points between the two along the side
  bool fit = false;       // shrink along the side's axis when neither side has room
  bool unzoomed = false;  // do not inherit the anchor's zoom
  bool round = false;     // round the placed position to whole points
  Align align = Align::Start;
  Side side = Side::Below;

  // Exact: the gap as a float (NaN never equals), the settings, the key by bytes.
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

}  // namespace quarl::el::anchor

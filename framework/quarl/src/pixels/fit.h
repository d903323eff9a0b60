// How an image or a video frame fills the box it is drawn in, and where it sits along each axis.
#pragma once

#include <cstdint>

namespace quarl::pixels {

enum class Fit : std::uint8_t {
  Contain,  // all of it shows, as large as the box allows
  Cover,    // it covers the box, cut where it overhangs
  Fill,     // stretched to the box
};

enum class AxisAlign : std::uint8_t { Start, Centre, End };

// How far along the free room an alignment puts the content: 0, a half or all of it.
constexpr float share(AxisAlign align) {
  return align == AxisAlign::Start ? 0.0f : align == AxisAlign::Centre ? 0.5f : 1.0f;
}

}  // namespace quarl::pixels

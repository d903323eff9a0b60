// One-shot sequences of beats: values that move from beat to beat along each beat's easing.
#pragma once

#include <span>

#include "quarl_motion/easing.h"

namespace quarl_motion::sequence {

struct Beat {
  easing::Easing easing;  // how the motion arrives at this beat from the previous one
  double at = 0;          // the beat's time in the sequence's own units
  float a = 0;            // first value (an opacity factor)
  float b = 0;            // second value, never below 0 after interpolation

  friend bool operator==(const Beat& x, const Beat& y);
};

// A constant table of beats in ascending time that lives as long as the program; the last beat's
// time is the sequence's length.
struct Sequence {
  std::span<const Beat> beats;

  // The beat sample at a time: values eased from the previous beat along the next one's easing;
  // fatal when there are no beats.
  Beat sample(double time) const;

  friend bool operator==(const Sequence& x, const Sequence& y);
};

}  // namespace quarl_motion::sequence

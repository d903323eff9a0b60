/*
 * Turns a source's snapshot into the next reading for an element, or none if nothing differs from
 * the last delivery. A blended source is interpolated from its reader's start time and delivered
 * as Set; otherwise the version's low two bits choose the kind. The remembered value and version
 * change only with a delivery.
 */
#include "live/bound.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quarl::live {

namespace {

bool same_bytes(const Lanes& a, const Lanes& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Lanes blend(const Lanes& from, const Lanes& to, double m) {
  constexpr double kMax = std::numeric_limits<float>::max();
  Lanes out;
  for (std::size_t i = 0; i < 4; ++i) {
    // Computed in double so that large floats cannot overflow before the clamp: from 0 to 10 at m
    // 0.25 gives 2.5.
    const double v = double{from[i]} * (1 - m) + double{to[i]} * m;
    out[i] = std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -kMax, kMax));
  }
  return out;
}

}  // namespace

void Bound::attach(const Reader& reader, double now) {
  if (source_ && source_->blend()) source_->blend()->start(reader, now);
}

Reading Bound::read(const Reader& reader, double now) {
  Reading reading;
  if (!source_) return reading;
  const Snapshot snap = source_->snapshot();
  Lanes value = snap.value;
  // A zero duration skips the division and uses the snapshot's value at once.
  if (auto& linear = source_->blend(); linear && linear->duration() != 0) {
    const double start = linear->start(reader, now);
    // Start 2, duration 4 and now 3 give 0.25; a now before the start counts as 0.
    const double m = std::max((now - start) / linear->duration(), 0.0);
    if (m == 0) {
      value = linear->from();
    } else if (m < 1) {
      value = blend(linear->from(), snap.value, m);
    }
    reading.blending = m < 1;
  }
  if (source_->blend()) {
    if (delivered_ && same_bytes(value, value_) && snap.version == version_) {
      // The kind is None here, yet blending may be true, so the caller must still read again.
      return reading;
    }
    delivered_ = true;
    value_ = value;
    version_ = snap.version;
    reading.kind = Reading::Kind::Set;
    reading.first = reading.second = value;
    return reading;
  }
  // The first delivery is a Set whatever the version's kind, as there is no earlier value to
  // change from.
  if (!delivered_) {
    delivered_ = true;
    value_ = value;
    version_ = snap.version;
    reading.kind = Reading::Kind::Set;
    reading.first = reading.second = value;
    return reading;
  }
  if (same_bytes(value, value_) && snap.version == version_) return reading;
  value_ = value;
  version_ = snap.version;
  switch (snap.version & 3) {
    case 0:
      reading.kind = Reading::Kind::Changed;
      reading.first = reading.second = value;
      reading.time = now;
      break;
    case 1:
      reading.kind = Reading::Kind::Set;
      reading.first = reading.second = value;
      break;
    default:
      reading.kind = Reading::Kind::Timed;
      reading.first = source_->second();
      reading.second = value;
      reading.time = static_cast<double>(source_->stamp()) * 1e-9;
      break;
  }
  return reading;
}

}  // namespace quarl::live

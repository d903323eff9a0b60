/*
 * Turns blocks of samples into two running levels, a smoothed power and a decaying peak. Both move
 * by the block's duration.
 */
#include "recorder/meter.h"

#include <algorithm>
#include <cmath>

namespace quarl::recorder::meter {

void Meter::push_samples(std::span<const float> samples, std::uint32_t rate) {
  if (samples.empty() || rate == 0) return;
  double peak = 0;
  double squares = 0;
  for (const float s : samples) {
    const double v = std::isfinite(s) ? s : 0.0;
    peak = std::max(peak, std::abs(v));
    squares += v * v;
  }
  const double n = static_cast<double>(samples.size());
  const double block = squares / n;
  const double duration = n / rate;
  // A 10 ms block that is louder closes about 28% of the gap, a quieter one about 3%.
  const double tau = block > mean_square_ ? 0.03 : 0.3;
  mean_square_ += (block - mean_square_) * (1 - std::exp(-duration / tau));
  const double peak_db =
      peak > 0 && std::isfinite(peak) ? std::max(20 * std::log10(peak), -160.0) : -160.0;
  // From -10 dB, a silent block of 0.1 s lowers the peak to -12.
  held_peak_ = static_cast<float>(std::max({peak_db, double{held_peak_} - 20 * duration, -160.0}));
  ++blocks_;
}

}  // namespace quarl::recorder::meter
